// Token approvals and NFT loading.
#include "state/wallet_provider.h"

namespace corvane {

QCoro::Task<void> WalletProvider::loadTokenApprovals()
{
    co_return;
}

QCoro::Task<void> WalletProvider::loadNfts(bool)
{
    co_return;
}

} // namespace corvane
