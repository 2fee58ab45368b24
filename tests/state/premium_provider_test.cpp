#include "state/premium_provider.h"

#include "core/chain_registry.h"
#include "platform/http_client.h"
#include "services/dexscreener_service.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/latch.h"
#include "support/platform_fixture.h"
#include "support/wallet_provider_assets_test_access.h"
#include "support/wallet_provider_prices_test_access.h"
#include "support/wallet_provider_test_access.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

/// DexScreener as the insight engine reads it: every token's pairs are one liquid pair whose
/// hourly move is `hourlyMove`; the pairs of the addresses in `held` answer only at `release`.
/// Every other host refuses the connection.
class DexScreenerStandIn : public HttpClient {
public:
    double hourlyMove = 0;
    // Full token addresses, compared with the last segment of the request path, so they must be
    // spelled as the wallet's tokens spell them.
    QSet<QString> held;
    QStringList asked;

    void release()
    {
        // Taken out of the member first, so `waiting` drops to zero and a request parked during
        // the release goes into a new list.
        const auto latches = std::exchange(m_latches, {});
        for (const auto& latch : latches) latch->open();
    }
    qsizetype waiting() const { return m_latches.size(); }

    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        HttpResponse response;
        const QString path = request.url.path();
        // Other services get a refusal that is marked as not sent, so their callers see a failed
        // connection and not an empty answer.
        if (!path.contains(QLatin1String("/dex/"))) {
            response.failure = HttpFailure::transport;
            response.errorText = QStringLiteral("Connection refused");
            response.neverSent = true;
            co_return response;
        }
        const QString address = path.section(u'/', -1);
        asked.append(address);
        // Read before the wait, so a held answer carries the move that was set when it was asked
        // for, even if the test changes it meanwhile.
        const double move = hourlyMove;
        if (held.contains(address)) {
            auto latch = std::make_shared<Latch>();
            m_latches.append(latch);
            QFuture<void> opened = latch->opened();
            co_await std::move(opened);
        }
        const QJsonObject pair{
            {"chainId", "ethereum"},
            {"dexId", "uniswap"},
            {"baseToken", QJsonObject{{"symbol", address.mid(2, 3).toUpper()}}},
            {"priceUsd", "1.0"},
            {"volume", QJsonObject{{"h24", 240'000.0}, {"h1", 10'000.0}}},
            {"priceChange", QJsonObject{{"h24", 1.0}, {"h1", move}}},
            {"liquidity", QJsonObject{{"usd", 900'000.0}}},
            {"txns", QJsonObject{{"h24", QJsonObject{{"buys", 10}, {"sells", 10}}}}},
        };
        response.status = 200;
        response.body = QJsonDocument(QJsonObject{{"pairs", QJsonArray{pair}}}).toJson(QJsonDocument::Compact);
        co_return response;
    }

private:
    QList<std::shared_ptr<Latch>> m_latches;
};

// The balance of 1'000'000 units with 6 decimals is exactly one token, so the price equals the
// holding's value: `holding("AAA", 500)` is worth 500. The address starts with the symbol in lower
// case, which gives different symbols different addresses.
TokenModel holding(const QString& symbol, double value)
{
    return TokenModel{.address = QStringLiteral("0x") + symbol.toLower() + QStringLiteral("0000000000000000000000000000000000000"),
                      .symbol = symbol,
                      .name = symbol,
                      .decimals = 6,
                      .balance = BigInt(1'000'000),
                      .priceUsd = value};
}

class PremiumStateTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        // Records a validation at the current test time, so the registry does not look overdue for
        // one. It is written after the reset, before a new instance can read it.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        DexScreenerService::resetForTests();
        dex = std::make_shared<DexScreenerStandIn>();
        HttpClient::install(dex);
    }
    // Held requests are released first so that suspended syncs can end. The premium state goes
    // before the wallets, because it was given references to them.
    void TearDown() override
    {
        if (dex) dex->release();
        drainEvents();
        premium.reset();
        spinFor(20ms);
        wallets.clear();
        spinFor(5ms);
        HttpClient::install(nullptr);
        DexScreenerService::resetForTests();
        ChainRegistry::resetInstanceForTests();
        PlatformTest::TearDown();
    }

