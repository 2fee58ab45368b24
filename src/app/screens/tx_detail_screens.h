#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the transaction detail screen (a record in full) and the receive screen, both
/// reading the graph's wallet state when they are built.
void registerTxDetailScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
