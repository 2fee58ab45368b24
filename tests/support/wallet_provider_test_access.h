#pragma once

#include "state/wallet_provider.h"

namespace corvane {

/// `options` whose refresh passes load nothing, for tests that drive the loaders themselves
/// or test something else: an unlock then reaches no built-in network's node.
inline WalletProviderOptions withoutPassLoads(WalletProviderOptions options = {})
{
    options.guardedLoadHook = [](QString, std::function<QCoro::Task<void>()>) -> QCoro::Task<void> { co_return; };
    return options;
}

/// Reaches what only later stages of wallet state (bootstrap, unlock, history loads) set.
struct WalletProviderTestAccess {
    WalletProvider& wallet;

    void scheduleNotify() { wallet.scheduleNotify(); }
    void setDataState(WalletDataState state) { wallet.setDataState(state); }
    void notifyNow() { wallet.notifyNow(); }
    void setBootstrapping(bool value) { wallet.m_isBootstrapping = value; }
    void setAddress(std::optional<QString> address) { wallet.m_address = std::move(address); }
    void setHdWallet(bool value) { wallet.m_isHdWallet = value; }
    void setAccountIndex(int index) { wallet.m_currentAccountIndex = index; }
    void setTransactions(QList<TransactionModel> transactions) { wallet.m_transactions = std::move(transactions); }
    void setBalance(QString text) { wallet.m_nativeBalance = std::move(text); }
    void setNfts(QList<NftModel> nfts) { wallet.m_nfts = std::move(nfts); }
    void setRefreshingData(bool value) { wallet.m_isRefreshingData = value; }
    void setCurrentChain(ChainModel chain) { wallet.m_currentChain = std::move(chain); }
    void setVaultCorruptionMessage(std::optional<QString> message) { wallet.m_vaultCorruptionMessage = std::move(message); }
    void setHistoryError(std::optional<QString> error) { wallet.m_historyError = std::move(error); }
    void setLoadingHistory(bool loading) { wallet.m_isLoadingHistory = loading; }
    void setWatchOnly(bool value) { wallet.m_isWatchOnly = value; }
    void setFiatCurrencyCode(QString code) { wallet.m_fiatCurrency = std::move(code); }
    /// A successful price answer at `at` (wall clock) and `monotonicMs`, or none.
    void setLastPriceUpdate(std::optional<QDateTime> at, std::optional<qint64> monotonicMs)
    {
        wallet.m_lastPriceUpdate = std::move(at);
        wallet.m_lastPriceUpdateMonotonicMs = monotonicMs;
    }
    void setLastPriceAttempt(std::optional<QDateTime> at) { wallet.m_lastPriceAttempt = std::move(at); }
};

} // namespace corvane
