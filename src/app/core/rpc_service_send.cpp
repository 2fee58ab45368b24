// Nonces, signing and broadcast of RpcService.
#include "core/rpc_service.h"

#include "core/encoding/hex_codec.h"
#include "core/evm/evm_address_text.h"
#include "core/evm/evm_nonce_queue.h"
#include "core/evm/evm_transaction_signer.h"
#include "core/evm/json_rpc_quantity.h"
#include "utils/async_mutex.h"

#include <QCoro/QCoroTimer>

namespace corvane {

namespace {

// Turns transaction requests into signed bytes and broadcasts them, filling in the nonce, fees and
// gas limit that the caller left open. The native, ERC-20 and general senders build a request and
// pass it to sendTransactionReliably, which signs it, broadcasts it and records its nonce. Nonces
// come from the larger of the node's count and the shared EvmNonceQueue, so a send without an
// explicit nonce holds the account's turn from the nonce read until the nonce is recorded. A
// broadcast ends as accepted, as possibly sent, or with an exception.
const BigInt kGwei{1'000'000'000LL};

// Prefers the AppError message over what() and lowers the case, because the word lists passed to
// containsAny are in lower case and matched exactly.
QString lowerText(const std::exception& error)
{
    if (const auto* appError = dynamic_cast<const AppError*>(&error)) return appError->message().toLower();
    return QString::fromUtf8(error.what()).toLower();
}

// The pointer must not be null, since rethrowing a null exception_ptr is undefined behaviour;
// callers test it first. An exception of a foreign type gives an empty text.
QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return {};
    }
}

bool containsAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.contains(QLatin1String(word))) return true;
    }
    return false;
}

// The checksummed address that signs: the key's. A `from` naming another account is refused
// before anything is read or reserved for it.
QString senderOf(const EvmPrivateKey& key, const std::optional<QString>& from)
{
    // Both addresses are compared in checksummed form, so a sender written in another letter case
    // still matches its key.
    const QString own = evm::checksummedAddress(key.address());
    if (from && evm::checksummedAddress(*from) != own)
        throw InvalidArgumentError(QStringLiteral("Transaction sender does not match the signing key"));
    return own;
}

// The address is put into checksummed form before decoding, so malformed text raises an exception
// there and the optional is not dereferenced for it.
QByteArray addressBytes(const QString& address)
{
    const QString checksummed = evm::checksummedAddress(address);
    return *evm::decodeHexData(checksummed);
}

} // namespace

bool RpcService::isIdempotentWriteError(const QString& message)
{
    // "nonce too low" is deliberately absent: it means some transaction took the nonce, which
    // only a lookup by hash can tell to be this one.
    const QString text = message.toLower();
    return containsAny(text, {"already known", "known transaction", "already imported"});
}

// Judges whether another attempt may help, first by exception type and then by words in the
// message. It says nothing about whether the transaction arrived; mayHaveReachedNode answers that
// separately.
bool RpcService::isRetryableWriteError(const std::exception& error)
{
    // Re-sending after a lost answer is safe: it is the same signed transaction.
    if (dynamic_cast<const TimeoutException*>(&error) || dynamic_cast<const SocketException*>(&error)) return true;
    if (dynamic_cast<const RpcTemporaryNodeError*>(&error)) return true;
    // For an error reported by the node, the error object decides and the word list below is not
    // reached, so a refusal that merely mentions "network" is not retried on that account.
    if (const auto* refusal = dynamic_cast<const RpcJsonRpcError*>(&error))
        return EvmJsonRpcClient::isTemporaryNodeError(refusal->error());
    const QString text = lowerText(error);
    return containsAny(text, {"timeout", "socket", "connection", "503", "502", "504", "429", "network"});
}

