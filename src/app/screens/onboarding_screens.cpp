/*
 * Fills three registry slots with factories that build the onboarding pages on request, looking up
 * their providers through the graph at each build rather than at registration.
 */
#include "screens/onboarding_screens.h"

#include "screens/create_wallet_screen.h"
#include "screens/import_wallet_screen.h"
#include "screens/onboard_screen.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

namespace corvane {

void registerOnboardingScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    QPointer<ProviderGraph> graphRef(&graph);
    // The factories may outlive this call, so they hold a guarded pointer, not the reference: once
    // the graph is destroyed it reads null and the build throws.
    auto requireGraph = [graphRef]() -> ProviderGraph& {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return *graphRef;
    };
    registry.onboardScreen.registerScreen([requireGraph]() -> QWidget* {
        ProviderGraph& g = requireGraph();
        return new OnboardScreen(&g.walletProvider(), &g.adminConfigProvider());
    });
    registry.createWalletScreen.registerScreen(
        [requireGraph]() -> QWidget* { return new CreateWalletScreen(&requireGraph().walletProvider(), 12); });
    registry.importWalletScreen.registerScreen(
        [requireGraph]() -> QWidget* { return new ImportWalletScreen(&requireGraph().walletProvider()); });
}

} // namespace corvane
