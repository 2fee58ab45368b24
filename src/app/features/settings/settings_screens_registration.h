#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the settings hub, the about screen with its licence page, the support screen, the
/// price alerts, the networks screen and the recovery phrase screen (modules of their own,
/// loaded on first open) and the backup and sync screen; each reads the graph's providers
/// when it is built.
void registerSettingsScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