    /// A wallet state past its own start-up, holding `tokens` worth `total` on an address.
    WalletProvider& seededWallet(const QString& address, QList<TokenModel> tokens, double total)
    {
        // Held by pointer, so a wallet returned earlier stays where it is when a second one makes
        // the vector grow.
        wallets.push_back(std::make_unique<WalletProvider>(withoutPassLoads()));
        WalletProvider& wallet = *wallets.back();
        // Start-up must be over before the fields are set; otherwise it could still write over the
        // seeded values.
        EXPECT_TRUE(spinUntil([&] { return !wallet.isBootstrapping(); }));
        WalletProviderTestAccess(wallet).setAddress(address);
        WalletProviderAssetsTestAccess(wallet).setTokens(std::move(tokens));
        WalletProviderPricesTestAccess(wallet).setPortfolio(total, 0);
        return wallet;
    }
    // Replaces the current premium state and waits until it has started. References from an
    // earlier call are invalid afterwards, so a test that calls this twice must go on with the new
    // one. The delay of report generation is removed to keep tests fast.
    PremiumProvider& ready()
    {
        premium = std::make_unique<PremiumProvider>();
        premium->taxService().generationDelay = 0ms;
        EXPECT_TRUE(spinUntil([&] { return !premium->isBootstrapping(); }));
        return *premium;
    }
    // The symbol of the first concentration entry, which tells the tests whose wallet an insight
    // was computed from. Empty when there is no insight or it lists nothing.
    static QString lead(const PremiumProvider& p)
    {
        return p.insight() && !p.insight()->concentration.isEmpty() ? p.insight()->concentration.first().first : QString();
    }
    static int liveAlerts(const PremiumProvider& p)
    {
        int count = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const SmartAlertItem& alert : p.smartAlerts()) count += alert.category.startsWith(QLatin1String("Live market"));
        return count;
    }

    std::shared_ptr<DexScreenerStandIn> dex;
    std::vector<std::unique_ptr<WalletProvider>> wallets;
    std::unique_ptr<PremiumProvider> premium;
};

