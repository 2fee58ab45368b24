#include "core/firebase/admin_ops_service.h"
#include "core/firebase/firestore_fee_tracker.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "support/local_http_server.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kTotal = QStringLiteral("fee_tracker_total_usd");
const QString kToday = QStringLiteral("fee_tracker_today_usd");
const QString kDate = QStringLiteral("fee_tracker_today_date");
const QString kCount = QStringLiteral("fee_tracker_event_count");
const QString kRecent = QStringLiteral("fee_tracker_recent_events");

SwapFeeEvent fee(double feeUsd, double swapUsd = 100.0)
{
    return SwapFeeEvent{.chainId = 1,
                        .chainName = QStringLiteral("Ethereum"),
                        .dex = QStringLiteral("0x"),
                        .feeAsset = QStringLiteral("ETH"),
                        .feeBps = 30,
                        .feeUsd = feeUsd,
                        .swapUsd = swapUsd,
                        .fromToken = QStringLiteral("ETH")};
}

qint64 localMs(int y, int m, int d, int h, int min, int s)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime).toMSecsSinceEpoch();
}

class FeeTracker : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        server.route("POST", QStringLiteral("/recordFeeEvent"), ScriptedResponse::json(R"({"result":true})"));
        AdminOpsService::instance().setFunctionsBaseUrl(server.url());
    }
    void record(SwapFeeEvent event) { await(FirestoreFeeTracker::instance().recordSwapFee(std::move(event))); }
    double stored(const QString& key) const { return prefs->getDouble(key).value_or(-999); }

    LocalHttpServer server;
};

TEST_F(FeeTracker, KeepsLocalTotalsWithTheGateShut)
{
    clock->setWall(localMs(2025, 6, 15, 12, 30, 5));
    record(fee(1.5, 200.0));
    record(fee(0.25));

    EXPECT_DOUBLE_EQ(stored(kTotal), 1.75);
    EXPECT_DOUBLE_EQ(stored(kToday), 1.75);
    EXPECT_EQ(prefs->getString(kDate), QStringLiteral("2025-06-15"));
    EXPECT_EQ(prefs->getInt(kCount), 2);
    const QStringList recent = prefs->getStringList(kRecent).value_or(QStringList());
    ASSERT_EQ(recent.size(), 2);
    const QString ts = QDateTime::fromMSecsSinceEpoch(clock->nowMs()).toLocalTime().toString(Qt::ISODateWithMs);
    EXPECT_TRUE(ts.startsWith(QStringLiteral("2025-06-15T12:30:05")));
    EXPECT_EQ(recent.last(), QStringLiteral(R"({"ts":")") + ts +
                                 QStringLiteral(R"(","chain":"Ethereum","dex":"0x","symbol":"ETH","fee_usd":1.5,"swap_usd":200.0})"));
    EXPECT_TRUE(recent.first().contains(QStringLiteral("\"fee_usd\":0.25"))) << "newest first";

    EXPECT_FALSE(await(AdminOpsService::instance().recordFeeEvent(fee(1.0))));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log->isEmpty());
}

TEST_F(FeeTracker, DaySumRestartsAtTheNewFeeAfterMidnight)
{
    clock->setWall(localMs(2025, 6, 15, 23, 59, 59));
    record(fee(2.0));
    record(fee(1.0));
    clock->advance(2000);
    record(fee(3.0));

    EXPECT_DOUBLE_EQ(stored(kToday), 3.0);
    EXPECT_EQ(prefs->getString(kDate), QStringLiteral("2025-06-16"));
    EXPECT_DOUBLE_EQ(stored(kTotal), 6.0);
    EXPECT_EQ(prefs->getInt(kCount), 3);
}

TEST_F(FeeTracker, KeepsTheNewestFiftyRecords)
{
    for (int i = 1; i <= 51; ++i) record(fee(i));
    const QStringList recent = prefs->getStringList(kRecent).value_or(QStringList());
    ASSERT_EQ(recent.size(), 50);
    EXPECT_TRUE(recent.first().contains(QStringLiteral("\"fee_usd\":51.0")));
    EXPECT_TRUE(recent.last().contains(QStringLiteral("\"fee_usd\":2.0")));
    EXPECT_EQ(prefs->getInt(kCount), 51);
}

TEST_F(FeeTracker, FeesRecordedTogetherAreAllCounted)
{
    clock->setWall(localMs(2025, 6, 15, 23, 59, 59));
    record(fee(5.0));
    clock->advance(2000);  // the first of these starts a new day, whose reset must not eat the others
    std::vector<QCoro::Task<void>> running;
    for (double f : {1.0, 2.0, 4.0}) running.push_back(FirestoreFeeTracker::instance().recordSwapFee(fee(f)));
    for (auto& task : running) await(std::move(task));

    EXPECT_DOUBLE_EQ(stored(kTotal), 12.0);
    EXPECT_DOUBLE_EQ(stored(kToday), 7.0);
    EXPECT_EQ(prefs->getInt(kCount), 4);
    EXPECT_EQ(prefs->getStringList(kRecent).value_or(QStringList()).size(), 4);
}

