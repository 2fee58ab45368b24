#include "features/premium/insights_screens_registration.h"

#include "features/premium/screens/whale_tracker_screen.h"
#include "screens/screen_registry.h"
#include "state/premium_provider.h"
#include "state/provider_graph.h"

#include <QPointer>

namespace corvane {

void registerInsightsScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    QPointer<ProviderGraph> graphRef(&graph);
    registry.whaleTrackerScreen.registerScreen([graphRef]() -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new WhaleTrackerScreen(graphRef->readAs<PremiumProvider>(ProviderGraph::Slot::premium));
    });
}

} // namespace corvane
