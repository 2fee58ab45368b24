#include "features/wallet_connect/wallet_connect_screens_registration.h"

#include "features/settings/connected_dapps_screen.h"
#include "features/wallet_connect/wallet_connect_screen.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_connect_provider.h"
#include "state/wallet_provider.h"

#include <QPointer>

namespace corvane {

void registerWalletConnectScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    QPointer<ProviderGraph> graphRef(&graph);
    registry.walletConnectScreen.registerScreen([graphRef](std::optional<QString> uri, bool autoConnect) -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        auto* walletConnect = graphRef->readAs<WalletConnectProvider>(ProviderGraph::Slot::walletConnect);
        if (!walletConnect) throw ModuleLoadError(QStringLiteral("WalletConnect is not available"));
        return new WalletConnectScreen(*walletConnect, graphRef->walletProvider(), graphRef->adminConfigProvider(),
                                       std::move(uri), autoConnect);
    });
    registry.connectedDappsScreen.registerScreen([graphRef]() -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new ConnectedDappsScreen(graphRef->readAs<WalletConnectProvider>(ProviderGraph::Slot::walletConnect));
    });
}

} // namespace corvane
