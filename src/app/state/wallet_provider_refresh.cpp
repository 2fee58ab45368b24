// Refresh passes and polling.
#include "state/wallet_provider.h"

namespace corvane {

// Interim: no pass loads anything yet.
QCoro::Task<void> WalletProvider::refreshWalletData(bool)
{
    co_return;
}

void WalletProvider::setNetworkOffline(bool offline)
{
    if (offline == m_isNetworkOffline) return;
    m_isNetworkOffline = offline;
    if (offline) setDataState(WalletDataState::networkError);
}

void WalletProvider::recordRefreshError(std::exception_ptr)
{
    m_refreshHadError = true;
}

void WalletProvider::startPolling() {}

} // namespace corvane
