/*
 * Gives the screen registry one factory for the send wizard and one for the QR screen; each call
 * of a factory builds a new widget.
 */
#include "features/send/send_screens_registration.h"

#include "features/qr/qr_scanner_screen.h"
#include "features/send/unified_send_wizard_screen.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

#include <QPointer>

namespace corvane {

void registerSendScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    // The stored factory may outlive the graph. QPointer turns null when the graph is destroyed,
    // so the factory throws instead of reading a dead object.
    QPointer<ProviderGraph> graphRef(&graph);
    registry.unifiedSendWizardScreen.registerScreen(
        [graphRef](std::optional<PaymentUriParseResult> request, bool) -> QWidget* {
            if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
            return new UnifiedSendWizardScreen(graphRef->walletProvider(), graphRef->adminConfigProvider(),
                                               std::move(request));
        });
    registry.qrScannerScreen.registerScreen([]() -> QWidget* { return new QrScannerScreen; });
}

} // namespace corvane