// Decides whether a failed attempt could still have delivered the transaction. When in doubt it
// says true: the caller then hears "maybe sent" and does not take the payment for failed and make
// it again under a new nonce.
bool RpcService::mayHaveReachedNode(const std::exception& error)
{
    if (dynamic_cast<const RpcUnreachableError*>(&error)) return false;
    if (dynamic_cast<const RpcJsonRpcError*>(&error)) return false;
    if (dynamic_cast<const RpcTemporaryNodeError*>(&error)) {
        // A node or gateway that timed out may have passed the transaction on before it did.
        return containsAny(lowerText(error), {"timeout", "timed out", "gateway"});
    }
    if (const auto* response = dynamic_cast<const RpcResponseError*>(&error)) {
        const int status = response->httpStatus();
        if (status == 0) return true;  // a 2xx answer the node sent, mangled on the way
        // Server errors count as possible deliveries, except 503. So 502 and 504 give true, while
        // 503, 429 and 400 give false.
        return status >= 500 && status != 503;
    }
    // Time-outs, connections lost after writing, and anything not known to be harmless.
    return true;
}

// Asks for the transaction and then for its receipt. One matching object is enough for found,
// while notFound needs a plain null from both lookups; a null followed by a lost answer gives
// unknown.
QCoro::Task<RpcService::TransactionLookup> RpcService::lookUpTransaction(QString hash)
{
    const auto keepAlive = weak_from_this().lock();
    bool settled = true;
    const QJsonArray params{hash};
    static constexpr std::pair<const char*, const char*> kLookups[] = {
        {"eth_getTransactionByHash", "hash"},
        {"eth_getTransactionReceipt", "transactionHash"},
    };
    for (const auto& [method, hashKey] : kLookups) {
        auto asking = rpcPostWithFailover(QString::fromLatin1(method), params, true);
        const std::optional<QJsonObject> answer = co_await std::move(asking);
        if (!answer || answer->contains(QStringLiteral("error"))) {
            // A lookup without a usable answer rules out notFound, but the next method is still
            // asked because it may yet find the hash.
            settled = false;
            continue;
        }
        const QJsonValue result = answer->value(QStringLiteral("result"));
        if (result.isObject()) {
            const QString named = result.toObject().value(QLatin1String(hashKey)).toString();
            // An object that names no hash counts as a match, and one naming a different hash does
            // not. The latter is not null either, so it leaves the result unsettled below.
            if (named.isEmpty() || named.compare(hash, Qt::CaseInsensitive) == 0) co_return TransactionLookup::found;
        }
        // Only a plain null says that this node does not know the hash.
        if (!result.isNull()) settled = false;
    }
    co_return settled ? TransactionLookup::notFound : TransactionLookup::unknown;
}

// Gives no value for a lost answer, a reported error or text that is not hex, which lets
// pendingNonceOn try another block tag before it gives up.
QCoro::Task<std::optional<BigInt>> RpcService::readNonceCount(QString address, QString blockTag)
{
    const auto keepAlive = weak_from_this().lock();
    const QJsonArray params{address, blockTag};
    auto asking = rpcPostWithFailover(QStringLiteral("eth_getTransactionCount"), params, true);
    const std::optional<QJsonObject> answer = co_await std::move(asking);
    if (!answer || answer->contains(QStringLiteral("error"))) co_return std::nullopt;
    const QJsonValue result = answer->value(QStringLiteral("result"));
    if (!result.isString() || !result.toString().startsWith(QStringLiteral("0x"))) co_return std::nullopt;
    const std::optional<BigInt> count = evm::parseHexBigInt(result);
    co_return count;
}

