#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers `appShell`: the app shell over the graph's wallet state, read when it is built.
void registerAppShellScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
