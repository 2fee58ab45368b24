/*
 * Tests PremiumInsightsService in three layers: buildInsight judges a portfolio from its tokens
 * and transactions alone, buildAlerts combines that insight with a live lookup of the lead asset,
 * and buildWhaleFeed reads live pairs of the largest holdings. The fixture points DexScreener
 * requests at a local server, whose answers a test puts in byAddress and bySearch before it calls
 * the service. held() derives a token's address from its symbol, and that address is the key of
 * its answer. Times come from the fixture's clock, so the ages of alerts and feed items are
 * compared exactly.
 */
#include "core/premium/premium_insights_service.h"

#include "core/price/price_api_hosts.h"
#include "platform/clock_timer.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Contracts the wallet's curated table would know, by stablecoin symbol.
const QHash<QString, QString> kCuratedStables{
    {QStringLiteral("0xusdc"), QStringLiteral("USDC")},
    {QStringLiteral("0xusdt"), QStringLiteral("USDT")},
};

// One whole token worth `value` in the wallet's currency.
TokenModel held(const QString& symbol, double value, const QString& address = QString())
{
    // Six decimals make 1,000,000 units one token, so the price alone sets the value. By default
    // ETH gets the address 0xethtoken, the key tests use in byAddress. A stablecoin counts as one
    // only when the test passes its curated address, such as 0xusdc.
    return TokenModel{.address = address.isEmpty() ? QStringLiteral("0x") + symbol.toLower() + QStringLiteral("token") : address,
                      .symbol = symbol,
                      .name = symbol,
                      .decimals = 6,
                      .balance = BigInt(1'000'000),
                      .priceUsd = value};
}

TransactionModel onChain(qint64 chainId)
{
    return TransactionModel{.hash = QStringLiteral("0x%1").arg(chainId), .chainId = chainId};
}

// A default pair is quiet: it has a price and liquidity but no volume, moves or trades, so a test
// sets just the figures its rule reads. Unsetting priceUsd or liquidityUsd leaves the key out of
// the answer.
struct PairSpec {
    QString dexId = QStringLiteral("uniswap");
    QString symbol;
    std::optional<double> priceUsd = 1.0;
    double volume24h = 0;
    double volume1h = 0;
    double change24h = 0;
    double change1h = 0;
    std::optional<double> liquidityUsd = 100'000.0;
    qint64 buys = 0;
    qint64 sells = 0;
};

// Follows the shape of a DexScreener pair: the price is a string while the other figures are
// numbers, nested by period.
QJsonObject pairJson(const PairSpec& spec)
{
    QJsonObject pair{
        {"chainId", "ethereum"},
        {"dexId", spec.dexId},
        {"baseToken", QJsonObject{{"symbol", spec.symbol}}},
        {"volume", QJsonObject{{"h24", spec.volume24h}, {"h1", spec.volume1h}}},
        {"priceChange", QJsonObject{{"h24", spec.change24h}, {"h1", spec.change1h}}},
        {"txns", QJsonObject{{"h24", QJsonObject{{"buys", spec.buys}, {"sells", spec.sells}}}}},
    };
    if (spec.priceUsd) pair.insert("priceUsd", QString::number(*spec.priceUsd));
    if (spec.liquidityUsd) pair.insert("liquidity", QJsonObject{{"usd", *spec.liquidityUsd}});
    return pair;
}

// No specs give an empty pairs array, the answer for a token without a market. With heldBack the
// server keeps the answer until releaseHeld() is called.
ScriptedResponse pairsAnswer(const QList<PairSpec>& specs, bool heldBack = false)
{
    QJsonArray pairs;
    for (const PairSpec& spec : specs) pairs.append(pairJson(spec));
    ScriptedResponse response = ScriptedResponse::json(QJsonDocument(QJsonObject{{"pairs", pairs}}).toJson(QJsonDocument::Compact));
    response.held = heldBack;
    return response;
}

class PremiumInsightsServiceTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        DexScreenerService::resetForTests();
        PriceApiHosts hosts;
        // Set before the first lookup, so that requests go to the local server and not to the
        // public service.
        hosts.dexScreener = server.url();
        PriceApiHosts::setCurrent(hosts);
        ClockTimer::setPollStepForTests(2ms);
        // The address is compared without regard to case, the symbol exactly; the insight table
        // passes 0xUSDC to cover the first.
        TokenModel::setStablecoinContractCheck([](const QString& address, const QString& symbol) {
            return kCuratedStables.value(address.toLower()) == symbol;
        });
        // Unrouted tokens have no pairs; each test routes what it serves.
        server.route("GET", "/latest/dex/tokens/*", [this](const RecordedRequest& request) {
            // The answer is chosen when the request arrives, so a test may change byAddress
            // between two calls. The key must match the address in the path letter for letter.
            const QString address = request.path.section(u'/', -1);
            return byAddress.value(address, pairsAnswer({}));
        });
        server.route("GET", "/latest/dex/search", [this](const RecordedRequest& request) {
            return bySearch.value(request.query.queryItemValue("q"), pairsAnswer({}));
        });
    }
    void TearDown() override
    {
        // Held answers go out first, so that no request is still waiting for one when the network
        // is settled.
        server.releaseHeld();
        settleNetwork();
        // From here on the static settings of SetUp are undone; they would otherwise reach other
        // tests in the same process.
        TokenModel::setStablecoinContractCheck(nullptr);
        ClockTimer::setPollStepForTests(0ms);
        DexScreenerService::resetForTests();
        PriceApiHosts::reset();
        PlatformTest::TearDown();
    }

    PortfolioInsight insightOf(const QList<TokenModel>& tokens, double total = 0)
    {
        return service.buildInsight(tokens, QStringLiteral("eth"), {}, total);
    }
    QList<SmartAlertItem> alertsOf(const QList<TokenModel>& tokens, double total, bool live = true,
                                   std::optional<double> usdRate = 1.0)
    {
        // The insight is built from the same tokens and total that buildAlerts gets. usdRate is
        // the price of one dollar in the wallet's currency, for example 0.9 for EUR; with live off
        // no market data is requested.
        const PortfolioInsight insight = insightOf(tokens, total);
        return await(PremiumInsightsService::buildAlerts(tokens, insight, live, total, usdRate));
    }
    QList<WhaleActivityItem> feedOf(const QList<TokenModel>& tokens)
    {
        return await(PremiumInsightsService::buildWhaleFeed(tokens));
    }
    // The expected creation time of an item: the rules give their items fixed ages, counted back
    // from the clock.
    QDateTime agedBy(qint64 ms) const { return clock->now().toLocalTime().addMSecs(-ms); }

    PremiumInsightsService service;
    LocalHttpServer server;
    QHash<QString, ScriptedResponse> byAddress;
    QHash<QString, ScriptedResponse> bySearch;
};

QStringList titlesOf(const QList<SmartAlertItem>& alerts)
{
    QStringList titles;
    for (const SmartAlertItem& alert : alerts) titles.append(alert.title);
    return titles;
}

QStringList idsOf(const QList<WhaleActivityItem>& items)
{
    QStringList ids;
    for (const WhaleActivityItem& item : items) ids.append(item.id);
    return ids;
}

const QString kStableWatch =
    QStringLiteral("Stable allocation is below a safer buffer. Volatility could hit harder in a sharp drawdown.");
const QString kRaiseStable = QStringLiteral("Raise stablecoin allocation toward a 15–20% buffer.");
const QString kSecondChain = QStringLiteral("Add a second chain exposure to reduce platform-specific execution risk.");
const QString kBreadth =
    QStringLiteral("Your allocation breadth is improving. Keep rebalancing around conviction and liquidity.");

// One portfolio and what buildInsight should say about it. concentration lists symbol and percent
// from the largest down and is empty where no holding has a known value.
struct InsightCase {
    const char* name;
    QList<TokenModel> tokens;
    QList<TransactionModel> transactions;
    double total;
    QString chainSymbol;
    int score;
    PortfolioRiskLevel risk;
    QString title;
    QString detail;
    QString summaryShare;  // the lead share as the summary writes it
    QStringList watchPoints;
    QStringList recommendations;
    QList<std::pair<QString, double>> concentration;
    double stableShare;
};

