#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// The dApp browser, over the graph's wallet state.
void registerBrowserScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
