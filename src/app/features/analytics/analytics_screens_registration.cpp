#include "features/analytics/analytics_screens_registration.h"

#include "features/analytics/portfolio_analytics_screen.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

#include <QPointer>

namespace corvane {

void registerAnalyticsScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    QPointer<ProviderGraph> graphRef(&graph);
    registry.portfolioAnalyticsScreen.registerScreen([graphRef]() -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new PortfolioAnalyticsScreen(graphRef->walletProvider());
    });
}

} // namespace corvane
