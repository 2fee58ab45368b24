#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers WalletConnectScreen over the graph's WalletConnect, wallet and admin states, and
/// ConnectedDappsScreen over the browser's stores and the WalletConnect state.
void registerWalletConnectScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
