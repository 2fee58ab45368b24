#include "core/price/price_api_hosts.h"
#include "platform/clock_timer.h"
#include "services/dexscreener_service.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kPairs = R"({"schemaVersion":"1.0.0","pairs":[
  {"chainId":"solana","dexId":"raydium","url":"https://dexscreener.com/solana/abc","pairAddress":"abc",
   "baseToken":{"address":"Mint111","name":"Bonk","symbol":"BONK"},
   "quoteToken":{"address":"So111","symbol":"SOL"},
   "priceNative":"0.00000012","priceUsd":"0.0012",
   "txns":{"h24":{"buys":120,"sells":80.9}},
   "volume":{"h24":15000.5,"h1":"not a number"},
   "priceChange":{"h24":-3.5,"h1":1.25},
   "liquidity":{"usd":50000},"fdv":1000000,"marketCap":"900000","pairCreatedAt":1700000000123.9},
  {"chainId":"solana","baseToken":null,"priceUsd":"NaN","liquidity":{"usd":"Infinity"}},
  42
]})";

class DexScreenerServiceTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        DexScreenerService::resetForTests();
        PriceApiHosts hosts;
        hosts.dexScreener = server.url();
        PriceApiHosts::setCurrent(hosts);
        ClockTimer::setPollStepForTests(2ms);
    }
    void TearDown() override
    {
        settleNetwork();
        ClockTimer::setPollStepForTests(0ms);
        DexScreenerService::resetForTests();
        PriceApiHosts::reset();
        PlatformTest::TearDown();
    }

    QList<DexPair> pairsOf(const QString& address) { return await(DexScreenerService::getTokenPairs(address)); }
    QList<DexPair> search(const QString& query) { return await(DexScreenerService::search(query)); }

    LocalHttpServer server;
};

