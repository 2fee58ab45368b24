#pragma once

#include "core/evm/evm_gas_policy_service.h"
#include "core/evm/evm_private_key.h"
#include "core/rpc_service.h"
#include "models/chain_model.h"
#include "models/gas_speed.h"
#include "models/nft_model.h"
#include "models/token_model.h"
#include "utils/big_int.h"
#include "utils/errors.h"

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

/// What an operation is bound to from its start: the selected chain and account and the
/// epochs of the selection and of the key material. Equal stamps: nothing was switched,
/// locked, removed or replaced in between.
struct EvmSelectionStamp {
    qint64 chainId = 0;
    QString account{};  ///< lower case; empty without an account
    quint64 selectionEpoch = 0;
    quint64 keyEpoch = 0;

    bool operator==(const EvmSelectionStamp&) const = default;
};

/// The refusal of an operation whose chain or account changed before it signed: nothing was
/// signed or sent.
class EvmSelectionChangedError : public StateError {
public:
    EvmSelectionChangedError() : StateError(text()) {}
    static QString text() { return QStringLiteral("The network or account changed during the send. Nothing was sent."); }
};

/// What the orchestrator records about a broadcast transaction.
struct EvmPendingTransactionRecord {
    /// The chain it was signed for and sent to, whatever is selected by the time it is recorded.
    qint64 chainId = 0;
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

/// The suppliers through which the orchestrator reaches wallet data. Each operation reads the
/// client, the chain and the address once when it starts and uses only those afterwards;
/// before it signs it asks `getSelectionStamp` again and stops, with nothing signed, when the
/// stamp moved. The sixteen must be set; `getSelectionStamp` and `onFollowUpFailed` may be
/// left empty (the stamp is then made of the chain id and the address alone).
///
/// Suppliers that reach an object which can go away (wallet state) must check that it is
/// still there: the orchestrator calls them after its waits.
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
    /// Throws unless the node behind `client` serves `chainId`: the operation's own client and
    /// chain, taken when it started.
    std::function<QCoro::Task<void>(std::shared_ptr<RpcService> client, qint64 chainId)> ensureRpcChainMatchesSelection;
    /// Simulation results for previews, or nothing.
    std::function<QCoro::Task<std::optional<QJsonObject>>(EvmTransactionRequest)> previewTransaction;
    std::function<QCoro::Task<void>(EvmPendingTransactionRecord)> recordPendingTransaction;
    std::function<QCoro::Task<void>(bool quick)> refreshWalletData;
    std::function<QString(std::exception_ptr)> mapTransactionError;

    /// Told when recording or refreshing failed after a broadcast: the send still succeeded
    /// and gave its hash; the error text is the failure's message.
    std::function<void(const QString& hash, const QString& error)> onFollowUpFailed;
    /// The selection as it is now.
    std::function<EvmSelectionStamp()> getSelectionStamp;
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
/// no wallet data, only its callbacks. Runs on the UI event loop; calls may overlap (the nonce
/// queue orders the nonces of one account on one chain).
///
/// Every operation works on the client, chain and account selected when it started. When the
/// chain, the account or the key material changed by the time it would sign (also during the
/// waits inside the client's send), it fails with `EvmSelectionChangedError` and nothing is
/// signed. An operation whose orchestrator was destroyed while it waited ends without touching
/// it: a send that was already broadcast still gives its result, unrecorded.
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
    using Liveness = std::weak_ptr<const bool>;
    /// What one operation took when it started.
    struct Operation {
        std::shared_ptr<RpcService> rpc;
        ChainModel chain;
        std::optional<QString> address;
        EvmSelectionStamp stamp;
        Liveness alive;
    };
    Operation begin() const;
    EvmSelectionStamp currentStamp() const;
    /// Throws StateError("Wallet state is gone") once the orchestrator is destroyed.
    static void requireAlive(const Liveness& alive);
    QCoro::Task<void> checkChain(Operation operation);
    QString addressOrThrow(const Operation& operation) const;
    /// The key to sign with: "Wallet is locked" without one, `EvmSelectionChangedError` when
    /// the selection moved since the operation began.
    EvmPrivateKey signingKey(const Operation& operation) const;
    /// The same check, run by the client right before it signs.
    EvmSigningGate signingGate(const Operation& operation) const;
    QCoro::Task<BigInt> latestNativeBalanceWei(Operation operation);
    QCoro::Task<BigInt> latestTokenBalance(Operation operation, QString tokenAddress, BigInt cached);
    /// Fails with `failureText` unless the cached, else a fresh, native balance covers `need`.
    QCoro::Task<void> requireNativeFunds(Operation operation, BigInt need, QString failureText, bool allowFreshRead);
    /// The node's estimate of `call`; `fallback` when no endpoint answered (or answered
    /// nonsense), while a node's refusal (a revert) fails with the mapped text.
    QCoro::Task<qint64> estimateOrFallback(Operation operation, EvmCallRequest call, qint64 fallback);
    /// A gas estimate that fell back: a node's refusal (a revert) fails with the mapped text;
    /// any other failure gives `fallback`.
    qint64 estimateFallbackOrThrow(std::exception_ptr error, qint64 fallback) const;
    QString mappedError(std::exception_ptr error) const;
    /// The held row of the token, or nothing.
    std::optional<TokenModel> tokenRow(const QString& tokenAddress) const;
    /// Records and refreshes after a broadcast; reports their failures, never throws.
    QCoro::Task<void> followUp(EvmPendingTransactionRecord record, Liveness alive);
    /// The broadcast's outcome once it ended: the result, or the failure as the user's text.
    EvmBroadcastResult settleBroadcast(std::exception_ptr failure, EvmBroadcastResult result) const;
    QByteArray buildNftTransferData(const Operation& operation, const BigInt& amount, const NftModel& nft,
                                    const QString& recipient, const BigInt& tokenId) const;
    QCoro::Task<QJsonObject> buildPreviewResult(Operation operation, BigInt amount, bool native, qint64 estimate,
                                                QString symbol, EvmTransactionRequest transaction);
    void addPreviewTail(QJsonObject& map, const QString& summary, GasSpeed speed, const QString& actionType) const;
    QCoro::Task<qint64> resolveContractGasLimit(Operation operation, QByteArray data, EvmGasParams fees, QString from,
                                                QString recipient, std::optional<qint64> suggestedGasLimit,
                                                BigInt valueWei);

    EvmTransferCallbacks m_callbacks;
    /// Expires with the orchestrator; operations check it after each wait.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace corvane
