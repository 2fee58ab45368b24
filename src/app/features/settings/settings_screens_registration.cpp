/*
 * Gives the screen registry one factory for each settings and support screen, so a widget is built
 * by running its factory. All factories but the price alerts one reach the provider graph through
 * a shared accessor that checks the graph is still alive. Some screens take the whole graph,
 * others just the one provider they need. Three entries also pass a load step, a coroutine that
 * finishes at once.
 */
#include "features/settings/settings_screens_registration.h"

#include "features/settings/about_settings_screen.h"
#include "features/settings/backup_recovery_screen.h"
#include "features/settings/backup_sync_screen.h"
#include "features/settings/home_assets_settings_screen.h"
#include "features/settings/networks_settings_screen.h"
#include "features/settings/open_source_licenses_screen.h"
#include "features/settings/price_alerts_screen.h"
#include "features/settings/security_center_screen.h"
#include "features/settings/security_settings_screen.h"
#include "features/settings/settings_screen.h"
#include "features/settings/wallets_settings_screen.h"
#include "features/support/support_screen.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "ui_kit/secure_screen.h"

#include <QPointer>

namespace corvane {

void registerSettingsScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    // The factories can outlive this call and the graph, so they hold a QPointer, which turns null
    // when the graph is destroyed, where a plain reference would dangle.
    QPointer<ProviderGraph> graphRef(&graph);
    // Each factory captures its own copy of this lambda, since the local one ends with the
    // function. The check runs when a factory is called, not at registration, and a dead graph
    // ends in a ModuleLoadError before any screen is constructed.
    auto requireGraph = [graphRef]() -> ProviderGraph& {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return *graphRef;
    };
    // The widget is created without a parent, so whoever runs the factory has to take ownership of
    // it.
    registry.settingsScreen.registerScreen([requireGraph]() -> QWidget* { return new SettingsScreen(requireGraph()); });
    registry.aboutSettingsScreen.registerScreen(
        [requireGraph]() -> QWidget* { return new AboutSettingsScreen(requireGraph().adminConfigProvider()); });
    registry.openSourceLicensesScreen.registerScreen(
        [requireGraph]() -> QWidget* { return new OpenSourceLicensesScreen(requireGraph().adminConfigProvider()); });
    registry.supportScreen.registerScreen([requireGraph]() -> QWidget* { return new SupportScreen(requireGraph()); });
    // Needs nothing from the graph, so this factory works even after the graph is gone.
    registry.priceAlertsScreen.registerScreen([]() -> QWidget* { return new PriceAlertsScreen; });
    // Its own module: openers load it first, and nothing of it is needed at start-up.
    registry.networksSettingsScreen.registerScreen(
        [requireGraph]() -> QWidget* { return new NetworksSettingsScreen(requireGraph()); },
        []() -> QCoro::Task<void> { co_return; });
    registry.backupSyncScreen.registerScreen([requireGraph]() -> QWidget* { return new BackupSyncScreen(requireGraph()); });
    // Its own module too: the recovery phrase screen is opened rarely and never at start-up.
    registry.backupRecoveryScreen.registerScreen(
        [requireGraph]() -> QWidget* { return new BackupRecoveryScreen(requireGraph()); },
        []() -> QCoro::Task<void> { co_return; });
    // Its own module as well: nothing of the overview is needed until it is opened.
    registry.securityCenterScreen.registerScreen(
        [requireGraph]() -> QWidget* { return new SecurityCenterScreen(requireGraph()); },
        []() -> QCoro::Task<void> { co_return; });
    // The registry gets the SecureScreen wrapper as the widget, not the inner screen, so code that
    // casts the result to SecuritySettingsScreen would fail.
    registry.securitySettingsScreen.registerScreen([requireGraph]() -> QWidget* {
        return new SecureScreen(new SecuritySettingsScreen(requireGraph().walletProvider()));
    });
    registry.walletsSettingsScreen.registerScreen([requireGraph]() -> QWidget* {
        return new SecureScreen(new WalletsSettingsScreen(requireGraph().walletProvider()));
    });
    registry.homeAssetsSettingsScreen.registerScreen(
        [requireGraph]() -> QWidget* { return new HomeAssetsSettingsScreen(requireGraph().walletProvider()); });
}

} // namespace corvane
