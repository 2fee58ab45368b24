#pragma once

#include "core/multichain/chain_family.h"
#include "models/chain_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

/// How the last validation found a non-EVM family's endpoints.
enum class ChainHealth { unknown, healthy, degraded, unreachable };

/// "ChainHealth." followed by the member name.
QString chainHealthTextForm(ChainHealth health);

/// Built-in endpoints of a non-EVM family.
struct NonEvmEndpoints {
    QString defaultUrl{};
    QStringList fallbacks{};
};

/// Decides which endpoints the wallet talks to: the current endpoint and fallbacks of the
/// Solana, Bitcoin, Tron and Sui families (the user's or the last health winner's override,
/// else a built-in default), the preferred RPC URL of each EVM chain, and the families'
/// health. One process-wide instance, used from the UI event loop only.
///
/// An endpoint the user saved through `setRpcUrl` stays in force: validation reports its
/// family's health but does not replace it with another endpoint. Probes count an endpoint
/// healthy only for a valid answer of its chain, never for a bare HTTP 200.
class ChainRegistry {
public:
    static constexpr const char* preferredEvmRpcKey = "chain_registry.evm.preferred_rpc_map.v1";
    static constexpr const char* lastValidatedAtKey = "chain_registry.last_validated_at_ms";

    /// The process-wide registry, created on first use.
    static ChainRegistry& instance();
    /// Test hook: drops the process-wide registry, as a restart of the program would.
    static void resetInstanceForTests();

    ChainRegistry();

    /// Loads the stored overrides, preferred EVM URLs and last validation time once. Later
    /// calls complete at once; a failed load (no preferences store) is not retried and every
    /// later call throws the same `StorageError`.
    QCoro::Task<void> init();
    bool isInitialized() const { return m_initialized; }

    /// The family's override when one is held (an empty one too), else its default; the
    /// empty text for evm and monero.
    QString rpcUrl(ChainFamily family) const;

    /// The other endpoints worth trying after `current`, in order: the override, the default,
    /// then the built-in fallbacks, each trimmed, without blanks, `current` or repeats.
    QStringList rpcFallbackUrls(ChainFamily family, const QString& current) const;

    /// Saves the user's endpoint of solana, bitcoin, tron or sui (trimmed; other families are
    /// ignored) under the family's key and its older key, and sets the family's health to
    /// unknown. A non-empty endpoint is marked as the user's, so validation keeps it; an
    /// empty one clears that mark. Throws `StorageError` when the store refuses the write.
    QCoro::Task<void> setRpcUrl(ChainFamily family, QString url);

    /// Whether the family's current override is one the user saved.
    bool isUserEndpoint(ChainFamily family) const;

    /// Health of solana, bitcoin, tron and sui, in that order.
    QList<QPair<ChainFamily, ChainHealth>> healthStatus() const { return m_health; }
    ChainHealth health(ChainFamily family) const;

    /// For an EVM chain whose stored preferred URL is one of its `allRpcUrls`: a copy with
    /// that URL as `rpcUrl` and the others, in order, as `rpcUrls`. Otherwise `chain` as is.
    ChainModel applyEvmRpcPreference(const ChainModel& chain) const;

    /// Probes the endpoints, at most once per `validationInterval` (also across restarts,
    /// through the stored time) and one run at a time: a call during a run, or too soon after
    /// the last one, returns at once. Stores each family's health, the winning endpoint of
    /// each family whose override is not the user's, and changed EVM preferences. Throws
    /// `StorageError` when the store fails; nothing more of that run is stored and the last
    /// validation time stays, so the next call tries again.
    QCoro::Task<void> validate();
    bool isValidating() const { return m_validating; }
    std::optional<qint64> lastValidationMs() const { return m_lastValidationMs; }

    /// The error text for an http or ws endpoint of a mainnet chain; absent otherwise.
    static std::optional<QString> insecureEvmRpcTransportError(qint64 chainId, const QString& url);
    /// The warning text for an http or ws endpoint of any other chain; absent otherwise.
    static std::optional<QString> insecureEvmRpcTransportWarning(qint64 chainId, const QString& url);
    /// Whether the id is one of the 25 built-in mainnet EVM chains.
    static bool isKnownMainnetEvmChainId(qint64 chainId);

    /// The built-in endpoints of a family (empty for evm and monero).
    static NonEvmEndpoints builtInEndpoints(ChainFamily family);

    // Settings with the production defaults; tests shorten or redirect them.
    std::chrono::milliseconds probeTimeout{5000};
    std::chrono::milliseconds degradedAfter{2000};
    std::chrono::milliseconds validationInterval{300000};
    /// Replaces the built-in endpoints of a family (tests point them at a local server).
    void setBuiltInEndpoints(ChainFamily family, NonEvmEndpoints endpoints);
    /// Replaces the built-in EVM table the EVM check merges custom networks into.
    void setBuiltInEvmChains(QList<ChainModel> chains);

private:
    struct FamilyResult {
        ChainFamily family;
        ChainHealth health = ChainHealth::unreachable;
        std::optional<QString> endpoint{};
    };

    void runInit();
    NonEvmEndpoints endpointsOf(ChainFamily family) const;
    QCoro::Task<FamilyResult> checkNonEvmEndpoint(ChainFamily family);
    QCoro::Task<ChainHealth> probe(ChainFamily family, QString endpoint);
    /// The preferred map after the EVM check, or nothing when no preference changed.
    QCoro::Task<std::optional<std::map<qint64, QString>>> checkEvmChains();
    QCoro::Task<std::optional<QString>> selectHealthyEvmRpc(ChainModel chain);
    QCoro::Task<ChainHealth> pingEvmChainId(QString url, qint64 expectedChainId);
    ChainHealth timedVerdict(qint64 startedMs) const;
    void writeOverride(ChainFamily family, const QString& url);
    QList<ChainModel> evmChains(const QList<ChainModel>& custom) const;

    std::map<ChainFamily, QString> m_overrides;
    std::map<ChainFamily, bool> m_userEndpoints;
    QList<QPair<ChainFamily, ChainHealth>> m_health;
    std::map<qint64, QString> m_preferredEvmRpc;
    bool m_initialized = false;
    std::exception_ptr m_initFailure;
    bool m_validating = false;
    std::optional<qint64> m_lastValidationMs;
    std::map<ChainFamily, NonEvmEndpoints> m_builtInOverrides;
    std::optional<QList<ChainModel>> m_builtInEvmChains;
};

} // namespace corvane