// Returns the larger of the node's count and the locally kept next nonce. With a node count of 7
// and a local 9 the result is 9, because the node may not show the latest sends yet; with 10
// against 9 it is 10. Nothing is reserved here, so two callers without a turn in line can receive
// the same nonce.
QCoro::Task<BigInt> RpcService::pendingNonceOn(std::optional<qint64> chainId, QString address)
{
    const auto keepAlive = weak_from_this().lock();
    const QString checksummed = evm::checksummedAddress(address);
    auto pendingRead = readNonceCount(checksummed, QStringLiteral("pending"));
    std::optional<BigInt> count = co_await std::move(pendingRead);
    // Some nodes do not serve the pending tag. The latest count leaves out waiting transactions,
    // which the local count below can make up for.
    if (!count) {
        auto latestRead = readNonceCount(checksummed, QStringLiteral("latest"));
        std::optional<BigInt> latest = co_await std::move(latestRead);
        count = std::move(latest);
    }
    // Local counts are kept per chain and account, so without a chain ID only the node's count can
    // be used.
    const std::optional<BigInt> localNext =
        chainId ? EvmNonceQueue::instance().nextNonce(*chainId, checksummed) : std::nullopt;
    if (!count) {
        // A known local nonce is enough to carry on when neither read succeeded; the call fails
        // only if both sources are empty.
        if (localNext) co_return *localNext;
        throw AppError(QStringLiteral("Unable to fetch account nonce"));
    }
    const BigInt value = localNext && *localNext > *count ? *localNext : *count;
    co_return value;
}

QCoro::Task<BigInt> RpcService::getPendingNonce(QString address)
{
    const auto keepAlive = weak_from_this().lock();
    // Without a configured chain, the chain of the latest sendTransactionReliably call selects the
    // local count.
    const std::optional<qint64> chainId = m_configuredChainId ? m_configuredChainId : m_lastSigningChainId;
    auto reading = pendingNonceOn(chainId, std::move(address));
    const BigInt value = co_await std::move(reading);
    co_return value;
}

// The field holds the nonce after the highest accepted one, hence the subtraction: a stored 6
// gives 5. There is no value until a send has been recorded.
std::optional<BigInt> RpcService::lastIssuedNonce() const
{
    if (!m_lastIssuedNextNonce) return std::nullopt;
    return *m_lastIssuedNextNonce - 1;
}

// Records a used nonce in the shared queue and raises this service's own mark, which never moves
// down. After nonce 5 the mark is 6, and a later replacement at nonce 3 leaves it at 6.
void RpcService::noteNonceAccepted(qint64 chainId, const QString& address, const BigInt& nonce)
{
    EvmNonceQueue::instance().noteUsed(chainId, address, nonce);
    const BigInt next = nonce + 1;
    if (!m_lastIssuedNextNonce || next > *m_lastIssuedNextNonce) m_lastIssuedNextNonce = next;
}

// The caller's chain ID wins over the configured one, and the node is asked only when both are
// absent. Members are read before the suspension and not after it, so no reference to the service
// is held here.
QCoro::Task<qint64> RpcService::resolveChainId(std::optional<qint64> chainId)
{
    if (chainId) co_return *chainId;
    if (m_configuredChainId) co_return *m_configuredChainId;
    auto reading = getChainId();
    const qint64 id = co_await std::move(reading);
    co_return id;
}

