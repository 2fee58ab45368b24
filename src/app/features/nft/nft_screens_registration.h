#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the NFT gallery and the NFT detail screen, both reading the graph's wallet state
/// and admin configuration when they are built.
void registerNftScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
