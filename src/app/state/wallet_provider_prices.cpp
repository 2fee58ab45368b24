// Prices and portfolio values.
#include "state/wallet_provider.h"

namespace corvane {

QCoro::Task<void> WalletProvider::loadPrices()
{
    co_return;
}

} // namespace corvane
