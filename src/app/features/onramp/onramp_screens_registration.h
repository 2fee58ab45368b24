#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// The on-ramp's screens: the embedded purchase page, whose module is the web engine.
void registerOnRampScreens(ScreenRegistry& registry, ProviderGraph& graph);
/// The embedded purchase page alone; it reads no provider.
void registerOnRampPurchaseScreen(ScreenRegistry& registry);

} // namespace corvane
