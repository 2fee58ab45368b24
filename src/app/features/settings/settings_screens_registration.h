#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the settings hub, the about screen with its licence page, the support screen, the
/// price alerts, the networks screen, the recovery phrase screen and the security center
/// (modules of their own, loaded on first open), the backup and sync screen, and the wallets,
/// home assets and security settings screens (the first and the last under screen-capture
/// protection); each reads the graph's providers when it is built.
void registerSettingsScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