// Fills the gaps in the request and signs the result. The order matters: the nonce needs the
// checked sender, and the gas estimate needs the final fees. Nothing is recorded here, so signing
// twice without sending can use the same nonce twice.
QCoro::Task<EvmSignedTransactionEnvelope> RpcService::signTransactionBytes(qint64 chainId, EvmPrivateKey key,
                                                                           std::optional<BigInt> nonce,
                                                                           EvmTransactionRequest request,
                                                                           EvmSigningGate gate)
{
    const auto keepAlive = weak_from_this().lock();
    const QString sender = senderOf(key, request.from);
    EvmUnsignedTransaction tx;
    tx.chainId = chainId;
    tx.to = addressBytes(request.to);
    tx.value = request.value.value_or(BigInt(0));
    tx.data = request.data;
    tx.eip1559 = request.isEip1559();

    // The nonce argument comes first, then the one in the request, and the account's count is read
    // only when neither is given.
    if (nonce) {
        tx.nonce = *nonce;
    } else if (request.nonce) {
        tx.nonce = *request.nonce;
    } else {
        auto nonceRead = pendingNonceOn(chainId, sender);
        const BigInt next = co_await std::move(nonceRead);
        tx.nonce = next;
    }

    if (tx.eip1559) {
        if (request.maxPriorityFeePerGas) {
            tx.maxPriorityFeePerGas = *request.maxPriorityFeePerGas;
        } else {
            // The default tip is 1,000,000,000 wei. With a cap of 400,000,000 wei the tip becomes
            // 400,000,000 as well, since a tip above the cap would make the transaction invalid.
            tx.maxPriorityFeePerGas = kGwei;
            // A cap below the default tip lowers the tip to the cap, never the other way.
            if (request.maxFeePerGas && *request.maxFeePerGas < kGwei) tx.maxPriorityFeePerGas = *request.maxFeePerGas;
        }
        if (request.maxFeePerGas) {
            tx.maxFeePerGas = *request.maxFeePerGas;
        } else {
            const QJsonArray params{QStringLiteral("latest"), false};
            auto blockRead = runWithFailover(QStringLiteral("eth_getBlockByNumber"), params);
            const QJsonValue block = co_await std::move(blockRead);
            const std::optional<BigInt> baseFee =
                evm::parseHexBigInt(block.toObject().value(QStringLiteral("baseFeePerGas")));
            if (!baseFee) throw AppError(QStringLiteral("Unable to read the base fee of the latest block"));
            // Doubling the base fee leaves room for it to rise before the transaction is mined. A
            // base fee of 30 gwei and a tip of 1 gwei give a cap of 61 gwei; the sender pays the
            // actual base fee plus the tip, not the whole cap.
            tx.maxFeePerGas = 2 * *baseFee + tx.maxPriorityFeePerGas;
        }
    } else if (request.gasPrice) {
        tx.gasPrice = *request.gasPrice;
    } else {
        auto priceRead = runWithFailover(QStringLiteral("eth_gasPrice"), QJsonArray{});
        const QJsonValue price = co_await std::move(priceRead);
        const std::optional<BigInt> parsed = evm::parseHexBigInt(price);
        if (!parsed || *parsed <= 0) throw AppError(QStringLiteral("Unable to read the gas price"));
        tx.gasPrice = *parsed;
    }

    if (request.gasLimit) {
        tx.gasLimit = *request.gasLimit;
    } else {
        // The estimate runs on the same sender, value, data and fees that will be signed. Only the
        // fee members of the chosen transaction type are set, because nodes reject a call that
        // mixes gasPrice with the EIP-1559 fields.
        EvmCallRequest call{sender, request.to, tx.value, tx.data, std::nullopt, std::nullopt, std::nullopt, {}};
        if (tx.eip1559) {
            call.maxFeePerGas = tx.maxFeePerGas;
            call.maxPriorityFeePerGas = tx.maxPriorityFeePerGas;
        } else {
            call.gasPrice = tx.gasPrice;
        }
        const QJsonArray params{toRpcTxParams(call)};
        auto estimating = runWithFailover(QStringLiteral("eth_estimateGas"), params);
        const QJsonValue estimate = co_await std::move(estimating);
        const std::optional<BigInt> units = evm::parseHexBigInt(estimate);
        // A zero or unreadable estimate stops the signing; otherwise the node's figure is used as
        // it is, with no margin added.
        if (!units || *units <= 0) throw AppError(QStringLiteral("Unable to estimate gas"));
        tx.gasLimit = *units;
    }

    // The gate runs after the last suspension, directly before signing, so its check cannot go
    // stale while a request is pending. If it throws, no signature is made.
    if (gate) gate();
    EvmSignedTransactionEnvelope envelope{EvmTransactionSigner::sign(tx, key), tx.nonce};
    co_return envelope;
}

// Returns only the hex text; the nonce that was used is not passed back and not recorded as spent.
QCoro::Task<QString> RpcService::signTransactionHex(qint64 chainId, EvmPrivateKey key, std::optional<BigInt> nonce,
                                                    EvmTransactionRequest request, EvmSigningGate gate)
{
    const auto keepAlive = weak_from_this().lock();
    auto signing = signTransactionBytes(chainId, std::move(key), std::move(nonce), std::move(request), std::move(gate));
    const EvmSignedTransactionEnvelope envelope = co_await std::move(signing);
    co_return evm::bytesToHex(envelope.raw);
}

