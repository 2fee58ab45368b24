#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the Bitcoin, Tron, Solana and Sui wallet screens and the Solana staking preview
/// over the graph's wallet state; each opening makes its own state object.
void registerChainWalletScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
