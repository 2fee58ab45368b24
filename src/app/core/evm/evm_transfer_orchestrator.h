#pragma once

#include "core/evm/evm_gas_policy_service.h"
#include "core/evm/evm_private_key.h"
#include "core/rpc_service.h"
#include "models/chain_model.h"
#include "models/gas_speed.h"
#include "models/nft_model.h"
#include "models/token_model.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

/// The speed and overrides a fee resolution is asked for.
struct EvmFeeRequest {
    GasSpeed speed = GasSpeed::market;
    std::optional<BigInt> customGasPrice{};
    std::optional<BigInt> customMaxFeePerGas{};
    std::optional<BigInt> customMaxPriorityFeePerGas{};
};

/// What the orchestrator records about a broadcast transaction.
struct EvmPendingTransactionRecord {
    QString hash{};
    QString from{};  ///< the address whose key signed it
    QString to{};  ///< exactly as the caller passed it
    BigInt valueWei{};  ///< wei, or the token's atomic units for ERC-20 sends
    QString symbol{};
    std::optional<QString> tokenAddress{};
    /// Decimals of the token; absent when they are not known (never a guessed 18).
    std::optional<int> tokenDecimals{};
    std::optional<BigInt> nonce{};
    std::optional<BigInt> gasPriceWei{};
    std::optional<BigInt> maxFeePerGasWei{};
    std::optional<BigInt> maxPriorityFeePerGasWei{};
    std::optional<QString> replacementOfHash{};
    std::optional<QString> replacedByHash{};
    std::optional<QString> transferType{};
    /// maybeSent: no node confirmed receipt; it is pending all the same, and only `raw` may
    /// be re-sent for it.
    EvmBroadcastStatus broadcastStatus = EvmBroadcastStatus::sent;
    QByteArray raw{};  ///< the signed bytes
};

/// The sixteen suppliers through which the orchestrator reaches wallet data, read at every
/// use so that a chain switch, a new client, a lock or an account change need no rebuild.
/// All sixteen must be set; `onFollowUpFailed` may be left empty.
struct EvmTransferCallbacks {
    std::function<std::shared_ptr<RpcService>()> getRpc;
    std::function<ChainModel()> getChain;
    std::function<std::optional<QString>()> getAddress;
    /// Nothing while the wallet is locked.
    std::function<std::optional<EvmPrivateKey>()> getPrivateKey;
    std::function<BigInt()> getNativeBalanceWei;
    std::function<QList<TokenModel>()> getTokenAssets;
    std::function<QString()> getNetworkCongestionLabel;
    std::function<std::chrono::seconds(GasSpeed)> estimatedConfirmationTime;
    std::function<QCoro::Task<EvmGasParams>(EvmFeeRequest)> resolveGasParams;
    std::function<BigInt(const EvmGasParams&)> estimatedGasCostWei;
    std::function<qint64(const BigInt&)> withSafetyMargin;
    /// Throws unless the RPC node serves the selected chain.
    std::function<QCoro::Task<void>()> ensureRpcChainMatchesSelection;
    /// Simulation results for previews, or nothing.
    std::function<QCoro::Task<std::optional<QJsonObject>>(EvmTransactionRequest)> previewTransaction;
    std::function<QCoro::Task<void>(EvmPendingTransactionRecord)> recordPendingTransaction;
    std::function<QCoro::Task<void>(bool quick)> refreshWalletData;
    std::function<QString(std::exception_ptr)> mapTransactionError;

    /// Told when recording or refreshing failed after a broadcast: the send still succeeded
    /// and gave its hash; the error text is the failure's message.
    std::function<void(const QString& hash, const QString& error)> onFollowUpFailed;
};

struct EvmNativeSendRequest {
    QString to{};
    BigInt valueWei{};
    GasSpeed speed = GasSpeed::market;
    std::optional<BigInt> customGasPrice{};
    std::optional<BigInt> customMaxFeePerGas{};
    std::optional<BigInt> customMaxPriorityFeePerGas{};
    std::optional<BigInt> explicitNonce{};
    std::optional<qint64> suggestedGasLimit{};
};

struct EvmErc20SendRequest {
    QString tokenAddress{};
    QString to{};
    BigInt amount{};  ///< atomic units
    GasSpeed speed = GasSpeed::market;
    std::optional<BigInt> customMaxFeePerGas{};
    std::optional<BigInt> customMaxPriorityFeePerGas{};
};

struct EvmContractSendRequest {
    QString to{};
    QString dataHex{};
    std::optional<BigInt> valueWei{};  ///< none is 0
    GasSpeed speed = GasSpeed::market;
    std::optional<BigInt> customGasPrice{};
    std::optional<BigInt> customMaxFeePerGas{};
    std::optional<BigInt> customMaxPriorityFeePerGas{};
    std::optional<BigInt> explicitNonce{};
    std::optional<qint64> suggestedGasLimit{};
    std::optional<QString> transferType{};  ///< "swap", "approve", ...
};

struct EvmNftSendRequest {
    NftModel nft{};
    QString to{};
    std::optional<BigInt> amount{};  ///< ERC-1155 only; ERC-721 always sends 1
    GasSpeed speed = GasSpeed::market;
};

/// Signing without sending; fees are resolved for speed market with these overrides.
struct EvmSignRequest {
    QString to{};
    BigInt valueWei{};
    QString dataHex{};  ///< contract signing only
    std::optional<BigInt> customGasPrice{};
    std::optional<BigInt> customMaxFeePerGas{};
    std::optional<BigInt> customMaxPriorityFeePerGas{};
    std::optional<BigInt> explicitNonce{};
    std::optional<qint64> suggestedGasLimit{};
};