// Sends the signed bytes up to the configured number of times, then settles what the answers mean.
// It returns when a node accepted or knows the transaction, returns maybeSent when that stays
// open, and throws when the transaction was refused or did not get out.
QCoro::Task<EvmBroadcastResult> RpcService::sendRawSignedTransaction(QByteArray raw)
{
    const auto keepAlive = weak_from_this().lock();
    // Built once: every attempt sends these very bytes, so a retry can never pay twice.
    const QString rawText = evm::bytesToHex(raw);
    EvmBroadcastResult outcome;
    // The hash is computed locally from the bytes, so it is known even if no answer arrives, and
    // it is the measure for the hash that a node returns.
    outcome.hash = EvmTransactionSigner::transactionHash(raw).toLower();
    outcome.raw = raw;
    // At least one attempt is made, even if the policy says 0.
    const int attempts = std::max(writeRetryPolicy.maxAttempts, 1);
    std::exception_ptr lastError;
    std::exception_ptr refusal;  // a final answer, settled by lookup before it is reported
    bool mayHaveArrived = false;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // The attempt number goes into the endpoint choice, so a retry can move to another node.
        const QString url = activateRpcIndex(selectRpcIndex(attempt));
        bool retry = false;
        try {
            const QJsonArray params{rawText};
            auto posting = postJsonRpc(QStringLiteral("eth_sendRawTransaction"), params, broadcastTimeout, url);
            const QJsonObject answer = co_await std::move(posting);
            const QJsonValue error = answer.value(QStringLiteral("error"));
            if (error.isUndefined()) {
                // The node took some bytes and answered: whatever it says, it may hold them.
                mayHaveArrived = true;
                const QJsonValue result = answer.value(QStringLiteral("result"));
                if (result.isString() && result.toString().startsWith(QStringLiteral("0x"))) {
                    if (result.toString().compare(outcome.hash, Qt::CaseInsensitive) == 0) {
                        recordSuccess(url);
                        co_return outcome;
                    }
                    const RpcResponseError mismatch(QStringLiteral("RPC returned a different transaction hash"));
                    recordFailure(url, mismatch);
                    // A foreign hash is not retried. It is kept as a refusal, and the lookup after
                    // the loop decides whether the node holds this transaction after all.
                    refusal = std::make_exception_ptr(mismatch);
                } else {
                    recordSuccess(url);
                    refusal = std::make_exception_ptr(RpcResponseError(QStringLiteral("Invalid RPC tx hash response")));
                }
            } else {
                const QString message = EvmJsonRpcClient::errorMessage(error);
                if (isIdempotentWriteError(message)) {
                    recordSuccess(url);
                    co_return outcome;
                }
                if (EvmJsonRpcClient::isTemporaryNodeError(error)) {
                    // Busy, rate-limiting or behind: a failure of the endpoint, not an answer.
                    const RpcTemporaryNodeError busy(message, error);
                    recordFailure(url, busy);
                    // Once set, this flag stays set: a clear failure on a later attempt does not
                    // undo a possible delivery on an earlier one.
                    mayHaveArrived = mayHaveArrived || mayHaveReachedNode(busy);
                    lastError = std::make_exception_ptr(busy);
                    retry = true;
                } else {
                    // A refusal is about the transaction, not the endpoint.
                    recordSuccess(url);
                    refusal = std::make_exception_ptr(RpcJsonRpcError(message, error));
                }
            }
        } catch (const std::exception& error) {
            recordFailure(url, error);
            mayHaveArrived = mayHaveArrived || mayHaveReachedNode(error);
            lastError = std::current_exception();
            retry = isRetryableWriteError(error);
        }
        // Leaves without waiting after a final answer, an error that is not worth repeating, or
        // the last attempt. With three attempts there are at most two pauses. The pause stands
        // outside the try block because co_await is not allowed in a handler.
        if (refusal || !retry || attempt + 1 >= attempts) break;
        const auto wait = writeRetryPolicy.delayForAttempt(attempt, m_random);
        auto pause = QCoro::sleepFor(wait);
        co_await std::move(pause);
    }

    if (refusal) {
        // "nonce too low" after a lost answer, or the same bytes sent again later, is this very
        // transaction when the node knows its hash.
        auto lookingUp = lookUpTransaction(outcome.hash);
        const TransactionLookup lookup = co_await std::move(lookingUp);
        if (lookup == TransactionLookup::found) co_return outcome;
        // Say the first attempt timed out and the second got "nonce too low". If the lookup stays
        // unknown, the transaction may be the one that took the nonce, so the result is maybeSent.
        // If both lookups say null, the refusal is thrown.
        if (lookup == TransactionLookup::unknown && mayHaveArrived) {
            outcome.status = EvmBroadcastStatus::maybeSent;
            outcome.lastError = failureText(refusal);
            co_return outcome;
        }
        std::rethrow_exception(refusal);
    }
    // Reached when the attempts ended without a final answer. One possible delivery among them is
    // enough for maybeSent; otherwise the last error is thrown.
    if (mayHaveArrived) {
        outcome.status = EvmBroadcastStatus::maybeSent;
        outcome.lastError = lastError ? failureText(lastError) : QString();
        co_return outcome;
    }
    if (lastError) std::rethrow_exception(lastError);
    throw AppError(QStringLiteral("Failed to send transaction"));
}

