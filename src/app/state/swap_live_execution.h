#pragma once

#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

/// How the swap state sends a swap and follows it, handed to it by the home shell.
struct SwapLiveExecution {
    /// Sends the swap's contract call; gives the transaction hash.
    using Broadcaster = std::function<QCoro::Task<QString>(QString to, QString dataHex, BigInt valueWei,
                                                           std::optional<qint64> suggestedGasLimit)>;
    /// "replaced", "pending", "confirmed" or "failed" for a hash.
    using StatusProbe = std::function<QCoro::Task<QString>(QString hash)>;
    /// The hash that replaced a transaction, or nothing.
    using ReplacementLookup = std::function<QCoro::Task<std::optional<QString>>(QString hash)>;
    /// Signs and sends a serialized (Solana) transaction given in Base64; gives its signature.
    using SerializedSender = std::function<QCoro::Task<QString>(QString serializedTransactionBase64)>;

    Broadcaster broadcaster;
    StatusProbe statusProbe;
    ReplacementLookup replacementLookup;
    /// Optional: the home shell wires none, the swap screen the wallet's Solana sender.
    SerializedSender sendSerializedTransactionBase64;
};

/// Implemented by the swap state (graph slot 8) so the shell can wire live execution into it
/// without depending on the swap subsystem.
class SwapLiveExecutionTarget {
public:
    virtual ~SwapLiveExecutionTarget() = default;
    virtual void configureLiveExecution(SwapLiveExecution execution) = 0;
};

} // namespace corvane
