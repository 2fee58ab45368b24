#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the bridge hub over the graph's operator configuration and bridge state (slot
/// 9); providers are read when the screen is built.
void registerBridgeScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
