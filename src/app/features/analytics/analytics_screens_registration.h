#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers PortfolioAnalyticsScreen with the graph's wallet state, read when the screen is built.
void registerAnalyticsScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
