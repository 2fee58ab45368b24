/*
 * Checks the prices and quote profiles the indicative swap source derives from CoinGecko, using
 * loopback servers in place of the public hosts. A test scripts an answer, asks the source for
 * quotes, then compares the amounts and the number of requests that arrived. Cached prices and the
 * rate-limit pause are shared beyond one source object, so the fixture clears them before and
 * after a test. Cache ages and the pause are checked by advancing the test clock instead of
 * waiting.
 */
#include "core/price/price_api_hosts.h"
#include "core/price_service.h"
#include "core/swap/coingecko_indicative_swap_quote_source.h"
#include "models/token_model.h"
#include "swap_test_support.h"

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kUsdcMainnet = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
const QString kPepe = QStringLiteral("0x6982508145454ce325ddbe47a25d4ec3d2311933");
const QString kFakeBusd = QStringLiteral("0x00000000000000000000000000000000000b05d1");
const QString kFakeUsdc = QStringLiteral("0x0000000000000000000000000000000000005dc1");

/// The indicative source with CoinGecko and DexScreener on loopback stand-ins and every
/// shared price state cleared around each test.
class IndicativeSourceTest : public SwapSourceTest {
protected:
    void SetUp() override
    {
        // The shared state is cleared before the hosts are redirected. The source member already
        // exists here, since members are constructed before SetUp runs, so the redirection has to
        // work on a finished object.
        SwapSourceTest::SetUp();
        CoinGeckoIndicativeSwapQuoteSource::resetSharedStateForTests();
        PriceService::resetSharedStateForTests();
        PriceApiHosts hosts;
        // Public and paid hosts lead to the same server, so the request counts hold whichever of
        // the two is picked.
        hosts.coinGeckoPublic = coinGecko.url();
        hosts.coinGeckoPaid = coinGecko.url();
        hosts.dexScreener = dexScreener.url();
        PriceApiHosts::setCurrent(hosts);
        // DexScreener knows no pairs, so a contract that CoinGecko leaves out stays without a
        // price.
        dexScreener.route("GET", QStringLiteral("/latest/dex/tokens/*"),
                          ScriptedResponse::json(R"({"schemaVersion":"1.0.0","pairs":null})"));
        // Accepts USDC at one contract and nothing else. The address is lowered first because
        // kUsdcMainnet is written in lower case.
        TokenModel::setStablecoinContractCheck([](const QString& address, const QString& symbol) {
            return symbol == QLatin1String("USDC") && address.toLower() == kUsdcMainnet;
        });
    }

    void TearDown() override
    {
        // The check is a static hook, so it would stay in force for later tests if it were not
        // removed.
        TokenModel::setStablecoinContractCheck(nullptr);
        SwapSourceTest::TearDown();
        PriceApiHosts::reset();
        PriceService::resetSharedStateForTests();
        CoinGeckoIndicativeSwapQuoteSource::resetSharedStateForTests();
    }

