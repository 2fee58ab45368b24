#pragma once

namespace corvane {

class ProviderGraph;
class ScreenRegistry;

/// Registers the send wizard (`unifiedSendWizardScreen`, over the graph's wallet state and
/// admin configuration) and the QR value entry screen (`qrScannerScreen`). Providers are read
/// when a screen is built.
void registerSendScreens(ScreenRegistry& registry, ProviderGraph& graph);

} // namespace corvane
