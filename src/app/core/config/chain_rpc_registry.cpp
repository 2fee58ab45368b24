#include "core/config/chain_rpc_registry.h"

#include <algorithm>

namespace corvane {

namespace {

std::optional<QString> cleanAddress(const std::optional<QString>& address)
{
    if (!address) return std::nullopt;
    const QString trimmed = address->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

} // namespace

ChainRpcRegistry& ChainRpcRegistry::instance()
{
    static ChainRpcRegistry registry;
    return registry;
}

void ChainRpcRegistry::resetInstanceForTests() { instance().m_entries.clear(); }

void ChainRpcRegistry::updateEntries(const QList<QPair<qint64, ChainRpcRegistryEntry>>& entries)
{
    // Plain names, not structured bindings: clang 14 cannot capture those in the lambda below.
    for (const auto& update : entries) {
        const qint64 chainId = update.first;
        const ChainRpcRegistryEntry& given = update.second;
        const QString url = given.rpcUrl.trimmed();
        if (url.isEmpty()) continue;
        const ChainRpcRegistryEntry clean{url, cleanAddress(given.dexSwapRouterAddress),
                                          cleanAddress(given.dexWethAddress)};
        const auto existing = std::find_if(m_entries.begin(), m_entries.end(),
                                           [&](const auto& item) { return item.first == chainId; });
        if (existing != m_entries.end()) {
            existing->second = clean;
        } else {
            m_entries.append({chainId, clean});
        }
    }
}

std::optional<QString> ChainRpcRegistry::rpcUrl(qint64 chainId) const
{
    if (const auto found = entry(chainId)) return found->rpcUrl;
    return std::nullopt;
}

std::optional<ChainRpcRegistryEntry> ChainRpcRegistry::entry(qint64 chainId) const
{
    for (const auto& [id, item] : m_entries) {
        if (id == chainId) return item;
    }
    return std::nullopt;
}

} // namespace corvane
