#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the token detail screen and the single-token send screen it opens.
void registerTokenDetailScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
