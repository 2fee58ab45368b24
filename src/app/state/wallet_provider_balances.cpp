// Balance loading and token rows.
#include "state/wallet_provider.h"

namespace corvane {

QCoro::Task<void> WalletProvider::loadBalances()
{
    co_return;
}

} // namespace corvane