TEST_F(FeeTracker, StorageFailureEndsBookkeepingQuietly)
{
    record(fee(1.0));
    prefs->failingKeys = {kCount};
    record(fee(2.0));  // must not throw
    EXPECT_DOUBLE_EQ(stored(kTotal), 3.0) << "values written before the failure stay";
    EXPECT_EQ(prefs->getInt(kCount), 1);
}

TEST_F(FeeTracker, GateOpenSendsTheEventAfterTheLocalRecord)
{
    openGate();
    SwapFeeEvent event{.chainId = 8453,
                       .chainName = QStringLiteral("  Base "),
                       .dex = QStringLiteral(" 0x "),
                       .feeAsset = QStringLiteral(" USDC"),
                       .feeBps = 12000,
                       .feeUsd = -2.0,
                       .swapUsd = 250.5,
                       .fromToken = QStringLiteral(" USDC ")};
    record(event);

    EXPECT_DOUBLE_EQ(stored(kTotal), -2.0) << "locally the fee counts as given";
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, QStringLiteral("/recordFeeEvent"));
    EXPECT_EQ(request.header("Authorization"), "Bearer id-token-1");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body,
              R"({"data":{"chain_id":8453,"chain_name":"Base","dex":"0x","fee_bps":10000,"fee_asset":"USDC",)"
              R"("fee_amount_usd":0.0,"swap_amount_usd":250.5,"from_token":"USDC","source":"macos"}})");
    EXPECT_EQ(log->last(), QStringLiteral("auth.idToken anon-uid-1"));

    event.fromToken = QStringLiteral("   ");
    event.feeBps = -5;
    EXPECT_TRUE(await(AdminOpsService::instance().recordFeeEvent(event)));
    const QJsonObject data = QJsonDocument::fromJson(server.requests().last().body).object().value("data").toObject();
    EXPECT_FALSE(data.contains(QStringLiteral("from_token")));
    EXPECT_EQ(data.value(QStringLiteral("fee_bps")).toInt(), 0);
}

TEST_F(FeeTracker, GateOpenEventThatCannotBeSentIsNotRecorded)
{
    openGate();
    EXPECT_FALSE(await(AdminOpsService::instance().recordFeeEvent(fee(std::nan("")))));
    EXPECT_FALSE(await(AdminOpsService::instance().recordFeeEvent(fee(1.0, std::numeric_limits<double>::infinity()))));
    EXPECT_TRUE(server.requests().isEmpty()) << "a fee that is not a number is never encoded";

    record(fee(std::nan("")));
    EXPECT_FALSE(prefs->contains(kTotal)) << "nor does it poison the local totals";

    auth->failToken = true;
    EXPECT_FALSE(await(AdminOpsService::instance().recordFeeEvent(fee(1.0))));
    auth->failToken = false;
    auth->token.clear();
    EXPECT_FALSE(await(AdminOpsService::instance().recordFeeEvent(fee(1.0))));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FeeTracker, GateOpenAnswerDecidesWhetherRecorded)
{
    openGate();
    struct Case {
        const char* name;
        ScriptedResponse response;
        bool recorded;
    };
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    const QList<Case> cases = {
        {"result true", ScriptedResponse::json(R"({"result":true})"), true},
        {"result object with success", ScriptedResponse::json(R"({"result":{"success":true,"id":"e1"}})"), true},
        {"result object without success", ScriptedResponse::json(R"({"result":{"success":false}})"), false},
        {"result of another kind", ScriptedResponse::json(R"({"result":"true"})"), false},
        {"error object wins", ScriptedResponse::json(R"({"error":{"status":"INTERNAL"},"result":true})"), false},
        {"non-200 status", ScriptedResponse::json(R"({"result":true})", 201), false},
        {"server error", ScriptedResponse::json(R"({"result":true})", 500), false},
        {"body not JSON", ScriptedResponse::text("ok"), false},
        {"body a JSON array", ScriptedResponse::json("[true]"), false},
        {"connection dropped", dropped, false},
    };
    for (const Case& c : cases) {
        server.clearRoutes();
        server.route("POST", QStringLiteral("/recordFeeEvent"), c.response);
        EXPECT_EQ(await(AdminOpsService::instance().recordFeeEvent(fee(1.0))), c.recorded) << c.name;
    }
}

TEST_F(FeeTracker, FunctionUrlComesFromTheBuildUnlessOverridden)
{
    AdminOpsService::resetForTesting();
    EXPECT_EQ(AdminOpsService::instance().functionUrl(),
              QUrl(QStringLiteral("https://us-central1-corvane-wallet.cloudfunctions.net/recordFeeEvent")));
    AdminOpsService::instance().setFunctionsBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:9/fns/")));
    EXPECT_EQ(AdminOpsService::instance().functionUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/fns/recordFeeEvent")));
    EXPECT_EQ(AdminOpsService::instance().timeout, std::chrono::milliseconds(30000));
}

} // namespace
