// Activity history loading and merging.
#include "state/wallet_provider.h"

namespace corvane {

QCoro::Task<void> WalletProvider::loadTransactionHistory()
{
    co_return;
}

} // namespace corvane