// Carries one transaction from request to recorded nonce. A failure before or during the broadcast
// leaves the nonce unrecorded, so the next send can use it.
QCoro::Task<EvmBroadcastResult> RpcService::sendTransactionReliably(qint64 chainId, EvmPrivateKey key,
                                                                    EvmTransactionRequest request, EvmSigningGate gate)
{
    const auto keepAlive = weak_from_this().lock();
    // The sender and the explicit-nonce flag are taken now because key and request are moved away
    // when signing starts.
    const QString sender = senderOf(key, request.from);
    const bool explicitNonce = request.nonce.has_value();
    m_lastSigningChainId = chainId;
    // Sends that take their nonce from the count wait for the account's earlier sends on the
    // chain, whichever client made them, so each sees the nonce its predecessor used and a
    // failed one leaves no gap. Explicit nonces replace a known transaction and need no place
    // in the line.
    std::shared_ptr<AsyncMutex> line;
    std::optional<AsyncMutex::Guard> turn;
    if (!explicitNonce) {
        line = EvmNonceQueue::instance().line(chainId, sender);
        auto waiting = line->lock();
        AsyncMutex::Guard guard = co_await waiting;
        // Storing the guard outside this block keeps the turn until the coroutine ends, past the
        // broadcast and the recording of the nonce.
        turn.emplace(std::move(guard));
    }

    // No separate nonce is passed, so an explicit one takes effect through the request and
    // otherwise the count is read inside the held turn.
    auto signing = signTransactionBytes(chainId, std::move(key), std::nullopt, std::move(request), std::move(gate));
    const EvmSignedTransactionEnvelope envelope = co_await std::move(signing);
    EvmBroadcastResult outcome;
    std::exception_ptr refusal;
    try {
        auto broadcasting = sendRawSignedTransaction(envelope.raw);
        EvmBroadcastResult sent = co_await std::move(broadcasting);
        outcome = std::move(sent);
    } catch (...) {
        refusal = std::current_exception();
    }
    if (refusal) {
        // A nonce taken from the kept count that the node calls too low: that count ran ahead
        // of a chain that moved on without it, so the node's count is used again.
        try {
            std::rethrow_exception(refusal);
        } catch (const RpcJsonRpcError& error) {
            // Only a kept count is dropped. An explicit nonce was the caller's choice and says
            // nothing about that count. The refusal is rethrown below in either case.
            if (!explicitNonce && error.message().toLower().contains(QLatin1String("nonce too low")))
                EvmNonceQueue::instance().forgetIfAt(chainId, sender, envelope.nonce);
        } catch (...) {
        }
        std::rethrow_exception(refusal);
    }
    // A maybe-sent transaction keeps its nonce too: it is re-sent, never replaced.
    noteNonceAccepted(chainId, sender, envelope.nonce);
    outcome.nonce = envelope.nonce;
    co_return outcome;
}

