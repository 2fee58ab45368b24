#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// The token launchpad screen, with the graph's admin configuration.
void registerDiscoverScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
