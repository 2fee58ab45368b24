/*
 * Fills two registry entries with builders that fetch the wallet provider when a screen is built,
 * not at registration.
 */
#include "screens/tx_detail_screens.h"

#include "features/history/transaction_detail_screen.h"
#include "features/receive/receive_screen.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

namespace corvane {

void registerTxDetailScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    // Both stored lambdas carry this guarded pointer, so opening a screen after the graph is
    // destroyed throws ModuleLoadError instead of using a dangling reference.
    QPointer<ProviderGraph> graphRef(&graph);
    auto requireWallet = [graphRef]() -> WalletProvider& {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return graphRef->walletProvider();
    };
    registry.transactionDetailScreen.registerScreen([requireWallet](TransactionModel transaction) -> QWidget* {
        return new TransactionDetailScreen(requireWallet(), std::move(transaction));
    });
    registry.receiveScreen.registerScreen([requireWallet]() -> QWidget* { return new ReceiveScreen(requireWallet()); });
}

} // namespace corvane