// A plain transfer is a general transaction with empty call data, so chain choice, ordering and
// broadcast follow the same path.
QCoro::Task<EvmBroadcastResult> RpcService::sendNativeTransaction(EvmPrivateKey key, QString to, BigInt value,
                                                                  EvmGasFees fees, std::optional<qint64> gasLimit,
                                                                  std::optional<BigInt> nonce,
                                                                  std::optional<qint64> chainId, EvmSigningGate gate)
{
    const auto keepAlive = weak_from_this().lock();
    auto sending = sendTransaction(std::move(key), std::move(to), {}, std::move(value), std::move(fees), gasLimit,
                                   std::move(nonce), chainId, std::move(gate));
    const EvmBroadcastResult outcome = co_await std::move(sending);
    co_return outcome;
}

QCoro::Task<EvmBroadcastResult> RpcService::sendTransaction(EvmPrivateKey key, QString to, QByteArray data, BigInt value,
                                                            EvmGasFees fees, std::optional<qint64> gasLimit,
                                                            std::optional<BigInt> nonce, std::optional<qint64> chainId,
                                                            EvmSigningGate gate)
{
    const auto keepAlive = weak_from_this().lock();
    auto resolving = resolveChainId(chainId);
    const qint64 id = co_await std::move(resolving);
    // The sender is left open, so it is derived from the signing key and cannot disagree with it.
    EvmTransactionRequest request{std::nullopt, to, gasLimit, fees.gasPrice, value, data, nonce,
                                  fees.maxPriorityFeePerGas, fees.maxFeePerGas};
    auto sending = sendTransactionReliably(id, std::move(key), std::move(request), std::move(gate));
    const EvmBroadcastResult outcome = co_await std::move(sending);
    co_return outcome;
}

// The transaction goes to the token contract, while recipient and amount travel in the call data.
// No native value is set, so signing uses 0.
QCoro::Task<EvmBroadcastResult> RpcService::sendErc20Transfer(BigInt amount, qint64 chainId, EvmPrivateKey key,
                                                              QString recipient, QString token, EvmGasFees fees,
                                                              std::optional<qint64> gasLimit,
                                                              std::optional<BigInt> nonce, EvmSigningGate gate)
{
    const auto keepAlive = weak_from_this().lock();
    const QByteArray data = encodeErc20TransferData(amount, recipient, token);
    EvmTransactionRequest request{std::nullopt, token, gasLimit, fees.gasPrice, std::nullopt, data, nonce,
                                  fees.maxPriorityFeePerGas, fees.maxFeePerGas};
    auto sending = sendTransactionReliably(chainId, std::move(key), std::move(request), std::move(gate));
    const EvmBroadcastResult outcome = co_await std::move(sending);
    co_return outcome;
}

QCoro::Task<EvmBroadcastResult> RpcService::sendErc20Approve(BigInt amount, EvmPrivateKey key, QString spender,
                                                             QString token, EvmGasFees fees,
                                                             std::optional<qint64> gasLimit,
                                                             std::optional<BigInt> nonce,
                                                             std::optional<qint64> chainId, EvmSigningGate gate)
{
    const auto keepAlive = weak_from_this().lock();
    // Encoding comes before the chain ID is resolved, so arguments that cannot be encoded fail
    // without a request to a node.
    const QByteArray data = encodeErc20ApproveData(amount, spender, token);
    auto resolving = resolveChainId(chainId);
    const qint64 id = co_await std::move(resolving);
    EvmTransactionRequest request{std::nullopt, token, gasLimit, fees.gasPrice, std::nullopt, data, nonce,
                                  fees.maxPriorityFeePerGas, fees.maxFeePerGas};
    auto sending = sendTransactionReliably(id, std::move(key), std::move(request), std::move(gate));
    const EvmBroadcastResult outcome = co_await std::move(sending);
    co_return outcome;
}

} // namespace corvane
