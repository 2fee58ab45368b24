#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the settings hub, the about screen with its licence page, the support screen, the
/// price alerts and the networks screen (a module of its own,
/// loaded on first open); each reads the graph's providers when it is built.
void registerSettingsScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
