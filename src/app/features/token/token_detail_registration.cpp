/*
 * Gives the screen registry two factories, so that a token detail screen or a send screen is built
 * only when something opens it, with its providers taken from the graph at that moment.
 */
#include "features/token/token_detail_registration.h"

#include "features/token/token_detail_screen.h"
#include "screens/screen_registry.h"
#include "screens/send_screen.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"

#include <QPointer>

namespace corvane {

void registerTokenDetailScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    // Both factories stay in the registry after this call returns, so they hold a guarded pointer
    // that turns null when the graph is destroyed and throw instead of following it.
    QPointer<ProviderGraph> graphRef(&graph);
    registry.tokenDetailScreen.registerScreen([graphRef](TokenModel token) -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new TokenDetailScreen(graphRef->walletProvider(), graphRef->settingsProvider(), std::move(token));
    });
    registry.sendScreen.registerScreen([graphRef](bool isToken, std::optional<QString> tokenAddress) -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new SendScreen(graphRef->walletProvider(), graphRef->settingsProvider(), isToken, std::move(tokenAddress));
    });
}

} // namespace corvane