    // Answers with one coin's price, such as {"ethereum":{"usd":2000}}. A later call replaces the
    // earlier answer, which lets a test change the price or switch to a 429 halfway.
    void serveSpot(const QString& coinId, double usd, int status = 200)
    {
        coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"),
                        ScriptedResponse::json(jsonBytes(QJsonObject{{coinId, QJsonObject{{QStringLiteral("usd"), usd}}}}), status));
    }

    /// CoinGecko's contract prices: `usd` by lower-case address; others left out.
    void serveContracts(const QHash<QString, double>& usd)
    {
        // The handler runs after this method has returned, so it holds its own copy of the table.
        // Lookups use the lower-case address, so a key in another case would not match.
        coinGecko.route("GET", QStringLiteral("/api/v3/simple/token_price/*"), [usd](const RecordedRequest& r) {
            QJsonObject body;
            for (const QString& address : queryValue(r, QStringLiteral("contract_addresses")).split(u',')) {
                if (usd.contains(address.toLower()))
                    body.insert(address.toLower(), QJsonObject{{QStringLiteral("usd"), usd.value(address.toLower())}});
            }
            return ScriptedResponse::json(jsonBytes(body));
        });
    }

    int requestsTo(const QString& pathStart) const
    {
        // The two prefixes used below do not overlap: /simple/price is not the start of
        // /simple/token_price/, so no request is counted under both.
        int n = 0;
        for (const RecordedRequest& r : coinGecko.requests()) n += r.path.startsWith(pathStart) ? 1 : 0;
        return n;
    }
    int spotRequests() const { return requestsTo(QStringLiteral("/api/v3/simple/price")); }
    int contractRequests() const { return requestsTo(QStringLiteral("/api/v3/simple/token_price/")); }

    QList<SwapQuoteModel> quotes(const SwapQuoteRequest& r) { return await(source.loadQuotes(r)); }

    static SwapQuoteRequest request(std::optional<qint64> chain, const QString& from, const QString& to, double amount,
                                    std::optional<QString> fromAddress = std::nullopt, std::optional<QString> toAddress = std::nullopt)
    {
        // Seventeen significant digits let the text parse back to the same double, so an edge
        // value such as 999.99 stays below 1000.
        SwapQuoteRequest r = swapRequest(chain, from, to, QString::number(amount, 'g', 17));
        r.fromAddress = std::move(fromAddress);
        r.toAddress = std::move(toAddress);
        return r;
    }

    LocalHttpServer coinGecko;
    LocalHttpServer dexScreener;
    CoinGeckoIndicativeSwapQuoteSource source;
};

TEST_F(IndicativeSourceTest, StablecoinsGiveThreeProfilesInOrderWithoutAnyRequest)
{
    const QList<SwapQuoteModel> q = quotes(request(std::nullopt, QStringLiteral("USDC"), QStringLiteral("USDT"), 100));

    ASSERT_EQ(q.size(), 3);
    EXPECT_EQ(q[0].provider, QStringLiteral("Uniswap"));
    EXPECT_EQ(q[0].route, QStringLiteral("Uniswap V3 (0.30%)"));
    EXPECT_EQ(q[1].provider, QStringLiteral("1inch"));
    EXPECT_EQ(q[1].route, QStringLiteral("1inch Fusion route"));
    EXPECT_EQ(q[2].provider, QStringLiteral("Matcha"));
    EXPECT_EQ(q[2].route, QStringLiteral("0x Aggregation"));
    EXPECT_NEAR(q[0].amountOut, 99.63, 1e-9);          // 100 × (1 − (11 + 2 + 24) / 10000)
    // The default slippage of half a percent comes off after the costs: 99.63 × 0.995 = 99.13185.
    EXPECT_NEAR(q[0].minReceived, 99.63 * 0.995, 1e-9);
    // Of the 37 basis points, 11 + 2 count as price impact, which is 0.13 percent; the other 24
    // lower the output alone.
    EXPECT_NEAR(q[0].priceImpactPct, 0.13, 1e-12);
    EXPECT_NEAR(q[0].networkFeeUsd, 0.86 + 100 * 0.00022, 1e-12);
    for (const SwapQuoteModel& quote : q) {
        EXPECT_TRUE(quote.isIndicative);
        EXPECT_TRUE(quote.requiresApproval);
        EXPECT_FALSE(quote.hasExecutionPayload());
        EXPECT_FALSE(quote.executionChainId.has_value());
        EXPECT_EQ(quote.note, QStringLiteral("CoinGecko spot reference (indicative)"));
        EXPECT_EQ(quote.expiresAt, clock->now().addSecs(30));
        EXPECT_EQ(quote.fromSymbol, QStringLiteral("USDC"));
        EXPECT_DOUBLE_EQ(quote.amountIn, 100);
    }
    EXPECT_TRUE(coinGecko.requests().isEmpty());
}

