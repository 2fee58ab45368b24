/*
 * Supplies the registry with a factory that builds the bridge screen on demand from the providers
 * of the graph.
 */
#include "features/bridge/bridge_screen_registration.h"

#include "features/bridge/bridge_screen.h"
#include "screens/screen_registry.h"
#include "state/activity_feed_sources.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"

namespace corvane {

void registerBridgeScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    QPointer<ProviderGraph> graphRef(&graph);
    registry.bridgeScreen.registerScreen([graphRef]() -> QWidget* {
        // The factory can outlive the graph, so it holds it weakly and reports its loss as a load
        // error.
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new BridgeScreen(graphRef->adminConfigProvider(), graphRef->readAs<BridgeTransferSource>(ProviderGraph::Slot::bridge));
    });
}

} // namespace corvane
