/*
 * Hands the registry a factory that builds a new contacts screen on each call and throws if the
 * provider graph has been destroyed by then.
 */
#include "features/contacts/contacts_screens_registration.h"

#include "features/contacts/contacts_screen.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

#include <QPointer>

namespace corvane {

void registerContactsScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    // Guarded pointer: it turns null when the graph is deleted, which the stored lambda could
    // otherwise not notice.
    QPointer<ProviderGraph> graphRef(&graph);
    registry.contactsScreen.registerScreen([graphRef](bool pickerMode, std::optional<qint64> chainId) -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new ContactsScreen(graphRef->walletProvider(), pickerMode, chainId);
    });
}

} // namespace corvane
