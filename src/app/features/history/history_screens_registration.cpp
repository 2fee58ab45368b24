/*
 * Defers building the history screen to a factory, so the graph's wallet, settings, bridge and
 * on-ramp objects are looked up on each call, not at registration.
 */
#include "features/history/history_screens_registration.h"

#include "features/history/history_screen.h"
#include "screens/screen_registry.h"
#include "state/activity_feed_sources.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"

namespace corvane {

void registerHistoryScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    // Becomes null once the graph is destroyed, so a late factory call throws instead of using a
    // dangling reference.
    QPointer<ProviderGraph> graphRef(&graph);
    registry.historyScreen.registerScreen([graphRef]() -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        ProviderGraph& g = *graphRef;
        // Created without a parent, so the factory's caller must take ownership.
        return new HistoryScreen(g.walletProvider(), &g.settingsProvider(),
                                 g.readAs<BridgeTransferSource>(ProviderGraph::Slot::bridge),
                                 g.readAs<OnRampOrderSource>(ProviderGraph::Slot::onRamp));
    });
}

} // namespace corvane
