#include "features/browser/browser_screen_registration.h"

#include "features/browser/browser_screen.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

namespace corvane {

void registerBrowserScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    QPointer<ProviderGraph> graphRef(&graph);
    registry.browserScreen.registerScreen(
        [graphRef](QString startUrl, std::optional<QString> evmAddress, qint64 chainId) -> QWidget* {
            if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
            return new BrowserScreen(std::move(startUrl), std::move(evmAddress), chainId, &graphRef->walletProvider());
        });
}

} // namespace corvane
