#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the onboarding chooser, wallet creation (12 words, as the add-wallet sheet opens
/// it) and wallet import; each reads wallet state (and the chooser the admin configuration)
/// from `graph` when it is built.
void registerOnboardingScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
