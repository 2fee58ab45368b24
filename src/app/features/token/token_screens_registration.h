#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers token management (`tokenManagementScreen`, over the graph's wallet state).
/// Wallet state is read when the screen is built.
void registerTokenScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
