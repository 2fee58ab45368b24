#pragma once

#include "core/evm/evm_network_orchestrator.h"

#include <QCoro/QCoroTask>

namespace corvane {

/// Checks that the RPC node serves the selected chain before anything is signed.
class EnsureEvmNetworkConsistencyUseCase {
public:
    explicit EnsureEvmNetworkConsistencyUseCase(const EvmNetworkOrchestrator& orchestrator)
        : m_orchestrator(orchestrator)
    {
    }
    /// Throws the orchestrator's texts when the probe fails or reports another chain.
    QCoro::Task<void> execute(qint64 selectedChainId, EvmNetworkOrchestrator::ChainIdProbe probe) const;

private:
    const EvmNetworkOrchestrator& m_orchestrator;
};

} // namespace corvane
