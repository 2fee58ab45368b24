#include "core/price/composite_price_service.h"
#include "price_test_support.h"
#include "utils/logger.h"

using namespace corvane;
using namespace corvane::price;
using namespace corvane::test;

namespace {

const QString kBonk = QStringLiteral("DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263");
const QString kZeroMint = QStringLiteral("7GCihgDB8fe6KNjn2MYtkzZcRjQy3t9GHdC8uHYmW2hr");

PriceRequest evmRequest(const QString& address, const QString& chainId)
{
    return PriceRequest{address.trimmed().toLower(), address, std::nullopt, chainId};
}

PriceRequest solanaRequest(const QString& mint)
{
    return PriceRequest{mint.trimmed(), std::nullopt, mint, QStringLiteral("solana")};
}

QJsonObject withoutLiquidity(QJsonObject pair)
{
    pair.remove(QStringLiteral("liquidity"));
    return pair;
}

class CompositePriceTest : public PriceTest {
protected:
    QStringList dexAsked() const
    {
        QStringList asked;
        for (const RecordedRequest& r : dexScreener.requests()) asked.append(dexRequestAddresses(r));
        return asked;
    }

    CompositePriceService service;
};

TEST_F(CompositePriceTest, ARequestTakesOnlyAPriceOnItsOwnChainWhereThatChainIsKnown)
{
    const QString a = evmAddress(0);
    serveDexPairs({{a, QJsonArray{dexPair(QStringLiteral("ethereum"), a, QStringLiteral("USDT"), QStringLiteral("2.5"), 1e6),
                                  dexPair(QStringLiteral("bsc"), a, QStringLiteral("PEPE"), QStringLiteral("2.4"), 1)}}});
    struct Case {
        QString chainId;
        std::optional<double> price;
    };
    const QList<Case> cases = {{QStringLiteral("56"), std::nullopt},    // best pair is on "ethereum"
                               {QStringLiteral(" 1 "), 2.5},
                               {QStringLiteral("324"), std::nullopt},   // no table entry: no market is shown to be its
                               {QString(), 2.5}};
    for (const Case& c : cases) {
        CompositePriceService fresh;
        const QHash<QString, double> prices = await(fresh.getPrices({evmRequest(a, c.chainId)}));
        EXPECT_EQ(prices.contains(a) ? std::optional<double>(prices.value(a)) : std::nullopt, c.price) << c.chainId.toStdString();
    }
    EXPECT_TRUE(birdeye.requests().isEmpty());
}

TEST_F(CompositePriceTest, ThirtyOneAddressesGoOutAsThirtyAndOneAndOnlyUnpricedOnesAreAskedAgain)
{
    QHash<QString, QJsonArray> pairs;
    QList<PriceRequest> requests;
    QStringList addresses;
    for (int i = 0; i < 31; ++i) {
        addresses.append(evmAddress(i));
        requests.append(evmRequest(evmAddress(i), QStringLiteral("1")));
        if (i % 2 == 0) {
            pairs.insert(evmAddress(i), QJsonArray{dexPair(QStringLiteral("ethereum"), evmAddress(i).toUpper().replace(0, 2, QStringLiteral("0x")),
                                                           QStringLiteral("USDC"), QString::number(i + 1), 10)});
        }
    }
    serveDexPairs(pairs);
    const QHash<QString, double> first = await(service.getPrices(requests));
    ASSERT_EQ(dexScreener.requests().size(), 2);
    EXPECT_EQ(dexRequestAddresses(dexScreener.requests()[0]), addresses.mid(0, 30));
    EXPECT_EQ(dexRequestAddresses(dexScreener.requests()[1]), addresses.mid(30));
    EXPECT_EQ(first.size(), 16);
    EXPECT_EQ(first.value(evmAddress(30)), 31.0);

    dexScreener.clearRequests();
    clock->advance(119'000);
    const QHash<QString, double> second = await(service.getPrices(requests));
    EXPECT_EQ(second, first);
    QStringList unpriced;
    for (int i = 1; i < 31; i += 2) unpriced.append(evmAddress(i));
    EXPECT_EQ(dexAsked(), unpriced);

    // After 120 s every address is asked again.
    dexScreener.clearRequests();
    clock->advance(2'000);
    await(service.getPrices(requests));
    EXPECT_EQ(dexAsked().size(), 31);
}

TEST_F(CompositePriceTest, OneContractInTwoSpellingsIsAskedOnce)
{
    const QString a = QStringLiteral("0x1f9840a85d5af5bf1d1762f925bdaddc4201f984");
    serveDexPairs({});
    await(service.getPrices({evmRequest(QStringLiteral("0x1F9840A85D5AF5BF1D1762F925BDADDC4201F984"), QStringLiteral("1")),
                             PriceRequest{QStringLiteral("other"), QStringLiteral(" ") + a, std::nullopt, QStringLiteral("1")}}));
    EXPECT_EQ(dexAsked(), QStringList{a});
}

TEST_F(CompositePriceTest, TheBestPairPrefersDollarQuotesAndSkipsPairsWithoutAPrice)
{
    const QString a = evmAddress(1);
    const QString eth = QStringLiteral("ethereum");
    struct Case {
        const char* name;
        QJsonArray pairs;
        std::optional<double> price;
    };
    const QList<Case> cases = {
        {"BUSD beats SOL with more liquidity", {dexPair(eth, a, QStringLiteral("SOL"), QStringLiteral("9"), 1e9), dexPair(eth, a, QStringLiteral("busd"), QStringLiteral("8"), 1)}, 8.0},
        {"a pair priced \"0\" is never chosen", {dexPair(eth, a, QStringLiteral("USDC"), QStringLiteral("0"), 1e9), dexPair(eth, a, QStringLiteral("SOL"), QStringLiteral("3"), 1)}, 3.0},
        {"no pair with a price", {dexPair(eth, a, QStringLiteral("USDC"), QStringLiteral("0"), 1e9), dexPair(eth, a, QStringLiteral("USDC"), QJsonValue::Null, 1)}, std::nullopt},
        {"equal liquidity keeps the earlier", {dexPair(eth, a, QStringLiteral("WBNB"), QStringLiteral("4"), 5), dexPair(eth, a, QStringLiteral("DAI"), QStringLiteral("5"), 5)}, 4.0},
        {"missing liquidity counts as 0", {withoutLiquidity(dexPair(eth, a, QStringLiteral("DAI"), QStringLiteral("4"), 100)), dexPair(eth, a, QStringLiteral("DAI"), QStringLiteral("6"), 0.5)}, 6.0},
    };
    for (const Case& c : cases) {
        serveDexPairs({{a, c.pairs}});
        CompositePriceService fresh;
        const QHash<QString, double> prices = await(fresh.getPrices({evmRequest(a, QStringLiteral("1"))}));
        EXPECT_EQ(prices.contains(a) ? std::optional<double>(prices.value(a)) : std::nullopt, c.price) << c.name;
    }
}

TEST_F(CompositePriceTest, MintsReachDexScreenerAndBirdeyeInTheirOwnCase)
{
    serveDexPairs({{kBonk.toLower(), QJsonArray{dexPair(QStringLiteral("solana"), kBonk, QStringLiteral("SOL"), QStringLiteral("0.0000224"), 100)}}});
    birdeye.route("POST", QStringLiteral("/defi/multi_price"), ScriptedResponse::json(priceFixture(QStringLiteral("birdeye_multi_price.json"))));

    const QString unknownMint = QStringLiteral("9BB6NFEcjBCtnNLFko2FqVQBq8HHM13kCyYcdQbgpump");
    const QHash<QString, double> prices =
        await(service.getPrices({solanaRequest(kBonk), solanaRequest(QStringLiteral(" ") + unknownMint), solanaRequest(kZeroMint)}));
    EXPECT_EQ(dexAsked(), (QStringList{kBonk, unknownMint, kZeroMint}));
    EXPECT_EQ(prices.value(kBonk), 0.0000224);

    ASSERT_EQ(birdeye.requests().size(), 1);
    const RecordedRequest& request = birdeye.requests()[0];
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
              (QJsonObject{{QStringLiteral("list_address"), unknownMint + u',' + kZeroMint}}));
    EXPECT_EQ(request.header("accept"), QByteArray("application/json"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_TRUE(request.header("X-API-KEY").isEmpty());
    // Birdeye's 0 is an answer of the client but no price.
    EXPECT_FALSE(prices.contains(kZeroMint));
    EXPECT_FALSE(prices.contains(unknownMint));
    EXPECT_EQ(prices.size(), 1);
}

TEST_F(CompositePriceTest, BirdeyeRefusingLeavesOnlyTheDexScreenerPrices)
{
    serveDexPairs({{kBonk.toLower(), QJsonArray{dexPair(QStringLiteral("solana"), kBonk, QStringLiteral("USDC"), QStringLiteral("0.00002"), 100)}}});
    for (int status : {401, 429, 500}) {
        birdeye.clearRoutes();
        birdeye.route("POST", QStringLiteral("/defi/multi_price"),
                      ScriptedResponse::json(R"({"success":false,"message":"Unauthorized"})", status));
        CompositePriceService fresh;
        const QHash<QString, double> prices = await(fresh.getPrices({solanaRequest(kBonk), solanaRequest(kZeroMint)}));
        EXPECT_EQ(prices, (QHash<QString, double>{{kBonk, 0.00002}})) << status;
    }
    // An EVM request is never sent to Birdeye.
    birdeye.clearRequests();
    serveDexPairs({});
    await(service.getPrices({evmRequest(evmAddress(2), QStringLiteral("1"))}));
    EXPECT_TRUE(birdeye.requests().isEmpty());
}

class BirdeyeServiceTest : public PriceTest {};

TEST_F(BirdeyeServiceTest, ParsesValuesCachesThemAndSendsAGivenKey)
{
    birdeye.route("POST", QStringLiteral("/defi/multi_price"), ScriptedResponse::json(priceFixture(QStringLiteral("birdeye_multi_price.json"))));
    BirdeyeService client(nullptr, QStringLiteral("  key-1  "));
    EXPECT_EQ(client.resolvedApiKey(), QStringLiteral("key-1"));
    const QHash<QString, BirdeyePrice> prices = await(client.getPrices({kBonk, QStringLiteral(" ") + kZeroMint, kBonk, QString()}));
    ASSERT_EQ(birdeye.requests().size(), 1);
    EXPECT_EQ(birdeye.requests()[0].header("X-API-KEY"), QByteArray("key-1"));
    EXPECT_EQ(prices.value(kBonk), (BirdeyePrice{kBonk, 0.00002231, -4.21}));
    EXPECT_EQ(prices.value(kZeroMint), (BirdeyePrice{kZeroMint, 0, 0}));

    clock->advance(120'000);
    EXPECT_EQ(await(client.getPrices({kBonk})), (QHash<QString, BirdeyePrice>{{kBonk, prices.value(kBonk)}}));
    EXPECT_EQ(birdeye.requests().size(), 1);
    clock->advance(1);
    await(client.getPrices({kBonk}));
    EXPECT_EQ(birdeye.requests().size(), 2);
}

TEST_F(BirdeyeServiceTest, CacheKeepsOnlyRequestedMintsAndAtMostItsBoundOldestOut)
{
    // The service answers every mint asked for and, as a misbehaving peer might, mints that
    // nobody asked for.
    birdeye.route("POST", QStringLiteral("/defi/multi_price"), [](const RecordedRequest& r) {
        const QString asked = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("list_address")).toString();
        QJsonObject data;
        for (const QString& mint : asked.split(u',')) data.insert(mint, QJsonObject{{QStringLiteral("value"), 1.5}});
        for (int i = 0; i < 50; ++i) data.insert(QStringLiteral("unasked%1").arg(i), QJsonObject{{QStringLiteral("value"), 2.0}});
        return ScriptedResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}})
                                          .toJson(QJsonDocument::Compact));
    });
    const auto mints = [](const char* prefix, int count) {
        QStringList list;
        for (int i = 0; i < count; ++i) list.append(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i));
        return list;
    };
    BirdeyeService client;
    const QHash<QString, BirdeyePrice> first = await(client.getPrices({kBonk}));
    EXPECT_EQ(first.keys(), QStringList{kBonk});
    EXPECT_EQ(client.cacheSize(), 1);

    clock->advance(1);
    const QStringList older = mints("old", 300);
    const QStringList newer = mints("new", 300);
    await(client.getPrices(older));
    clock->advance(1);
    await(client.getPrices(newer));
    EXPECT_EQ(client.cacheSize(), BirdeyeService::kCacheCapacity);
    // The newest batch is all still cached: asking again sends nothing.
    const qsizetype sent = birdeye.requests().size();
    EXPECT_EQ(await(client.getPrices(newer)).size(), newer.size());
    EXPECT_EQ(birdeye.requests().size(), sent);
    // The first mint was stored earliest and is gone.
    await(client.getPrices({kBonk}));
    EXPECT_EQ(birdeye.requests().size(), sent + 1);
}

