#pragma once

#include "state/wallet_provider.h"

namespace corvane {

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
};

} // namespace corvane
