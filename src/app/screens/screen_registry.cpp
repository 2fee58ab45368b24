/*
 * Holds the process-wide screen registry and fills its entries with the factories that build the
 * screens. `registerLandedScreens` registers a few screens itself and hands the same registry and
 * graph to one registration function per area. The factories written here run later, when a screen
 * is built, and reach the providers through a guarded pointer to the graph. So registration has to
 * come before an opener uses an entry, while the graph's providers are not touched until then.
 */
#include "screens/screen_registry.h"

#include "features/analytics/analytics_screens_registration.h"
#include "features/approvals/approval_screens_registration.h"
#include "features/bridge/bridge_screen_registration.h"
#include "features/browser/browser_screen_registration.h"
#include "features/chain_wallet/chain_wallet_screens_registration.h"
#include "features/contacts/contacts_screens_registration.h"
#include "features/discover/pumpfun_screen_registration.h"
#include "features/history/history_screens_registration.h"
#include "features/nft/nft_screens_registration.h"
#include "features/notifications/notifications_screen.h"
#include "features/onramp/onramp_screens_registration.h"
#include "features/premium/insights_screens_registration.h"
#include "features/premium/screens/notification_preferences_screen.h"
#include "features/redesign/home_shell_screens.h"
#include "features/referral/referral_screen.h"
#include "features/send/send_screens_registration.h"
#include "features/settings/settings_screens_registration.h"
#include "features/swap/swap_screen_registration.h"
#include "features/token/token_detail_registration.h"
#include "features/token/token_screens_registration.h"
#include "features/wallet_connect/wallet_connect_screens_registration.h"
#include "screens/app_shell_screens.h"
#include "screens/onboarding_screens.h"
#include "screens/startup_screens.h"
#include "screens/tx_detail_screens.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

namespace corvane {

namespace {
// Returns the owning pointer rather than the registry, so that the test hook can swap the whole
// object. The static is created on the first call.
std::unique_ptr<ScreenRegistry>& registryHolder()
{
    static std::unique_ptr<ScreenRegistry> registry = std::make_unique<ScreenRegistry>();
    return registry;
}
} // namespace

ScreenRegistry& ScreenRegistry::instance() { return *registryHolder(); }

// The new registry is built before the old one is destroyed. References to the old registry or to
// its entries dangle afterwards, and screens must be registered again.
void ScreenRegistry::resetForTesting() { registryHolder() = std::make_unique<ScreenRegistry>(); }

void registerLandedScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    // Becomes null when the graph is destroyed, so a factory kept in the registry can outlive the
    // graph and still notice that it is gone.
    QPointer<ProviderGraph> graphRef(&graph);
    auto requireGraph = [graphRef]() -> ProviderGraph& {
        // The same exception type an unloaded entry throws, so callers of `build` have one kind of
        // failure to handle.
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return *graphRef;
    };
    // No loader is passed, so the entry counts as linked into App and is ready as soon as this
    // call returns.
    registry.notificationsScreen.registerScreen(
        [requireGraph]() -> QWidget* { return new NotificationsScreen(requireGraph().notificationProvider()); });
    registry.notificationPreferencesScreen.registerScreen(
        [requireGraph]() -> QWidget* { return new NotificationPreferencesScreen(requireGraph().notificationProvider()); });
    registry.referralScreen.registerScreen([requireGraph]() -> QWidget* {
        return new ReferralScreen(requireGraph().walletProvider().currentEvmAddressAccessor());
    });
    // The area functions get the registry by reference. Registering an entry a second time
    // replaces its factory, so the later call would win.
    registerTxDetailScreens(registry, graph);
    registerHomeShellScreens(registry, graph);
    registerOnboardingScreens(registry, graph);
    registerAppShellScreens(registry, graph);
    registerStartupScreens(registry, graph);
    registerSendScreens(registry, graph);
    registerTokenScreens(registry, graph);
    registerTokenDetailScreens(registry, graph);
    registerContactsScreens(registry, graph);
    registerHistoryScreens(registry, graph);
    registerNftScreens(registry, graph);
    registerSettingsScreens(registry, graph);
    registerSwapScreens(registry, graph);
    registerBridgeScreens(registry, graph);
    registerDiscoverScreens(registry, graph);
    registerBrowserScreens(registry, graph);
    registerApprovalScreens(registry, graph);
    registerAnalyticsScreens(registry, graph);
    registerOnRampScreens(registry, graph);
    registerInsightsScreens(registry, graph);
    registerChainWalletScreens(registry, graph);
    registerWalletConnectScreens(registry, graph);
}

} // namespace corvane
