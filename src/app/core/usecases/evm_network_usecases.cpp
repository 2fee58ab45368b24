/*
 * Runs the orchestrator's comparison of the probed chain id with the selected one, letting its
 * exception reach the awaiting caller.
 */
#include "core/usecases/evm_network_usecases.h"

namespace corvane {

QCoro::Task<void> EnsureEvmNetworkConsistencyUseCase::execute(qint64 selectedChainId,
                                                              EvmNetworkOrchestrator::ChainIdProbe probe) const
{
    auto check = m_orchestrator.ensureRpcChainMatchesSelection(selectedChainId, std::move(probe));
    co_await std::move(check);
}

} // namespace corvane
