#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// The token launchpad screen with the graph's admin configuration, and the Discover screen with
/// its wallet state and admin configuration.
void registerDiscoverScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
