#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the activity history (the home shell's activity tab), built over the graph's
/// wallet state, settings, and the bridge and on-ramp states when their slots hold sources.
void registerHistoryScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
