#include "services/launchpad_settings.h"
#include "services/pumpfun_service.h"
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

QJsonObject coin(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

QByteArray list(const QList<QJsonObject>& coins)
{
    QJsonArray array;
    for (const QJsonObject& c : coins) array.append(c);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

class PumpFunServiceTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        PumpFunService::resetForTests();
        LaunchpadSettings settings = LaunchpadSettings::current();
        settings.apiBase = server.url(QStringLiteral("/v3"));
        settings.mirrorBase = server.url(QStringLiteral("/mirror"));
        settings.legacyBase = server.url(QStringLiteral("/old"));
        LaunchpadSettings::setCurrent(settings);
    }
    void TearDown() override
    {
        settleNetwork();
        PumpFunService::resetForTests();
        LaunchpadSettings::resetForTesting();
        PlatformTest::TearDown();
    }

    qsizetype requestCount() const { return server.requests().size(); }
    qsizetype requestsTo(const char* path) const { return server.requestsTo(QString::fromLatin1(path)).size(); }

    // One loopback server stands in for the three hosts, told apart by their path prefixes.
    LocalHttpServer server;
};

TEST_F(PumpFunServiceTest, ReadsCoinsWithTheirDefaults)
{
    const PumpFunToken bare = PumpFunToken::fromJson(coin(R"({"mint":"M1"})"));
    EXPECT_EQ(bare.name, QStringLiteral("Unknown"));
    EXPECT_EQ(bare.symbol, QStringLiteral("???"));
    EXPECT_FALSE(bare.complete);
    EXPECT_FALSE(bare.holderCount);
    EXPECT_EQ(bare.createdTimestamp, 0);
    EXPECT_EQ(bare.ageHours(), -1);
    EXPECT_EQ(bare.ageDisplay(), QStringLiteral("?"));
    EXPECT_EQ(bare.statusBadge(), PumpFunStatus::none);

    const PumpFunToken full = PumpFunToken::fromJson(coin(R"({"mint":"M2","name":"Dog","symbol":"DOG",
        "image_uri":"https://img/dog.png","created_timestamp":1700000000000.7,"usd_market_cap":34500,
        "market_cap":31.5,"holder_count":12,"reply_count":3,"total_supply":1000000000000000,"complete":true,
        "bonding_curve":"BC","raydium_pool":null,"description":null})"));
    EXPECT_EQ(full.createdTimestamp, 1700000000000);
    EXPECT_EQ(full.holderCount, 12);
    EXPECT_EQ(full.totalSupply, 1000000000000000);
    EXPECT_DOUBLE_EQ(full.bondingCurveProgress(), 0.5);
    EXPECT_FALSE(full.raydiumPool);
    EXPECT_EQ(pumpFunStatusText(full.statusBadge()), QStringLiteral("PumpFunStatus.migrated"));

    for (const char* bad : {R"({"name":5})", R"({"complete":"yes"})", R"({"usd_market_cap":"100"})",
                            R"({"holder_count":1e20})", R"({"mint":["a"]})"}) {
        EXPECT_THROW(PumpFunToken::fromJson(coin(bad)), FormatError) << bad;
    }
}

