#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers TokenApprovalManagerScreen with the graph's wallet state, read when the screen is built.
void registerApprovalScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
