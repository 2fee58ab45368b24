#pragma once

#include <QCoro/QCoroTask>
#include <functional>

namespace corvane {

/// Refuses to sign when the RPC node serves another chain than the selected one. Stateless.
class EvmNetworkOrchestrator {
public:
    /// Gives the chain id the RPC node reports (wallet state passes its client's getChainId).
    using ChainIdProbe = std::function<QCoro::Task<qint64>()>;

    static const EvmNetworkOrchestrator& instance();

    /// Finishes when the probe reports `selectedChainId`. Throws AppError("Unable to validate
    /// RPC network before signing. Please retry on a healthy endpoint.") when the probe fails
    /// (its own error is not passed on), and AppError("Wrong network: RPC reports chainId
    /// <reported>, expected <selected>") when the ids differ.
    QCoro::Task<void> ensureRpcChainMatchesSelection(qint64 selectedChainId, ChainIdProbe probe) const;
};

} // namespace corvane
