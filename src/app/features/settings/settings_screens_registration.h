#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the settings hub, the about screen with its licence page, the support screen and
/// the price alerts; each reads the graph's providers when it is built.
void registerSettingsScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
