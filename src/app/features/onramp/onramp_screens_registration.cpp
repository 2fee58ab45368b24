/*
 * Hands the screen registry the functions that build the buy, sell and purchase pages. Registering
 * builds no page: the registry keeps the builders, and a page comes into being when one is called.
 * The buy and sell builders share a guarded pointer to the provider graph and report a missing
 * graph or state as a ModuleLoadError. The purchase page gets its data as arguments and adds a
 * load step for the web engine.
 */
#include "features/onramp/onramp_screens_registration.h"

#include "features/onramp/buy_crypto_screen.h"
#include "features/onramp/onramp_screen.h"
#include "features/onramp/sell_crypto_screen.h"
#include "platform/web_view.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/offramp_provider.h"
#include "state/onramp_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

namespace corvane {

void registerOnRampScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    registerOnRampPurchaseScreen(registry);
    // Becomes null when the graph is destroyed, so a builder called after that throws a
    // ModuleLoadError instead of reading a dead object.
    QPointer<ProviderGraph> graphRef(&graph);
    registry.buyCryptoScreen.registerScreen([graphRef]() -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        auto* onRamp = graphRef->readAs<OnRampProvider>(ProviderGraph::Slot::onRamp);
        if (!onRamp) throw ModuleLoadError(QStringLiteral("The on-ramp state is not part of this build"));
        return new BuyCryptoScreen(graphRef->walletProvider(), *onRamp, graphRef->adminConfigProvider(),
                                   graphRef->appConfigProvider());
    });
    registry.sellCryptoScreen.registerScreen([graphRef]() -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        auto* offRamp = graphRef->readAs<OffRampProvider>(ProviderGraph::Slot::offRamp);
        if (!offRamp) throw ModuleLoadError(QStringLiteral("The off-ramp state is not part of this build"));
        return new SellCryptoScreen(graphRef->walletProvider(), *offRamp, graphRef->adminConfigProvider());
    });
}

void registerOnRampPurchaseScreen(ScreenRegistry& registry)
{
    registry.onRampScreen.registerScreen(
        [](int chainId, QString assetSymbol, TransakService service, QString walletAddress, double fiatAmount,
           std::optional<QString> fiatCurrency) -> QWidget* {
            return new OnRampScreen(std::move(service), std::move(walletAddress), std::move(assetSymbol), chainId,
                                    fiatAmount, std::move(fiatCurrency));
        },
        []() -> QCoro::Task<void> {
            // The co_return below makes this lambda a coroutine, so the translated error reaches
            // whoever awaits the task. It has the same type the other two builders throw.
            try {
                WebViewFactory::loadEngine();
            } catch (const WebEngineUnavailableError& error) {
                throw ModuleLoadError(error.message());
            }
            co_return;
        });
}

} // namespace corvane
