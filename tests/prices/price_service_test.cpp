/*
 * Checks PriceService's current prices for native coins, EVM tokens and Solana mints, along with
 * the cache keys, the timed cache and the CoinGecko settings beneath them. CoinGecko answers first
 * for coins and EVM tokens, Jupiter for Solana mints, and in usd DexScreener fills token gaps.
 * Answers, cool-down and log throttling are shared between service instances, so tests that repeat
 * a call reset that state or advance the clock. Because the clock stands still otherwise, fetch
 * times can be compared exactly with now().
 */
#include "core/price/coingecko_api_config.h"
#include "core/price/timed_cache.h"
#include "price_test_support.h"

#include <QRegularExpression>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

const QString kEth = QStringLiteral("ethereum");
// Both addresses are in lower case, the form in which results are keyed. UNI sorts before USDC
// (0x1f before 0xa0), which the order checks rely on.
const QString kUsdc = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
const QString kUni = QStringLiteral("0x1f9840a85d5af5bf1d1762f925bdaddc4201f984");

// An empty coin id stands for a network whose coin has no CoinGecko entry. Name and symbol are the
// same for each chain, as the tests tell them apart by id and coin.
ChainModel chain(qint64 id, std::optional<QString> coinId)
{
    return ChainModel{.chainId = id, .name = QStringLiteral("Chain"), .symbol = QStringLiteral("C"), .coingeckoId = coinId};
}

// Decodes fully before splitting, since the commas may travel as %2C and the list would otherwise
// come back as one string. The order of the request is kept.
QStringList askedAddresses(const RecordedRequest& request)
{
    return request.query.queryItemValue(QStringLiteral("contract_addresses"), QUrl::FullyDecoded).split(u',');
}

class SpotPriceTest : public PriceTest {
protected:
    // Each test gets a new instance, but not a new cache: what an instance fetches is visible to
    // others until the shared state is reset.
    PriceService service;
};

// --- native coins ---------------------------------------------------------------------------

TEST_F(SpotPriceTest, NativePricesAskEachCoinOnceSortedAndServeRepeatsFromTheCache)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"),
                    ScriptedResponse::json(priceFixture(QStringLiteral("coingecko_simple_price.json"))));
    // Ethereum appears on two chains and 999 has no coin, so four chains come down to two ids.
    // They are sorted before asking, which gives "binancecoin,ethereum".
    const QList<ChainModel> chains = {chain(56, QStringLiteral("binancecoin")), chain(1, kEth), chain(8453, kEth),
                                      chain(999, std::nullopt)};
    const PriceSnapshotMap prices = await(service.getNativePriceSnapshots(chains, QStringLiteral(" USD ")));

    ASSERT_EQ(coinGecko.requests().size(), 1);
    const RecordedRequest& request = coinGecko.requests()[0];
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("ids"), QUrl::FullyDecoded), QStringLiteral("binancecoin,ethereum"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("vs_currencies")), QStringLiteral("usd"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("include_24hr_change")), QStringLiteral("true"));
    // Without a configured key neither key header may be sent, not even an empty one.
    EXPECT_TRUE(request.header("x-cg-demo-api-key").isEmpty());
    EXPECT_TRUE(request.header("x-cg-pro-api-key").isEmpty());
    EXPECT_EQ(prices.value(kEth), (TokenPriceSnapshot{3512.44, 1.8233, now()}));
    EXPECT_EQ(prices.value(QStringLiteral("binancecoin")).price, 601.07);

    // Another order, another instance, another spelling of the currency: the same entry.
    clock->advance(30'000);
    PriceService other;
    // After 30 s the entry is still fresh. The result equals the first one including its fetch
    // time, so a hit does not pass old prices off as new.
    const PriceSnapshotMap again =
        await(other.getNativePriceSnapshots({chain(1, kEth), chain(56, QStringLiteral("binancecoin"))}, QStringLiteral("usd")));
    EXPECT_EQ(again, prices);
    EXPECT_EQ(coinGecko.requests().size(), 1);

    // An empty currency and a list without coin ids both leave nothing to ask, and must end empty
    // before a request is built.
    EXPECT_TRUE(await(service.getNativePriceSnapshots(chains, QString())).isEmpty());
    EXPECT_TRUE(await(service.getNativePriceSnapshots({chain(999, std::nullopt)})).isEmpty());
    EXPECT_EQ(coinGecko.requests().size(), 1);
}

