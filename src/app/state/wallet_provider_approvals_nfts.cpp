// Token approvals and NFT loading.
#include "state/wallet_provider.h"

#include "utils/errors.h"

#include <QPointer>
#include <algorithm>

namespace corvane {

namespace {

struct KnownSpender {
    qint64 chainId;
    const char* label;
    const char* address;  // lower case
};

// The swap routers whose allowances the security center lists, per chain in this order.
constexpr KnownSpender kKnownSpenders[] = {
    {1, "Uniswap V3 Router", "0xe592427a0aece92de3edee1f18e0157c05861564"},
    {1, "Uniswap Universal Router", "0xef1c6e67703c7bd7107eed8303fbe6ec2554bf6b"},
    {10, "Uniswap V3 Router", "0xe592427a0aece92de3edee1f18e0157c05861564"},
    {56, "PancakeSwap V2 Router", "0x10ed43c718714eb63d5aa57b78b54704e256024e"},
    {137, "QuickSwap Router", "0xa5e0829caced8ffdd4de3c43696c57f7d7a678ff"},
    {8453, "Uniswap V3 Router", "0xe592427a0aece92de3edee1f18e0157c05861564"},
    {42161, "Uniswap V3 Router", "0xe592427a0aece92de3edee1f18e0157c05861564"},
};

} // namespace

QCoro::Task<void> WalletProvider::loadTokenApprovals()
{
    QPointer<WalletProvider> self(this);
    const quint64 epoch = m_selectionEpoch;
    QList<const KnownSpender*> spenders;
    for (const KnownSpender& spender : kKnownSpenders)
        if (spender.chainId == m_currentChain.chainId) spenders.append(&spender);

    QList<TokenApprovalModel> approvals;
    bool incomplete = false;
    if (m_address && !m_tokens.isEmpty() && !spenders.isEmpty()) {
        const QString owner = *m_address;
        const QList<TokenModel> tokens = m_tokens;
        // The client of the chain the scan started on, even if the selection moves meanwhile.
        const std::shared_ptr<RpcService> client = m_rpc;
        // One read after another: a node that rate-limits bursts sees at most one at a time.
        for (const TokenModel& token : tokens) {
            if (token.isNative) continue;
            for (const KnownSpender* spender : spenders) {
                const QString spenderAddress = QLatin1String(spender->address);
                auto reading = client->getTokenAllowance(owner, spenderAddress, token.address);
                const TolerantRead<BigInt> read = co_await std::move(reading);
                if (!self) co_return;
                if (read.fellBack) {
                    incomplete = true;
                } else if (read.value > 0) {
                    approvals.append(TokenApprovalModel{token, spenderAddress, QLatin1String(spender->label), read.value});
                }
            }
        }
        std::stable_sort(approvals.begin(), approvals.end(),
                         [](const TokenApprovalModel& a, const TokenApprovalModel& b) { return a.allowance > b.allowance; });
    }
    if (!isSelectionCurrent(epoch)) co_return;
    m_tokenApprovals = std::move(approvals);
    m_tokenApprovalsIncomplete = incomplete;
    // A failed read is not "no approval": the pass says it did not see everything.
    if (incomplete)
        recordRefreshError(std::make_exception_ptr(StateError(QStringLiteral("Some token allowances could not be read"))));
    scheduleNotify();
}

QCoro::Task<void> WalletProvider::loadNfts(bool forceRefresh)
{
    if (!m_address) co_return;
    QPointer<WalletProvider> self(this);
    const quint64 epoch = m_selectionEpoch;
    const ChainModel chain = m_currentChain;
    try {
        std::optional<QString> owner;
        qint64 chainId = chain.chainId;
        if (chain.chainFamily == ChainFamily::evm) {
            owner = m_address->toLower();
        } else if (chain.chainFamily == ChainFamily::solana) {
            // The wallet's own Solana account: the EVM address would show its Ethereum NFTs.
            auto resolving = resolveSolanaAddress();
            std::optional<QString> solanaOwner = co_await std::move(resolving);
            owner = std::move(solanaOwner);
            if (!self) co_return;
            chainId = NftService::kSolanaChainId;
        }
        QList<NftModel> nfts;
        if (owner && !owner->isEmpty()) {
            auto loading = m_nftService.getNfts(*owner, chainId, forceRefresh);
            QList<NftModel> loaded = co_await std::move(loading);
            nfts = std::move(loaded);
            if (!self) co_return;
        }
        if (!isSelectionCurrent(epoch)) co_return;
        m_nfts = std::move(nfts);
    } catch (...) {
        if (!self || !isSelectionCurrent(epoch)) co_return;
        recordRefreshError(std::current_exception());
    }
    scheduleNotify();
}

} // namespace corvane
