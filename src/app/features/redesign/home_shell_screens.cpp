/*
 * Registers a factory that builds the home shell widget on demand and reaches the provider graph
 * through a guarded pointer.
 */
#include "features/redesign/home_shell_screens.h"

#include "features/redesign/corvane_redesign_shell.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"

#include <QPointer>

namespace corvane {

void registerHomeShellScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    QPointer<ProviderGraph> graphRef(&graph);
    registry.homeShell.registerScreen([graphRef]() -> QWidget* {
        // Throws instead of dereferencing a graph destroyed since registration.
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new CorvaneRedesignShell(*graphRef);
    });
}

} // namespace corvane
