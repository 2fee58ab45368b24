#include "features/onramp/onramp_screens_registration.h"

#include "features/onramp/onramp_screen.h"
#include "platform/web_view.h"
#include "screens/screen_registry.h"

namespace corvane {

void registerOnRampScreens(ScreenRegistry& registry, ProviderGraph&) { registerOnRampPurchaseScreen(registry); }

void registerOnRampPurchaseScreen(ScreenRegistry& registry)
{
    registry.onRampScreen.registerScreen(
        [](int chainId, QString assetSymbol, TransakService service, QString walletAddress, double fiatAmount,
           std::optional<QString> fiatCurrency) -> QWidget* {
            return new OnRampScreen(std::move(service), std::move(walletAddress), std::move(assetSymbol), chainId,
                                    fiatAmount, std::move(fiatCurrency));
        },
        []() -> QCoro::Task<void> {
            try {
                WebViewFactory::loadEngine();
            } catch (const WebEngineUnavailableError& error) {
                throw ModuleLoadError(error.message());
            }
            co_return;
        });
}

} // namespace corvane
