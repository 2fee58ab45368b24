/*
 * Plugs a factory for the approvals screen into the registry; building fails with an exception
 * once the graph is gone.
 */
#include "features/approvals/approval_screens_registration.h"

#include "features/approvals/token_approval_manager_screen.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

#include <QPointer>

namespace corvane {

void registerApprovalScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    // Weak, because the registered lambda can outlive the graph.
    QPointer<ProviderGraph> graphRef(&graph);
    registry.tokenApprovalManagerScreen.registerScreen([graphRef]() -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new TokenApprovalManagerScreen(graphRef->walletProvider());
    });
}

} // namespace corvane
