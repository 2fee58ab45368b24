#pragma once

#include "core/multichain/chain_adapter.h"
#include "core/multichain/chain_family.h"
#include "models/chain_model.h"

#include <QList>
#include <QPair>
#include <memory>

namespace corvane {

/// Picks the chain adapter for a family, a chain id or a chain record. Registries are
/// cheap values; any two made by `defaultRegistry` behave the same.
class ChainAdapterRegistry {
public:
    using Entry = QPair<ChainFamily, std::shared_ptr<const ChainAdapter>>;

    /// A registry of the given adapters, in order. An EVM adapter is added when none is
    /// given, because every lookup falls back to it.
    explicit ChainAdapterRegistry(QList<Entry> adapters);

    /// evm, solana, bitcoin (main network), tron, sui and monero, in that order.
    static ChainAdapterRegistry defaultRegistry();

    /// The adapter of `family`, else the EVM adapter.
    std::shared_ptr<const ChainAdapter> adapterForFamily(ChainFamily family) const;

    /// `adapterForFamily(resolveFamilyByChainId(chainId))`.
    std::shared_ptr<const ChainAdapter> adapterForChainId(qint64 chainId) const;

    /// For a Bitcoin record a new adapter for the record's network (so a test-network chain
    /// validates test-network addresses); otherwise the adapter of the record's family.
    std::shared_ptr<const ChainAdapter> adapterForChainModel(const ChainModel& chain) const;

    /// 101, 103, 100002 solana; 0, 100001 bitcoin; 728126428, 2494104990, 100004 tron;
    /// 784, 100003 sui; any other id evm.
    static ChainFamily resolveFamilyByChainId(qint64 chainId);

private:
    QList<Entry> m_adapters;
};

} // namespace corvane
