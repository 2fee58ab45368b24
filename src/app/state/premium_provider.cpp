/*
 * Derives the portfolio insight, alerts, whale feed and tax summary from a wallet, and generates
 * and saves tax reports. Recomputation goes through runSync(), which is reached from wallet
 * changes, policy and selection changes, report generation and the end of bootstrap(). bootstrap()
 * reads the saved reports and selection first; until it is done a sync only remembers its wallet,
 * and a new report waits before the list is written. The coroutines hold the provider and the
 * wallet through QPointers, because either may be destroyed during a wait.
 */
#include "state/premium_provider.h"

#include "state/wallet_provider.h"
#include "utils/big_int.h"
#include "utils/logger.h"
#include "utils/next_turn.h"
#include "utils/number_format.h"

#include <QCoro/QCoroFuture>
#include <QStringList>
#include <exception>

namespace corvane {

namespace {

// Stands in for a tax summary until the first sync commits; year and country match the selection
// the provider starts with.
TaxSummary placeholderSummary()
{
    TaxSummary summary;
    summary.year = PremiumTaxReportsService::currentYear();
    summary.countryCode = QStringLiteral("US");
    summary.summaryText = PremiumProvider::kPlaceholderSummaryText;
    return summary;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

/// The rate of the wallet's currency for the rules in dollars: its own, or 1 for a USD wallet.
std::optional<double> usdRateOf(const WalletProvider& wallet)
{
    return PremiumInsightsService::usdRate(wallet.fiatCurrency(), wallet.usdToFiatRate());
}

} // namespace

const QString PremiumProvider::kPlaceholderSummaryText =
    QStringLiteral("Generate your first tax summary to review synced activity coverage.");
const QString PremiumProvider::kGenerationFailedText =
    QStringLiteral("We could not generate the report right now. Try again in a moment.");

PremiumProvider::PremiumProvider(QObject* parent)
    : QObject(parent), m_taxSummary(placeholderSummary()), m_taxYear(PremiumTaxReportsService::currentYear())
{
    m_bootstrapped.start();
    static_cast<void>(bootstrap());
}

PremiumProvider::~PremiumProvider()
{
    // Destroying an unfinished QPromise would cancel its future. Finishing it ends the wait of a
    // runGeneration() normally instead, and the next step there is to check whether the provider
    // still exists.
    if (!m_bootstrapped.future().isFinished()) m_bootstrapped.finish();
}

void PremiumProvider::notify()
{
    if (!m_disposed) Q_EMIT changed();
}

// Only silences changed(): coroutines already running go on and still update the state.
void PremiumProvider::dispose() { m_disposed = true; }

// Joins the values whose change should trigger a new sync, for example
// "0xab|1250.00|ETH|3|12|US|2025|" followed by the assets and transactions. The total has two
// decimals, so a move from 1250.001 to 1250.004 alone does not count as a change.
QString PremiumProvider::buildWalletFingerprint(WalletProvider& wallet) const
{
    QStringList parts;
    parts.reserve(9);
    parts.append(wallet.address() ? wallet.address()->toLower() : QString());
    parts.append(formatFixed(wallet.portfolioValue(), 2));
    parts.append(wallet.currentChain().symbol);
    const QList<TokenModel>& visible = wallet.visibleTokenAssets();
    parts.append(QString::number(visible.size()));
    const QList<TransactionModel> transactions = wallet.allTransactions();
    parts.append(QString::number(transactions.size()));
    parts.append(m_taxCountryCode);
    parts.append(QString::number(m_taxYear));

    QStringList ranked;
    const QList<TokenModel> funded = PremiumInsightsService::rankedFundedAssets(visible);
    // Covers the first five ranked assets. The raw balance stands beside the dollar value so that
    // a changed amount is noticed even when the rounded value stays the same.
    for (qsizetype i = 0; i < funded.size() && i < 5; ++i) {
        const TokenModel& token = funded[i];
        ranked.append(token.symbol.toUpper() + u':' + formatFixed(token.balanceUsdOrZero(), 2) + u':' +
                      toDecimalString(token.balance));
    }
    parts.append(ranked.join(u','));

    QStringList recent;
    // Status and flags are included because a pending transaction that completes leaves the
    // transaction count unchanged.
    for (qsizetype i = 0; i < transactions.size() && i < 6; ++i) {
        const TransactionModel& t = transactions[i];
        recent.append(t.hash + u':' + t.status + u':' + flag(t.isPending) + u':' + flag(t.isDropped));
    }
    parts.append(recent.join(u','));
    return parts.join(u'|');
}

QCoro::Task<void> PremiumProvider::syncWithWallet(WalletProvider& wallet, bool force)
{
    // The reference becomes a QPointer before the coroutine starts, since a reference could dangle
    // after a wait.
    return runSync(QPointer<WalletProvider>(&wallet), force);
}

QCoro::Task<void> PremiumProvider::runSync(QPointer<WalletProvider> wallet, bool force)
{
    if (!wallet) co_return;
    // Remembered even if this sync is skipped below, so that setRuntimePolicy() has a wallet to
    // recompute for.
    m_lastWallet = wallet;
    if (m_isBootstrapping) {
        m_pendingWallet = wallet;
        co_return;
    }
    // Returns before the fingerprint is recorded, so the first sync of the ready wallet is not
    // taken for a repeat.
    if (wallet->isBootstrapping()) co_return;

    const QString fingerprint = buildWalletFingerprint(*wallet);
    if (!force && fingerprint == m_lastFingerprint) co_return;
    // The number rises only for a run that computes, so a skipped call does not invalidate one in
    // progress. The fingerprint is recorded now rather than at the commit, which keeps identical
    // wallet updates arriving during the waits from starting the same work again.
    const int generation = ++m_syncGeneration;
    m_lastFingerprint = fingerprint;
    QPointer<PremiumProvider> self(this);

    const QList<TokenModel> tokens = wallet->visibleTokenAssets();
    const double total = wallet->portfolioValue();
    const PortfolioInsight insight =
        m_insightsService.buildInsight(tokens, wallet->currentChain().symbol, wallet->allTransactions(), total);

    auto alertsTask = PremiumInsightsService::buildAlerts(tokens, insight, m_liveIntelligenceEnabled, total, usdRateOf(*wallet));
    QList<SmartAlertItem> alerts = co_await std::move(alertsTask);
    if (!self || !wallet) co_return;

    // Read again after the wait: the feed follows the wallet as it is now, while insight and
    // alerts share the earlier snapshot.
    const QList<TokenModel> feedTokens = wallet->visibleTokenAssets();
    auto feedTask = PremiumInsightsService::buildWhaleFeed(feedTokens);
    QList<WhaleActivityItem> feed = co_await std::move(feedTask);
    if (!self || !wallet) co_return;

    // Wallet values and the selection as they are now: a selection changed during the waits
    // is already summarised here. The total is in the wallet's currency; the summary names
    // dollars, so it is converted, and left out when the rate is not known.
    TaxSummary summary = m_taxService.buildSummary(
        m_taxCountryCode, wallet->allTransactions(), m_taxYear,
        PremiumTaxReportsService::toUsd(wallet->portfolioValue(), usdRateOf(*wallet)));

    // The four results are committed together or not at all. If run 5 started while run 4 was
    // waiting, run 4 finds the generation at 5 here and drops its results.
    if (generation != m_syncGeneration) co_return;
    m_insight = insight;
    m_alerts = std::move(alerts);
    m_whales = std::move(feed);
    m_taxSummary = std::move(summary);
    notify();
}

QCoro::Task<void> PremiumProvider::setRuntimePolicy(bool liveIntelligence)
{
    const bool changedFlag = liveIntelligence != m_liveIntelligenceEnabled;
    m_liveIntelligenceEnabled = liveIntelligence;
    // During bootstrap storing the flag is enough, because a later sync reads it. Afterwards the
    // sync must be forced: the flag is not part of the fingerprint, so an unforced one would be
    // skipped for an unchanged wallet.
    if (m_isBootstrapping || !changedFlag || !m_lastWallet) co_return;
    auto syncing = runSync(m_lastWallet, true);
    co_await std::move(syncing);
}

QCoro::Task<void> PremiumProvider::bootstrap()
{
    QPointer<PremiumProvider> self(this);
    // Saved data is read after the constructor has returned, as a store on disk would answer.
    co_await nextTurn();
    if (!self) co_return;

    auto loadingReports = m_taxService.loadReports();
    QList<TaxReport> reports = co_await std::move(loadingReports);
    if (!self) co_return;
    auto loadingCountry = m_taxService.loadSelectedCountryCode();
    const std::optional<QString> country = co_await std::move(loadingCountry);
    if (!self) co_return;
    auto loadingYear = m_taxService.loadSelectedYear();
    const std::optional<int> year = co_await std::move(loadingYear);
    if (!self) co_return;

    m_reports = std::move(reports);
    // Saved values are checked before use; an unknown country or a year that cannot be selected
    // leaves the current choice in place.
    if (country && isTaxCountry(*country)) m_taxCountryCode = *country;
    if (year && PremiumTaxReportsService::selectableYears().contains(*year)) m_taxYear = *year;
    // Lowered before the sync below, which would otherwise just remember the wallet again.
    m_isBootstrapping = false;
    m_bootstrapped.finish();

    const QPointer<WalletProvider> pending = std::exchange(m_pendingWallet, nullptr);
    // With no wallet ready no sync follows, so the loaded reports and selection are announced
    // here; otherwise the sync notifies when it commits.
    if (!pending || pending->isBootstrapping()) {
        notify();
        co_return;
    }
    auto syncing = runSync(pending, true);
    co_await std::move(syncing);
}

QCoro::Task<std::optional<TaxReport>> PremiumProvider::generateTaxReport(WalletProvider& wallet)
{
    return runGeneration(QPointer<WalletProvider>(&wallet));
}

QCoro::Task<std::optional<TaxReport>> PremiumProvider::runGeneration(QPointer<WalletProvider> wallet)
{
    QPointer<PremiumProvider> self(this);
    m_isGeneratingTaxReport = true;
    m_taxErrorMessage.reset();
    notify();

    std::optional<TaxReport> result;
    try {
        auto syncing = runSync(wallet, true);
        co_await std::move(syncing);
        if (!self) co_return std::nullopt;
        auto generating = m_taxService.generateReport(m_taxCountryCode, m_taxYear);
        TaxReport report = co_await std::move(generating);
        if (!self) co_return std::nullopt;
        // The saved reports must be in the list before it is written, or the save drops them.
        if (m_isBootstrapping) {
            QFuture<void> bootstrapped = m_bootstrapped.future();
            co_await std::move(bootstrapped);
            if (!self) co_return std::nullopt;
        }
        // Listed first, so that the list being saved already contains the new report.
        m_reports.prepend(report);
        auto saving = m_taxService.persistReports(m_reports);
        co_await std::move(saving);
        if (!self) co_return std::nullopt;
        // Set only after the save has succeeded: if it throws, the caller gets nothing and the
        // error message is shown.
        result = std::move(report);
    } catch (...) {
        Logger::error(QStringLiteral("PremiumProvider: tax report generation failed"), std::current_exception());
        result.reset();
    }
    if (!self) co_return std::nullopt;
    // Success and a caught failure both pass through here, so the generating flag is lowered and
    // listeners are told in either case.
    if (!result) m_taxErrorMessage = kGenerationFailedText;
    m_isGeneratingTaxReport = false;
    notify();
    co_return result;
}

QCoro::Task<void> PremiumProvider::updateTaxYear(int year, WalletProvider& wallet)
{
    // Applied before the save starts, so a sync already waiting summarises the new year. The
    // country goes along because both are saved together.
    m_taxYear = year;
    return runSelectionUpdate(m_taxCountryCode, year, QPointer<WalletProvider>(&wallet));
}

QCoro::Task<void> PremiumProvider::updateTaxCountry(QString countryCode, WalletProvider& wallet)
{
    // Copied into the member before the parameter is moved from in the next statement; the other
    // order would store a moved-from string.
    m_taxCountryCode = countryCode;
    return runSelectionUpdate(std::move(countryCode), m_taxYear, QPointer<WalletProvider>(&wallet));
}

QCoro::Task<void> PremiumProvider::runSelectionUpdate(QString countryCode, int year, QPointer<WalletProvider> wallet)
{
    QPointer<PremiumProvider> self(this);
    try {
        auto saving = m_taxService.persistSelection(countryCode, year);
        co_await std::move(saving);
    } catch (...) {
        // The selection still applies now; only the next start falls back to the defaults.
        Logger::error(QStringLiteral("PremiumProvider: tax selection not saved"), std::current_exception());
    }
    if (!self) co_return;
    // Runs whether or not the save worked. A wallet destroyed in the meantime makes runSync()
    // return at its first check.
    auto syncing = runSync(wallet, true);
    co_await std::move(syncing);
}

} // namespace corvane
