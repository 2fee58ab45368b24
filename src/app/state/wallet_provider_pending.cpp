// Pending monitor: the tracker's resolvers and its status updates.
#include "state/wallet_provider.h"

namespace corvane {

// Until the pending monitor answers from the nodes, every tracked item stays pending: the
// tracker itself gives up an item as dropped after its own time limit.
QCoro::Task<PendingTxPollResult> WalletProvider::resolveEvmPendingStatus(PendingTransactionModel)
{
    co_return PendingTxPollResult{};
}

QCoro::Task<PendingTxPollResult> WalletProvider::resolveSolanaPendingStatus(PendingTransactionModel)
{
    co_return PendingTxPollResult{};
}

void WalletProvider::onPendingTxUpdated(const PendingTransactionModel& item)
{
    const QPair<QString, PendingTxStatus> key(item.txHash, item.status);
    if (m_lastPendingUpdate && *m_lastPendingUpdate == key) return;
    m_lastPendingUpdate = key;
    handlePendingTxStatusChange(item);
}

void WalletProvider::handlePendingTxStatusChange(const PendingTransactionModel&)
{
    scheduleNotify();
}

void WalletProvider::startPendingMonitor() {}

QCoro::Task<void> WalletProvider::refreshPendingTransactions()
{
    co_return;
}

QCoro::Task<void> WalletProvider::syncPendingTrackerFromLocalTransactions()
{
    co_return;
}

} // namespace corvane
