#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the insight screens that have landed: WhaleTrackerScreen with the graph's
/// insights state, read when the screen is built.
void registerInsightsScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
