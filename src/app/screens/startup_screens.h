#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the start-up pages: the admin configuration gate (the root view's first page,
/// reading `graph`'s providers when built) and the onboarding tour, whose completion fades
/// the onboarding chooser in over 240 ms in its place.
void registerStartupScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