// A missing price must stay missing and not become 0, which would value a holding at nothing. The
// string "3500" is not converted, and bitcoin keeps its change of 1.5 although its price is null.
TEST_F(SpotPriceTest, AnAbsentOrNonNumberPriceStaysAbsent)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"), ScriptedResponse::json(R"({
        "bitcoin": {"usd": null, "usd_24h_change": 1.5},
        "ethereum": {"usd": "3500"},
        "solana": {},
        "tron": 12
    })"));
    const PriceSnapshotMap prices = await(service.getNativePriceSnapshots(
        {chain(1, kEth), chain(2, QStringLiteral("bitcoin")), chain(3, QStringLiteral("solana")), chain(4, QStringLiteral("tron"))}));
    EXPECT_EQ(prices.size(), 3);  // one snapshot per object, none for the number
    EXPECT_EQ(prices.value(QStringLiteral("bitcoin")), (TokenPriceSnapshot{std::nullopt, 1.5, now()}));
    EXPECT_EQ(prices.value(kEth), (TokenPriceSnapshot{std::nullopt, std::nullopt, now()}));
    EXPECT_EQ(prices.value(QStringLiteral("solana")), (TokenPriceSnapshot{std::nullopt, std::nullopt, now()}));
    EXPECT_FALSE(prices.contains(QStringLiteral("tron")));
}

// Compares what the server decodes with what was passed in. Left raw, the & in the coin id would
// add a second vs_currencies value, and the one in the currency would cut it short at "e/u".
TEST_F(SpotPriceTest, ValuesFromOutsideArePercentEncodedIntoTheUrl)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"), ScriptedResponse::json("{}"));
    // A custom network's coin id that tries to smuggle in another query parameter.
    const QString hostile = QStringLiteral("evil&vs_currencies=btc#x");
    await(service.getNativePriceSnapshots({chain(77, hostile)}, QStringLiteral("e/u&r")));
    ASSERT_EQ(coinGecko.requests().size(), 1);
    const QUrlQuery& query = coinGecko.requests()[0].query;
    // The whole text has to arrive as one id. The next check reads every value of the parameter,
    // so an extra one would show.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("ids"), QUrl::FullyDecoded), hostile);
    EXPECT_EQ(query.allQueryItemValues(QStringLiteral("vs_currencies"), QUrl::FullyDecoded), QStringList{QStringLiteral("e/u&r")});
}

// --- EVM tokens -----------------------------------------------------------------------------

