#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace corvane {

/// What the operator's configuration says about one EVM chain.
struct ChainRpcRegistryEntry {
    QString rpcUrl{};                               ///< trimmed, never empty once stored
    std::optional<QString> dexSwapRouterAddress{};  ///< Uniswap V2-compatible router
    std::optional<QString> dexWethAddress{};        ///< the chain's wrapped native token

    bool operator==(const ChainRpcRegistryEntry&) const = default;
};

/// In-memory table of the operator's EVM networks, by chain id, filled each time an admin
/// configuration is applied. Nothing is stored: it starts empty, grows or changes with each
/// update and never shrinks. Used from the UI event loop only.
class ChainRpcRegistry {
public:
    /// The process-wide registry, created empty on first use.
    static ChainRpcRegistry& instance();

    /// Merges `entries`, in order: an entry whose URL is blank after trimming is skipped (an
    /// earlier entry of that chain stays); otherwise the URL and both addresses are trimmed,
    /// a blank address becomes absent, and the entry replaces any entry of that chain id.
    /// Chains not named keep their entries.
    void updateEntries(const QList<QPair<qint64, ChainRpcRegistryEntry>>& entries);

    /// The chain's RPC URL, or nothing when the chain has no entry.
    std::optional<QString> rpcUrl(qint64 chainId) const;

    /// The chain's whole entry, or nothing.
    std::optional<ChainRpcRegistryEntry> entry(qint64 chainId) const;

    /// All entries in the order their chain ids were first added.
    const QList<QPair<qint64, ChainRpcRegistryEntry>>& entries() const { return m_entries; }

    /// Test hook: empties the process-wide registry.
    static void resetInstanceForTests();

private:
    QList<QPair<qint64, ChainRpcRegistryEntry>> m_entries;
};

} // namespace corvane
