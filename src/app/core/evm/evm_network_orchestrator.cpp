#include "core/evm/evm_network_orchestrator.h"

#include "utils/errors.h"

#include <optional>

namespace corvane {

const EvmNetworkOrchestrator& EvmNetworkOrchestrator::instance()
{
    static const EvmNetworkOrchestrator orchestrator;
    return orchestrator;
}

QCoro::Task<void> EvmNetworkOrchestrator::ensureRpcChainMatchesSelection(qint64 selectedChainId,
                                                                          ChainIdProbe probe) const
{
    std::optional<qint64> reported;
    try {
        if (probe) {
            auto probing = probe();
            const qint64 answer = co_await std::move(probing);
            reported = answer;
        }
    } catch (...) {
    }
    if (!reported) {
        throw AppError(QStringLiteral("Unable to validate RPC network before signing. Please retry on a healthy endpoint."));
    }
    if (*reported == selectedChainId) co_return;
    throw AppError(QStringLiteral("Wrong network: RPC reports chainId %1, expected %2").arg(*reported).arg(selectedChainId));
}

} // namespace corvane
