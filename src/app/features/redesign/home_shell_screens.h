#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the unlocked wallet's home shell (`homeShell`) with the graph it reads.
void registerHomeShellScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