TEST_F(PremiumInsightsServiceTest, ScoresRiskAndTextsOfEachPortfolioShape)
{
    const QString onEth = QStringLiteral("Most of your visible activity is concentrated on ETH.");
    // A balance without a price: it still names the lead asset, in upper case, but has no value
    // and so no share.
    TokenModel rawOnly = held(QStringLiteral("new"), 0);
    rawOnly.priceUsd.reset();
    // Watch points and advice go together: heavy exposure brings the advice to trim, a thin stable
    // buffer the advice to raise it, and activity on one chain group the advice to add a second.
    // Where the total is 0 the sum of the rows serves instead, so 300 of 400 makes ETH 75 percent.
    // The detail mentions the stable allocation just where it is above 0.
    const QList<InsightCase> cases{
        {"history only", {}, {onChain(1), onChain(1)}, 0, "eth", 64, PortfolioRiskLevel::high, "Portfolio can be tightened",
         "risk is high", "0", {kStableWatch, onEth}, {kRaiseStable, kSecondChain}, {}, 0},
        {"USDC alone, clamped and named", {held("usdc", 500, "0xUSDC")}, {}, 500, "eth", 34, PortfolioRiskLevel::high,
         "Portfolio is running hot", "Top concentration sits in USDC, risk is high, stable allocation is 100%", "100",
         {"You are heavily exposed to USDC at 100% of portfolio value.", onEth},
         {"Trim USDC exposure or route part of gains into BTC or stable assets.", kSecondChain}, {{"USDC", 100}}, 100},
        // A lead of 44.6 % is written 45 but stays below the 45 % watch point.
        {"four tokens", {held("BTC", 200), held("ETH", 446), held("SOL", 150), held("USDC", 204, "0xusdc")}, {}, 1000, "eth",
         69, PortfolioRiskLevel::medium, "Portfolio can be tightened",
         "Top concentration sits in ETH, risk is medium, stable allocation is 20%", "45", {onEth}, {kSecondChain, kBreadth},
         {{"ETH", 44.6}, {"USDC", 20.4}, {"BTC", 20}, {"SOL", 15}}, 20.4},
        {"a raw balance only", {rawOnly}, {}, 0, "eth", 64, PortfolioRiskLevel::high, "Portfolio can be tightened",
         "Top concentration sits in NEW, risk is high", "0", {kStableWatch, onEth}, {kRaiseStable, kSecondChain}, {}, 0},
        {"a total of 0 with priced rows", {held("BTC", 100), held("ETH", 300)}, {}, 0, "eth", 34, PortfolioRiskLevel::high,
         "Portfolio is running hot", "Top concentration sits in ETH, risk is high", "75",
         {"You are heavily exposed to ETH at 75% of portfolio value.", kStableWatch, onEth},
         {"Trim ETH exposure or route part of gains into BTC or stable assets.", kRaiseStable, kSecondChain},
         {{"ETH", 75}, {"BTC", 25}}, 0},
        // Chains 1 and 137 are one group; the watch point names the selected chain's coin.
        {"chains 1 and 137", {held("ETH", 100)}, {onChain(1), onChain(137), onChain(137)}, 100, "pol", 34,
         PortfolioRiskLevel::high, "Portfolio is running hot", "Top concentration sits in ETH, risk is high", "100",
         {"You are heavily exposed to ETH at 100% of portfolio value.", kStableWatch,
          "Most of your visible activity is concentrated on POL."},
         {"Trim ETH exposure or route part of gains into BTC or stable assets.", kRaiseStable, kSecondChain}, {{"ETH", 100}}, 0},
        {"chains 1 and 101", {held("ETH", 100)}, {onChain(1), onChain(101)}, 100, "eth", 34, PortfolioRiskLevel::high,
         "Portfolio is running hot", "Top concentration sits in ETH, risk is high", "100",
         {"You are heavily exposed to ETH at 100% of portfolio value.", kStableWatch},
         {"Trim ETH exposure or route part of gains into BTC or stable assets.", kRaiseStable}, {{"ETH", 100}}, 0},
        // A token that only calls itself USDC buffers nothing.
        {"USDC at an unknown contract", {held("ETH", 800), held("USDC", 200, "0xfake")}, {}, 1000, "eth", 34,
         PortfolioRiskLevel::high, "Portfolio is running hot", "Top concentration sits in ETH, risk is high", "80",
         {"You are heavily exposed to ETH at 80% of portfolio value.", kStableWatch, onEth},
         {"Trim ETH exposure or route part of gains into BTC or stable assets.", kRaiseStable, kSecondChain},
         {{"ETH", 80}, {"USDC", 20}}, 0},
    };
    for (const InsightCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PortfolioInsight insight = service.buildInsight(c.tokens, c.chainSymbol, c.transactions, c.total);
        EXPECT_EQ(insight.healthScore.value, c.score);
        EXPECT_EQ(insight.riskLevel, c.risk);
        EXPECT_EQ(insight.healthScore.title, c.title);
        EXPECT_EQ(insight.healthScore.detail, c.detail);
        // The summary is put together from the row's risk and share, so a wrong risk word or a
        // differently rounded share fails here as well.
        EXPECT_EQ(insight.summary, QStringLiteral("Your portfolio is ") + portfolioRiskLevelLabel(c.risk).toLower() +
                                       QStringLiteral(" risk with ") + c.summaryShare +
                                       QStringLiteral("% concentration in the lead asset. Smart diversification and a "
                                                      "stronger stable buffer would improve resilience."));
        EXPECT_EQ(insight.watchPoints, c.watchPoints);
        EXPECT_EQ(insight.recommendations, c.recommendations);
        // Ends the test on a wrong size, as the loop below reads both lists by the same index.
        ASSERT_EQ(insight.concentration.size(), c.concentration.size());
        for (qsizetype i = 0; i < c.concentration.size(); ++i) {
            EXPECT_EQ(insight.concentration[i].first, c.concentration[i].first);
            EXPECT_NEAR(insight.concentration[i].second, c.concentration[i].second, 1e-9);
        }
        EXPECT_NEAR(insight.stableSharePercent, c.stableShare, 1e-9);
        EXPECT_EQ(insight.generatedAt, clock->now().toLocalTime());
    }
}