TEST_F(SpotPriceTest, TokenPricesFromTheFixtureAreKeyedByLowerCaseAddress)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/simple/token_price/ethereum"),
                    ScriptedResponse::json(priceFixture(QStringLiteral("coingecko_token_price.json"))));
    // The addresses go in as USDC, UNI and an empty one. The empty one is not asked for, the
    // others are put in lower case and sorted, and results are found by the lower-case form
    // however the caller wrote it.
    const PriceSnapshotMap prices = await(service.getTokenPriceSnapshots(
        1, {token(QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48")), token(kUni), token(QString(), true)},
        QStringLiteral("usd")));
    ASSERT_EQ(coinGecko.requests().size(), 1);
    EXPECT_EQ(askedAddresses(coinGecko.requests()[0]), (QStringList{kUni, kUsdc}));
    EXPECT_EQ(prices.value(kUsdc), (TokenPriceSnapshot{0.999912, 0.0121, now()}));
    EXPECT_EQ(prices.value(kUni), (TokenPriceSnapshot{7.41, -3.2, now()}));
}

// A rejected address must not reach either server, as it would become part of a request. Unlike
// Solana mints and chart addresses, these are not trimmed: a trailing space is enough to refuse
// one.
TEST_F(SpotPriceTest, OnlyWellFormedContractAddressesOnKnownPlatformsArePriced)
{
    serveTokenPrices({});
    struct Case {
        const char* name;
        qint64 chainId;
        QString address;
    };
    // The line break has its own case because in many pattern dialects $ also matches just before
    // a final line break, so a looser check would let it through.
    const QList<Case> unpriced = {
        {"trailing space", 1, kUni + u' '},
        {"39 hex digits", 1, kUni.chopped(1)},
        {"not hex", 1, kUni.chopped(1) + u'g'},
        {"line break after", 1, kUni + u'\n'},
        {"chain without platform", 250, kUni},
    };
    for (const Case& c : unpriced) {
        EXPECT_TRUE(await(service.getTokenPriceSnapshots(c.chainId, {token(c.address)}, QStringLiteral("usd"))).isEmpty())
            << c.name;
    }
    // An address that is refused is not a price gap either, so DexScreener is not asked in its
    // place.
    EXPECT_TRUE(coinGecko.requests().isEmpty());
    EXPECT_TRUE(dexScreener.requests().isEmpty());
}

// One CoinGecko request carries at most 35 addresses. With 36 the second holds just the last, and
// the answers of both are merged into one map.
TEST_F(SpotPriceTest, ThirtySixAddressesGoOutAsThirtyFiveAndOne)
{
    QHash<QString, QJsonValue> known;
    QStringList addresses;
    for (int i = 0; i < 36; ++i) {
        addresses.append(evmAddress(i));
        known.insert(evmAddress(i), 1.0 + i);
    }
    serveTokenPrices(known);
    const PriceSnapshotMap prices = await(service.getTokenPriceSnapshots(137, tokens(addresses), QStringLiteral("usd")));
    ASSERT_EQ(coinGecko.requests().size(), 2);
    EXPECT_EQ(coinGecko.requests()[0].path, QStringLiteral("/api/v3/simple/token_price/polygon-pos"));
    EXPECT_EQ(askedAddresses(coinGecko.requests()[0]), addresses.mid(0, 35));
    EXPECT_EQ(askedAddresses(coinGecko.requests()[1]), addresses.mid(35));
    EXPECT_EQ(prices.size(), 36);
    // Address 35 was given the price 1 + 35, and it travelled alone in the second request, so this
    // shows that the later batch is not lost.
    EXPECT_EQ(prices.value(evmAddress(35)).price, 36.0);
}

// One bad address makes CoinGecko refuse the whole batch, so the service splits it to save the
// prices of the others. Splitting ends at one address, otherwise the refused one would be asked
// forever.
TEST_F(SpotPriceTest, AnHttp400HalvesTheBatchUntilTheRefusedAddressIsAlone)
{
    // CoinGecko refuses any batch holding address 3.
    const QString refused = evmAddress(3);
    // Answers from the request itself and not with a fixed body, because the halves need different
    // replies depending on whether they hold the refused address.
    coinGecko.route("GET", QStringLiteral("/api/v3/simple/token_price/*"), [refused](const RecordedRequest& r) {
        const QStringList asked = askedAddresses(r);
        if (asked.contains(refused)) return ScriptedResponse::json(R"({"error":"invalid contract address"})", 400);
        QJsonObject body;
        for (const QString& a : asked) body.insert(a, QJsonObject{{QStringLiteral("usd"), 2.0}});
        return ScriptedResponse::json(jsonBytes(body));
    });
    QStringList five;
    for (int i = 0; i < 5; ++i) five.append(evmAddress(i));
    const PriceSnapshotMap prices = await(service.getTokenPriceSnapshots(1, tokens(five), QStringLiteral("usd")));

    QList<QStringList> asked;
    for (const RecordedRequest& r : coinGecko.requests()) asked.append(askedAddresses(r));
    // 5 → 2 and 3; the 3 → 1 and 2; the 2 holding the refused one → 1 and 1.
    const QList<QStringList> expected = {five, five.mid(0, 2), five.mid(2), five.mid(2, 1), five.mid(3),
                                         five.mid(3, 1), five.mid(4, 1)};
    // The order matters too: the first half is finished before the second begins, and the smaller
    // part comes first when the count is odd. That gives seven requests for five addresses, with
    // the refused one last seen alone.
    EXPECT_EQ(asked, expected);
    // Four of five are priced. The refused address has no snapshot at all, not one with an empty
    // price.
    EXPECT_EQ(prices.size(), 4);
    EXPECT_FALSE(prices.contains(refused));
    EXPECT_TRUE(PriceService::lastDiagnosticAtMs(QStringLiteral("token_price_http_400")).has_value());
}

// Limits how far one call may lean on DexScreener: of 20 unpriced tokens the first 12 in sorted
// order are asked and the other 8 go without.
TEST_F(SpotPriceTest, TwentyGapsGiveTwelveDexScreenerRequestsInSortedOrder)
{
    serveTokenPrices({});
    serveDexPairs({});
    QStringList addresses;
    // Added from 19 down to 0, so that asking in the caller's order would give another list than
    // asking in sorted order.
    for (int i = 19; i >= 0; --i) addresses.append(evmAddress(i));
    await(service.getTokenPriceSnapshots(1, tokens(addresses), QStringLiteral("usd")));

    QStringList asked;
    for (const RecordedRequest& r : dexScreener.requests()) asked.append(dexRequestAddresses(r));
    QStringList sorted = addresses;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(asked, sorted.mid(0, 12));
}

// Four kinds of answer side by side: a price of 0, a negative price, no entry, and an entry with a
// null price. The first, third and fourth count as gaps and go to DexScreener, while -1 is taken
// as it is.
TEST_F(SpotPriceTest, AZeroPriceIsAGapAndANegativeOneIsNot)
{
    const QString zero = evmAddress(0), negative = evmAddress(1), missing = evmAddress(2), absent = evmAddress(3);
    serveTokenPrices({{zero, 0.0}, {negative, -1.0}, {absent, QJsonValue::Null}});
    serveDexPairs({{zero, QJsonArray{dexPair(QStringLiteral("ethereum"), zero, QStringLiteral("USDC"), QStringLiteral("0.5"), 1000)}},
                   {missing, QJsonArray{dexPair(QStringLiteral("ethereum"), missing, QStringLiteral("USDC"), QStringLiteral("0.25"), 1000)}}});
    const PriceSnapshotMap prices =
        await(service.getTokenPriceSnapshots(1, tokens({zero, negative, missing, absent}), QStringLiteral("usd")));

    QStringList asked;
    for (const RecordedRequest& r : dexScreener.requests()) asked.append(dexRequestAddresses(r));
    // The address with the negative price is missing from this list, which shows that the test for
    // a gap is "absent or zero" and not "not above zero".
    EXPECT_EQ(asked, (QStringList{zero, missing, absent}));
    EXPECT_EQ(prices.value(zero), (TokenPriceSnapshot{0.5, 2.5, now()}));  // keeps CoinGecko's change
    EXPECT_EQ(prices.value(negative).price, -1.0);
    // DexScreener supplies a price but no change here, so the change stays empty instead of 0. The
    // null-priced token finds no pair and keeps its snapshot without a price.
    EXPECT_EQ(prices.value(missing), (TokenPriceSnapshot{0.25, std::nullopt, now()}));
    EXPECT_EQ(prices.value(absent).price, std::nullopt);
}

// DexScreener prices are in US dollars, so they cannot fill a gap in eur. The zero price stays in
// the answer and the unknown token stays out of it, which lets the caller see both.
TEST_F(SpotPriceTest, GapsInAnotherCurrencyStayForTheCallersFallback)
{
    serveTokenPrices({{evmAddress(0), 0.0}}, QStringLiteral("eur"));
    // A pair is on offer for the second address, so a wrongly sent request would show up as a
    // price of 3 as well as in the request list.
    serveDexPairs({{evmAddress(1), QJsonArray{dexPair(QStringLiteral("ethereum"), evmAddress(1), QStringLiteral("USDC"), QStringLiteral("3"), 1)}}});
    const PriceSnapshotMap prices =
        await(service.getTokenPriceSnapshots(1, tokens({evmAddress(0), evmAddress(1)}), QStringLiteral("EUR")));
    EXPECT_EQ(coinGecko.requests().size(), 1);
    EXPECT_TRUE(dexScreener.requests().isEmpty());
    EXPECT_EQ(prices.value(evmAddress(0)).price, 0.0);
    EXPECT_FALSE(prices.contains(evmAddress(1)));
}

// The pair is picked first, by quote token and then by liquidity, and its price is read
// afterwards. If the chosen pair has no usable price the token gets none: a USDC pair priced "0"
// is not replaced by the DAI pair at 5.
TEST_F(SpotPriceTest, DexScreenerTakesTheBestPairOnTheChainBeforeLookingAtItsPrice)
{
    const QString a = evmAddress(0);
    struct Case {
        const char* name;
        QJsonArray pairs;
        std::optional<double> price;
    };
    const QString eth = QStringLiteral("ethereum");
    // Preference outweighs size: a usdt pair with a liquidity of 1 beats a PEPE pair with
    // 5,000,000, and the quote symbol matches in either case. With equal preference 11 beats 10,
    // and at 10 against 10 the earlier pair stays.
    const QList<Case> cases = {
        {"the fixture: WETH-quoted beats a larger unpreferred pair; the bsc pair is ignored",
         priceFixtureObject(QStringLiteral("dexscreener_tokens.json")).value(QLatin1String("pairs")).toArray(), 7.412},
        {"preferred with less liquidity beats unpreferred with more",
         {dexPair(eth, a, QStringLiteral("PEPE"), QStringLiteral("9"), 5e6), dexPair(eth, a, QStringLiteral("usdt"), QStringLiteral("8"), 1)},
         8.0},
        {"equal preference: more liquidity wins", {dexPair(eth, a, QStringLiteral("DAI"), QStringLiteral("1"), 10), dexPair(eth, a, QStringLiteral("USDC"), QStringLiteral("2"), 11)}, 2.0},
        {"a tie keeps the earlier pair", {dexPair(eth, a, QStringLiteral("DAI"), QStringLiteral("1"), 10), dexPair(eth, a, QStringLiteral("USDC"), QStringLiteral("2"), 10)}, 1.0},
        {"the best pair priced \"0\" gives none", {dexPair(eth, a, QStringLiteral("USDC"), QStringLiteral("0"), 1e6), dexPair(eth, a, QStringLiteral("DAI"), QStringLiteral("5"), 1)}, std::nullopt},
        {"the best pair's price is no number", {dexPair(eth, a, QStringLiteral("USDC"), QStringLiteral("1,5"), 1e6)}, std::nullopt},
        {"only pairs on other chains", {dexPair(QStringLiteral("bsc"), a, QStringLiteral("USDT"), QStringLiteral("5"), 1e6)}, std::nullopt},
        {"BUSD is no preferred quote here", {dexPair(eth, a, QStringLiteral("BUSD"), QStringLiteral("3"), 1e6), dexPair(eth, a, QStringLiteral("WETH"), QStringLiteral("4"), 1)}, 4.0},
    };
    // CoinGecko knows none of the tokens, so each case becomes a gap and reaches DexScreener.
    serveTokenPrices({});
    for (const Case& c : cases) {
        // Several cases share an address, so without the reset the price of the case before would
        // be answered from the cache.
        PriceService::resetSharedStateForTests();
        // The fixture's pairs are for UNI; the others for address 0.
        const QString address = c.pairs.first().toObject().value(QLatin1String("baseToken")).toObject().value(QLatin1String("address")).toString().toLower();
        serveDexPairs({{address, c.pairs}});
        const PriceSnapshotMap prices = await(service.getTokenPriceSnapshots(1, {token(address)}, QStringLiteral("usd")));
        // Treats a token without a snapshot and a snapshot without a price alike, as the cases are
        // about the price alone.
        const std::optional<double> price = prices.contains(address) ? prices.value(address).price : std::nullopt;
        EXPECT_EQ(price, c.price) << c.name;
    }
}

// --- Solana ---------------------------------------------------------------------------------

TEST_F(SpotPriceTest, SolanaMintsArePricedByJupiterAndGapsByDexScreenerInTheirOwnCase)
{
    // Solana mints are case-sensitive, so unlike EVM addresses they must be asked and keyed
    // exactly as written; a lower-case copy would name another mint or none.
    const QString sol = QStringLiteral("So11111111111111111111111111111111111111112");
    const QString bonk = QStringLiteral("DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263");
    jupiter.route("GET", QStringLiteral("/price/v2"), ScriptedResponse::json(priceFixture(QStringLiteral("jupiter_price_v2.json"))));
    // The scripted table is looked up in lower case, while the pair carries the mint in its own
    // case. The path check below makes sure that the request kept that case.
    serveDexPairs({{bonk.toLower(), QJsonArray{dexPair(QStringLiteral("solana"), bonk, QStringLiteral("USDC"), QStringLiteral("0.0000223"), 1e6)}}});

    const PriceSnapshotMap prices =
        await(service.getTokenPriceSnapshots(101, {token(QStringLiteral(" ") + bonk), token(sol), token(sol)}, QStringLiteral("usd")));
    ASSERT_EQ(jupiter.requests().size(), 1);
    // The space before the first mint is trimmed, the repeated one is asked once, and the two are
    // sorted: D comes before S.
    EXPECT_EQ(jupiter.requests()[0].query.queryItemValue(QStringLiteral("ids"), QUrl::FullyDecoded), bonk + u',' + sol);
    ASSERT_EQ(dexScreener.requests().size(), 1);
    EXPECT_EQ(dexScreener.requests()[0].path, QStringLiteral("/latest/dex/tokens/") + bonk);
    // Jupiter's answer gives no 24-hour change here, so the field stays empty.
    EXPECT_EQ(prices.value(sol), (TokenPriceSnapshot{145.327154, std::nullopt, now()}));
    EXPECT_EQ(prices.value(bonk).price, 0.0000223);
}

// Both sources for Solana are asked for dollar prices, so another currency ends empty at once.
// They are routed all the same, so that a stray request would be answered and noticed.
TEST_F(SpotPriceTest, SolanaInAnotherCurrencyAsksNothing)
{
    jupiter.route("GET", QStringLiteral("/price/v2"), ScriptedResponse::json(priceFixture(QStringLiteral("jupiter_price_v2.json"))));
    serveDexPairs({});
    const PriceSnapshotMap prices = await(service.getTokenPriceSnapshots(
        100002, {token(QStringLiteral("So11111111111111111111111111111111111111112"))}, QStringLiteral("eur")));
    EXPECT_TRUE(prices.isEmpty());
    EXPECT_TRUE(jupiter.requests().isEmpty());
    EXPECT_TRUE(dexScreener.requests().isEmpty());
}

// --- rate limit, failures -------------------------------------------------------------------

TEST_F(SpotPriceTest, A429StartsACoolDownThatServesTheOldAnswersWithTheirOldTimes)
{
    serveTokenPrices({{kUni, 7.0}});
    coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"), ScriptedResponse::json(R"({"ethereum":{"usd":3500}})"));
    // Taken before the first calls, so that the later checks can tell a served old answer from one
    // stamped anew.
    const qint64 firstAnswerAt = now();
    const PriceSnapshotMap tokensBefore = await(service.getTokenPriceSnapshots(1, {token(kUni)}, QStringLiteral("usd")));
    const PriceSnapshotMap nativeBefore = await(service.getNativePriceSnapshots({chain(1, kEth)}));
    ASSERT_EQ(tokensBefore.value(kUni).fetchedAtMs, firstAnswerAt);

    // One second past the 35 s for which a price is fresh, so the next call has to ask and meets
    // the 429.
    clock->advance(36'000);
    coinGecko.clearRoutes();
    coinGecko.route("GET", QStringLiteral("/api/v3/*"), ScriptedResponse::json(R"({"status":{"error_code":429}})", 429));
    PriceLogCapture log;
    const PriceSnapshotMap tokensAfter = await(service.getTokenPriceSnapshots(1, {token(kUni)}, QStringLiteral("usd")));
    EXPECT_EQ(tokensAfter, tokensBefore);
    // The old time must survive, as it is how a caller can tell that the price is stale.
    EXPECT_EQ(tokensAfter.value(kUni).fetchedAtMs, firstAnswerAt);
    // Two requests filled the cache and the third was refused. Clearing the routes does not clear
    // this list.
    EXPECT_EQ(coinGecko.requests().size(), 3);
    EXPECT_EQ(PriceService::cooldownDeadlineMs(), now() + 90'000);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("CoinGecko rate-limited (HTTP 429) during token_price. Cooldown 90s.")});

    // For 90 s no CoinGecko-based call asks anything, of any instance.
    clock->advance(89'000);
    // A separate instance is used because the deadline is shared: if it were kept per instance,
    // this one would go on asking.
    PriceService other;
    EXPECT_EQ(await(other.getNativePriceSnapshots({chain(1, kEth)})), nativeBefore);
    // This coin and the USDC token below were not fetched before, so there is no old answer to
    // fall back on, and the calls end empty instead of asking.
    EXPECT_TRUE(await(other.getNativePriceSnapshots({chain(56, QStringLiteral("binancecoin"))})).isEmpty());
    EXPECT_TRUE(await(other.getTokenPriceSnapshots(1, {token(kUsdc)}, QStringLiteral("usd"))).isEmpty());
    await(other.getNativePriceChart(kEth, 7, QStringLiteral("usd")));
    await(other.getTokenPriceChart(137, kUni, 7, QStringLiteral("usd")));
    EXPECT_EQ(coinGecko.requests().size(), 3);

    // The first call after the deadline asks again.
    clock->advance(1'001);
    // 89,000 + 1,001 ms after the refusal is 1 ms past the deadline of 90,000. The server still
    // answers 429, but the request count shows that the call went out.
    await(other.getNativePriceSnapshots({chain(1, kEth)}));
    EXPECT_EQ(coinGecko.requests().size(), 4);
}

// Two requests can be refused when the second was sent before the first answer came back. The
// deadline then counts from the later refusal, while the log stays at one line.
TEST_F(SpotPriceTest, ASecond429MovesTheDeadlineWithoutASecondLine)
{
    // The token request is in flight (its answer is slow) when the native one is refused.
    ScriptedResponse slow = ScriptedResponse::json("{}", 429);
    slow.delayMs = 300;
    coinGecko.route("GET", QStringLiteral("/api/v3/simple/token_price/*"), slow);
    coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"), ScriptedResponse::json("{}", 429));
    PriceLogCapture log;

    // Has to start before the native call: once the cool-down is running, the token request would
    // not be sent at all.
    auto pending = service.getTokenPriceSnapshots(1, {token(kUni)}, QStringLiteral("usd"));
    const qint64 firstAt = now();
    await(service.getNativePriceSnapshots({chain(1, kEth)}));
    EXPECT_EQ(PriceService::cooldownDeadlineMs(), firstAt + 90'000);

    // Moves the clock while the slow answer is still on its way, so the second refusal is seen 10
    // s after the first and the deadline becomes 90 + 10 = 100 s from the start.
    clock->advance(10'000);
    await(std::move(pending));
    EXPECT_EQ(PriceService::cooldownDeadlineMs(), firstAt + 100'000);
    EXPECT_EQ(PriceService::lastDiagnosticAtMs(QStringLiteral("coingecko_rate_limited")), firstAt);
    EXPECT_EQ(log.count(QStringLiteral("rate-limited")), 1);
}

// Walks five kinds of failure through the same path: fill the cache, let it go stale, fail, and
// get the old price with its old time. It then checks that repeating the failure does not flood
// the log.
TEST_F(SpotPriceTest, FailuresAnswerTheStaleEntryAndThrottleTheirLines)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"), ScriptedResponse::json(R"({"ethereum":{"usd":3500}})"));
    const PriceSnapshotMap good = await(service.getNativePriceSnapshots({chain(1, kEth)}));

    ScriptedResponse dropped;
    dropped.dropConnection = true;
    // 3 << 20 spaces are 3,145,728 bytes, followed by a valid empty object. The body would parse,
    // so its size is the sole reason to refuse it.
    ScriptedResponse huge = ScriptedResponse::json(QByteArray(3 << 20, ' ') + "{}");
    ScriptedResponse lagging = ScriptedResponse::json(R"({"ethereum":{"usd":9999}})");
    // The delay of 400 ms is well over the 100 ms time-out set below. Its price of 9999 would show
    // if the late answer were used after all.
    lagging.delayMs = 400;
    service.coinGeckoTimeout = 100ms;
    struct Case {
        const char* name;
        ScriptedResponse response;
        QString logKey;
    };
    const QList<Case> cases = {
        {"server error", ScriptedResponse::json(R"({"error":"x"})", 503), QStringLiteral("native_price_http_503")},
        {"dropped connection", dropped, QStringLiteral("native_price_exception")},
        {"not JSON", ScriptedResponse::text("<html>busy</html>"), QStringLiteral("native_price_exception")},
        {"over the body limit", huge, QStringLiteral("native_price_exception")},
        {"slower than the time-out", lagging, QStringLiteral("native_price_exception")},
    };
    for (const Case& c : cases) {
        // Clears the cached price and the log throttle; four cases share one log key, so a line
        // from the case before would otherwise hold back the next.
        PriceService::resetSharedStateForTests();
        coinGecko.clearRoutes();
        coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"), ScriptedResponse::json(R"({"ethereum":{"usd":3500}})"));
        await(service.getNativePriceSnapshots({chain(1, kEth)}));
        clock->advance(40'000);
        coinGecko.clearRoutes();
        coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"), c.response);
        const PriceSnapshotMap stale = await(service.getNativePriceSnapshots({chain(1, kEth)}));
        EXPECT_EQ(stale.value(kEth).price, 3500.0) << c.name;
        // The price was fetched 40 s ago, past its fresh time. The failed attempt must not stamp
        // it with the current time.
        EXPECT_EQ(stale.value(kEth).fetchedAtMs, now() - 40'000) << c.name;
        EXPECT_EQ(PriceService::lastDiagnosticAtMs(c.logKey), now()) << c.name;
        // No cool-down may start here, as it would stop the two repeats below from reaching the
        // server.
        EXPECT_FALSE(PriceService::cooldownDeadlineMs().has_value()) << c.name;

        // The same failure 30 s later writes no line; after 45 s it does.
        const qint64 loggedAt = now();
        clock->advance(30'000);
        await(service.getNativePriceSnapshots({chain(1, kEth)}));
        EXPECT_EQ(PriceService::lastDiagnosticAtMs(c.logKey), loggedAt) << c.name;
        // Brings the time since the last line to 30 + 15 = 45 s exactly, so the limit is
        // inclusive.
        clock->advance(15'000);
        await(service.getNativePriceSnapshots({chain(1, kEth)}));
        EXPECT_EQ(PriceService::lastDiagnosticAtMs(c.logKey), now()) << c.name;
    }
    EXPECT_FALSE(good.isEmpty());
}

// --- keys, caches, configuration ------------------------------------------------------------

TEST(PriceCacheKey, ShortListsAreJoinedAndLongOnesHashed)
{
    // Builds the two lists on either side of the limit: 20 parts are written out in the key, 21
    // are replaced by a short form.
    QStringList twenty, twentyOne;
    for (int i = 0; i < 20; ++i) twenty.append(evmAddress(i));
    twentyOne = twenty;
    twentyOne.append(evmAddress(20));
    EXPECT_EQ(PriceService::buildCacheKey(QStringLiteral("token"), kEth, QStringLiteral("usd"), {}),
              QStringLiteral("token:ethereum:usd:empty"));
    EXPECT_EQ(PriceService::buildCacheKey(QStringLiteral("token"), kEth, QStringLiteral("usd"), twenty),
              QStringLiteral("token:ethereum:usd:") + twenty.join(u','));
    const QString hashed = PriceService::buildCacheKey(QStringLiteral("token"), kEth, QStringLiteral("usd"), twentyOne);
    // The short form holds a hash in hex without leading zeros, hence one to eight digits, then
    // the count, the first part and the last. These make a collision of two hashes less likely to
    // mix up two lists.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^token:ethereum:usd:[0-9a-f]{1,8}:21:") + twentyOne.first() + u':'
                                   + twentyOne.last() + u'$')
                    .match(hashed)
                    .hasMatch())
        << hashed.toStdString();
    QStringList swapped = twentyOne;
    // The swap leaves count, first and last part as they were, so the hash alone can tell the
    // lists apart. It also shows that order counts, which is why callers sort before building a
    // key.
    swapped.swapItemsAt(3, 4);
    EXPECT_NE(PriceService::buildCacheKey(QStringLiteral("token"), kEth, QStringLiteral("usd"), swapped), hashed);
}

// The cache makes room by the time given with each write, not by the order of writing.
TEST(PriceTimedCache, The121stEntryEvictsTheEarliestStored)
{
    TimedCache<int> cache(120);
    cache.write(QStringLiteral("first"), 0, 100);
    // Together with "first" this fills the cache to exactly 120, with 119 entries sharing the time
    // 200. Nothing is evicted yet.
    for (int i = 1; i < 120; ++i) cache.write(QStringLiteral("k%1").arg(i), i, 200);
    cache.write(QStringLiteral("first"), 0, 50);  // replaced: still the earliest
    cache.write(QStringLiteral("new"), 1, 300);
    // "first" was rewritten with the time 50, the lowest, so it goes when "new" arrives and the
    // size stays at 120.
    EXPECT_EQ(cache.size(), 120);
    EXPECT_FALSE(cache.contains(QStringLiteral("first")));

    // Among equal times, the one inserted last goes.
    cache.write(QStringLiteral("newer"), 2, 300);
    // k1 to k119 all carry the time 200, so the tie decides: k119, inserted last of them, goes and
    // k1 stays.
    EXPECT_FALSE(cache.contains(QStringLiteral("k119")));
    EXPECT_TRUE(cache.contains(QStringLiteral("k1")));
    // The entry was written at 300 and may be 35 old. At 335 it is just that and still fresh, at
    // 336 it is not, and a stale read ignores its age.
    EXPECT_EQ(cache.readFresh(QStringLiteral("new"), 35, 335), 1);
    EXPECT_EQ(cache.readFresh(QStringLiteral("new"), 35, 336), std::nullopt);
    EXPECT_EQ(cache.readStale(QStringLiteral("new")), 1);
}

TEST_F(SpotPriceTest, TheSharedSnapshotCacheStaysBounded)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"), ScriptedResponse::json("{}"));
    // Each round asks for a different coin and so adds an entry, even though the answer is empty.
    // The clock moves by 1 ms each time, so the entries have distinct ages, and 125 writes leave
    // 120.
    for (int i = 0; i < 125; ++i) {
        await(service.getNativePriceSnapshots({chain(i, QStringLiteral("coin-%1").arg(i))}));
        clock->advance(1);
    }
    EXPECT_EQ(PriceService::snapshotCacheSize(), 120);
}

// The kind of key is read from its text: no key uses the public host without a header, a demo key
// the public host with one, and another key the paid host.
TEST(CoinGeckoApiConfigTest, KeysChooseHostAndHeader)
{
    PriceApiHosts hosts;
    // One host ends in a slash and the other does not. Both must give a base with a single slash
    // before api.
    hosts.coinGeckoPublic = QUrl(QStringLiteral("http://public.test/"));
    hosts.coinGeckoPaid = QUrl(QStringLiteral("http://paid.test"));
    PriceApiHosts::setCurrent(hosts);
    struct Case {
        QString key;
        bool demo;
        HttpHeaders headers;
        QString base;
    };
    // Keys are trimmed first, so blanks alone count as no key and the header carries "CG-demo1"
    // without its spaces. The prefix is case-sensitive: "cg-lower" is taken as a paid key.
    const QList<Case> cases = {
        {QString(), false, {}, QStringLiteral("http://public.test/api/v3")},
        {QStringLiteral("   "), false, {}, QStringLiteral("http://public.test/api/v3")},
        {QStringLiteral(" CG-demo1 "), true, {{"x-cg-demo-api-key", "CG-demo1"}}, QStringLiteral("http://public.test/api/v3")},
        {QStringLiteral("pro-key"), false, {{"x-cg-pro-api-key", "pro-key"}}, QStringLiteral("http://paid.test/api/v3")},
        {QStringLiteral("cg-lower"), false, {{"x-cg-pro-api-key", "cg-lower"}}, QStringLiteral("http://paid.test/api/v3")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CoinGeckoApiConfig::usesDemoKeyFor(c.key), c.demo) << c.key.toStdString();
        EXPECT_EQ(CoinGeckoApiConfig::headersFor(c.key), c.headers) << c.key.toStdString();
        EXPECT_EQ(CoinGeckoApiConfig::baseUrlFor(c.key).toString(), c.base) << c.key.toStdString();
    }
    // These two calls take no key and use the configured one, which is empty here, so they must
    // agree with the first case above.
    EXPECT_TRUE(CoinGeckoApiConfig::requestHeaders().isEmpty());
    EXPECT_EQ(CoinGeckoApiConfig::requestUrl("/ping").toString(), QStringLiteral("http://public.test/api/v3/ping"));
    // The hosts are global, so leaving them set would send later tests to the made-up ones.
    PriceApiHosts::reset();
}

} // namespace
