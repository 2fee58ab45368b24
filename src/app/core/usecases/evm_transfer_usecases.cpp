/*
 * Starts the matching orchestrator operation for each transfer or preview request and awaits its
 * result. The request is moved along the whole way, so it is neither copied nor read here. The
 * orchestrator is held by reference and has to live until the operation ends, not just until the
 * call returns.
 */
#include "core/usecases/evm_transfer_usecases.h"

namespace corvane {

QCoro::Task<EvmBroadcastResult> SendNativeTransferUseCase::execute(EvmNativeSendRequest request)
{
    // The use case's member is read here, before the first suspension; afterwards the coroutine
    // works with its own `operation` only.
    auto operation = m_orchestrator.sendNativeWei(std::move(request));
    co_return co_await std::move(operation);
}

QCoro::Task<EvmBroadcastResult> SendErc20TransferUseCase::execute(EvmErc20SendRequest request)
{
    auto operation = m_orchestrator.sendErc20(std::move(request));
    co_return co_await std::move(operation);
}

QCoro::Task<EvmBroadcastResult> SendContractTransactionUseCase::execute(EvmContractSendRequest request)
{
    auto operation = m_orchestrator.sendContractTransaction(std::move(request));
    co_return co_await std::move(operation);
}

QCoro::Task<EvmBroadcastResult> SendNftTransferUseCase::execute(EvmNftSendRequest request)
{
    auto operation = m_orchestrator.sendNftTransfer(std::move(request));
    co_return co_await std::move(operation);
}

// Same path as a send, but the outcome is a JSON object instead of a broadcast result.
QCoro::Task<QJsonObject> PreviewNativeTransferUseCase::execute(EvmNativePreviewRequest request)
{
    auto operation = m_orchestrator.previewNativeTransfer(std::move(request));
    co_return co_await std::move(operation);
}

QCoro::Task<QJsonObject> PreviewErc20TransferUseCase::execute(EvmErc20PreviewRequest request)
{
    auto operation = m_orchestrator.previewErc20Transfer(std::move(request));
    co_return co_await std::move(operation);
}

QCoro::Task<QJsonObject> PreviewNftTransferUseCase::execute(EvmNftPreviewRequest request)
{
    auto operation = m_orchestrator.previewNftTransfer(std::move(request));
    co_return co_await std::move(operation);
}

} // namespace corvane