TEST_F(PremiumInsightsServiceTest, NothingToJudgeGivesTheReadyInsight)
{
    // A priced token with a balance of 0 counts as nothing held. With no transactions either, the
    // fixed starting text is returned with a score of 62 and low risk. Transactions alone are
    // enough to leave this path, as the "history only" row above shows.
    TokenModel unfunded = held(QStringLiteral("ETH"), 2000);
    unfunded.balance = 0;
    const PortfolioInsight insight = service.buildInsight({unfunded}, QStringLiteral("ETH"), {}, 0);
    EXPECT_EQ(insight.healthScore.value, 62);
    EXPECT_EQ(insight.healthScore.title, QStringLiteral("Monitoring is ready for your first funded position"));
    EXPECT_EQ(insight.healthScore.detail,
              QStringLiteral("Add visible assets or activity to start live concentration and risk analysis."));
    EXPECT_EQ(insight.riskLevel, PortfolioRiskLevel::low);
    EXPECT_EQ(insight.recommendations,
              QStringList({"Fund this wallet or keep at least one visible asset to activate live intelligence.",
                           "As size builds, maintain a stable allocation buffer for better downside control."}));
    EXPECT_TRUE(insight.watchPoints.isEmpty());
    EXPECT_TRUE(insight.concentration.isEmpty());
    EXPECT_EQ(insight.stableSharePercent, 0);
    EXPECT_EQ(insight.generatedAt, clock->now().toLocalTime());
}

TEST_F(PremiumInsightsServiceTest, RanksFundedRowsByValueAndKeepsTiesInOrder)
{
    // RAW has a balance without a price and is kept at the end; NIL has a price without a balance
    // and is dropped. A and C are both worth 10 and keep their given order, which a sort that is
    // not stable could break.
    TokenModel raw = held(QStringLiteral("RAW"), 0);
    raw.priceUsd.reset();
    TokenModel empty = held(QStringLiteral("NIL"), 5);
    empty.balance = 0;
    const QList<TokenModel> ranked = PremiumInsightsService::rankedFundedAssets(
        {raw, held("A", 10), empty, held("B", 30), held("C", 10)});
    QStringList symbols;
    for (const TokenModel& token : ranked) symbols.append(token.symbol);
    EXPECT_EQ(symbols, QStringList({"B", "A", "C", "RAW"}));
    // An id without a known symbol falls back to the word Chain and the number.
    EXPECT_EQ(PremiumInsightsService::chainSymbol(43114), QStringLiteral("Chain 43114"));
    EXPECT_EQ(PremiumInsightsService::chainSymbol(101), QStringLiteral("SOL"));
}

