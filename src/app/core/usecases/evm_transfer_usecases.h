/*
 * Separates EVM sends and their previews into single-action objects that share one
 * EvmTransferOrchestrator. A send takes a send request and yields an EvmBroadcastResult; a preview
 * takes its own request type and yields a QJsonObject, so the two cannot be mixed up by accident.
 * The objects keep no state of their own, so nothing here ties a preview to the send that may
 * follow it.
 */
#pragma once

#include "core/evm/evm_transfer_orchestrator.h"

#include <QCoro/QCoroTask>

namespace corvane {

// One transfer action each: `execute` hands its request to the orchestrator operation of
// the same name unchanged. The orchestrator must outlive the use case.

class SendNativeTransferUseCase {
public:
    explicit SendNativeTransferUseCase(EvmTransferOrchestrator& orchestrator) : m_orchestrator(orchestrator) {}
    QCoro::Task<EvmBroadcastResult> execute(EvmNativeSendRequest request);

private:
    // A plain reference: it can be neither null nor reseated, and it does not keep the
    // orchestrator alive. It also makes the use case non-assignable.
    EvmTransferOrchestrator& m_orchestrator;
};

class SendErc20TransferUseCase {
public:
    explicit SendErc20TransferUseCase(EvmTransferOrchestrator& orchestrator) : m_orchestrator(orchestrator) {}
    QCoro::Task<EvmBroadcastResult> execute(EvmErc20SendRequest request);

private:
    EvmTransferOrchestrator& m_orchestrator;
};

// For this kind of send there is no preview class beside it, unlike native, ERC-20 and NFT
// transfers.
class SendContractTransactionUseCase {
public:
    explicit SendContractTransactionUseCase(EvmTransferOrchestrator& orchestrator) : m_orchestrator(orchestrator) {}
    QCoro::Task<EvmBroadcastResult> execute(EvmContractSendRequest request);

private:
    EvmTransferOrchestrator& m_orchestrator;
};

class SendNftTransferUseCase {
public:
    explicit SendNftTransferUseCase(EvmTransferOrchestrator& orchestrator) : m_orchestrator(orchestrator) {}
    QCoro::Task<EvmBroadcastResult> execute(EvmNftSendRequest request);

private:
    EvmTransferOrchestrator& m_orchestrator;
};

// Takes the preview request, not the send request, so the caller has to fill both from the same
// input for the figures to match.
class PreviewNativeTransferUseCase {
public:
    explicit PreviewNativeTransferUseCase(EvmTransferOrchestrator& orchestrator) : m_orchestrator(orchestrator) {}
    QCoro::Task<QJsonObject> execute(EvmNativePreviewRequest request);

private:
    EvmTransferOrchestrator& m_orchestrator;
};

class PreviewErc20TransferUseCase {
public:
    explicit PreviewErc20TransferUseCase(EvmTransferOrchestrator& orchestrator) : m_orchestrator(orchestrator) {}
    QCoro::Task<QJsonObject> execute(EvmErc20PreviewRequest request);

private:
    EvmTransferOrchestrator& m_orchestrator;
};

class PreviewNftTransferUseCase {
public:
    explicit PreviewNftTransferUseCase(EvmTransferOrchestrator& orchestrator) : m_orchestrator(orchestrator) {}
    QCoro::Task<QJsonObject> execute(EvmNftPreviewRequest request);

private:
    EvmTransferOrchestrator& m_orchestrator;
};

} // namespace corvane