TEST_F(DexScreenerServiceTest, ReadsPairsAndKeepsThemForAMinute)
{
    server.route("GET", "/latest/dex/tokens/*", ScriptedResponse::json(kPairs));
    const QList<DexPair> pairs = pairsOf(QStringLiteral("Mint111"));
    ASSERT_EQ(pairs.size(), 2);
    const DexPair& first = pairs[0];
    EXPECT_EQ(first.chainId, QStringLiteral("solana"));
    EXPECT_EQ(first.dexId, QStringLiteral("raydium"));
    EXPECT_EQ(first.baseSymbol, QStringLiteral("BONK"));
    EXPECT_EQ(first.quoteSymbol, QStringLiteral("SOL"));
    EXPECT_EQ(first.priceNative, QStringLiteral("0.00000012"));
    ASSERT_TRUE(first.priceUsd);
    EXPECT_DOUBLE_EQ(*first.priceUsd, 0.0012);
    EXPECT_DOUBLE_EQ(first.volume24h, 15000.5);
    EXPECT_EQ(first.volume1h, 0);  // a text that is no number
    EXPECT_DOUBLE_EQ(first.priceChange24h, -3.5);
    EXPECT_EQ(first.buys24h, 120);
    EXPECT_EQ(first.sells24h, 80);
    EXPECT_EQ(first.marketCap, 900000);
    ASSERT_TRUE(first.pairCreatedAt);
    EXPECT_EQ(first.pairCreatedAt->toMSecsSinceEpoch(), 1700000000123);
    EXPECT_EQ(first.pairCreatedAt->timeSpec(), Qt::UTC);
    // "NaN" and "Infinity" are no figures; a null token reads as an empty one.
    EXPECT_FALSE(pairs[1].priceUsd);
    EXPECT_FALSE(pairs[1].liquidityUsd);
    EXPECT_EQ(pairs[1].baseSymbol, QString());
    EXPECT_EQ(pairs[1].dexId, QString());

    const auto sent = server.requestsTo(QStringLiteral("/latest/dex/tokens/*"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("Accept"), "application/json");

    EXPECT_EQ(pairsOf(QStringLiteral("Mint111")).size(), 2);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/latest/dex/tokens/*")).size(), 1);
    clock->advance(59'999);
    pairsOf(QStringLiteral("Mint111"));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/latest/dex/tokens/*")).size(), 1);
    clock->advance(1);
    pairsOf(QStringLiteral("Mint111"));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/latest/dex/tokens/*")).size(), 2);
}

TEST_F(DexScreenerServiceTest, EncodesOutsideTextAndSkipsBlankRequests)
{
    server.route("GET", "/latest/*", ScriptedResponse::json(R"({"pairs":[]})"));
    EXPECT_TRUE(search(QStringLiteral("   ")).isEmpty());
    EXPECT_TRUE(pairsOf(QStringLiteral(" \t ")).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    search(QStringLiteral(" pepe "));
    search(QStringLiteral("pepe"));
    // An address is one path segment: "/" and "?" cannot reach another endpoint.
    pairsOf(QStringLiteral(" ../pairs?x=1 "));
    const QList<RecordedRequest>& sent = server.requests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].path, QStringLiteral("/latest/dex/search"));
    EXPECT_EQ(sent[0].query.query(QUrl::FullyEncoded), QStringLiteral("q=+pepe+"));
    EXPECT_EQ(sent[1].query.query(QUrl::FullyEncoded), QStringLiteral("q=pepe"));
    EXPECT_EQ(sent[2].path, QStringLiteral("/latest/dex/tokens/ ../pairs?x=1 "));
    EXPECT_TRUE(sent[2].query.isEmpty());
    EXPECT_EQ(DexScreenerService::cachedCount(), 3);
}

TEST_F(DexScreenerServiceTest, AnswerShapesAndWhatIsKept)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        qsizetype pairs;
        bool cached;
    };
    const QList<Case> cases{
        {"single pair", 200, R"({"pair":{"chainId":"bsc","dexId":"pancake"}})", 1, true},
        {"both null", 200, R"({"pairs":null,"pair":null})", 0, true},
        {"dexId a number", 200, R"({"pairs":[{"dexId":5}]})", 0, false},
        {"baseToken text", 200, R"({"pairs":[{"baseToken":"BONK"}]})", 0, false},
        {"count beyond 64 bits", 200, R"({"pairs":[{"txns":{"h24":{"buys":1e19}}}]})", 0, false},
        {"count at the 64-bit maximum", 200, R"({"pairs":[{"txns":{"h24":{"sells":9223372036854775807}}}]})", 0, false},
        {"count below zero", 200, R"({"pairs":[{"txns":{"h24":{"sells":-1}}}]})", 0, false},
        {"not an object", 200, R"([1,2])", 0, false},
        {"not JSON", 200, "<html>", 0, false},
        {"server error", 500, R"({"pairs":[]})", 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        DexScreenerService::resetForTests();
        const QString address = QStringLiteral("Token%1").arg(n++);
        server.route("GET", QStringLiteral("/latest/dex/tokens/") + address, ScriptedResponse::json(c.body, c.status));
        EXPECT_EQ(pairsOf(address).size(), c.pairs) << c.name;
        EXPECT_EQ(DexScreenerService::cachedCount(), c.cached ? 1 : 0) << c.name;
    }
}

TEST(DexPairTest, NamesSymbolsAndIdsAreCutToSixtyFourCodePoints)
{
    const QString longText(100'000, u'n');
    const QJsonObject json{{"chainId", longText},
                           {"dexId", longText},
                           {"baseToken", QJsonObject{{"symbol", longText}, {"name", longText}, {"address", "Mint111"}}},
                           {"quoteToken", QJsonObject{{"symbol", longText}}}};
    const DexPair pair = DexPair::fromJson(json);
    for (const QString& kept : {pair.chainId.value_or(QString()), pair.dexId, pair.baseSymbol, pair.baseName.value_or(QString()),
                                pair.quoteSymbol.value_or(QString())}) {
        EXPECT_EQ(kept.size(), 64);
        EXPECT_TRUE(kept.endsWith(QChar(0x2026)));
    }
    EXPECT_EQ(pair.baseAddress, QStringLiteral("Mint111"));
    // A name at the limit is kept whole.
    const QString sixtyFour(64, u's');
    EXPECT_EQ(DexPair::fromJson(QJsonObject{{"baseToken", QJsonObject{{"symbol", sixtyFour}}}}).baseSymbol, sixtyFour);
}

TEST_F(DexScreenerServiceTest, RetriesOnceAfterARateLimit)
{
    server.route("GET", "/latest/dex/tokens/A",
                 QList<ScriptedResponse>{ScriptedResponse::json("{}", 429), ScriptedResponse::json(kPairs)});
    server.route("GET", "/latest/dex/tokens/B", ScriptedResponse::json("{}", 429));

    bool done = false;
    QList<DexPair> answer;
    auto run = [&](QString address) -> QCoro::Task<void> {
        auto fetch = DexScreenerService::getTokenPairs(address);
        answer = co_await std::move(fetch);
        done = true;
    };
    // The fake clock moves on in small steps until the answer is there, so the retry's wait is
    // measured whenever the client starts it.
    const auto elapsedUntilDone = [&] {
        const qint64 start = clock->monotonicMs();
        const bool finished = spinUntil([&] {
            if (!done) clock->advance(100);
            return done;
        });
        return finished ? clock->monotonicMs() - start : qint64(-1);
    };
    auto first = run(QStringLiteral("A"));
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    EXPECT_FALSE(done);
    EXPECT_GE(elapsedUntilDone(), 2000);  // it waited its 2 s
    EXPECT_EQ(answer.size(), 2);
    EXPECT_EQ(server.requests().size(), 2);

    done = false;
    auto second = run(QStringLiteral("B"));
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 3; }));
    EXPECT_GE(elapsedUntilDone(), 2000);
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_EQ(server.requests().size(), 4);  // one retry, no more
    EXPECT_EQ(DexScreenerService::cachedCount(), 1);
}

TEST_F(DexScreenerServiceTest, ASilentHostEndsEmptyAndUncached)
{
    DexScreenerService::setRequestTimeout(150ms);
    ScriptedResponse slow = ScriptedResponse::json(kPairs);
    slow.delayMs = 3000;
    server.route("GET", "/latest/dex/tokens/*", slow);
    EXPECT_TRUE(pairsOf(QStringLiteral("Mint111")).isEmpty());
    EXPECT_EQ(DexScreenerService::cachedCount(), 0);
}

TEST_F(DexScreenerServiceTest, TheTwoHundredAndFirstEntryEvictsTheEarliestExpiry)
{
    server.route("GET", "/latest/dex/tokens/*", ScriptedResponse::json(R"({"pairs":[]})"));
    for (int i = 0; i < 200; ++i) {
        pairsOf(QStringLiteral("T%1").arg(i));
        clock->advance(1);
    }
    EXPECT_EQ(DexScreenerService::cachedCount(), 200);
    pairsOf(QStringLiteral("T200"));
    EXPECT_EQ(DexScreenerService::cachedCount(), 200);
    server.clearRequests();
    pairsOf(QStringLiteral("T1"));    // still kept
    EXPECT_TRUE(server.requests().isEmpty());
    pairsOf(QStringLiteral("T0"));    // the one evicted
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(DexScreenerServiceTest, ABigAnswerReadsAsItsDirectParse)
{
    // Near the body limit, read on a worker thread: the pairs a parse on this thread gives.
    QJsonArray pairs;
    const QString filler(15'000, QLatin1Char('x'));
    for (int i = 0; i < 200; ++i) {
        pairs.append(QJsonObject{
            {QStringLiteral("chainId"), QStringLiteral("solana")},
            {QStringLiteral("dexId"), QStringLiteral("dex%1").arg(i)},
            {QStringLiteral("url"), QStringLiteral("https://pairs.test/") + filler},
            {QStringLiteral("baseToken"), QJsonObject{{QStringLiteral("symbol"), QStringLiteral("T%1").arg(i)}}},
            {QStringLiteral("priceUsd"), QStringLiteral("%1.25").arg(i)},
            {QStringLiteral("txns"), QJsonObject{{QStringLiteral("h24"), QJsonObject{{QStringLiteral("buys"), i}}}}}});
    }
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("pairs"), pairs}}).toJson(QJsonDocument::Compact);
    ASSERT_GT(body.size(), 2 << 20);
    ASSERT_LT(body.size(), DexScreenerService::kMaxBodySize);
    server.route("GET", "/latest/dex/tokens/*", ScriptedResponse::json(body));
    const QList<DexPair> fetched = pairsOf(QStringLiteral("Mint111"));
    EXPECT_EQ(fetched.size(), 200);
    EXPECT_EQ(fetched, DexScreenerService::parseAnswer(body));
}

TEST_F(DexScreenerServiceTest, AnAnswerThatLandsAfterAResetIsDropped)
{
    ScriptedResponse late = ScriptedResponse::json(kPairs);
    late.held = true;
    server.route("GET", "/latest/dex/tokens/*", QList<ScriptedResponse>{late, ScriptedResponse::json(kPairs)});
    auto first = DexScreenerService::getTokenPairs(QStringLiteral("Mint111"));
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    DexScreenerService::resetForTests();
    server.releaseHeld();
    // The answer belongs to the service as it was: neither shown nor kept.
    EXPECT_TRUE(await(std::move(first)).isEmpty());
    EXPECT_EQ(DexScreenerService::cachedCount(), 0);
    EXPECT_EQ(pairsOf(QStringLiteral("Mint111")).size(), 2);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/latest/dex/tokens/*")).size(), 2);
}

} // namespace