TEST_F(PremiumInsightsServiceTest, WithoutATotalOrLiveDataAlertsStayLocal)
{
    // A total of 0, or nothing funded: no alerts and no request.
    EXPECT_TRUE(alertsOf({held("ETH", 100)}, 0).isEmpty());
    EXPECT_TRUE(alertsOf({}, 5000).isEmpty());

    // USDC makes 3000 of 12,000, or 25 percent, enough for the healthy buffer alert, and 12,000
    // dollars are enough for the large-wallet one. With live data off no market alert can join
    // them.
    const QList<SmartAlertItem> alerts = alertsOf({held("ETH", 9000), held("USDC", 3000, "0xusdc")}, 12000, false);
    EXPECT_EQ(titlesOf(alerts), QStringList({"Portfolio drawdown sensitivity is elevated", "Stable buffer is healthy",
                                             "Large-wallet monitoring is engaged"}));
    // Covers the two calls at the top as well: they run with live data on and still must not send
    // a request.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(alerts[0].body, QStringLiteral("Current concentration means a sharp move in ETH could hit overall balance "
                                             "faster than a diversified mix."));
    EXPECT_EQ(alerts[0].severity, SmartAlertSeverity::critical);  // a 75 % lead is high risk
    EXPECT_EQ(alerts[0].createdAt, agedBy(12 * 60'000));
    EXPECT_EQ(alerts[1].body, QStringLiteral("You are keeping 25% in lower-volatility assets."));
    EXPECT_EQ(alerts[1].severity, SmartAlertSeverity::info);
    EXPECT_EQ(alerts[1].symbol, QStringLiteral("USDC"));
    EXPECT_EQ(alerts[1].createdAt, agedBy(5 * 3'600'000));
    EXPECT_EQ(alerts[2].symbol, QStringLiteral("ETH"));
    EXPECT_EQ(alerts[2].category, QStringLiteral("Portfolio intelligence"));
    EXPECT_EQ(alerts[2].createdAt, agedBy(24 * 3'600'000));

    // A thin buffer, and a "USDC" the curated table does not know is no buffer at all.
    const QList<SmartAlertItem> thin = alertsOf({held("ETH", 900), held("USDC", 100, "0xfake")}, 1000, false);
    // A total of 1000 dollars is too small for the large-wallet alert, which leaves two.
    ASSERT_EQ(thin.size(), 2);
    EXPECT_EQ(thin[1].title, QStringLiteral("Stablecoin buffer is thin"));
    EXPECT_EQ(thin[1].body, QStringLiteral("Only 0% sits in lower-volatility assets."));
    EXPECT_EQ(thin[1].severity, SmartAlertSeverity::warning);
    EXPECT_EQ(thin[1].symbol, QStringLiteral("ETH"));
}

TEST_F(PremiumInsightsServiceTest, AllFiveRulesFireInTheirOrderAndTheLimitCutsTheLast)
{
    // 240,000 over 24 hours is a baseline of 10,000 an hour, and 200,000 in the last hour is 20.0
    // times that. The move of -7.2 percent is written without its sign.
    byAddress["0xethtoken"] = pairsAnswer({{.symbol = "ETH", .volume24h = 240'000, .volume1h = 200'000, .change1h = -7.2}});
    // 20,000 dollars would also bring the large-wallet alert, but it comes fifth and the list ends
    // at four.
    const QList<SmartAlertItem> alerts = alertsOf({held("ETH", 15'000), held("BTC", 5'000)}, 20'000);
    EXPECT_EQ(titlesOf(alerts), QStringList({"ETH volatility accelerated", "Portfolio drawdown sensitivity is elevated",
                                             "Stablecoin buffer is thin", "ETH volume expanded sharply"}));
    EXPECT_EQ(alerts[0].body,
              QStringLiteral("The lead market moved 7.2% over the last hour across the most liquid tracked pair."));
    EXPECT_EQ(alerts[0].severity, SmartAlertSeverity::critical);
    EXPECT_EQ(alerts[0].category, QStringLiteral("Live market volatility"));
    EXPECT_EQ(alerts[0].createdAt, agedBy(28 * 60'000));
    EXPECT_EQ(alerts[3].body, QStringLiteral("Hourly flow is running at 20.0x the session baseline, which can accelerate "
                                             "price discovery."));
    EXPECT_EQ(alerts[3].category, QStringLiteral("Live market flow"));
    EXPECT_EQ(alerts[3].severity, SmartAlertSeverity::info);
    EXPECT_EQ(alerts[3].createdAt, agedBy(41 * 60'000));
    // Just the lead asset is looked up: BTC is held too and causes no request.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(PremiumInsightsServiceTest, HourlyMovesAndVolumeThresholds)
{
    struct Case {
        const char* name;
        PairSpec pair;
        QString firstTitle;  // empty: no volatility alert
        // Read only where firstTitle is set; the other rows carry a filler value.
        SmartAlertSeverity severity;
        QString volumeBody;  // empty: no volume alert
    };
    const QString noMove;
    // A move of 4.0 percent is enough for a warning and 3.99 is not; falls count by their size.
    // The hourly volume must exceed 75,000, not just reach it. In the last row 12 / 24 = 0.5 is
    // raised to 1, so the ratio is 80,000 / 1.
    const QList<Case> cases{
        {"-7.2", {.symbol = "ETH", .change1h = -7.2}, "ETH volatility accelerated", SmartAlertSeverity::critical, {}},
        {"-4.0", {.symbol = "ETH", .change1h = -4.0}, "ETH volatility accelerated", SmartAlertSeverity::warning, {}},
        {"3.99", {.symbol = "ETH", .change1h = 3.99}, noMove, SmartAlertSeverity::info, {}},
        // Without a 24 h volume the floor of 75,000 holds and the ratio reads 0.0.
        {"no 24 h volume, at the floor", {.symbol = "ETH", .volume1h = 75'000}, noMove, SmartAlertSeverity::info, {}},
        {"no 24 h volume, above the floor", {.symbol = "ETH", .volume1h = 75'001}, noMove, SmartAlertSeverity::info, "0.0"},
        // A 24 h volume of 12 is a baseline of 0.5, raised to 1.
        {"tiny 24 h volume", {.symbol = "ETH", .volume24h = 12, .volume1h = 80'000}, noMove, SmartAlertSeverity::info, "80000.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row serves another pair at the same address, so what the service kept from the
        // previous lookup must go first.
        DexScreenerService::resetForTests();
        byAddress["0xethtoken"] = pairsAnswer({c.pair});
        const QList<SmartAlertItem> alerts = alertsOf({held("ETH", 100)}, 100);
        const bool moved = !c.firstTitle.isEmpty();
        // Two alerts are there in every row: concentration, as ETH is the whole portfolio, and the
        // thin stable buffer. A total of 100 keeps the large-wallet alert out, so the count tells
        // which live rules fired.
        ASSERT_EQ(alerts.size(), 2 + (moved ? 1 : 0) + (c.volumeBody.isEmpty() ? 0 : 1));
        if (moved) {
            EXPECT_EQ(alerts[0].title, c.firstTitle);
            EXPECT_EQ(alerts[0].severity, c.severity);
        } else {
            // Volatility would stand first, so a concentration alert in that place shows that it
            // did not fire.
            EXPECT_EQ(alerts[0].category, QStringLiteral("Concentration alert"));
        }
        if (!c.volumeBody.isEmpty()) {
            EXPECT_EQ(alerts.last().body, QStringLiteral("Hourly flow is running at ") + c.volumeBody +
                                              QStringLiteral("x the session baseline, which can accelerate price discovery."));
        }
    }
}

TEST_F(PremiumInsightsServiceTest, LargeWalletRuleIsInDollars)
{
    // 9,500 dollars are below the limit and 10,000 are enough, so the rate decides the case.
    // Without a rate the rule keeps silent instead of taking the amount for dollars.
    const QList<TokenModel> tokens{held("ETH", 9'500)};
    const QString large = QStringLiteral("Large-wallet monitoring is engaged");
    // 9,500 EUR at 0.9 EUR per dollar is 10,556 USD.
    EXPECT_TRUE(titlesOf(alertsOf(tokens, 9'500, false, 0.9)).contains(large));
    EXPECT_FALSE(titlesOf(alertsOf(tokens, 9'500, false, 1.0)).contains(large));
    EXPECT_FALSE(titlesOf(alertsOf(tokens, 9'500, false, std::nullopt)).contains(large));
    EXPECT_TRUE(titlesOf(alertsOf(tokens, 10'000, false, 1.0)).contains(large));

    // A dollar wallet needs no rate and gets 1.0, whatever the case of its code; another currency
    // without a rate stays unknown.
    EXPECT_EQ(PremiumInsightsService::usdRate(QStringLiteral("usd"), std::nullopt), 1.0);
    EXPECT_EQ(PremiumInsightsService::usdRate(QStringLiteral("EUR"), std::nullopt), std::nullopt);
    EXPECT_EQ(PremiumInsightsService::usdRate(QStringLiteral("EUR"), 0.9), 0.9);
}

TEST_F(PremiumInsightsServiceTest, FeedReadsSpikesImbalanceAndTrend)
{
    // ETH: a spike on a falling hour and a 6/4 buy-side bias, so no trend item. BTC: 5/4 trades
    // are too few for a bias, so its trend shows. A second ETH holding adds nothing new.
    byAddress["0xethtoken"] = pairsAnswer(
        {{.dexId = "uniswap", .symbol = "ETH", .volume24h = 480'000, .volume1h = 50'001, .change1h = -0.5, .buys = 6, .sells = 4}});
    byAddress["0xbtctoken"] = pairsAnswer(
        {{.dexId = "curve", .symbol = "BTC", .volume24h = 1'250'000, .volume1h = 10, .change24h = -3.25, .buys = 5, .sells = 4}});
    byAddress["0xeth2"] = pairsAnswer({{.symbol = "ETH", .volume24h = 100, .buys = 1, .sells = 1}});
    // The holdings are given out of order and the service ranks them: ETH 300, BTC 200, the second
    // ETH 100, with SOL at 50 in fourth place. Items follow that ranking, the spike of a token
    // before its bias.
    const QList<WhaleActivityItem> items =
        feedOf({held("BTC", 200), held("ETH", 300), held("ETH", 100, "0xeth2"), held("SOL", 50)});
    EXPECT_EQ(idsOf(items), QStringList({"flow-spike-ETH", "flow-bias-ETH", "market-flow-BTC"}));
    // Only the three largest holdings are looked up.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/latest/dex/tokens/0xsoltoken")).isEmpty());

    const WhaleActivityItem& spike = items[0];
    EXPECT_EQ(spike.title, QStringLiteral("ETH flow intensity elevated"));
    // 480,000 / 24 is a baseline of 20,000, and 50,001 / 20,000 gives the 2.5 shown.
    EXPECT_EQ(spike.body, QStringLiteral("Hourly volume at 2.5x the session baseline on UNISWAP."));
    EXPECT_EQ(spike.valueLabel, QStringLiteral("$50K"));
    // The direction of a spike follows the hourly move: -0.5 percent is bearish, while an
    // unchanged hour counts as bullish in the next test.
    EXPECT_EQ(spike.impact, WhaleActivityImpact::bearish);
    EXPECT_EQ(spike.note, QStringLiteral("Elevated volume on UNISWAP — liquidity and execution conditions improving."));
    EXPECT_EQ(spike.createdAt, agedBy(28 * 60'000));

    const WhaleActivityItem& bias = items[1];
    EXPECT_EQ(bias.title, QStringLiteral("ETH buy-side pressure detected"));
    EXPECT_EQ(bias.body, QStringLiteral("Buy transactions outpacing sells 6 vs 4 on the most liquid tracked pair."));
    EXPECT_EQ(bias.valueLabel, QStringLiteral("6/4 buys/sells"));
    EXPECT_EQ(bias.impact, WhaleActivityImpact::bullish);
    EXPECT_EQ(bias.createdAt, agedBy(60 * 60'000));

    const WhaleActivityItem& trend = items[2];
    // 3.25 becomes 3.3 and 1,250,000 becomes $1.3M: halves are rounded away from zero, where a
    // formatter that rounds ties to even would give 3.2 and 1.2.
    EXPECT_EQ(trend.title, QStringLiteral("BTC under pressure 3.3% today"));
    EXPECT_EQ(trend.body, QStringLiteral("$1.3M 24h volume on CURVE · 5 buys, 4 sells"));
    EXPECT_EQ(trend.valueLabel, QStringLiteral("$1.3M"));
    EXPECT_EQ(trend.impact, WhaleActivityImpact::bearish);
    EXPECT_EQ(trend.note, QStringLiteral("Live market data from DexScreener for your BTC position."));
    EXPECT_EQ(trend.symbol, QStringLiteral("BTC"));
    EXPECT_EQ(trend.createdAt, agedBy(10 * 60'000));
}

TEST_F(PremiumInsightsServiceTest, FeedThresholdsWithoutDailyVolumeAndSellSide)
{
    // An hourly volume of exactly 50,000 is no spike, 50,001 is. Without a 24 h volume this floor
    // still holds and the ratio is written as 0.0. The daily move of 1.25 percent gives no trend
    // item because ETH already has its bias.
    byAddress["0xethtoken"] = pairsAnswer({{.symbol = "ETH", .volume1h = 50'000, .change24h = 1.25, .buys = 2, .sells = 8}});
    byAddress["0xbtctoken"] = pairsAnswer({{.symbol = "BTC", .volume1h = 50'001}});
    const QList<WhaleActivityItem> items = feedOf({held("ETH", 300), held("BTC", 200)});
    EXPECT_EQ(idsOf(items), QStringList({"flow-bias-ETH", "flow-spike-BTC"}));
    EXPECT_EQ(items[0].title, QStringLiteral("ETH sell-side pressure detected"));
    EXPECT_EQ(items[0].body, QStringLiteral("Sell transactions outweighing buys 8 vs 2 on the most liquid tracked pair."));
    EXPECT_EQ(items[0].valueLabel, QStringLiteral("2/8 buys/sells"));
    EXPECT_EQ(items[0].impact, WhaleActivityImpact::bearish);
    EXPECT_EQ(items[1].body, QStringLiteral("Hourly volume at 0.0x the session baseline on UNISWAP."));
    EXPECT_EQ(items[1].impact, WhaleActivityImpact::bullish);

    EXPECT_TRUE(feedOf({}).isEmpty());
}

TEST_F(PremiumInsightsServiceTest, FeedReadsCountsWhoseSumPassesSixtyFourBits)
{
    // 9e18 plus 1e18 passes the largest qint64, about 9.22e18, so the share cannot be worked out
    // from a plain qint64 sum. max / 2 + 1 taken twice exceeds it by one; equal counts show no
    // bias, which leaves the market item, at $0 for want of volume. A negative count gives no item
    // at all.
    const struct {
        qint64 buys;
        qint64 sells;
        QStringList ids;
        QString valueLabel;
    } cases[] = {
        // Each count fits, their sum does not: the bias is still read.
        {9'000'000'000'000'000'000, 1'000'000'000'000'000'000, {"flow-bias-ETH"},
         QStringLiteral("9000000000000000000/1000000000000000000 buys/sells")},
        {1'000'000'000'000'000'000, 9'000'000'000'000'000'000, {"flow-bias-ETH"},
         QStringLiteral("1000000000000000000/9000000000000000000 buys/sells")},
        {std::numeric_limits<qint64>::max() / 2 + 1, std::numeric_limits<qint64>::max() / 2 + 1, {"market-flow-ETH"},
         QStringLiteral("$0")},
        // One beyond 64 bits refuses the pair, so nothing is said about it.
        {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), {}, QString()},
        {-5, 20, {}, QString()},
    };
    for (const auto& c : cases) {
        byAddress["0xethtoken"] = pairsAnswer({{.symbol = "ETH", .buys = c.buys, .sells = c.sells}});
        const QList<WhaleActivityItem> items = feedOf({held("ETH", 300)});
        EXPECT_EQ(idsOf(items), c.ids) << c.buys << " / " << c.sells;
        if (!items.isEmpty()) EXPECT_EQ(items[0].valueLabel, c.valueLabel) << c.buys;
        // The next row serves other counts at the same address.
        DexScreenerService::resetForTests();
    }
}

TEST_F(PremiumInsightsServiceTest, CompactDollarTexts)
{
    // The unit is chosen before rounding: 999.6 is below 1000 and becomes $1000, not $1K.
    // Thousands are written without decimals, so 1,500 rounds up to $2K, and millions with one.
    // Negative amounts, NaN and infinity read as $0.
    const QList<std::pair<double, QString>> cases{
        {999.6, "$1000"},      {1'500, "$2K"},   {1'250'000, "$1.3M"}, {-1, "$0"},
        {std::numeric_limits<double>::infinity(), "$0"}, {std::numeric_limits<double>::quiet_NaN(), "$0"}, {0, "$0"},
    };
    for (const auto& [amount, text] : cases) EXPECT_EQ(PremiumInsightsService::compactUsd(amount), text) << amount;
}

TEST_F(PremiumInsightsServiceTest, MarketSignalFallsBackToSymbolSearchAndPicksTheDeepestPair)
{
    // A native coin has no contract: it is found by symbol, keeping priced pairs of its symbol.
    bySearch["SOL"] = pairsAnswer({
        {.dexId = "wrong", .symbol = "SOLX", .liquidityUsd = 9e9},
        {.dexId = "unpriced", .symbol = "SOL", .priceUsd = std::nullopt, .liquidityUsd = 9e9},
        {.dexId = "shallow", .symbol = "sol", .volume24h = 1'000, .liquidityUsd = 50'000},
        {.dexId = "deep", .symbol = "SOL", .volume24h = 100'000, .liquidityUsd = 10'000},
    });
    // Of the four pairs the first fails by its symbol and the second by its missing price, though
    // both have far more liquidity. The symbol sol matches SOL without regard to case. Between the
    // last two, the one named deep wins with a volume of 100,000 against 1,000, although its
    // liquidity is lower.
    TokenModel sol = held(QStringLiteral("SOL"), 100, QStringLiteral("So11111111111111111111111111111111111111112"));
    sol.isNative = true;
    auto loading = PremiumInsightsService::loadMarketSignal(sol);
    const auto signal = await(std::move(loading));
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->pair.dexId, QStringLiteral("deep"));
    EXPECT_EQ(signal->token.symbol, QStringLiteral("SOL"));
    // The one request is the search: a native coin is not looked up by its address first.
    EXPECT_EQ(server.requests().size(), 1);

    // A token without pairs by contract is searched by symbol too.
    bySearch["PEPE"] = pairsAnswer({{.symbol = "PEPE"}});
    // 0xpepetoken has no entry in byAddress, so the contract lookup comes back empty and the
    // search by symbol follows.
    auto pepe = PremiumInsightsService::loadMarketSignal(held(QStringLiteral("PEPE"), 10));
    EXPECT_TRUE(await(std::move(pepe)).has_value());
    EXPECT_EQ(server.requestsTo(QStringLiteral("/latest/dex/tokens/0xpepetoken")).size(), 1);

    // A launchpad token without pairs is not searched: its symbol names other coins.
    TokenModel launch = held(QStringLiteral("PEPE"), 10, QStringLiteral("LaunchMint"));
    // The search answer for PEPE is still in place, so a search would find a pair; the empty
    // result is due to the launchpad flag.
    launch.isPumpFun = true;
    // Earlier requests are cleared so that the count below belongs to this lookup alone.
    server.clearRequests();
    auto launched = PremiumInsightsService::loadMarketSignal(launch);
    EXPECT_FALSE(await(std::move(launched)).has_value());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/latest/dex/tokens/LaunchMint"));
}

TEST_F(PremiumInsightsServiceTest, FeedSendsAllThreeLookupsWhileTheFirstAnswerIsHeld)
{
    byAddress["0xethtoken"] = pairsAnswer({{.symbol = "ETH", .volume24h = 2'000, .change24h = 2}}, true);
    byAddress["0xbtctoken"] = pairsAnswer({{.symbol = "BTC", .volume24h = 3'000, .change24h = 1}});
    byAddress["0xsoltoken"] = pairsAnswer({{.symbol = "SOL", .volume24h = 4'000, .change24h = -1}});
    auto feed = PremiumInsightsService::buildWhaleFeed({held("ETH", 300), held("BTC", 200), held("SOL", 100)});
    // All three requests have to arrive while the first is unanswered; a feed that waited for each
    // answer in turn would send one and never reach three.
    ASSERT_TRUE(spinUntil([this] { return server.requests().size() == 3; }));
    EXPECT_EQ(server.heldCount(), 1);
    // Must come before the await, since the feed cannot finish while the ETH answer is held.
    server.releaseHeld();
    const QList<WhaleActivityItem> items = await(std::move(feed));
    // Rank order, whichever answer came first.
    EXPECT_EQ(idsOf(items), QStringList({"market-flow-ETH", "market-flow-BTC", "market-flow-SOL"}));
    EXPECT_EQ(items[0].title, QStringLiteral("ETH trending up 2.0% today"));
    // The wording carries the sign: -1 is written as under pressure 1.0%, and 2 as trending up
    // 2.0%.
    EXPECT_EQ(items[2].title, QStringLiteral("SOL under pressure 1.0% today"));
}

} // namespace
