// Market alerts and portfolio widget updates.
#include "state/wallet_provider.h"

#include "core/price_alert_service.h"
#include "core/widget/portfolio_widget_service.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/decimal_amount.h"
#include "utils/logger.h"

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// Turns the prices and balances held by the provider into notifications and a home widget update.
// The two cooldown alerts load the user's preferences, check the selection again, test their
// conditions and record the time after sending. The price target check and the widget read the
// current rows directly and log their failures, so a caller need not await them. Prices are
// divided by the provider's USD rate before they reach a price alert. The first constant spaces
// price movement alerts four hours apart.
constexpr qint64 kPriceMovementCooldownMs = 14'400'000;
// One day between two low balance warnings for the same chain.
constexpr qint64 kLowBalanceCooldownMs = 86'400'000;
// Compared with the absolute change, so a fall of 10% counts like a rise of 10%.
constexpr double kPriceMovementPercent = 10;
constexpr double kPriceMovementMinimumHolding = 100;
constexpr int kTopHoldings = 3;

// The chain id is in the key, so an alert on one chain does not silence the others.
QString priceAlertCooldownKey(qint64 chainId)
{
    return QStringLiteral("wallet.notify.price_alert.") + QString::number(chainId);
}

QString lowBalanceCooldownKey(qint64 chainId)
{
    return QStringLiteral("wallet.notify.low_balance.") + QString::number(chainId);
}

/// Whether the cooldown under `key` has run out; a missing, zero or negative record is no
/// earlier alert.
bool cooldownPassed(const QString& key, qint64 cooldownMs)
{
    const std::optional<qint64> last = PreferencesStore::instance().getInt(key);
    if (!last || *last <= 0) return true;
    // The limit itself counts as passed: with a four hour cooldown, a record exactly 14,400,000 ms
    // old permits the next alert.
    return Clock::instance().nowMs() - *last >= cooldownMs;
}

// Decimal places between the atomic unit and the whole coin: with 9, an amount of 1,000,000,000
// reads as 1.0.
int nativeDecimals(ChainFamily family)
{
    switch (family) {
    case ChainFamily::solana:
    case ChainFamily::sui: return 9;
    case ChainFamily::bitcoin: return 8;
    case ChainFamily::tron: return 6;
    case ChainFamily::evm:
    case ChainFamily::monero: break;
    }
    return 18;
}


} // namespace

// Gives the balance, in whole coins, below which the user is warned. Fixed values come first;
// other EVM chains derive theirs from the current gas suggestion, and without one there is no
// threshold and so no warning.
std::optional<double> WalletProvider::lowNativeBalanceThreshold() const
{
    switch (m_currentChain.chainFamily) {
    case ChainFamily::bitcoin: return 0.00002;
    case ChainFamily::solana: return 0.01;
    case ChainFamily::tron: return 2.0;
    case ChainFamily::sui: return 0.02;
    case ChainFamily::monero: return std::nullopt;
    case ChainFamily::evm: break;
    }
    switch (m_currentChain.chainId) {
    case 1:
    case 56: return 0.005;
    case 137: return 0.01;
    default: break;
    }
    if (!m_gasSuggestion) return std::nullopt;
    // Two plain transfers at the market cap.
    const BigInt wei = BigInt(2) * 21000 * m_gasSuggestion->market.maxFee;
    return approximateAtomicUnits(wei, 18);
}

QCoro::Task<void> WalletProvider::maybeEmitPriceMovementAlert()
{
    QPointer<WalletProvider> self(this);
    const quint64 epoch = m_selectionEpoch;
    const NotificationPreferences preferences = co_await m_notificationCenter.loadPreferences();
    // Loading the preferences may suspend, so the prices read below could belong to another
    // selection without this check.
    if (!self || m_disposed || !isSelectionCurrent(epoch) || !preferences.marketAlerts) co_return;
    // Both tests are negated comparisons so that NaN leaves here too.
    if (!(m_nativePrice > 0) || !(std::abs(m_nativePriceChange24h) >= kPriceMovementPercent)) co_return;
    const auto native = std::find_if(m_tokens.cbegin(), m_tokens.cend(), [](const TokenModel& row) { return row.isNative; });
    // A small or missing native holding is not worth a notification, however far the price moves.
    if (native == m_tokens.cend() || native->balanceUsdOrZero() < kPriceMovementMinimumHolding) co_return;
    // The alert writes "$": without a rate the price cannot be stated in USD.
    const std::optional<double> usdToFiat = usdToFiatRate();
    if (!usdToFiat || !(*usdToFiat > 0)) co_return;
    // Undoes the conversion: 2760 EUR at a rate of 0.92 is 3000 USD.
    const double usdPrice = m_nativePrice / *usdToFiat;
    if (!std::isfinite(usdPrice)) co_return;

    // Built before the alert is sent, so the record lands on the chain the alert was about even if
    // the user switches meanwhile.
    const QString key = priceAlertCooldownKey(m_currentChain.chainId);
    if (!cooldownPassed(key, kPriceMovementCooldownMs)) co_return;
    const QString symbol = m_currentChain.symbol;
    const double change = m_nativePriceChange24h;
    co_await m_notificationCenter.emitPriceMovementAlert(symbol, change, usdPrice);
    // Written only once the center has the alert, so a failed push is tried again next load.
    PreferencesStore::instance().setInt(key, Clock::instance().nowMs());
}

