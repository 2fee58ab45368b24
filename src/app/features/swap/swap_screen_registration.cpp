/*
 * Installs a factory in the screen registry that builds the swap screen on request from the
 * providers held by the graph, and throws ModuleLoadError when the graph or the swap state is
 * missing.
 */
#include "features/swap/swap_screen_registration.h"

#include "features/swap/swap_screen.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/swap_provider.h"
#include "state/wallet_provider.h"

namespace corvane {

void registerSwapScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    // The stored factory may run after the graph is destroyed; QPointer then reads null, where a
    // captured reference would dangle.
    QPointer<ProviderGraph> graphRef(&graph);
    registry.swapScreen.registerScreen([graphRef](std::optional<TokenModel> initialToken) -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        auto* swap = graphRef->readAs<SwapProvider>(ProviderGraph::Slot::swap);
        if (!swap) throw ModuleLoadError(QStringLiteral("The swap state is not part of this build"));
        // Each call makes a new screen with no parent, so whoever receives the pointer must take
        // ownership.
        return new SwapScreen(graphRef->walletProvider(), *swap, graphRef->adminConfigProvider(), &graphRef->settingsProvider(),
                              &graphRef->appConfigProvider(), std::move(initialToken));
    });
}

} // namespace corvane
