#include "core/firebase/firebase_analytics_service.h"
#include "core/firebase/firebase_service.h"
#include "core/observability/telemetry_service.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "utils/errors.h"
#include "utils/next_turn.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString R = QStringLiteral("[REDACTED]");
const QString kMnemonic =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
const QString kHex = QStringLiteral("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");

AnalyticsParams A(std::initializer_list<AnalyticsParam> params) { return AnalyticsParams(params); }

class Telemetry : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        openGate();
    }
    /// Tracks one event and gives what analytics received for it.
    std::optional<AnalyticsParams> sent(TelemetryParams params)
    {
        const qsizetype before = analytics->events.size();
        TelemetryService::instance().track(TelemetryEvent::swapExecuted, std::move(params));
        EXPECT_TRUE(spinUntil([&] { return analytics->events.size() > before; }));
        if (analytics->events.size() <= before) return std::nullopt;
        return analytics->events.last().params;
    }
};

TEST_F(Telemetry, CleansParametersInTwoStages)
{
    const QString long300 = QStringLiteral("rpc-1, ").repeated(43).left(300);
    struct Case {
        const char* name;
        TelemetryParams params;
        std::optional<AnalyticsParams> expected;
    };
    const QList<Case> cases = {
        {"empty map gives no parameters", {}, std::nullopt},
        {"only a secret-like key gives no parameters", {{"seed_phrase", "x"}}, std::nullopt},
        {"mnemonic text", {{"note", kMnemonic}}, A({{"note", R}})},
        {"labelled mnemonic", {{"note", QStringLiteral("mnemonic=") + kMnemonic}}, A({{"note", R}})},
        {"0x-prefixed key", {{"provider", QStringLiteral("key 0x") + kHex}}, A({{"provider", QStringLiteral("key ") + R}})},
        {"bare 64-hex key", {{"provider", kHex}}, A({{"provider", R}})},
        {"long text cut to 100", {{"provider", long300}}, A({{"provider", long300.left(100) + QStringLiteral("...")}})},
        {"secret-like keys dropped, others kept",
         {{"userPassword", "a"}, {"privatekey_hint", "b"}, {"MNEMONIC", "c"}, {"keystoreFile", "d"}, {"mode", "live"}},
         A({{"mode", QStringLiteral("live")}})},
        {"booleans become 1 and 0, numbers pass",
         {{"success", true}, {"cached", false}, {"latency_ms", 3001}, {"ratio", 0.5}, {"big", qint64(1) << 40}},
         A({{"success", qint64(1)}, {"cached", qint64(0)}, {"latency_ms", qint64(3001)}, {"ratio", 0.5},
            {"big", qint64(1) << 40}})},
        {"other kinds travel as redacted text",
         {{"day", QDate(2025, 6, 15)}, {"raw", QByteArray("0x") + kHex.toLatin1()}},
         A({{"day", QStringLiteral("2025-06-15")}, {"raw", R}})},
    };
    for (const Case& c : cases) {
        const std::optional<AnalyticsParams> got = sent(c.params);
        EXPECT_EQ(got, c.expected) << c.name;
    }
    EXPECT_EQ(analytics->events.last().name, QStringLiteral("swapExecuted"));
}

