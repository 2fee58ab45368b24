#include "core/firebase/admin_ops_service.h"
#include "core/firebase/crashlytics_service.h"
#include "core/firebase/default_firebase_options.h"
#include "core/firebase/fcm_service.h"
#include "core/firebase/firebase_analytics_service.h"
#include "core/firebase/firebase_identity_service.h"
#include "core/firebase/firebase_service.h"
#include "core/firebase/firestore_fee_tracker.h"
#include "core/firebase/user_presence_service.h"
#include "core/observability/app_error_hooks.h"
#include "core/observability/telemetry_service.h"
#include "core/widget/portfolio_widget_service.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class BackendGate : public BackendTest {};

TEST_F(BackendGate, OpensOnlyWhenInitialisedWithRealOptions)
{
    EXPECT_EQ(DefaultFirebaseOptions::webApiKey().size(), 39);
    EXPECT_TRUE(DefaultFirebaseOptions::isPlaceholder()) << "the build carries no real key";

    struct Case {
        bool initialised;
        std::optional<QString> key;
        bool available;
    };
    const QList<Case> cases = {
        {false, std::nullopt, false},
        {false, QStringLiteral("corvane-web-key-ProductionKey-000000000"), false},
        {true, std::nullopt, false},
        {true, QStringLiteral("abcDevPlaceholderxyz-0000000000000000000"), false},
        {true, QStringLiteral("DevPlaceholder"), false},
        {true, QStringLiteral("corvane-web-key-ProductionKey-000000000"), true},
    };
    for (const Case& c : cases) {
        FirebaseService::setInitializedForTesting(c.initialised);
        DefaultFirebaseOptions::setWebApiKeyForTesting(c.key);
        EXPECT_EQ(FirebaseService::isAvailable(), c.available)
            << "initialised " << c.initialised << ", key " << c.key.value_or(QStringLiteral("(build)")).toStdString();
    }
}

// The shut gate is what this system always runs with: every service answers its neutral
// result, and nothing reaches any back-end facility or the network, although all are there.
TEST_F(BackendGate, ShutGateKeepsEveryServiceNeutralAndSilent)
{
    LocalHttpServer server;
    server.route("POST", QStringLiteral("*"), ScriptedResponse::json(R"({"result":true})"));
    AdminOpsService::instance().setFunctionsBaseUrl(server.url());

    bool startupHookRan = false;
    AppErrorHooks::setFrameworkHook([&](const FrameworkErrorDetails&) { startupHookRan = true; });
    prefs->setStringList(QStringLiteral("push.device_topics.v1"), {QStringLiteral("prices")});
    prefs->setString(QStringLiteral("push.device_token.doc_id"), QStringLiteral("doc-1"));
    prefs->setString(QStringLiteral("push.registration_state.v1"), QStringLiteral("{}"));

    auto& identity = FirebaseIdentityService::instance();
    EXPECT_FALSE(await(identity.ensureSignedIn()).has_value());
    EXPECT_FALSE(await(identity.getUid()).has_value());
    EXPECT_FALSE(await(identity.getIdToken()).has_value());

    auto& presence = UserPresenceService::instance();
    await(presence.recordPresence({.walletCreated = true}));
    await(presence.startPresenceHeartbeat());
    EXPECT_FALSE(presence.isHeartbeatRunning());
    await(presence.stopPresence());
    EXPECT_FALSE(prefs->contains(QStringLiteral("presence_first_sync_done_v1")));

    const SwapFeeEvent fee{1, QStringLiteral("Ethereum"), QStringLiteral("0x"), QStringLiteral("ETH"), 30, 1.0, 100.0,
                           QStringLiteral("ETH")};
    EXPECT_FALSE(await(AdminOpsService::instance().recordFeeEvent(fee)));
    await(FirestoreFeeTracker::instance().recordSwapFee(fee));

    await(CrashlyticsService::instance().setup());
    EXPECT_FALSE(CrashlyticsService::instance().isEnabled());
    EXPECT_FALSE(Logger::hasHook());
    AppErrorHooks::reportFrameworkError({});
    EXPECT_TRUE(startupHookRan) << "the start-up hook stays in place";

    TelemetryService::instance().track(TelemetryEvent::offlineDetected);
    TelemetryService::instance().trackUncaughtException(QStringLiteral("zoned_guarded"), QStringLiteral("StateError"));
    await(FirebaseAnalyticsService::instance().track(TelemetryEvent::offlineDetected, {}));

    await(FcmService::instance().initialize());
    await(FcmService::instance().setPushEnabled(false));
    EXPECT_FALSE(prefs->contains(QStringLiteral("push.device_topics.v1")));
    EXPECT_FALSE(prefs->contains(QStringLiteral("push.device_token.doc_id")));
    EXPECT_FALSE(prefs->contains(QStringLiteral("push.registration_state.v1")));

    spinFor(std::chrono::milliseconds(20));  // let anything detached run
    EXPECT_TRUE(log->isEmpty()) << log->join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(documents->documents.isEmpty());
    EXPECT_TRUE(analytics->events.isEmpty());
    EXPECT_TRUE(crashReporter->reports.isEmpty());
}

TEST_F(BackendGate, PortfolioWidgetAcceptsAnythingWithoutEffect)
{
    auto& widget = PortfolioWidgetService::instance();
    await(widget.initialize());
    await(widget.update({}, 0.0, 0.0));
    await(widget.update({QStringLiteral("ETH:$1234.56"), QStringLiteral("BTC:$99.00"), QStringLiteral("SOL:$1.00")},
                        -3.5, 1334.56));
    EXPECT_FALSE(widget.isSupported());
    EXPECT_TRUE(prefs->keys().isEmpty());
    EXPECT_TRUE(log->isEmpty());
}

} // namespace
