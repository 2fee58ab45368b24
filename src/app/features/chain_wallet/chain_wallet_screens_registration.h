#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the Bitcoin and Tron wallet screens over the graph's wallet state; each opening
/// makes its own state object.
void registerChainWalletScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
