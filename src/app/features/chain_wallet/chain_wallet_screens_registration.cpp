/*
 * Ties five screen slots of the registry to factories for the Bitcoin, Tron, Solana and Sui wallet
 * screens and the Solana staking screen. Each factory asks the provider graph for the wallet
 * provider when it runs, so registering builds no screen and fetches no provider.
 */
#include "features/chain_wallet/chain_wallet_screens_registration.h"

#include "features/bitcoin/bitcoin_wallet_screen.h"
#include "features/solana/solana_staking_screen.h"
#include "features/solana/solana_wallet_screen.h"
#include "features/sui/sui_wallet_screen.h"
#include "features/tron/tron_wallet_screen.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"

namespace corvane {

void registerChainWalletScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    // The graph is held weakly because a factory may be called after it is destroyed; such a call
    // throws ModuleLoadError instead of following a dangling reference.
    QPointer<ProviderGraph> graphRef(&graph);
    auto requireWallet = [graphRef]() -> WalletProvider& {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return graphRef->walletProvider();
    };
    registry.bitcoinWalletScreen.registerScreen([requireWallet]() -> QWidget* { return new BitcoinWalletScreen(requireWallet()); });
    registry.tronWalletScreen.registerScreen([requireWallet]() -> QWidget* { return new TronWalletScreen(requireWallet()); });
    registry.solanaWalletScreen.registerScreen([requireWallet]() -> QWidget* { return new SolanaWalletScreen(requireWallet()); });
    registry.suiWalletScreen.registerScreen([requireWallet]() -> QWidget* { return new SuiWalletScreen(requireWallet()); });
    registry.solanaStakingScreen.registerScreen([requireWallet]() -> QWidget* { return new SolanaStakingScreen(requireWallet()); });
}

} // namespace corvane
