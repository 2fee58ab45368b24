#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// The on-ramp's screens: the buy and sell pages over the graph's on-ramp and off-ramp state,
/// and the embedded purchase page, whose module is the web engine. Providers are read when a
/// page is built.
void registerOnRampScreens(ScreenRegistry& registry, ProviderGraph& graph);
/// The embedded purchase page alone; it reads no provider.
void registerOnRampPurchaseScreen(ScreenRegistry& registry);

} // namespace corvane