TEST_F(IndicativeSourceTest, TradeSizeSetsTheSpreadAndTheFee)
{
    // The sizes sit on both sides of an edge: 999.99 pays 2 basis points and 1000 pays 7. At 1000
    // the 1inch profile costs 16 + 7 + 19 = 42, so 995.8 comes out, and the network fee is 0.79 +
    // 0.22 = 1.01 USD.
    struct Case {
        double usd;
        int sizeSpreadBps;
    } cases[] = {{999.99, 2}, {1000, 7}, {9999, 7}, {10000, 14}, {49999, 14}, {50000, 22}, {250000, 22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usd);
        const QList<SwapQuoteModel> q = quotes(request(std::nullopt, QStringLiteral("DAI"), QStringLiteral("USDC"), c.usd));
        ASSERT_EQ(q.size(), 3);
        EXPECT_NEAR(q[1].priceImpactPct, (16 + c.sizeSpreadBps) / 100.0, 1e-12);
        EXPECT_NEAR(q[1].amountOut, c.usd * (1 - (16 + c.sizeSpreadBps + 19) / 10000.0), 1e-6);
        EXPECT_NEAR(q[1].networkFeeUsd, 0.79 + c.usd * 0.00022, 1e-9);
    }
    // A written-out total for one size, 0.79 + 2.20, so the fee does not rest on the repeated
    // formula alone.
    const QList<SwapQuoteModel> tenThousand = quotes(request(std::nullopt, QStringLiteral("USDT"), QStringLiteral("DAI"), 10000));
    EXPECT_NEAR(tenThousand[1].networkFeeUsd, 2.99, 1e-9);
}