TEST_F(Telemetry, TypedOperationsBuildTheirEvents)
{
    auto& t = TelemetryService::instance();
    struct Case {
        std::function<void()> call;
        QString name;
        AnalyticsParams params;
    };
    const QList<Case> cases = {
        {[&] { t.trackProviderDegraded(QStringLiteral("https://rpc.example")); }, "providerDegraded",
         A({{"provider", QStringLiteral("https://rpc.example")}, {"latency_ms", qint64(3001)}})},
        {[&] { t.trackProviderFailed(QStringLiteral("TimeoutException"), QStringLiteral("https://rpc.example")); },
         "providerFailed",
         A({{"provider", QStringLiteral("https://rpc.example")}, {"error_class", QStringLiteral("TimeoutException")}})},
        {[&] { t.trackSwapQuoteFailed(QStringLiteral("no_quote_available"), QStringLiteral("all")); }, "swapQuoteFailed",
         A({{"provider", QStringLiteral("all")}, {"error_class", QStringLiteral("no_quote_available")}})},
        {[&] { t.trackSwapExecuted(QStringLiteral("live"), QStringLiteral("0x")); }, "swapExecuted",
         A({{"provider", QStringLiteral("0x")}, {"mode", QStringLiteral("live")}})},
        {[&] { t.trackOfflineRecovered(42); }, "offlineRecovered", A({{"duration_seconds", qint64(42)}})},
        {[&] { t.trackRemoteConfigResult(true, 3); }, "remoteConfigFetchSuccess",
         A({{"success", qint64(1)}, {"schema_version", qint64(3)}})},
        {[&] { t.trackRemoteConfigResult(false, std::nullopt, QStringLiteral("FormatException")); },
         "remoteConfigFetchSuccess", A({{"success", qint64(0)}, {"error_class", QStringLiteral("FormatException")}})},
        {[&] { t.trackUncaughtException(QStringLiteral("platform_dispatcher"), QStringLiteral("StateError")); },
         "uncaughtException",
         A({{"error_class", QStringLiteral("StateError")}, {"context", QStringLiteral("platform_dispatcher")}})},
        {[&] { t.trackAuthFailed(QStringLiteral("biometric"), QStringLiteral("authentication_rejected")); },
         "authUnlockFailed",
         A({{"method", QStringLiteral("biometric")}, {"reason", QStringLiteral("authentication_rejected")}})},
        {[&] { t.trackTxReplacement(QString(), true, QStringLiteral("cancel")); }, "txReplacementSuccess",
         A({{"type", QStringLiteral("cancel")}, {"error_class", QString()}})},
        {[&] { t.trackTxReplacement(QStringLiteral("RpcException"), false, QStringLiteral("speed_up")); },
         "txReplacementFailed", A({{"type", QStringLiteral("speed_up")}, {"error_class", QStringLiteral("RpcException")}})},
    };
    for (const Case& c : cases) {
        c.call();
        ASSERT_FALSE(analytics->events.isEmpty());
        EXPECT_EQ(analytics->events.last().name, c.name);
        EXPECT_EQ(analytics->events.last().params, c.params) << c.name.toStdString();
    }
}

TEST_F(Telemetry, ShutGateDropsEverythingAndFailuresNeverReachTheCaller)
{
    FirebaseService::setInitializedForTesting(false);
    TelemetryService::instance().track(TelemetryEvent::offlineDetected);
    spinFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(log->isEmpty());

    openGate();
    analytics->failLog = true;
    TelemetryService::instance().track(TelemetryEvent::offlineDetected);  // must not throw
    EXPECT_EQ(log->last(), QStringLiteral("analytics.log offlineDetected"));
}

TEST_F(Telemetry, EventsWaitForTheSinkAndKeepTheirOrder)
{
    bool ready = false;
    int bringUps = 0;
    TelemetryService::resetForTesting([&]() -> QCoro::Task<void> {
        ++bringUps;
        while (!ready) co_await nextTurn();
    });
    auto& t = TelemetryService::instance();
    t.track(TelemetryEvent::offlineDetected);
    t.trackOfflineRecovered(5);
    t.track(TelemetryEvent::swapQuoteRequested, {{"provider", "unknown"}});
    spinFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(analytics->events.isEmpty());

    ready = true;
    ASSERT_TRUE(spinUntil([&] { return analytics->events.size() == 3; }));
    EXPECT_EQ(*log, QStringList({"analytics.log offlineDetected", "analytics.log offlineRecovered",
                                 "analytics.log swapQuoteRequested"}));
    t.track(TelemetryEvent::startupSlow, {{"duration_ms", 3001}});
    EXPECT_EQ(analytics->events.size(), 4);
    EXPECT_EQ(bringUps, 1);
}

TEST_F(Telemetry, FailedSinkBringUpDropsThisAndEveryLaterEvent)
{
    int bringUps = 0;
    TelemetryService::resetForTesting([&]() -> QCoro::Task<void> {
        ++bringUps;
        co_await nextTurn();
        throw StateError(QStringLiteral("analytics module failed to load"));
    });
    auto& t = TelemetryService::instance();
    t.track(TelemetryEvent::offlineDetected);
    spinFor(std::chrono::milliseconds(10));
    t.track(TelemetryEvent::offlineRecovered);
    spinFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(analytics->events.isEmpty());
    EXPECT_EQ(bringUps, 1) << "a failed bring-up is not retried";
}

} // namespace