struct EvmNativePreviewRequest {
    QString amount{};  ///< whole native coins as decimal text
    QString to{};
    GasSpeed speed = GasSpeed::market;
    std::optional<BigInt> customMaxFeePerGas{};
    std::optional<BigInt> customMaxPriorityFeePerGas{};
};

struct EvmErc20PreviewRequest {
    BigInt amount{};  ///< atomic units
    QString to{};
    QString tokenAddress{};
    GasSpeed speed = GasSpeed::market;
    std::optional<BigInt> customMaxFeePerGas{};
    std::optional<BigInt> customMaxPriorityFeePerGas{};
};

using EvmNftPreviewRequest = EvmNftSendRequest;

/// The one place where an EVM transfer becomes a signed transaction: native coin, ERC-20,
/// contract calls and NFTs, signing without sending, and the previews of transfers. Holds
/// no wallet data, only its callbacks. Runs on the UI event loop; calls may overlap (the RPC
/// client orders the nonces of one account). Must outlive the operations it runs.
///
/// Sends give the broadcast result: `sent`, or `maybeSent` when no node confirmed receipt.
/// A maybe-sent transaction is recorded as pending like any other and must be reported as
/// sent with an unknown outcome, never as failed; it is never signed again. Once a broadcast
/// gave a result, failures of recording or refreshing no longer fail the send: they go to
/// `onFollowUpFailed`.
///
/// Failures are exceptions whose message is the user's text: "Wallet is locked" (StateError),
/// "Amount must be greater than 0", "Invalid amount", "Invalid recipient address", "Invalid
/// transaction data" (InvalidArgumentError), the balance texts (AppError), the chain check's
/// texts, a broadcast failure or a node's refusal of the gas estimate as mapped by
/// `mapTransactionError` (AppError), or a callback's or the RPC client's own failure.
class EvmTransferOrchestrator {
public:
    explicit EvmTransferOrchestrator(EvmTransferCallbacks callbacks);

    /// Sends value + fee bound: the estimate (the suggested limit when above 0, else the
    /// node's; 21,000 when no node answered), buffered by `withSafetyMargin`.
    QCoro::Task<EvmBroadcastResult> sendNativeWei(EvmNativeSendRequest request);
    QCoro::Task<EvmBroadcastResult> sendErc20(EvmErc20SendRequest request);
    QCoro::Task<EvmBroadcastResult> sendContractTransaction(EvmContractSendRequest request);
    QCoro::Task<EvmBroadcastResult> sendNftTransfer(EvmNftSendRequest request);
    /// "0x" and the signed raw transaction; nothing is broadcast, recorded or refreshed, and
    /// no balance is checked.
    QCoro::Task<QString> signNativeTransactionHex(EvmSignRequest request);
    QCoro::Task<QString> signContractTransactionHex(EvmSignRequest request);

    /// Preview maps: "success", "simulation", "estimatedGas", "estimatedFeeWei",
    /// "estimatedFeeNative", "amountWei", "symbol", "warnings", "network", "summary",
    /// "estimatedConfirmationSeconds", "networkCongestion", "actionType" (and "nftStandard"
    /// for NFTs). Nothing is signed, sent or recorded.
    QCoro::Task<QJsonObject> previewNativeTransfer(EvmNativePreviewRequest request);
    QCoro::Task<QJsonObject> previewErc20Transfer(EvmErc20PreviewRequest request);
    QCoro::Task<QJsonObject> previewNftTransfer(EvmNftPreviewRequest request);

private:
    QString addressOrThrow() const;
    EvmPrivateKey privateKeyOrThrow() const;
    QCoro::Task<BigInt> latestNativeBalanceWei();
    QCoro::Task<BigInt> latestTokenBalance(QString tokenAddress, BigInt cached);
    /// Fails with `failureText` unless the cached, else a fresh, native balance covers `need`.
    QCoro::Task<void> requireNativeFunds(BigInt need, QString failureText, bool allowFreshRead);
    /// The node's estimate of `call`; `fallback` when no endpoint answered (or answered
    /// nonsense), while a node's refusal (a revert) fails with the mapped text.
    QCoro::Task<qint64> estimateOrFallback(EvmCallRequest call, qint64 fallback);
    /// A gas estimate that fell back: a node's refusal (a revert) fails with the mapped text;
    /// any other failure gives `fallback`.
    qint64 estimateFallbackOrThrow(std::exception_ptr error, qint64 fallback) const;
    QString mappedError(std::exception_ptr error) const;
    /// The held row of the token, or nothing.
    std::optional<TokenModel> tokenRow(const QString& tokenAddress) const;
    /// Records and refreshes after a broadcast; reports their failures, never throws.
    QCoro::Task<void> followUp(EvmPendingTransactionRecord record);
    QByteArray buildNftTransferData(const BigInt& amount, const NftModel& nft, const QString& recipient,
                                    const BigInt& tokenId) const;
    QCoro::Task<QJsonObject> buildPreviewResult(BigInt amount, bool native, qint64 estimate, QString symbol,
                                                EvmTransactionRequest transaction);
    void addPreviewTail(QJsonObject& map, const QString& summary, GasSpeed speed, const QString& actionType) const;
    QCoro::Task<qint64> resolveContractGasLimit(QByteArray data, EvmGasParams fees, QString from, QString recipient,
                                                std::optional<qint64> suggestedGasLimit, BigInt valueWei);

    EvmTransferCallbacks m_callbacks;
};

} // namespace corvane