TEST_F(IndicativeSourceTest, ARateLimitPausesCoinGeckoForNinetySecondsAndStaleValuesComeFirst)
{
    serveSpot(QStringLiteral("ethereum"), 2000);
    const SwapQuoteRequest ethToUsdc = request(std::nullopt, QStringLiteral("ETH"), QStringLiteral("USDC"), 1);
    // 2000 USD falls in the band of 7, so the first profile costs 11 + 7 + 24 = 42 basis points
    // and 1991.6 comes out.
    EXPECT_NEAR(quotes(ethToUsdc)[0].amountOut, 2000 * (1 - 0.0042), 1e-9);
    EXPECT_EQ(spotRequests(), 1);
    EXPECT_EQ(queryValue(coinGecko.requests().last(), QStringLiteral("ids")), QStringLiteral("ethereum"));
    EXPECT_EQ(queryValue(coinGecko.requests().last(), QStringLiteral("vs_currencies")), QStringLiteral("usd"));
    EXPECT_FALSE(quotes(ethToUsdc).isEmpty());
    EXPECT_EQ(spotRequests(), 1) << "a value of 45 s or less is used as it is";

    // One second past the 45 s limit, so the source asks again, and the 429 starts the pause. The
    // zero price in that answer must not be used.
    clock->advance(46'000);
    serveSpot(QStringLiteral("ethereum"), 0, 429);
    EXPECT_NEAR(quotes(ethToUsdc)[0].amountOut, 2000 * (1 - 0.0042), 1e-9) << "the stale value, not the reference 3200";
    EXPECT_EQ(spotRequests(), 2);

    // SOL has no cached value: the reference price serves, and nothing is asked.
    clock->advance(89'000);
    // The 429 came at 46 s and the clock now stands at 135 s, 89 s into the pause. 160 USD is in
    // the smallest band, hence 11 + 2 + 24 = 37 basis points.
    EXPECT_NEAR(quotes(request(std::nullopt, QStringLiteral("SOL"), QStringLiteral("USDC"), 1))[0].amountOut, 160 * (1 - 0.0037), 1e-9);
    // The ETH price is 135 s old by now and still serves, because the pause outranks its age.
    EXPECT_FALSE(quotes(ethToUsdc).isEmpty());
    EXPECT_EQ(spotRequests(), 2);

    // Now 90.001 s after the 429, so the next call may ask again.
    clock->advance(1'001);
    serveSpot(QStringLiteral("ethereum"), 2500);
    EXPECT_NEAR(quotes(ethToUsdc)[0].amountOut, 2500 * (1 - 0.0042), 1e-9);
    EXPECT_EQ(spotRequests(), 3);
}

TEST_F(IndicativeSourceTest, ContractsArePricedInOneBatchAndThePlaceholderTakesTheSymbolPath)
{
    serveContracts({{kPepe, 0.5}});
    serveSpot(QStringLiteral("ethereum"), 2000);
    const SwapQuoteRequest pepeToEth = request(1, QStringLiteral("PEPE"), QStringLiteral("ETH"), 4000, kPepe,
                                               QStringLiteral("0xEeeeeEeeeEeEeeEeEeEeeEEEeeeeEeeeeeeeEEeE"));
    const QList<SwapQuoteModel> q = quotes(pepeToEth);
    ASSERT_EQ(q.size(), 3);
    EXPECT_NEAR(q[0].amountOut, 1 * (1 - (11 + 7 + 24) / 10000.0), 1e-12);  // 2000 USD of PEPE buys one ETH
    EXPECT_EQ(contractRequests(), 1);
    // Equality with this one address shows that the placeholder stayed out of the batch; ETH is
    // priced by its symbol in the spot request.
    EXPECT_EQ(queryValue(coinGecko.requests().first(), QStringLiteral("contract_addresses")), kPepe);
    EXPECT_EQ(spotRequests(), 1);

    EXPECT_FALSE(quotes(pepeToEth).isEmpty());
    EXPECT_EQ(coinGecko.requests().size(), 2) << "both prices are fresh";
}

TEST_F(IndicativeSourceTest, AStablecoinSymbolCountsAsOneDollarOnlyAtItsOwnContract)
{
    // The BUSD contract is left out here while ETH does have a price, so the failure further down
    // can come only from the BUSD side.
    serveContracts({{kFakeUsdc, 0.2}});
    serveSpot(QStringLiteral("ethereum"), 2000);

    // The curated contract: 1 USD without a lookup.
    EXPECT_NEAR(quotes(request(1, QStringLiteral("USDC"), QStringLiteral("DAI"), 100, kUsdcMainnet))[0].amountOut, 99.63, 1e-9);
    EXPECT_TRUE(coinGecko.requests().isEmpty());

    // Another contract calling itself USDC is priced like any token.
    EXPECT_NEAR(quotes(request(1, QStringLiteral("USDC"), QStringLiteral("DAI"), 100, kFakeUsdc))[0].amountOut, 20 * 0.9963, 1e-9);

    // And one without any price has no reference at all.
    const QString unknownBusd = failureOf([&] { quotes(request(1, QStringLiteral("BUSD"), QStringLiteral("ETH"), 100, kFakeBusd)); });
    EXPECT_EQ(unknownBusd, QStringLiteral("Market reference unavailable"));
    // With no contract and no reference price for the symbol, the call fails instead of returning
    // an empty list.
    const QString unknownSymbol = failureOf([&] { quotes(request(std::nullopt, QStringLiteral("NEWCOIN"), QStringLiteral("USDC"), 1)); });
    EXPECT_EQ(unknownSymbol, QStringLiteral("Market reference unavailable"));
}

TEST_F(IndicativeSourceTest, FailedOrOddCoinGeckoAnswersFallBackToTheReference)
{
    const SwapQuoteRequest btc = request(std::nullopt, QStringLiteral("BTC"), QStringLiteral("USDT"), 0.01);
    // A server error, a price given as text, a list in place of an object, and a body one byte
    // over the size limit. The text 95001 differs from the reference 95000, so accepting it would
    // give 950.01 before costs and fail the comparison.
    const ScriptedResponse answers[] = {
        ScriptedResponse::json("{}", 500),
        ScriptedResponse::json(R"({"bitcoin":{"usd":"95001"}})"),
        ScriptedResponse::json("[1]"),
        ScriptedResponse::json(QByteArray(kMaxSwapResponseBodySize + 1, ' ')),
    };
    for (const ScriptedResponse& answer : answers) {
        coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"), answer);
        EXPECT_NEAR(quotes(btc)[2].amountOut, 950 * (1 - (14 + 2 + 21) / 10000.0), 1e-9);
    }
    // The clock stands still here, so one request per answer also shows that the fallback is not
    // cached as a fresh price.
    EXPECT_EQ(spotRequests(), 4) << "no failure but a 429 pauses the requests";
}

} // namespace
