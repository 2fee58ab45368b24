/*
 * Registers two screen factories that build their widgets from the provider graph when called.
 */
#include "features/discover/pumpfun_screen_registration.h"

#include "features/discover/discover_screen.h"
#include "features/discover/pumpfun_screen.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

#include <QPointer>

namespace corvane {

void registerDiscoverScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    // A weak pointer captured by both factories: it turns null once the graph is destroyed, so a
    // later call throws ModuleLoadError instead of using a dead graph.
    QPointer<ProviderGraph> graphRef(&graph);
    registry.pumpFunScreen.registerScreen([graphRef]() -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        // Created without a parent, so the caller takes ownership.
        return new PumpFunScreen(graphRef->adminConfigProvider());
    });
    registry.discoverScreen.registerScreen([graphRef]() -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new DiscoverScreen(graphRef->walletProvider(), graphRef->adminConfigProvider());
    });
}

} // namespace corvane
