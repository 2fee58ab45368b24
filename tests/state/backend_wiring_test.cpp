#include "state/app_config_provider.h"
#include "state/notification_provider.h"

#include "support/backend_fakes.h"
#include "support/coro.h"

namespace corvane {
namespace {

using test::await;

// The providers' defaults reach the real push gate and telemetry.
class ProviderBackendWiring : public test::BackendTest {};

TEST_F(ProviderBackendWiring, NotificationStateUsesThePushGate)
{
    prefs->setBool(QStringLiteral("push.notifications.enabled"), true);  // an old build's value
    NotificationProvider provider;
    await(provider.refresh());
    EXPECT_EQ(prefs->getString(QStringLiteral("push.diagnostic.initialize_status")), QStringLiteral("unsupported_platform"));
    EXPECT_FALSE(await(provider.enablePush()));
    await(provider.disablePush());
    EXPECT_FALSE(provider.isPushEnabled());
    EXPECT_EQ(prefs->getBool(QStringLiteral("push.notifications.enabled")), false);
}

TEST_F(ProviderBackendWiring, RefreshOutcomesReachTelemetry)
{
    openGate();
    AppConfigProvider::Options options;
    options.remoteConfigService = RemoteConfigService(QString());
    options.refreshOnConstruction = false;
    AppConfigProvider provider(std::move(options));
    await(provider.refresh(false));
    ASSERT_TRUE(test::spinUntil([&] { return !analytics->events.isEmpty(); }));
    EXPECT_EQ(analytics->events.last().name, QStringLiteral("remoteConfigFetchSuccess"));
}

} // namespace
} // namespace corvane
