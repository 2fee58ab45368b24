// Token approvals and NFT loading.
#include "state/wallet_provider.h"

#include "state/sent_revokes.h"

#include "utils/errors.h"

#include <QPointer>
#include <QSet>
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
    const qint64 chainId = m_currentChain.chainId;
    QList<const KnownSpender*> spenders;
    for (const KnownSpender& spender : kKnownSpenders)
        if (spender.chainId == chainId) spenders.append(&spender);

    QList<TokenApprovalModel> approvals;
    bool incomplete = false;
    QSet<QString> zeroKeys;
    QSet<QString> liveKeys;
    // Hashes of revokes whose record was final before the reads began: a read now is after it.
    QSet<QString> settledBeforeScan;
    for (const TransactionModel& record : m_transactions)
        if (!isPendingRecord(record)) settledBeforeScan.insert(record.hash.toLower());
    const std::optional<QString> ownerAddress = m_address;
    if (ownerAddress && m_currentChain.chainFamily == ChainFamily::evm && !spenders.isEmpty()) {
        const QString owner = *ownerAddress;
        // The client of the chain the scan started on, even if the selection moves meanwhile.
        const std::shared_ptr<RpcService> client = m_rpc;
        // The tracked set itself, not the rows on screen: right after start, unlock or a
        // switch the rows hold only the native coin while an allowance may be live.
        QStringList identifiers;
        try {
            auto storedLoad = m_preferences.loadTrackedTokenAddresses();
            const QMap<qint64, QStringList> stored = co_await std::move(storedLoad);
            if (!self) co_return;
            identifiers = stored.value(chainId);
        } catch (...) {
            if (!self) co_return;
            // Without the stored list only the rows can be scanned: not the whole story.
            incomplete = true;
            for (const TokenModel& row : m_tokens)
                if (!row.isNative) identifiers.append(row.address);
        }
        if (!isSelectionCurrent(epoch)) co_return;
        if (const auto token = defaultTokenForChain(chainId)) identifiers.append(*token);
        identifiers = dedupeTrackedTokenIdentifiers(identifiers);

        // One read after another: a node that rate-limits bursts sees at most one at a time.
        for (const QString& identifier : identifiers) {
            const std::optional<QString> address = normalizeTrackedTokenIdentifier(identifier);
            if (!address) continue;
            QList<std::pair<const KnownSpender*, BigInt>> live;
            for (const KnownSpender* spender : spenders) {
                const QString spenderAddress = QLatin1String(spender->address);
                auto reading = client->getTokenAllowance(owner, spenderAddress, *address);
                const TolerantRead<BigInt> read = co_await std::move(reading);
                if (!self) co_return;
                const QString key = SentRevokes::key(chainId, owner, *address, spenderAddress);
                if (read.fellBack) {
                    incomplete = true;
                } else if (read.value > 0) {
                    live.append({spender, read.value});
                    liveKeys.insert(key);
                } else {
                    zeroKeys.insert(key);
                }
            }
            if (live.isEmpty()) continue;
            if (!isSelectionCurrent(epoch)) co_return;
            // The row's metadata when the token is a row already; else the reads the row itself
            // would use (its balance load has not reached it, or failed).
            std::optional<TokenModel> token;
            const QString id = canonicalTokenId(*address);
            for (const TokenModel& row : m_tokens)
                if (!row.isNative && canonicalTokenId(row.address) == id) token = row;
            if (!token) {
                auto tokenLoad = safeLoadTrackedTokenAsset(*address);
                std::optional<LoadedTokenRow> loaded = co_await std::move(tokenLoad);
                if (!self) co_return;
                if (!isSelectionCurrent(epoch)) co_return;
                if (loaded) token = std::move(loaded->row);
            }
            if (!token) {
                // A live allowance of a token whose decimals are unknown is not shown with a
                // guessed amount; the scan says it missed something instead.
                incomplete = true;
                continue;
            }
            for (const auto& [spender, allowance] : live)
                approvals.append(TokenApprovalModel{*token, QLatin1String(spender->address), QLatin1String(spender->label), allowance});
        }
        std::stable_sort(approvals.begin(), approvals.end(),
                         [](const TokenApprovalModel& a, const TokenApprovalModel& b) { return a.allowance > b.allowance; });
    }
    if (!isSelectionCurrent(epoch)) co_return;
    m_tokenApprovals = std::move(approvals);
    m_tokenApprovalsIncomplete = incomplete;
    SentRevokes& sent = SentRevokes::instance();
    const QHash<QString, QString> marks = sent.marks();
    for (auto mark = marks.cbegin(); mark != marks.cend(); ++mark) {
        if (!zeroKeys.contains(mark.key()) && !liveKeys.contains(mark.key())) continue;
        sent.settle(mark.key(), zeroKeys.contains(mark.key()), settledBeforeScan.contains(mark.value()), m_transactions);
    }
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