TEST_F(PremiumStateTest, SyncsDuringBootstrapLeaveTheLastWalletWhichRunsWhenItEnds)
{
    WalletProvider& first = seededWallet(QStringLiteral("0x1111111111111111111111111111111111111111"),
                                         {holding(QStringLiteral("AAA"), 500)}, 500);
    WalletProvider& second = seededWallet(QStringLiteral("0x2222222222222222222222222222222222222222"),
                                          {holding(QStringLiteral("BBB"), 700)}, 700);
    // Built directly because `ready` would wait for the very phase this test needs.
    premium = std::make_unique<PremiumProvider>();
    QSignalSpy changed(premium.get(), &PremiumProvider::changed);
    ASSERT_TRUE(premium->isBootstrapping());
    // Both calls return during bootstrap without starting a run; the wallet is only remembered,
    // and the second replaces the first.
    await(premium->syncWithWallet(first));
    await(premium->syncWithWallet(second));
    EXPECT_EQ(premium->syncGeneration(), 0);
    EXPECT_EQ(premium->taxSummary().summaryText, PremiumProvider::kPlaceholderSummaryText);

    ASSERT_TRUE(spinUntil([&] { return premium->insight().has_value(); }));
    EXPECT_FALSE(premium->isBootstrapping());
    // One run and not two: the first wallet was not queued. Bootstrap and that run together also
    // send a single notice.
    EXPECT_EQ(premium->syncGeneration(), 1);
    EXPECT_EQ(lead(*premium), "BBB");
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(PremiumStateTest, AWalletStillStartingUpIsSkippedSilently)
{
    WalletProvider& wallet = seededWallet(QStringLiteral("0x1111111111111111111111111111111111111111"),
                                          {holding(QStringLiteral("AAA"), 500)}, 500);
    PremiumProvider& p = ready();
    QSignalSpy changed(&p, &PremiumProvider::changed);
    WalletProviderTestAccess(wallet).setBootstrapping(true);
    // The second argument forces the sync, and even then a wallet that is starting up is left
    // alone: no run is counted, nobody is notified and no insight appears.
    await(p.syncWithWallet(wallet, true));
    EXPECT_EQ(p.syncGeneration(), 0);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_FALSE(p.insight());
    WalletProviderTestAccess(wallet).setBootstrapping(false);
}

TEST_F(PremiumStateTest, OnlyTheLatestSyncCommitsAndAnUnchangedFingerprintComputesNothing)
{
    WalletProvider& wallet = seededWallet(QStringLiteral("0x1111111111111111111111111111111111111111"),
                                          {holding(QStringLiteral("AAA"), 500)}, 500);
    PremiumProvider& p = ready();
    QSignalSpy changed(&p, &PremiumProvider::changed);
    // Holds the pairs of AAA alone. BBB is answered at once, which lets the second run pass the
    // first.
    dex->held.insert(holding(QStringLiteral("AAA"), 0).address);

    // The first run waits for its feed; the wallet changes and a second run overtakes it.
    auto slow = p.syncWithWallet(wallet);
    ASSERT_TRUE(spinUntil([&] { return dex->waiting() == 1; }));
    WalletProviderAssetsTestAccess(wallet).setTokens({holding(QStringLiteral("BBB"), 900)});
    WalletProviderPricesTestAccess(wallet).setPortfolio(900, 0);
    await(p.syncWithWallet(wallet));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(lead(p), "BBB");

    dex->release();
    await(std::move(slow));
    // The overtaken run still finishes, but it publishes nothing and sends no notice. The
    // generation is 2 because it counts runs when they start, not when they commit.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(lead(p), "BBB");
    EXPECT_EQ(p.syncGeneration(), 2);

    // Nothing in the nine parts changed: no run, no request.
    const qsizetype asked = dex->asked.size();
    await(p.syncWithWallet(wallet));
    EXPECT_EQ(p.syncGeneration(), 2);
    EXPECT_EQ(dex->asked.size(), asked);
    EXPECT_EQ(changed.size(), 1);
    // A history record is part of the fingerprint.
    TransactionModel sent;
    sent.hash = QStringLiteral("0xabc");
    sent.status = QStringLiteral("success");
    sent.from = *wallet.address();
    WalletProviderTestAccess(wallet).setTransactions({sent});
    await(p.syncWithWallet(wallet));
    EXPECT_EQ(p.syncGeneration(), 3);
}

TEST_F(PremiumStateTest, TurningLiveIntelligenceOffForcesASyncWithoutLiveAlerts)
{
    // An hourly move this large makes the insight engine raise one live market alert for the
    // single token.
    dex->hourlyMove = 8;
    WalletProvider& wallet = seededWallet(QStringLiteral("0x1111111111111111111111111111111111111111"),
                                          {holding(QStringLiteral("AAA"), 500)}, 500);
    premium = std::make_unique<PremiumProvider>();
    // During bootstrap the flag only takes effect at the sync that ends it.
    await(premium->setRuntimePolicy(true));
    await(premium->syncWithWallet(wallet));
    ASSERT_TRUE(spinUntil([&] { return premium->insight().has_value(); }));
    EXPECT_TRUE(premium->liveIntelligenceEnabled());
    EXPECT_EQ(liveAlerts(*premium), 1);

    // No wallet is passed, so the state syncs again with the one it already has. The wallet has
    // not changed, and an ordinary sync would stop at the equal fingerprint; the flag change has
    // to force it.
    await(premium->setRuntimePolicy(false));
    EXPECT_EQ(premium->syncGeneration(), 2);
    EXPECT_EQ(liveAlerts(*premium), 0);
    // Turning the feature off removes the live alerts but leaves the others.
    EXPECT_FALSE(premium->smartAlerts().isEmpty());
    // The same flag again changes nothing.
    await(premium->setRuntimePolicy(false));
    EXPECT_EQ(premium->syncGeneration(), 2);
}

// Four years back is still offered, five years back and next year are not, and country codes must
// match in case, so "de" is refused. A refused or absent choice falls back to "US" and the current
// year.
TEST_F(PremiumStateTest, TheSavedSelectionIsReadOnlyWhenItIsOffered)
{
    const int year = PremiumTaxReportsService::currentYear();
    const struct {
        std::optional<QString> country;
        std::optional<qint64> savedYear;
        QString expectedCountry;
        int expectedYear;
    } cases[] = {
        {QStringLiteral("DE"), year - 4, QStringLiteral("DE"), year - 4},
        {QStringLiteral("XX"), year - 5, QStringLiteral("US"), year},
        {QStringLiteral("de"), year + 1, QStringLiteral("US"), year},
        {std::nullopt, std::nullopt, QStringLiteral("US"), year},
    };
    for (const auto& c : cases) {
        // Removes the previous case's values, so the last case really starts without a saved
        // selection.
        prefs->clear();
        if (c.country) prefs->setString(PremiumTaxReportsService::countryKey, *c.country);
        if (c.savedYear) prefs->setInt(PremiumTaxReportsService::yearKey, *c.savedYear);
        PremiumProvider& p = ready();
        EXPECT_EQ(p.taxCountryCode(), c.expectedCountry) << c.savedYear.value_or(0);
        EXPECT_EQ(p.taxYear(), c.expectedYear) << c.savedYear.value_or(0);
    }
}

TEST_F(PremiumStateTest, TheSummaryNamesTheWalletValueInDollarsOnlyWithARate)
{
    WalletProvider& wallet = seededWallet(QStringLiteral("0x1111111111111111111111111111111111111111"),
                                          {holding(QStringLiteral("AAA"), 920)}, 920);
    WalletProviderPricesTestAccess access(wallet);
    access.setFiatCurrency(QStringLiteral("EUR"));
    PremiumProvider& p = ready();

    // Forced, so that the summary is made again whether or not the fingerprint has changed.
    await(p.syncWithWallet(wallet, true));
    EXPECT_EQ(p.taxSummary().summaryText,
              QStringLiteral("No confirmed on-chain activity was detected for %1 yet.").arg(p.taxYear()));

    // The wallet value is in the chosen currency and is divided by the rate: 920 EUR / 0.92 = 1000
    // dollars. Without a rate the sentence leaves the value out, since showing 920 as dollars
    // would be wrong.
    access.setUsdToFiatRate(QStringLiteral("EUR"), 0.92);
    await(p.syncWithWallet(wallet, true));
    EXPECT_EQ(p.taxSummary().summaryText,
              QStringLiteral("Synced portfolio value is $1000, but no confirmed on-chain activity was detected for %1 yet.")
                  .arg(p.taxYear()));
}

TEST_F(PremiumStateTest, TheSelectionIsSavedAndSummarisedByTheForcedSync)
{
    WalletProvider& wallet = seededWallet(QStringLiteral("0x1111111111111111111111111111111111111111"),
                                          {holding(QStringLiteral("AAA"), 500)}, 500);
    PremiumProvider& p = ready();
    const int lastYear = PremiumTaxReportsService::currentYear() - 1;
    // The two updates are awaited one after the other and the test makes no sync call itself. The
    // second must keep the year chosen by the first, as the summary shows both.
    await(p.updateTaxYear(lastYear, wallet));
    await(p.updateTaxCountry(QStringLiteral("DE"), wallet));
    EXPECT_EQ(p.taxSummary().year, lastYear);
    EXPECT_EQ(p.taxSummary().countryCode, "DE");
    EXPECT_EQ(prefs->getString(PremiumTaxReportsService::countryKey), std::optional<QString>("DE"));
    EXPECT_EQ(prefs->getInt(PremiumTaxReportsService::yearKey), std::optional<qint64>(lastYear));
}

TEST_F(PremiumStateTest, AGeneratedReportIsListedFirstAndStaysListedWhenItsSaveFails)
{
    WalletProvider& wallet = seededWallet(QStringLiteral("0x1111111111111111111111111111111111111111"),
                                          {holding(QStringLiteral("AAA"), 500)}, 500);
    PremiumProvider& p = ready();
    const std::optional<TaxReport> saved = await(p.generateTaxReport(wallet));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(p.taxErrorMessage());
    // Moves the time on, so the second report is not created at the same moment as the first.
    clock->advance(1000);

    // Makes the write of the report list fail while report generation itself still works.
    prefs->failingKeys.insert(PremiumTaxReportsService::reportsKey);
    QSignalSpy changed(&p, &PremiumProvider::changed);
    const std::optional<TaxReport> unsaved = await(p.generateTaxReport(wallet));
    // The caller gets no report and an error text is set, yet the report stays in the in-memory
    // list, in front of the saved one.
    EXPECT_FALSE(unsaved);
    EXPECT_EQ(p.taxErrorMessage(), std::optional<QString>(PremiumProvider::kGenerationFailedText));
    EXPECT_FALSE(p.isGeneratingTaxReport());
    const QList<TaxReport> listed = p.reports();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[1], *saved);
    EXPECT_NE(listed[0].id, saved->id);
    EXPECT_GE(changed.size(), 2);  // generating, then the outcome

    // After a restart only the saved one is there.
    prefs->failingKeys.clear();
    // Reads the preferences afresh, which hold the list of the last successful save. `p` is gone
    // from here on; `saved` and `listed` are copies and stay usable.
    PremiumProvider& restarted = ready();
    EXPECT_EQ(restarted.reports(), QList<TaxReport>{*saved});
}

} // namespace
} // namespace corvane::test
