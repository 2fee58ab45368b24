#pragma once

#include "core/evm/evm_gas_policy_service.h"
#include "core/evm/evm_network_orchestrator.h"
#include "core/evm/evm_transaction_error_mapper.h"
#include "core/evm/evm_transfer_orchestrator.h"
#include "support/await.h"
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane::test {

/// Stands in for wallet state behind the transfer orchestrator: the sixteen callbacks answer
/// from these fields (read at every call, so a test can lock the wallet or switch the client
/// between calls) and record what the orchestrator asked for. Recording can be made to fail
/// after it landed, the way a store write that lands and then throws does. Must outlive the
/// orchestrators made from it.
struct EvmTransferHarness {
    std::shared_ptr<RpcService> rpc;
    ChainModel chain{.chainId = 1337, .name = QStringLiteral("Local"), .symbol = QStringLiteral("ETH")};
    std::optional<QString> address;
    std::optional<EvmPrivateKey> key;
    BigInt nativeBalance;
    QList<TokenModel> tokens;
    GasFeeSuggestion suggestion;
    std::optional<QJsonObject> simulation;
    QString congestion = QStringLiteral("Normal");

    QString recordFailure;   ///< when set, the record lands and then this is thrown
    QString refreshFailure;  ///< when set, the refresh throws this

    /// Raised by a test to stand for a switch, lock or key change that keeps chain and address.
    quint64 selectionEpoch = 0;
    int chainChecks = 0;
    QList<EvmTransactionRequest> previewed;
    QList<EvmPendingTransactionRecord> records;
    QList<bool> refreshes;  ///< the `quick` argument of each refresh
    QList<QPair<QString, QString>> followUpFailures;

    void unlockWith(const EvmPrivateKey& privateKey)
    {
        key = privateKey;
        address = privateKey.address();
    }
    void lock() { key.reset(); }

    EvmTransferCallbacks callbacks()
    {
        EvmTransferCallbacks c;
        c.getRpc = [this] { return rpc; };
        c.getChain = [this] { return chain; };
        c.getAddress = [this] { return address; };
        c.getPrivateKey = [this] { return key; };
        c.getNativeBalanceWei = [this] { return nativeBalance; };
        c.getTokenAssets = [this] { return tokens; };
        c.getNetworkCongestionLabel = [this] { return congestion; };
        c.estimatedConfirmationTime = [](GasSpeed speed) {
            switch (speed) {
            case GasSpeed::slow: return std::chrono::seconds(180);
            case GasSpeed::market: return std::chrono::seconds(45);
            case GasSpeed::fast: return std::chrono::seconds(20);
            case GasSpeed::custom: break;
            }
            return std::chrono::seconds(60);
        };
        c.resolveGasParams = [this](EvmFeeRequest request) { return resolve(std::move(request)); };
        c.estimatedGasCostWei = [](const EvmGasParams& params) {
            return EvmGasPolicyService::instance().estimatedGasCostWei(params);
        };
        c.withSafetyMargin = [](const BigInt& estimate) { return EvmGasPolicyService::instance().withSafetyMargin(estimate); };
        c.ensureRpcChainMatchesSelection = [this](std::shared_ptr<RpcService> client, qint64 chainId) {
            return checkChain(std::move(client), chainId);
        };
        c.previewTransaction = [this](EvmTransactionRequest transaction) { return preview(std::move(transaction)); };
        c.recordPendingTransaction = [this](EvmPendingTransactionRecord record) { return recordPending(std::move(record)); };
        c.refreshWalletData = [this](bool quick) { return refresh(quick); };
        c.mapTransactionError = [](std::exception_ptr error) { return EvmTransactionErrorMapper::map(error); };
        c.onFollowUpFailed = [this](const QString& hash, const QString& error) { followUpFailures.append({hash, error}); };
        c.getSelectionStamp = [this] {
            return EvmSelectionStamp{chain.chainId, address.value_or(QString()).toLower(), selectionEpoch, 0};
        };
        return c;
    }

private:
    QCoro::Task<EvmGasParams> resolve(EvmFeeRequest request)
    {
        co_return EvmGasPolicyService::instance().resolveGasParams(request.customGasPrice, request.customMaxFeePerGas,
                                                                    request.customMaxPriorityFeePerGas, request.speed,
                                                                    suggestion, chain.supportsEip1559);
    }
    QCoro::Task<void> checkChain(std::shared_ptr<RpcService> client, qint64 chainId)
    {
        ++chainChecks;
        // Made in statements of their own: GCC 12 mishandles temporaries inside co_await.
        EvmNetworkOrchestrator::ChainIdProbe probe = [client] { return client->getChainId(); };
        auto checking = EvmNetworkOrchestrator::instance().ensureRpcChainMatchesSelection(chainId, std::move(probe));
        co_await std::move(checking);
    }
    QCoro::Task<std::optional<QJsonObject>> preview(EvmTransactionRequest transaction)
    {
        previewed.append(transaction);
        co_return simulation;
    }
    QCoro::Task<void> recordPending(EvmPendingTransactionRecord record)
    {
        records.append(record);
        if (!recordFailure.isEmpty()) throw StorageError(recordFailure);
        co_return;
    }
    QCoro::Task<void> refresh(bool quick)
    {
        refreshes.append(quick);
        if (!refreshFailure.isEmpty()) throw AppError(refreshFailure);
        co_return;
    }
};

/// The message a task fails with, or empty when it finishes.
template <typename T>
QString failureOf(QCoro::Task<T>&& task)
{
    try {
        await(std::move(task));
    } catch (const AppError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace corvane::test
