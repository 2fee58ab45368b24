#include "core/multichain/chain_adapter_registry.h"

#include "core/multichain/adapters/bitcoin_chain_adapter.h"
#include "core/multichain/adapters/evm_chain_adapter.h"
#include "core/multichain/adapters/monero_chain_adapter.h"
#include "core/multichain/adapters/solana_chain_adapter.h"
#include "core/multichain/adapters/sui_chain_adapter.h"
#include "core/multichain/adapters/tron_chain_adapter.h"

#include <algorithm>

namespace corvane {

ChainAdapterRegistry::ChainAdapterRegistry(QList<Entry> adapters) : m_adapters(std::move(adapters))
{
    const bool hasEvm = std::any_of(m_adapters.cbegin(), m_adapters.cend(),
                                    [](const Entry& e) { return e.first == ChainFamily::evm && e.second; });
    if (!hasEvm) m_adapters.append({ChainFamily::evm, std::make_shared<EvmChainAdapter>()});
}

ChainAdapterRegistry ChainAdapterRegistry::defaultRegistry()
{
    return ChainAdapterRegistry({
        {ChainFamily::evm, std::make_shared<EvmChainAdapter>()},
        {ChainFamily::solana, std::make_shared<SolanaChainAdapter>()},
        {ChainFamily::bitcoin, std::make_shared<BitcoinChainAdapter>(BitcoinNetwork::mainnet)},
        {ChainFamily::tron, std::make_shared<TronChainAdapter>()},
        {ChainFamily::sui, std::make_shared<SuiChainAdapter>()},
        {ChainFamily::monero, std::make_shared<MoneroChainAdapter>()},
    });
}

std::shared_ptr<const ChainAdapter> ChainAdapterRegistry::adapterForFamily(ChainFamily family) const
{
    std::shared_ptr<const ChainAdapter> evm;
    for (const Entry& entry : m_adapters) {
        if (!entry.second) continue;
        if (entry.first == family) return entry.second;
        if (entry.first == ChainFamily::evm && !evm) evm = entry.second;
    }
    return evm;
}

std::shared_ptr<const ChainAdapter> ChainAdapterRegistry::adapterForChainId(qint64 chainId) const
{
    return adapterForFamily(resolveFamilyByChainId(chainId));
}

std::shared_ptr<const ChainAdapter> ChainAdapterRegistry::adapterForChainModel(const ChainModel& chain) const
{
    if (chain.chainFamily == ChainFamily::bitcoin) {
        return std::make_shared<BitcoinChainAdapter>(BitcoinChainAdapter::forChainModel(chain));
    }
    return adapterForFamily(chain.chainFamily);
}

ChainFamily ChainAdapterRegistry::resolveFamilyByChainId(qint64 chainId)
{
    return chainFamilyForChainId(chainId);
}

} // namespace corvane
