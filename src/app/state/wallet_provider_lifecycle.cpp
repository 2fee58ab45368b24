// Bootstrap, unlock, lock and app lifecycle.
#include "state/wallet_provider.h"

namespace corvane {

// Interim: the wallet stays locked.
QCoro::Task<void> WalletProvider::unlock()
{
    co_return;
}

void WalletProvider::lock()
{
    advanceSelectionEpoch();
    m_isLocked = true;
    notifyNow();
}

} // namespace corvane