QCoro::Task<void> WalletProvider::maybeEmitLowNativeBalanceAlert()
{
    QPointer<WalletProvider> self(this);
    const quint64 epoch = m_selectionEpoch;
    const NotificationPreferences preferences = co_await m_notificationCenter.loadPreferences();
    if (!self || m_disposed || !isSelectionCurrent(epoch) || !preferences.lowBalanceAlerts) co_return;
    // A wallet that holds nothing at all has no use for network fees, so it gets no warning.
    const bool holdsAnything =
        std::any_of(m_tokens.cbegin(), m_tokens.cend(), [](const TokenModel& row) { return row.balance > 0; });
    if (!holdsAnything) co_return;
    const std::optional<double> threshold = lowNativeBalanceThreshold();
    if (!threshold || !(*threshold > 0)) co_return;
    // Scaled to whole coins so that it can be compared with the threshold, which is in the same
    // unit.
    const double balance = approximateAtomicUnits(m_nativeBalanceWei, nativeDecimals(m_currentChain.chainFamily));
    // A balance equal to the threshold is still enough.
    if (!(balance < *threshold)) co_return;
    const QString key = lowBalanceCooldownKey(m_currentChain.chainId);
    if (!cooldownPassed(key, kLowBalanceCooldownMs)) co_return;
    co_await m_notificationCenter.emitLowBalanceWarning(m_currentChain.name, m_currentChain.symbol, balance);
    // Comes after the wait, so an exception while sending leaves no record and the cooldown does
    // not start.
    PreferencesStore::instance().setInt(key, Clock::instance().nowMs());
}

// Builds a map from symbol to USD price and passes it to the alert service. Without a rate for the
// current currency nothing is evaluated.
QCoro::Task<void> WalletProvider::checkUserPriceAlerts()
{
    try {
        // The user's targets are USD; a price that cannot be stated in USD is no evidence.
        const std::optional<double> usdToFiat = usdToFiatRate();
        if (!usdToFiat || !(*usdToFiat > 0)) co_return;
        const ChainFamily family = m_currentChain.chainFamily;
        const QSet<QString> spam(m_spamTokenIds.cbegin(), m_spamTokenIds.cend());
        const QSet<QString> trusted(m_trustedTokenIds.cbegin(), m_trustedTokenIds.cend());
        QMap<QString, double> usdPrices;
        auto put = [&usdPrices, &usdToFiat](const QString& symbol, double fiatPrice) {
            const double usd = fiatPrice / *usdToFiat;
            // Symbols are trimmed and put in upper case to form the key. A later row with the same
            // symbol replaces the earlier price.
            if (std::isfinite(usd) && usd > 0) usdPrices.insert(symbol.trimmed().toUpper(), usd);
        };
        for (const TokenModel& row : m_tokens) {
            if (!row.priceUsd || !(*row.priceUsd > 0)) continue;
            // Anyone can airdrop a token named "ETH"; its price must not fire the user's ETH alert.
            if (!row.isNative) {
                const QString id = WalletProvider::canonicalTokenIdForFamily(row.address, family);
                if (spam.contains(id) && !trusted.contains(id)) continue;
            }
            put(row.symbol, *row.priceUsd);
        }
        // Put last on purpose of order: if a token shares the native coin's symbol, the native
        // price replaces it.
        if (m_nativePrice > 0) put(m_currentChain.symbol, m_nativePrice);
        auto evaluateTask = PriceAlertService::evaluate(std::move(usdPrices));
        co_await std::move(evaluateTask);
    } catch (...) {
        // loadPrices drops this task without awaiting it, so the log is where a failure becomes
        // visible.
        Logger::error(QStringLiteral("WalletProvider._checkUserPriceAlerts failed"), std::current_exception());
    }
}

QCoro::Task<void> WalletProvider::updateHomeWidget()
{
    try {
        QList<TokenModel> held;
        for (const TokenModel& row : m_tokens) {
            // Rows without a known value read as zero here and are left out.
            if (row.balanceUsdOrZero() > 0) held.append(row);
        }
        // Largest holdings first, and equal ones keep their row order, so the same ones make the
        // cut each time.
        std::stable_sort(held.begin(), held.end(), [](const TokenModel& a, const TokenModel& b) {
            return a.balanceUsdOrZero() > b.balanceUsdOrZero();
        });
        QStringList entries;
        // Stops at the shorter of the two limits, so a wallet with one holding sends one entry.
        for (qsizetype i = 0; i < held.size() && i < kTopHoldings; ++i) {
            entries.append(held.at(i).symbol + QStringLiteral(":$") +
                           QString::number(held.at(i).balanceUsdOrZero(), 'f', 2));
        }
        const double change = m_portfolioChange24h;
        const double value = m_portfolioValue;
        // A callback given in the options takes the place of the widget service; only one of the
        // two is called.
        if (m_options.portfolioWidgetUpdate) {
            auto portfolioWidgetUpdateTask = m_options.portfolioWidgetUpdate(entries, change, value);
            co_await std::move(portfolioWidgetUpdateTask);
        } else {
            auto updateTask = PortfolioWidgetService::instance().update(entries, change, value);
            co_await std::move(updateTask);
        }
    } catch (...) {
        Logger::error(QStringLiteral("WalletProvider._updateHomeWidget failed"), std::current_exception());
    }
}

} // namespace corvane
