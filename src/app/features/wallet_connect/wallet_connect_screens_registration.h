#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers WalletConnectScreen over the graph's WalletConnect, wallet and admin states.
void registerWalletConnectScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
