#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the insight screens with the graph's insights state and wallet state, read when
/// a screen is built: the dashboard and the tax reports (each a separately loaded module),
/// the portfolio brain, the smart alerts and the whale tracker.
void registerInsightsScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
