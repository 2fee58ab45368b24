/*
 * Sends native coins, ERC-20 tokens, NFTs and contract calls through a JSON-RPC client, and signs
 * transactions to hex without sending them. Each operation snapshots client, chain, account and
 * selection in `begin`, has the chain checked, resolves fees and a gas limit, then gives the
 * client a key and a signing gate. The sends also check funds before the broadcast and hand a
 * pending record to `followUp` after it. Wallet state is reached through `m_callbacks`; the
 * snapshot's liveness token tells a resumed coroutine whether this object still exists, so it has
 * to be tested before members are touched again.
 */
#include "core/evm/evm_transfer_orchestrator.h"

#include "core/evm/evm_transaction_error_mapper.h"
#include "core/evm/evm_transfer_helpers.h"
#include "core/evm/json_rpc_quantity.h"
#include "core/evm/transaction_rejected_error.h"
#include "utils/errors.h"
#include "utils/log_redactor.h"

// Every task is made in a statement of its own and then awaited: GCC 12 mishandles
// temporaries inside co_await expressions.

namespace corvane {

using namespace evm_transfer;

namespace {

// A signature with fee overrides signs those overrides; without, the market level.
GasSpeed signingSpeed(const EvmSignRequest& request)
{
    // One override is enough: a request with just a priority fee is resolved at the custom speed,
    // and the fields left unset are passed on unset.
    const bool overridden = request.customGasPrice || request.customMaxFeePerGas || request.customMaxPriorityFeePerGas;
    return overridden ? GasSpeed::custom : GasSpeed::market;
}

// Compared word for word in `throwBroadcastFailure`, so it has to stay equal to the message of the
// nonce read's error; otherwise that error would be replaced by the mapped text.
const QString kNonceReadFailure = QStringLiteral("Unable to fetch account nonce");

// Rethrows the stored exception to find its type. The pointer must not be null, which `followUp`
// ensures by testing it first. AppError is tried before std::exception so that its own message is
// used rather than `what()`.
QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError& caught) {
        return caught.message();
    } catch (const std::exception& caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Used for native, token and NFT amounts, where 0 is refused too. Contract calls do not go through
// it, since a call may carry no value.
[[noreturn]] void failNotPositive() { throw InvalidArgumentError(QStringLiteral("Amount must be greater than 0")); }

} // namespace

// `getSelectionStamp`, `mapTransactionError` and `onFollowUpFailed` are tested before use and may
// be left empty. The other callbacks are called without a test and have to be set.
EvmTransferOrchestrator::EvmTransferOrchestrator(EvmTransferCallbacks callbacks) : m_callbacks(std::move(callbacks)) {}

// Takes the token from the caller's snapshot instead of reading `m_alive`: after a wait the object
// may be gone, and then its members must not be read, not even for this check.
void EvmTransferOrchestrator::requireAlive(const Liveness& alive)
{
    if (alive.expired()) throw StateError(QStringLiteral("Wallet state is gone"));
}

// A stamp from the callback wins. The one built here lower-cases the address, so the same account
// in checksummed and in lower-case form gives equal stamps and is not taken for a changed
// selection. No address gives empty text.
EvmSelectionStamp EvmTransferOrchestrator::currentStamp() const
{
    if (m_callbacks.getSelectionStamp) return m_callbacks.getSelectionStamp();
    EvmSelectionStamp stamp;
    stamp.chainId = m_callbacks.getChain().chainId;
    stamp.account = m_callbacks.getAddress().value_or(QString()).toLower();
    return stamp;
}

// Has to run before the first wait, so that client, chain and account belong together. The address
// may be missing here; `addressOrThrow` and `signingKey` refuse that later, and `signingKey`
// compares the stamp with the one current at that time.
EvmTransferOrchestrator::Operation EvmTransferOrchestrator::begin() const
{
    Operation operation;
    operation.rpc = m_callbacks.getRpc();
    operation.chain = m_callbacks.getChain();
    operation.address = m_callbacks.getAddress();
    operation.stamp = currentStamp();
    operation.alive = m_alive;
    return operation;
}

// The operation is taken by value so that the coroutine owns its copy across the wait. Because
// liveness is tested at the end, callers can use members straight after awaiting this.
QCoro::Task<void> EvmTransferOrchestrator::checkChain(Operation operation)
{
    auto checking = m_callbacks.ensureRpcChainMatchesSelection(operation.rpc, operation.chain.chainId);
    co_await std::move(checking);
    requireAlive(operation.alive);
}

// The address comes from the snapshot, but the key is looked up now, so a wallet locked since
// `begin` is refused. A switch to another account is not noticed here; `signingKey` looks for
// that.
QString EvmTransferOrchestrator::addressOrThrow(const Operation& operation) const
{
    const bool hasKey = m_callbacks.getPrivateKey().has_value();
    if (!operation.address || !hasKey) throw StateError(QStringLiteral("Wallet is locked"));
    return *operation.address;
}

// Reads the key anew instead of keeping it in the operation, so no key is held during the waits
// for fees and estimates. Call it just before the client needs the key.
EvmPrivateKey EvmTransferOrchestrator::signingKey(const Operation& operation) const
{
    std::optional<EvmPrivateKey> key = m_callbacks.getPrivateKey();
    if (!operation.address || !key) throw StateError(QStringLiteral("Wallet is locked"));
    // Both tests are needed. The stamp catches a chain or account switched during a wait, for
    // example from account A to B while fees were resolved; the address comparison catches a key
    // that does not belong to the snapshot's account although the stamp is unchanged.
    if (currentStamp() != operation.stamp || key->address().compare(*operation.address, Qt::CaseInsensitive) != 0)
        throw EvmSelectionChangedError();
    // Moved explicitly, because returning `*key` alone would ask for a copy of the private key out
    // of the optional.
    return std::move(*key);
}

EvmSigningGate EvmTransferOrchestrator::signingGate(const Operation& operation) const
{
    // Lets the client repeat the checks after waits of its own. It refuses by throwing; the key
    // returned by `signingKey` is dropped. The operation is captured by copy, so the gate does not
    // depend on the caller's variable.
    return [this, operation] {
        // Must come first: `signingKey` reads members through `this`.
        requireAlive(operation.alive);
        signingKey(operation);
    };
}

QCoro::Task<BigInt> EvmTransferOrchestrator::latestNativeBalanceWei(Operation operation)
{
    // Stays empty when the read throws for whatever reason, a locked wallet included; the cached
    // balance is then returned instead of an error.
    std::optional<BigInt> fresh;
    try {
        const QString address = addressOrThrow(operation);
        auto balanceRead = operation.rpc->getBalance(address);
        const BigInt balance = co_await std::move(balanceRead);
        fresh = balance;
    } catch (...) {
    }
    // Outside the try block, where the catch-all would swallow its StateError, and ahead of the
    // cached read, which needs the object.
    requireAlive(operation.alive);
    if (fresh) co_return *fresh;
    co_return m_callbacks.getNativeBalanceWei();
}

QCoro::Task<BigInt> EvmTransferOrchestrator::latestTokenBalance(Operation operation, QString tokenAddress, BigInt cached)
{
    try {
        const QString owner = addressOrThrow(operation);
        auto balanceRead = operation.rpc->getTokenBalance(tokenAddress, owner);
        const TolerantRead<BigInt> read = co_await std::move(balanceRead);
        if (!read.fellBack) co_return read.value;
    } catch (...) {
    }
    co_return cached;
}

QCoro::Task<void> EvmTransferOrchestrator::requireNativeFunds(Operation operation, BigInt need, QString failureText,
                                                              bool allowFreshRead)
{
    // The cached balance is tried first and the network is asked only when it falls short. With a
    // need of 120, a cached 100 and a fresh 130 the check passes; without `allowFreshRead` the
    // same case throws. A balance equal to the need is enough.
    BigInt balance = m_callbacks.getNativeBalanceWei();
    if (balance < need && allowFreshRead) {
        auto balanceRead = latestNativeBalanceWei(operation);
        const BigInt fresh = co_await std::move(balanceRead);
        balance = fresh;
    }
    if (balance < need) throw AppError(failureText);
}

// Reads `m_callbacks`, so it may run only while the object is known to exist; its callers test
// that first.
QString EvmTransferOrchestrator::mappedError(std::exception_ptr error) const
{
    if (m_callbacks.mapTransactionError) return m_callbacks.mapTransactionError(error);
    return EvmTransactionErrorMapper::map(error);
}

qint64 EvmTransferOrchestrator::estimateFallbackOrThrow(std::exception_ptr error, qint64 fallback) const
{
    // Sorts the failure by type. A JSON-RPC error is the node's own answer and stops the send,
    // while a transport failure or an unusable figure yields the fallback. The throw in the first
    // handler leaves the function; the catch-all beside it does not see it.
    try {
        std::rethrow_exception(error);
    } catch (const RpcJsonRpcError& rejected) {
        // The node answered that the transaction fails: signing it anyway would only burn
        // its fee on chain.
        throw TransactionRejectedError(mappedError(error), rejected.message());
    } catch (...) {
    }
    return fallback;
}

QCoro::Task<qint64> EvmTransferOrchestrator::estimateOrFallback(Operation operation, EvmCallRequest call, qint64 fallback)
{
    // Asked directly rather than through the client's estimate, which stands in figures of
    // its own when no endpoint answers: here the fallback depends on the kind of send.
    qint64 units = 0;
    // The exception is carried out of the handler because liveness has to be tested before the
    // mapping callback is used, and a coroutine cannot await inside a handler.
    std::exception_ptr failure;
    try {
        if (!call.from) call.from = addressOrThrow(operation);
        const QJsonArray params{RpcService::toRpcTxParams(call)};
        auto estimateRequest = operation.rpc->rawRequest(QStringLiteral("eth_estimateGas"), params);
        const QJsonValue answer = co_await std::move(estimateRequest);
        const std::optional<qint64> parsed = evm::parseHexInt(answer);
        // An estimate of 0 is treated like an unreadable one. FormatError is not a node rejection,
        // so both end in the fallback, such as 21000 for a native send.
        if (!parsed || *parsed <= 0) throw FormatError(QStringLiteral("Invalid gas estimate"));
        units = *parsed;
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before `failure` is looked at, so a vanished object is reported as such and the error
    // mapper is not called on it.
    requireAlive(operation.alive);
    if (failure) co_return estimateFallbackOrThrow(failure, fallback);
    co_return units;
}

// Ignores case, since one address may be written with or without checksum capitals. The row is
// returned as a copy, so the caller can keep it across waits while the wallet's list changes.
std::optional<TokenModel> EvmTransferOrchestrator::tokenRow(const QString& tokenAddress) const
{
    const QList<TokenModel> rows = m_callbacks.getTokenAssets();
    for (const TokenModel& row : rows) {
        if (row.address.compare(tokenAddress, Qt::CaseInsensitive) == 0) return row;
    }
    return std::nullopt;
}

QCoro::Task<void> EvmTransferOrchestrator::followUp(EvmPendingTransactionRecord record, Liveness alive)
{
    // The send is out: from here on nothing throws, and a destroyed orchestrator is left alone.
    const QString hash = record.hash;
    // The hash was copied beforehand because `record` is moved into the callback below. The lambda
    // uses `this`, so each call has to follow a liveness test. Texts are passed through the
    // redactor before they are handed out.
    auto report = [this, &hash](std::exception_ptr error) {
        if (m_callbacks.onFollowUpFailed) m_callbacks.onFollowUpFailed(hash, LogRedactor::sanitize(failureText(error)));
    };
    std::exception_ptr failure;
    try {
        auto recording = m_callbacks.recordPendingTransaction(std::move(record));
        co_await std::move(recording);
    } catch (...) {
        failure = std::current_exception();
    }
    // Liveness is tested ahead of the report. When recording failed but the object exists, the
    // failure is reported and the refresh still runs.
    if (alive.expired()) co_return;
    if (failure) report(failure);
    failure = nullptr;
    try {
        auto refreshing = m_callbacks.refreshWalletData(false);
        co_await std::move(refreshing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    if (failure) report(failure);
}

namespace {

/// The broadcast's failure as the user's text; the nonce read's own failure, a lock and a
/// changed selection pass through as they are.
[[noreturn]] void throwBroadcastFailure(std::exception_ptr error, const QString& mapped)
{
    // The handlers sort from specific to general: a StateError passes unchanged, a node rejection
    // keeps the node's message beside the mapped text, and an AppError passes only if it is the
    // nonce failure. The rest leaves the handlers and reaches the throw at the end.
    try {
        std::rethrow_exception(error);
    } catch (const StateError&) {
        throw;
    } catch (const RpcJsonRpcError& rejected) {
        throw TransactionRejectedError(mapped, rejected.message());
    } catch (const AppError& caught) {
        if (caught.message() == kNonceReadFailure) throw;
    } catch (...) {
    }
    throw AppError(mapped);
}

// `to` is stored as the caller typed it, not in checksummed form. `value` is in the smallest unit
// of whatever `symbol` names, so for a token `valueWei` holds token units. Nonce and status come
// from the broadcast result; token fields and transfer type are added by the callers.
EvmPendingTransactionRecord recordOf(qint64 chainId, const QString& signer, const EvmBroadcastResult& result,
                                     const QString& to, const BigInt& value, const QString& symbol,
                                     const EvmGasParams& fees)
{
    EvmPendingTransactionRecord record;
    record.chainId = chainId;
    record.from = signer;
    record.hash = result.hash;
    record.to = to;
    record.valueWei = value;
    record.symbol = symbol;
    record.nonce = result.nonce;
    record.gasPriceWei = fees.gasPrice;
    record.maxFeePerGasWei = fees.maxFeePerGas;
    record.maxPriorityFeePerGasWei = fees.maxPriorityFeePerGas;
    record.broadcastStatus = result.status;
    record.raw = result.raw;
    return record;
}

} // namespace

// Mapping the error needs the callbacks, so the sends call this only after their own test of
// `alive`. Without a failure the result passes through unchanged.
EvmBroadcastResult EvmTransferOrchestrator::settleBroadcast(std::exception_ptr failure, EvmBroadcastResult result) const
{
    if (failure) throwBroadcastFailure(failure, mappedError(failure));
    return result;
}

// ---- sends ------------------------------------------------------------------------------
//
// Each operation takes its client, chain and account once, in `begin`, and checks after every
// wait that the orchestrator still exists. A broadcast that happened is never turned into a
// failure: when the orchestrator went away meanwhile, the result is given back unrecorded.

QCoro::Task<EvmBroadcastResult> EvmTransferOrchestrator::sendNativeWei(EvmNativeSendRequest request)
{
    const Operation operation = begin();
    // Needs no network, so a bad amount is refused before the first wait.
    if (request.valueWei <= 0) failNotPositive();
    auto chainCheck = checkChain(operation);
    co_await std::move(chainCheck);
    const QString recipient = parseRecipient(request.to, true);
    auto feeResolution = m_callbacks.resolveGasParams(
        {request.speed, request.customGasPrice, request.customMaxFeePerGas, request.customMaxPriorityFeePerGas});
    EvmGasParams fees = co_await std::move(feeResolution);
    requireAlive(operation.alive);

    qint64 estimate = 0;
    // A suggestion of 0 or less counts as none. A usable one saves the estimate but still gets the
    // safety margin below.
    if (!request.suggestedGasLimit || *request.suggestedGasLimit < 1) {
        EvmCallRequest call;
        call.to = recipient;
        call.value = request.valueWei;
        call.gasPrice = fees.gasPrice;
        call.maxFeePerGas = fees.maxFeePerGas;
        call.maxPriorityFeePerGas = fees.maxPriorityFeePerGas;
        // 21000 is the gas of a plain coin transfer, used when the node gives no usable answer. A
        // node that rejects the call stops the send here.
        auto estimation = estimateOrFallback(operation, std::move(call), 21000);
        const qint64 units = co_await std::move(estimation);
        estimate = units;
    } else {
        estimate = *request.suggestedGasLimit;
    }
    fees.gasLimit = m_callbacks.withSafetyMargin(BigInt(estimate));
    const BigInt cost = m_callbacks.estimatedGasCostWei(fees);
    // Amount and fee come out of the same balance, so their sum is checked: sending 1 ETH with a
    // gas cost of 0.00042 ETH needs 1.00042 ETH.
    auto fundsCheck = requireNativeFunds(operation, request.valueWei + cost,
                                         QStringLiteral("Insufficient balance for amount + gas"), true);
    co_await std::move(fundsCheck);

    // Read before the broadcast because it can throw on a locked wallet; once the transaction is
    // out, a lock must not turn success into an error.
    const QString signer = addressOrThrow(operation);
    EvmBroadcastResult result;
    std::exception_ptr failure;
    try {
        const EvmPrivateKey key = signingKey(operation);
        auto broadcast = operation.rpc->sendNativeTransaction(key, recipient, request.valueWei, fees.fees(),
                                                              fees.gasLimit, request.explicitNonce,
                                                              operation.chain.chainId, signingGate(operation));
        EvmBroadcastResult sent = co_await std::move(broadcast);
        result = std::move(sent);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the object gone neither the mapper nor the recording callback can be reached, so the
    // raw failure or the unrecorded result is returned.
    if (operation.alive.expired()) {
        if (failure) std::rethrow_exception(failure);
        co_return result;
    }
    result = settleBroadcast(failure, std::move(result));

    auto followingUp = followUp(recordOf(operation.chain.chainId, signer, result, request.to, request.valueWei,
                                         operation.chain.symbol, fees),
                                operation.alive);
    co_await std::move(followingUp);
    co_return result;
}

QCoro::Task<EvmBroadcastResult> EvmTransferOrchestrator::sendErc20(EvmErc20SendRequest request)
{
    const Operation operation = begin();
    const QString from = addressOrThrow(operation);
    if (request.amount <= 0) failNotPositive();
    auto chainCheck = checkChain(operation);
    co_await std::move(chainCheck);

    const std::optional<TokenModel> row = tokenRow(request.tokenAddress);
    // A token without a row counts as a cached balance of 0. As the amount is positive, the
    // contract is then asked in each such case.
    BigInt balance = row ? row->balance : BigInt(0);
    if (balance < request.amount) {
        auto balanceRead = latestTokenBalance(operation, request.tokenAddress, balance);
        const BigInt fresh = co_await std::move(balanceRead);
        // `latestTokenBalance` leaves this test to its caller; the code below uses the callbacks
        // again.
        requireAlive(operation.alive);
        balance = fresh;
    }
    if (balance < request.amount) throw AppError(QStringLiteral("Insufficient token balance"));

    // The second field, the legacy gas price, is left empty because only the two EIP-1559
    // overrides are passed on for token sends.
    auto feeResolution = m_callbacks.resolveGasParams(
        {request.speed, std::nullopt, request.customMaxFeePerGas, request.customMaxPriorityFeePerGas});
    EvmGasParams fees = co_await std::move(feeResolution);
    requireAlive(operation.alive);
    const QString recipient = parseRecipient(request.to, false);

    EvmCallRequest call;
    call.from = from;
    // The transaction goes to the token contract; the recipient and amount travel inside the call
    // data, and no native value is set.
    call.to = request.tokenAddress;
    call.gasPrice = fees.gasPrice;
    call.maxFeePerGas = fees.maxFeePerGas;
    call.maxPriorityFeePerGas = fees.maxPriorityFeePerGas;
    std::optional<qint64> estimate;
    try {
        call.data = RpcService::encodeErc20TransferData(request.amount, recipient, request.tokenAddress);
    } catch (...) {
        estimate = 100000;  // a token address the encoder refuses has no estimate either
    }
    if (!estimate) {
        auto estimation = estimateOrFallback(operation, std::move(call), 100000);
        const qint64 units = co_await std::move(estimation);
        estimate = units;
    }
    fees.gasLimit = m_callbacks.withSafetyMargin(BigInt(*estimate));
    const BigInt cost = m_callbacks.estimatedGasCostWei(fees);
    // Only the gas is paid in native coins. The token amount was checked against the token balance
    // above.
    auto fundsCheck = requireNativeFunds(operation, cost, QStringLiteral("Insufficient native balance for gas"), true);
    co_await std::move(fundsCheck);

    // A token without a row is recorded with what the contract itself says, or with nothing:
    // a made-up symbol or decimals would be stored as if they were the token's.
    QString symbol;
    std::optional<int> decimals;
    if (row) {
        symbol = row->symbol;
        decimals = row->decimals;
    } else {
        // Both fields are assigned after both reads, so a failure in the second leaves symbol and
        // decimals empty together. Missing metadata does not stop the send.
        try {
            auto symbolRead = operation.rpc->tryGetTokenSymbolStrict(request.tokenAddress);
            const std::optional<QString> strictSymbol = co_await std::move(symbolRead);
            auto decimalsRead = operation.rpc->tryGetTokenDecimalsStrict(request.tokenAddress);
            const std::optional<int> strictDecimals = co_await std::move(decimalsRead);
            symbol = strictSymbol.value_or(QString());
            decimals = strictDecimals;
        } catch (...) {
        }
        requireAlive(operation.alive);
    }

    const QString signer = addressOrThrow(operation);
    EvmBroadcastResult result;
    std::exception_ptr failure;
    try {
        // Fetched after the metadata reads, so a selection changed during those waits is caught
        // before the client gets the key.
        const EvmPrivateKey key = signingKey(operation);
        auto broadcast = operation.rpc->sendErc20Transfer(request.amount, operation.chain.chainId, key, recipient,
                                                          request.tokenAddress, fees.fees(), fees.gasLimit,
                                                          std::nullopt, signingGate(operation));
        EvmBroadcastResult sent = co_await std::move(broadcast);
        result = std::move(sent);
    } catch (...) {
        failure = std::current_exception();
    }
    if (operation.alive.expired()) {
        if (failure) std::rethrow_exception(failure);
        co_return result;
    }
    result = settleBroadcast(failure, std::move(result));

    EvmPendingTransactionRecord record =
        recordOf(operation.chain.chainId, signer, result, request.to, request.amount, symbol, fees);
    record.tokenAddress = request.tokenAddress;
    record.tokenDecimals = decimals;
    auto followingUp = followUp(std::move(record), operation.alive);
    co_await std::move(followingUp);
    co_return result;
}

QCoro::Task<EvmBroadcastResult> EvmTransferOrchestrator::sendContractTransaction(EvmContractSendRequest request)
{
    const Operation operation = begin();
    const QString from = addressOrThrow(operation);
    auto chainCheck = checkChain(operation);
    co_await std::move(chainCheck);
    // A missing value means 0, which is allowed here: many contract calls move no native coins.
    const BigInt value = request.valueWei.value_or(BigInt(0));
    const QString recipient = parseRecipient(request.to, true);
    // Empty text gives empty data and is accepted; only text that is not hexadecimal is refused.
    const std::optional<QByteArray> data = hexToBytes(request.dataHex);
    if (!data) throw InvalidArgumentError(QStringLiteral("Invalid transaction data"));
    auto feeResolution = m_callbacks.resolveGasParams(
        {request.speed, request.customGasPrice, request.customMaxFeePerGas, request.customMaxPriorityFeePerGas});
    EvmGasParams fees = co_await std::move(feeResolution);
    requireAlive(operation.alive);

    const bool hasSuggested = request.suggestedGasLimit && *request.suggestedGasLimit > 0;
    qint64 estimate = 0;
    if (hasSuggested) {
        estimate = *request.suggestedGasLimit;
    } else {
        // The suggestion is passed as empty because it was handled above, so the result is a raw
        // estimate that still needs the buffer.
        auto limitResolution = resolveContractGasLimit(operation, *data, fees, from, recipient, std::nullopt, value);
        const qint64 units = co_await std::move(limitResolution);
        estimate = units;
    }
    // An estimate of 100,000 becomes 130,000 for a swap and 120,000 for other kinds; a suggested
    // 100,000 for a kind other than swap becomes 110,000. This takes the place of
    // `withSafetyMargin`, so the two margins do not add up.
    fees.gasLimit = bufferContractGasLimit(estimate, request.transferType, hasSuggested);
    const BigInt cost = m_callbacks.estimatedGasCostWei(fees);
    auto fundsCheck = requireNativeFunds(operation, value + cost,
                                         QStringLiteral("Insufficient native balance for value + gas"), true);
    co_await std::move(fundsCheck);

    const QString signer = addressOrThrow(operation);
    EvmBroadcastResult result;
    std::exception_ptr failure;
    try {
        const EvmPrivateKey key = signingKey(operation);
        auto broadcast = operation.rpc->sendTransaction(key, recipient, *data, value, fees.fees(), fees.gasLimit,
                                                        request.explicitNonce, operation.chain.chainId,
                                                        signingGate(operation));
        EvmBroadcastResult sent = co_await std::move(broadcast);
        result = std::move(sent);
    } catch (...) {
        failure = std::current_exception();
    }
    if (operation.alive.expired()) {
        if (failure) std::rethrow_exception(failure);
        co_return result;
    }
    result = settleBroadcast(failure, std::move(result));

    EvmPendingTransactionRecord record =
        recordOf(operation.chain.chainId, signer, result, request.to, value, operation.chain.symbol, fees);
    record.transferType = request.transferType;
    auto followingUp = followUp(std::move(record), operation.alive);
    co_await std::move(followingUp);
    co_return result;
}

QCoro::Task<qint64> EvmTransferOrchestrator::resolveContractGasLimit(Operation operation, QByteArray data,
                                                                      EvmGasParams fees, QString from,
                                                                      QString recipient,
                                                                      std::optional<qint64> suggestedGasLimit,
                                                                      BigInt valueWei)
{
    // Gives the raw estimate when no limit was suggested; callers buffer it.
    if (suggestedGasLimit && *suggestedGasLimit > 0) co_return *suggestedGasLimit;
    EvmCallRequest call;
    call.from = from;
    call.to = recipient;
    call.value = valueWei;
    call.data = data;
    call.gasPrice = fees.gasPrice;
    call.maxFeePerGas = fees.maxFeePerGas;
    call.maxPriorityFeePerGas = fees.maxPriorityFeePerGas;
    // Last use of `operation`, hence the move. Liveness is tested inside `estimateOrFallback`, and
    // nothing below touches a member.
    auto estimation = estimateOrFallback(std::move(operation), std::move(call), 500000);
    const qint64 estimate = co_await std::move(estimation);
    // No transaction costs less than 21,000 gas, so a lower figure is not used. An estimate of
    // 20,000 becomes 500,000 and, buffered by 1.2, 600,000. The per-kind replacements in
    // `bufferContractGasLimit` are therefore reached only by suggested limits.
    if (estimate < 21000) co_return 500000;
    co_return estimate;
}

QByteArray EvmTransferOrchestrator::buildNftTransferData(const Operation& operation, const BigInt& amount,
                                                         const NftModel& nft, const QString& recipient,
                                                         const BigInt& tokenId) const
{
    if (!operation.address) throw StateError(QStringLiteral("Wallet address unavailable"));
    const QString& sender = *operation.address;
    // Only ERC-1155 data carries an amount; the ERC-721 forms below move one token and ignore it.
    // An encoder error for ERC-1155 goes straight to the caller.
    if (isErc1155Nft(nft)) {
        return RpcService::encodeErc1155SafeTransferFromData(amount, sender, recipient, nft.tokenAddress, tokenId);
    }
    // The plain `transferFrom` form is tried only when encoding the first form throws. It is a
    // fallback for the encoder, not for a transfer rejected on chain.
    try {
        return RpcService::encodeErc721SafeTransferFromData(sender, recipient, nft.tokenAddress, tokenId);
    } catch (const std::exception&) {
        return RpcService::encodeErc721TransferFromData(sender, recipient, nft.tokenAddress, tokenId);
    }
}

QCoro::Task<EvmBroadcastResult> EvmTransferOrchestrator::sendNftTransfer(EvmNftSendRequest request)
{
    const Operation operation = begin();
    const QString from = addressOrThrow(operation);
    auto chainCheck = checkChain(operation);
    co_await std::move(chainCheck);
    const QString recipient = parseRecipient(request.to, true);
    const BigInt tokenId = parseBigIntFlexible(request.nft.tokenId);
    // The requested amount counts only for ERC-1155: 5 stays 5 there, while an ERC-721 request for
    // 5 sends 1. A missing amount is 1 for both.
    const BigInt amount = isErc1155Nft(request.nft) && request.amount ? *request.amount : BigInt(1);
    if (amount <= 0) failNotPositive();
    auto feeResolution = m_callbacks.resolveGasParams({request.speed, std::nullopt, std::nullopt, std::nullopt});
    EvmGasParams fees = co_await std::move(feeResolution);
    requireAlive(operation.alive);
    const QByteArray data = buildNftTransferData(operation, amount, request.nft, recipient, tokenId);

    // Uses the client's own NFT estimate rather than `estimateOrFallback`, so an error thrown here
    // reaches the caller without being mapped.
    auto estimation = operation.rpc->estimateNftTransferGas(data, from, request.nft.tokenAddress, fees.fees());
    const qint64 estimate = co_await std::move(estimation);
    requireAlive(operation.alive);
    fees.gasLimit = m_callbacks.withSafetyMargin(BigInt(estimate));
    const BigInt cost = m_callbacks.estimatedGasCostWei(fees);
    // Passes false for the fresh read, so the cached native balance alone decides.
    auto fundsCheck =
        requireNativeFunds(operation, cost, QStringLiteral("Insufficient native balance for gas"), false);
    co_await std::move(fundsCheck);

    const QString signer = addressOrThrow(operation);
    EvmBroadcastResult result;
    std::exception_ptr failure;
    try {
        const EvmPrivateKey key = signingKey(operation);
        // Addressed to the NFT contract with a value of 0; the recipient is part of `data`. The
        // empty nonce leaves the choice to the client, and the record takes the nonce from the
        // result.
        auto broadcast = operation.rpc->sendTransaction(key, request.nft.tokenAddress, data, BigInt(0), fees.fees(),
                                                        fees.gasLimit, std::nullopt, operation.chain.chainId,
                                                        signingGate(operation));
        EvmBroadcastResult sent = co_await std::move(broadcast);
        result = std::move(sent);
    } catch (...) {
        failure = std::current_exception();
    }
    if (operation.alive.expired()) {
        if (failure) std::rethrow_exception(failure);
        co_return result;
    }
    result = settleBroadcast(failure, std::move(result));

    // The record shows value 0 and the fixed symbol "NFT", as no native coins move; the contract
    // address is added to tell the collection.
    EvmPendingTransactionRecord record =
        recordOf(operation.chain.chainId, signer, result, request.to, BigInt(0), QStringLiteral("NFT"), fees);
    record.tokenAddress = request.nft.tokenAddress;
    auto followingUp = followUp(std::move(record), operation.alive);
    co_await std::move(followingUp);
    co_return result;
}

// ---- signing ----------------------------------------------------------------------------

QCoro::Task<QString> EvmTransferOrchestrator::signNativeTransactionHex(EvmSignRequest request)
{
    const Operation operation = begin();
    // Called for its exception only: a locked wallet is refused before the network is used.
    addressOrThrow(operation);
    auto chainCheck = checkChain(operation);
    co_await std::move(chainCheck);
    const QString recipient = parseRecipient(request.to, true);
    auto feeResolution = m_callbacks.resolveGasParams(
        {signingSpeed(request), request.customGasPrice, request.customMaxFeePerGas, request.customMaxPriorityFeePerGas});
    const EvmGasParams fees = co_await std::move(feeResolution);
    requireAlive(operation.alive);

    EvmTransactionRequest transaction;
    transaction.from = operation.address;
    transaction.to = recipient;
    const bool hasSuggested = request.suggestedGasLimit && *request.suggestedGasLimit > 0;
    // No estimate is asked for and no margin is added: a positive suggestion is signed exactly as
    // given, otherwise 21000.
    transaction.gasLimit = hasSuggested ? *request.suggestedGasLimit : 21000;
    transaction.gasPrice = fees.gasPrice;
    transaction.maxFeePerGas = fees.maxFeePerGas;
    transaction.maxPriorityFeePerGas = fees.maxPriorityFeePerGas;
    transaction.value = request.valueWei;

    // Taken after this method's last wait before signing. The gate lets the client repeat the same
    // check if it has to wait, for instance to find a nonce.
    const EvmPrivateKey key = signingKey(operation);
    auto signing = operation.rpc->signTransactionHex(operation.chain.chainId, key, request.explicitNonce,
                                                     std::move(transaction), signingGate(operation));
    const QString signedHex = co_await std::move(signing);
    co_return signedHex;
}

QCoro::Task<QString> EvmTransferOrchestrator::signContractTransactionHex(EvmSignRequest request)
{
    const Operation operation = begin();
    const QString from = addressOrThrow(operation);
    auto chainCheck = checkChain(operation);
    co_await std::move(chainCheck);
    const QString recipient = parseRecipient(request.to, true);
    const std::optional<QByteArray> data = hexToBytes(request.dataHex);
    if (!data) throw InvalidArgumentError(QStringLiteral("Invalid transaction data"));
    auto feeResolution = m_callbacks.resolveGasParams(
        {signingSpeed(request), request.customGasPrice, request.customMaxFeePerGas, request.customMaxPriorityFeePerGas});
    const EvmGasParams fees = co_await std::move(feeResolution);
    requireAlive(operation.alive);

    const bool hasSuggested = request.suggestedGasLimit && *request.suggestedGasLimit > 0;
    // Here the suggestion is passed on: a positive one comes back unchanged without a network
    // call, otherwise the node is asked. `hasSuggested` must follow the same rule, as it picks the
    // margin below.
    auto limitResolution =
        resolveContractGasLimit(operation, *data, fees, from, recipient, request.suggestedGasLimit, request.valueWei);
    const qint64 estimate = co_await std::move(limitResolution);

    EvmTransactionRequest transaction;
    transaction.from = operation.address;
    transaction.to = recipient;
    // No transfer type is given, so the swap factor does not apply: a suggested 200,000 is signed
    // as 220,000, an estimated 200,000 as 240,000.
    transaction.gasLimit = bufferContractGasLimit(estimate, std::nullopt, hasSuggested);
    transaction.gasPrice = fees.gasPrice;
    transaction.maxFeePerGas = fees.maxFeePerGas;
    transaction.maxPriorityFeePerGas = fees.maxPriorityFeePerGas;
    transaction.value = request.valueWei;
    transaction.data = *data;

    const EvmPrivateKey key = signingKey(operation);
    auto signing = operation.rpc->signTransactionHex(operation.chain.chainId, key, request.explicitNonce,
                                                     std::move(transaction), signingGate(operation));
    // No liveness test is needed after this wait, because only the local text is returned and no
    // member is used.
    const QString signedHex = co_await std::move(signing);
    co_return signedHex;
}

} // namespace corvane