TEST_F(BirdeyeServiceTest, MalformedAnswersGiveOnlyWhatTheCacheHeld)
{
    const QList<QByteArray> bodies = {R"({"success":true,"data":[]})", R"({"success":"true","data":{}})", "not json",
                                      R"({"success":true,"data":{"m":{"value":"1.5"},"n":{"value":-1},"o":{}}})"};
    for (const QByteArray& body : bodies) {
        birdeye.clearRoutes();
        birdeye.route("POST", QStringLiteral("/defi/multi_price"), ScriptedResponse::json(body));
        BirdeyeService client;
        EXPECT_TRUE(await(client.getPrices({QStringLiteral("m"), QStringLiteral("n"), QStringLiteral("o")})).isEmpty()) << body.constData();
    }
}

TEST_F(CompositePriceTest, DexScreenerTransportFailuresReachTheErrorHookAndGiveNothing)
{
    QStringList reported;
    Logger::setHook([&reported](const LoggedError& error, const std::optional<QString>&) { reported.append(error.text); });
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    dexScreener.route("GET", QStringLiteral("/latest/dex/tokens/*"), dropped);
    EXPECT_TRUE(await(service.getPrices({evmRequest(evmAddress(0), QStringLiteral("1"))})).isEmpty());
    Logger::setHook({});
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith(QStringLiteral("DexScreener: batch fetch failed: "))) << reported[0].toStdString();
}

TEST(DexScreenerPriceText, NamesAllFields)
{
    EXPECT_EQ((DexScreenerPrice{QStringLiteral("0xab"), 1.25, QStringLiteral("uniswap"), QStringLiteral("ethereum")}).toString(),
              QStringLiteral("DexScreenerPrice(address=0xab, price=$1.25, chain=ethereum, dex=uniswap)"));
    EXPECT_EQ((BirdeyePrice{QStringLiteral("m"), 1.5, -2}).toString(), QStringLiteral("BirdeyePrice(address=m, value=$1.5, change24h=-2%)"));
    EXPECT_TRUE((PriceRequest{QStringLiteral("k"), QString(), QStringLiteral("m"), QStringLiteral("solana")}).isSolana());
    EXPECT_FALSE((PriceRequest{QStringLiteral("k"), QStringLiteral("0x1"), QStringLiteral("m"), QStringLiteral("1")}).isSolana());
    EXPECT_FALSE((PriceRequest{QStringLiteral("k"), std::nullopt, QString(), QStringLiteral("solana")}).isSolana());
}

} // namespace
