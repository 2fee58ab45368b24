/*
 * Fills two registry slots with factories that build the gallery and the detail screen on demand,
 * taking the wallet and admin configuration providers from the graph at that moment.
 */
#include "features/nft/nft_screens_registration.h"

#include "features/nft/nft_detail_screen.h"
#include "features/nft/nft_screen.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

#include <QPointer>

namespace corvane {

void registerNftScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    QPointer<ProviderGraph> graphRef(&graph);
    auto requireGraph = [graphRef]() -> ProviderGraph& {
        // If the graph is destroyed before a factory runs, the guarded pointer makes this throw
        // instead of returning a dangling reference.
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return *graphRef;
    };
    registry.nftScreen.registerScreen([requireGraph]() -> QWidget* {
        ProviderGraph& g = requireGraph();
        return new NftScreen(g.walletProvider(), g.adminConfigProvider());
    });
    registry.nftDetailScreen.registerScreen([requireGraph](NftModel nft) -> QWidget* {
        ProviderGraph& g = requireGraph();
        return new NftDetailScreen(g.walletProvider(), g.adminConfigProvider(), std::move(nft));
    });
}

} // namespace corvane
