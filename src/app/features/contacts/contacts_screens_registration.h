#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the address book (`contactsScreen`, over the graph's wallet state). Providers are
/// read when the screen is built.
void registerContactsScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
