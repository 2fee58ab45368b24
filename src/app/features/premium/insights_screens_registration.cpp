#include "features/premium/insights_screens_registration.h"

#include "features/premium/screens/insights_screen.h"
#include "features/premium/screens/portfolio_brain_screen.h"
#include "features/premium/screens/smart_alerts_screen.h"
#include "features/premium/screens/tax_reports_screen.h"
#include "features/premium/screens/whale_tracker_screen.h"
#include "screens/screen_registry.h"
#include "state/premium_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

#include <QPointer>

namespace corvane {

namespace {

/// The dashboard and the tax reports are modules of their own, loaded before their first
/// screen is built; their code is linked into App, so the load has nothing to fetch.
QCoro::Task<void> loadLinkedModule() { co_return; }

} // namespace

void registerInsightsScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    QPointer<ProviderGraph> graphRef(&graph);
    auto requireGraph = [graphRef]() -> ProviderGraph& {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return *graphRef;
    };
    auto premiumOf = [](ProviderGraph& g) { return g.readAs<PremiumProvider>(ProviderGraph::Slot::premium); };
    registry.whaleTrackerScreen.registerScreen([requireGraph, premiumOf]() -> QWidget* {
        return new WhaleTrackerScreen(premiumOf(requireGraph()));
    });
    registry.portfolioBrainScreen.registerScreen([requireGraph, premiumOf]() -> QWidget* {
        return new PortfolioBrainScreen(premiumOf(requireGraph()));
    });
    registry.smartAlertsScreen.registerScreen([requireGraph, premiumOf]() -> QWidget* {
        return new SmartAlertsScreen(premiumOf(requireGraph()));
    });
    registry.insightsScreen.registerScreen(
        [requireGraph, premiumOf]() -> QWidget* {
            ProviderGraph& g = requireGraph();
            return new InsightsScreen(&g.walletProvider(), premiumOf(g));
        },
        loadLinkedModule);
    registry.taxReportsScreen.registerScreen(
        [requireGraph, premiumOf]() -> QWidget* {
            ProviderGraph& g = requireGraph();
            return new TaxReportsScreen(&g.walletProvider(), premiumOf(g));
        },
        loadLinkedModule);
}

} // namespace corvane
