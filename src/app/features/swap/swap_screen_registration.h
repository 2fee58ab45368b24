#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the swap screen over the graph's wallet state, swap state (slot 8), operator
/// configuration and settings; providers are read when the screen is built.
void registerSwapScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
