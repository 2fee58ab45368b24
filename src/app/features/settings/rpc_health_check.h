#pragma once

#include "models/chain_model.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace corvane {

/// The health of one network's RPC endpoints as the networks screen last measured it (the
/// RPC client's own endpoint health is `RpcHealthStatus`).
enum class NetworkRpcHealthStatus { unknown, healthy, degraded, unreachable };

/// The dot colour of a status (also used for the registry's family health).
QRgb rpcHealthColor(NetworkRpcHealthStatus status);

/// What probing one endpoint found.
struct RpcCapabilityProbeResult {
    QString endpoint;                        ///< as probed, trimmed
    std::optional<qint64> chainId;           ///< the chain id it reported
    QList<QPair<QString, bool>> methods;     ///< per method whether it was served, in probe order
    bool reachable = false;                  ///< it answered eth_chainId with a result
    std::optional<QString> error;

    RpcCapabilityProbeResult copyWith(std::optional<QString> newError) const
    {
        RpcCapabilityProbeResult copy = *this;
        copy.error = std::move(newError);
        return copy;
    }
    bool operator==(const RpcCapabilityProbeResult&) const = default;
};

/// A JSON-RPC call's outcome: the result value, or why there is none.
struct EthRpcOutcome {
    std::optional<QJsonValue> result;
    QString failure;
    bool ok() const { return result.has_value(); }
};

/// JSON-RPC checks of endpoints the user sees or types. Answers are outside input: bodies are
/// capped at `kMaxAnswerBytes`, and the texts of failures never go to the log (a custom URL
/// may hold an access key in its path). Every function takes what it needs by value.
namespace rpc_checks {

inline constexpr qsizetype kMaxAnswerBytes = 64 * 1024;
inline constexpr std::chrono::milliseconds kHealthTimeout{4000};
inline constexpr std::chrono::milliseconds kProbeTimeout{5000};
/// An answer slower than this is degraded.
inline constexpr qint64 kDegradedAfterUs = 2'000'000;

/// The chain id in an eth_chainId result: a text "0x" followed by hexadecimal digits that fit
/// a signed 64-bit integer. Nothing for anything else.
std::optional<qint64> chainIdFromResult(const QJsonValue& result);

/// eth_chainId of `url`, or nothing on any failure (bad URL, connection, time-out, status,
/// not a JSON object, a result that is no chain id).
QCoro::Task<std::optional<qint64>> fetchChainId(QString url, std::chrono::milliseconds timeout = kHealthTimeout);

/// The network's candidates (RPC URL, then fallbacks, blanks dropped) one after another until
/// one reports a chain id: healthy when it is the network's and came within 2 s, degraded
/// when slower, unreachable when it is another chain's or no candidate answered.
QCoro::Task<NetworkRpcHealthStatus> checkRpcHealth(ChainModel network, std::chrono::milliseconds timeout = kHealthTimeout);

/// One JSON-RPC call. Failures of the answer read "Exception: " and the reason.
QCoro::Task<EthRpcOutcome> ethRpcCall(QString url, QString method, QJsonArray params,
                                      std::chrono::milliseconds timeout = kProbeTimeout);

/// Whether the call returned a result, whatever its value (null counts as served).
QCoro::Task<bool> rpcMethodSupported(QString url, QString method, QJsonArray params,
                                     std::chrono::milliseconds timeout = kProbeTimeout);

/// eth_chainId, then eth_getBalance, eth_call and eth_feeHistory, one after another.
QCoro::Task<RpcCapabilityProbeResult> probeSingleEvmEndpoint(QString url, std::chrono::milliseconds timeout = kProbeTimeout);

/// The RPC URL then the fallbacks, probed in turn until one is reachable (else the last
/// one's result); a reachable endpoint of another chain than expected carries the mismatch.
QCoro::Task<RpcCapabilityProbeResult> probeEvmRpcCapabilities(std::optional<qint64> expectedChainId,
                                                              QStringList fallbackUrls, QString rpcUrl,
                                                              std::chrono::milliseconds timeout = kProbeTimeout);

} // namespace rpc_checks

} // namespace corvane
