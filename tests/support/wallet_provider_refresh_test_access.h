#pragma once

#include "state/wallet_provider.h"

namespace corvane {

/// Reaches what the refresh, history, approval and NFT loaders read and what only other areas
/// (unlock, balances, chain switches) would set, so these loaders are driven on their own.
struct WalletProviderRefreshTestAccess {
    WalletProvider& wallet;

    /// Unlocked with `address` and no key (enough for every loader here).
    void unlockAs(QString address)
    {
        wallet.m_address = std::move(address);
        wallet.m_isLocked = false;
    }
    void setLocked(bool locked) { wallet.m_isLocked = locked; }
    void setTokens(QList<TokenModel> tokens) { wallet.m_tokens = std::move(tokens); }
    void setNfts(QList<NftModel> nfts) { wallet.m_nfts = std::move(nfts); }
    void setAccountIndex(int index) { wallet.m_currentAccountIndex = index; }
    void setTransactions(QList<TransactionModel> transactions) { wallet.m_transactions = std::move(transactions); }
    void setLastDiscoveryChainId(std::optional<qint64> chainId) { wallet.m_lastDiscoveryChainId = chainId; }
    void setTokenDiscoveryRequested(bool value) { wallet.m_tokenDiscoveryRequested = value; }
    /// Selects `chain` in place and raises the epoch, without a client rebuild or a save.
    void selectChainInPlace(ChainModel chain)
    {
        wallet.advanceSelectionEpoch();
        wallet.m_currentChain = std::move(chain);
    }
    void advanceSelectionEpoch() { wallet.advanceSelectionEpoch(); }
    /// An account switch as far as the loaders see it: another address and a new epoch.
    void switchAddressInPlace(QString address)
    {
        wallet.advanceSelectionEpoch();
        wallet.m_address = std::move(address);
    }
    TransactionService& transactionService() { return wallet.m_transactionService; }
    void setExplorerEndpoints(ExplorerEndpoints endpoints) { wallet.m_transactionService.setEndpoints(std::move(endpoints)); }
    void setExplorerTimeout(std::chrono::milliseconds timeout) { wallet.m_transactionService.requestTimeout = timeout; }
    QList<ChainModel> explorerChainList(bool hasKeys) const { return wallet.buildExplorerChainList(hasKeys); }
    void recordRefreshError(std::exception_ptr error) { wallet.recordRefreshError(error); }
    void startPolling() { wallet.startPolling(); }
    QTimer* pollTimer() const { return wallet.m_pollTimer.get(); }
    void setDataState(WalletDataState state) { wallet.setDataState(state); }
};

} // namespace corvane
