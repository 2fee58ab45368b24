/*
 * Registers a factory that builds the app shell on request over the graph's wallet provider, and
 * that throws if the graph is already destroyed by then.
 */
#include "screens/app_shell_screens.h"

#include "screens/app_shell.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"

namespace corvane {

void registerAppShellScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    QPointer<ProviderGraph> graphRef(&graph);
    registry.appShell.registerScreen([graphRef]() -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new AppShell(graphRef->walletProvider());
    });
}

} // namespace corvane
