/*
 * Registers a factory that builds the token management screen on request over the graph's wallet
 * provider.
 */
#include "features/token/token_screens_registration.h"

#include "features/token/token_management_screen.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

#include <QPointer>

namespace corvane {

void registerTokenScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    QPointer<ProviderGraph> graphRef(&graph);
    registry.tokenManagementScreen.registerScreen([graphRef](bool openAddByContract) -> QWidget* {
        // The factory can outlive the graph, so the guarded pointer is checked on every call.
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new TokenManagementScreen(graphRef->walletProvider(), openAddByContract);
    });
}

} // namespace corvane