TEST_F(PumpFunServiceTest, OversizeTextsAreCutWhereTheyAreRead)
{
    const QString mebibyte(1 << 20, u'd');
    const struct {
        const char* field;
        qsizetype given;
        qsizetype kept;
    } cases[] = {
        {"description", 1 << 20, 2000}, {"description", 2000, 2000}, {"description", 2001, 2000},
        {"name", 100'000, 64},          {"name", 64, 64},             {"symbol", 65, 64},
        {"symbol", 1 << 20, 64},
    };
    for (const auto& c : cases) {
        const QJsonObject json{{"mint", "M1"}, {QString::fromLatin1(c.field), mebibyte.left(c.given)}};
        const QByteArray body = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
        const QList<PumpFunToken> coins = PumpFunService::parseAnswer(body);
        ASSERT_EQ(coins.size(), 1);
        const PumpFunToken& token = coins.front();
        const QString kept = QLatin1String(c.field) == QLatin1String("description") ? token.description.value_or(QString())
                             : QLatin1String(c.field) == QLatin1String("name")      ? token.name
                                                                                     : token.symbol;
        EXPECT_EQ(kept.size(), c.kept) << c.field << " " << c.given;
        EXPECT_EQ(kept.endsWith(QChar(0x2026)), c.given > c.kept) << c.field << " " << c.given;
    }
}

TEST_F(PumpFunServiceTest, ProgressBadgesAndAges)
{
    const qint64 now = clock->nowMs();
    struct Case {
        double cap;
        bool complete;
        qint64 createdAgoMs;  // 0: no creation time
        double progress;
        PumpFunStatus badge;
        QString age;
    };
    const QList<Case> cases{
        {34'500, false, 59'000, 0.5, PumpFunStatus::fresh, "59s"},
        {69'000, false, 90'000, 1, PumpFunStatus::soon, "1m"},
        {-5, false, 25 * 3'600'000LL, 0, PumpFunStatus::none, "1d"},
        {62'100, false, 3'600'000, 0.9, PumpFunStatus::soon, "1h"},  // soon before fresh
        {1'000, true, 60'000, 1'000.0 / 69'000, PumpFunStatus::migrated, "1m"},
        {1'000, false, 45 * 86'400'000LL, 1'000.0 / 69'000, PumpFunStatus::none, "1mo"},
        {1'000, false, 365 * 86'400'000LL, 1'000.0 / 69'000, PumpFunStatus::none, "1y"},
        {1'000, false, 0, 1'000.0 / 69'000, PumpFunStatus::none, "?"},
        // Less than an hour ahead: 0 hours, so still new, with a negative count of seconds.
        {1'000, false, -1'800'000, 1'000.0 / 69'000, PumpFunStatus::fresh, "-1800s"},
        {1'000, false, -7'200'000, 1'000.0 / 69'000, PumpFunStatus::none, "-7200s"},
    };
    for (const Case& c : cases) {
        PumpFunToken token;
        token.usdMarketCap = c.cap;
        token.complete = c.complete;
        token.createdTimestamp = c.createdAgoMs == 0 ? 0 : now - c.createdAgoMs;
        EXPECT_DOUBLE_EQ(token.bondingCurveProgress(), c.progress) << c.cap;
        EXPECT_EQ(token.statusBadge(), c.badge) << c.age.toStdString();
        EXPECT_EQ(token.ageDisplay(), c.age);
    }
}

TEST_F(PumpFunServiceTest, FeedsAskWithTheirQueryAndFilter)
{
    const QByteArray body = list({coin(R"({"mint":"A","usd_market_cap":50000})"),
                                  coin(R"({"mint":"B","usd_market_cap":50001})"),
                                  coin(R"({"mint":"C","usd_market_cap":90000,"complete":true})"), QJsonObject()});
    server.route("GET", "/v3/coins", ScriptedResponse::json(body));

    const QList<PumpFunToken> graduating = await(PumpFunService::getGraduating());
    ASSERT_EQ(graduating.size(), 1);
    EXPECT_EQ(graduating[0].mint, QStringLiteral("B"));
    const QList<PumpFunToken> graduated = await(PumpFunService::getGraduated());
    ASSERT_EQ(graduated.size(), 1);
    EXPECT_EQ(graduated[0].mint, QStringLiteral("C"));
    EXPECT_EQ(await(PumpFunService::getNew()).size(), 4);
    EXPECT_EQ(await(PumpFunService::getTrending()).size(), 4);

    const QList<RecordedRequest>& sent = server.requests();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].query.query(QUrl::FullyEncoded), QStringLiteral("sort=usd_market_cap&order=DESC&limit=100"));
    EXPECT_EQ(sent[1].query.query(QUrl::FullyEncoded), QStringLiteral("sort=last_trade_timestamp&order=DESC&limit=100"));
    EXPECT_EQ(sent[2].query.query(QUrl::FullyEncoded), QStringLiteral("sort=created_timestamp&order=DESC&limit=100"));
    EXPECT_EQ(sent[3].query.query(QUrl::FullyEncoded), QStringLiteral("sort=last_trade_timestamp&order=DESC&limit=50"));
    EXPECT_EQ(sent[0].header("User-Agent"), "Mozilla/5.0 Halcyra/1.0");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

TEST_F(PumpFunServiceTest, HostsInTurnAndTheFinalFailure)
{
    const QByteArray good = list({coin(R"({"mint":"FromMirror"})")});
    server.route("GET", "/v3/coins", ScriptedResponse::json("{}", 503));
    server.route("GET", "/mirror/coins", ScriptedResponse::json(good));
    const QList<PumpFunToken> tokens = await(PumpFunService::getNew());
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens[0].mint, QStringLiteral("FromMirror"));
    EXPECT_EQ(requestsTo("/old/*"), 0);

    struct Case {
        ScriptedResponse last;
        PumpFunUnavailableException::FailureKind kind;
        QString message;
    };
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    ScriptedResponse silent = ScriptedResponse::json(good);
    silent.delayMs = 3000;
    const QList<Case> cases{
        {ScriptedResponse::json("{}", 502), PumpFunUnavailableException::FailureKind::httpStatus,
         "Pump.fun API unavailable: Exception: Pump.fun API returned HTTP 502"},
        {ScriptedResponse::json(R"([{"mint":7}])"), PumpFunUnavailableException::FailureKind::format,
         "Pump.fun API unavailable: FormatException: "},
        {ScriptedResponse::json(R"({"coins":[]})"), PumpFunUnavailableException::FailureKind::format,
         "Pump.fun API unavailable: FormatException: "},
        {dropped, PumpFunUnavailableException::FailureKind::network, "Pump.fun API unavailable: SocketException: "},
        {silent, PumpFunUnavailableException::FailureKind::timeout, "Pump.fun API unavailable: TimeoutException: "},
    };
    PumpFunService::setHostTimeouts({300ms, 300ms, 300ms});
    server.route("GET", "/mirror/coins", ScriptedResponse::json("not json"));
    for (const Case& c : cases) {
        PumpFunService::clearCache();
        server.route("GET", "/old/coins", c.last);
        try {
            await(PumpFunService::getNew());
            ADD_FAILURE() << "no failure for " << c.message.toStdString();
        } catch (const PumpFunUnavailableException& error) {
            EXPECT_EQ(error.failureKind(), c.kind) << error.message().toStdString();
            EXPECT_TRUE(error.message().startsWith(c.message)) << error.message().toStdString();
        }
    }
}

TEST_F(PumpFunServiceTest, ARateLimitEndsTheFetchAtOnce)
{
    server.route("GET", "/v3/coins", ScriptedResponse::json("{}", 429));
    server.route("GET", "/mirror/coins", ScriptedResponse::json("[]"));
    try {
        await(PumpFunService::getTrending());
        ADD_FAILURE() << "no failure";
    } catch (const PumpFunRateLimitException& error) {
        EXPECT_EQ(errorTextForm(error), QStringLiteral("PumpFunRateLimitException: rate-limited by Pump.fun API"));
    }
    EXPECT_EQ(requestsTo("/mirror/*"), 0);
}

TEST_F(PumpFunServiceTest, FreshForTwoMinutesThenStaleWhileRefreshing)
{
    server.route("GET", "/v3/coins",
                  QList<ScriptedResponse>{ScriptedResponse::json(list({coin(R"({"mint":"First"})")})),
                                          ScriptedResponse::json("{}", 429),
                                          ScriptedResponse::json(list({coin(R"({"mint":"Second"})")}))});
    EXPECT_EQ(await(PumpFunService::getNew()).at(0).mint, QStringLiteral("First"));
    clock->advance(120'999);  // 120 whole seconds: still fresh
    EXPECT_EQ(await(PumpFunService::getNew()).at(0).mint, QStringLiteral("First"));
    EXPECT_EQ(requestCount(), 1);

    clock->advance(1);
    // Stale: answered at once; the refresh is rate-limited, which leaves the stale list.
    EXPECT_EQ(await(PumpFunService::getNew()).at(0).mint, QStringLiteral("First"));
    ASSERT_TRUE(spinUntil([&] { return requestCount() == 2; }));
    settleNetwork();
    EXPECT_EQ(await(PumpFunService::getNew()).at(0).mint, QStringLiteral("First"));
    ASSERT_TRUE(spinUntil([&] { return requestCount() == 3; }));
    settleNetwork();
    // The successful refresh is what the next call gets, fresh again.
    EXPECT_EQ(await(PumpFunService::getNew()).at(0).mint, QStringLiteral("Second"));
    EXPECT_EQ(requestCount(), 3);

    PumpFunService::clearCache();
    EXPECT_EQ(await(PumpFunService::getNew()).at(0).mint, QStringLiteral("Second"));
    EXPECT_EQ(requestCount(), 4);
}

TEST_F(PumpFunServiceTest, ABigAnswerReadsAsItsDirectParse)
{
    // Near the body limit, read on a worker thread: the same coins, in the same order, as a
    // parse on this thread gives.
    QList<QJsonObject> coins;
    const QString description(24'000, QLatin1Char('d'));
    for (int i = 0; i < 150; ++i) {
        coins.append(QJsonObject{{QStringLiteral("mint"), QStringLiteral("M%1").arg(i)},
                                 {QStringLiteral("name"), QStringLiteral("Coin %1").arg(i)},
                                 {QStringLiteral("description"), description},
                                 {QStringLiteral("usd_market_cap"), 1000.5 * i},
                                 {QStringLiteral("complete"), i % 2 == 0}});
    }
    const QByteArray body = list(coins);
    ASSERT_GT(body.size(), 3 << 20);
    ASSERT_LT(body.size(), PumpFunService::kMaxBodySize);
    server.route("GET", "/v3/coins", ScriptedResponse::json(body));
    EXPECT_EQ(await(PumpFunService::getNew()), PumpFunService::parseAnswer(body));
}

TEST_F(PumpFunServiceTest, AnAnswerThatLandsAfterTheCacheWasEmptiedIsNotKept)
{
    ScriptedResponse late = ScriptedResponse::json(list({coin(R"({"mint":"Old"})")}));
    late.held = true;
    server.route("GET", "/v3/coins",
                  QList<ScriptedResponse>{late, ScriptedResponse::json(list({coin(R"({"mint":"New"})")}))});
    auto first = PumpFunService::getNew();
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    // A forced refresh empties the cache while the first answer is still on its way.
    PumpFunService::clearCache();
    server.releaseHeld();
    // Its caller still gets what it asked for; the cache does not keep it as the fresh list.
    EXPECT_EQ(await(std::move(first)).at(0).mint, QStringLiteral("Old"));
    EXPECT_EQ(await(PumpFunService::getNew()).at(0).mint, QStringLiteral("New"));
    EXPECT_EQ(requestCount(), 2);
}

} // namespace
