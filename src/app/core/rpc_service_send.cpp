// Nonces, signing and broadcast of RpcService.
#include "core/rpc_service.h"

#include "core/encoding/hex_codec.h"
#include "core/evm/evm_address_text.h"
#include "core/evm/evm_transaction_signer.h"
#include "core/evm/json_rpc_quantity.h"

#include <QCoro/QCoroTimer>

namespace corvane {

namespace {

const BigInt kGwei{1'000'000'000LL};

QString lowerText(const std::exception& error)
{
    if (const auto* appError = dynamic_cast<const AppError*>(&error)) return appError->message().toLower();
    return QString::fromUtf8(error.what()).toLower();
}

bool containsAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.contains(QLatin1String(word))) return true;
    }
    return false;
}

QByteArray addressBytes(const QString& address)
{
    const QString checksummed = evm::checksummedAddress(address);
    return *evm::decodeHexData(checksummed);
}

} // namespace

bool RpcService::isIdempotentWriteError(const QString& message)
{
    // "nonce too low" is deliberately absent: it means another transaction took the nonce,
    // not that the node holds this one.
    const QString text = message.toLower();
    return containsAny(text, {"already known", "known transaction", "already imported"});
}

bool RpcService::isRetryableWriteError(const std::exception& error)
{
    // Re-sending after a lost answer is safe: it is the same signed transaction.
    if (dynamic_cast<const TimeoutException*>(&error) || dynamic_cast<const SocketException*>(&error)) return true;
    const QString text = lowerText(error);
    if (dynamic_cast<const RpcJsonRpcError*>(&error)) {
        if (containsAny(text, {"insufficient funds", "execution reverted", "intrinsic gas too low",
                               "max fee per gas less than block base fee", "invalid sender", "invalid chain id",
                               "replacement transaction underpriced", "nonce too low"}))
            return false;
        return containsAny(text, {"timeout", "temporarily unavailable", "rate limit", "try again", "header not found",
                                  "gateway"});
    }
    return containsAny(text, {"timeout", "socket", "connection", "503", "502", "429", "network"});
}

QCoro::Task<std::optional<BigInt>> RpcService::readNonceCount(QString address, QString blockTag)
{
    const auto keepAlive = weak_from_this().lock();
    const QJsonArray params{address, blockTag};
    const std::optional<QJsonObject> answer =
        co_await rpcPostWithFailover(QStringLiteral("eth_getTransactionCount"), params, true);
    if (!answer || answer->contains(QStringLiteral("error"))) co_return std::nullopt;
    const QJsonValue result = answer->value(QStringLiteral("result"));
    if (!result.isString() || !result.toString().startsWith(QStringLiteral("0x"))) co_return std::nullopt;
    const std::optional<BigInt> count = evm::parseHexBigInt(result);
    co_return count;
}

QCoro::Task<BigInt> RpcService::getPendingNonce(QString address)
{
    const auto keepAlive = weak_from_this().lock();
    const QString checksummed = evm::checksummedAddress(address);
    std::optional<BigInt> count = co_await readNonceCount(checksummed, QStringLiteral("pending"));
    if (!count) count = co_await readNonceCount(checksummed, QStringLiteral("latest"));
    const auto local = m_localNextNonce.constFind(checksummed.toLower());
    const std::optional<BigInt> localNext =
        local == m_localNextNonce.constEnd() ? std::nullopt : std::optional<BigInt>(*local);
    if (!count) {
        if (localNext) {
            const BigInt value = *localNext;
            co_return value;
        }
        throw AppError(QStringLiteral("Unable to fetch account nonce"));
    }
    const BigInt value = localNext && *localNext > *count ? *localNext : *count;
    co_return value;
}

std::optional<BigInt> RpcService::lastIssuedNonce() const
{
    if (!m_lastIssuedNextNonce) return std::nullopt;
    return *m_lastIssuedNextNonce - 1;
}

void RpcService::noteNonceAccepted(const QString& address, const BigInt& nonce)
{
    const QString key = address.toLower();
    const BigInt next = nonce + 1;
    const auto it = m_localNextNonce.constFind(key);
    if (it == m_localNextNonce.constEnd() || next > *it) {
        m_localNextNonce.insert(key, next);
        m_lastIssuedNextNonce = next;
    }
}

QCoro::Task<qint64> RpcService::resolveChainId(std::optional<qint64> chainId)
{
    if (chainId) co_return *chainId;
    if (m_configuredChainId) co_return *m_configuredChainId;
    const qint64 id = co_await getChainId();
    co_return id;
}

QCoro::Task<EvmSignedTransactionEnvelope> RpcService::signTransactionBytes(qint64 chainId, EvmPrivateKey key,
                                                                           std::optional<BigInt> nonce,
                                                                           EvmTransactionRequest request)
{
    const auto keepAlive = weak_from_this().lock();
    const QString sender = evm::checksummedAddress(request.from.value_or(key.address()));
    EvmUnsignedTransaction tx;
    tx.chainId = chainId;
    tx.to = addressBytes(request.to);
    tx.value = request.value.value_or(BigInt(0));
    tx.data = request.data;
    tx.eip1559 = request.isEip1559();

    if (nonce) {
        tx.nonce = *nonce;
    } else if (request.nonce) {
        tx.nonce = *request.nonce;
    } else {
        tx.nonce = co_await getPendingNonce(sender);
    }

    if (tx.eip1559) {
        if (request.maxPriorityFeePerGas) {
            tx.maxPriorityFeePerGas = *request.maxPriorityFeePerGas;
        } else {
            tx.maxPriorityFeePerGas = kGwei;
            // A cap below the default tip lowers the tip to the cap, never the other way.
            if (request.maxFeePerGas && *request.maxFeePerGas < kGwei) tx.maxPriorityFeePerGas = *request.maxFeePerGas;
        }
        if (request.maxFeePerGas) {
            tx.maxFeePerGas = *request.maxFeePerGas;
        } else {
            const QJsonArray params{QStringLiteral("latest"), false};
            const QJsonValue block = co_await runWithFailover(QStringLiteral("eth_getBlockByNumber"), params);
            const std::optional<BigInt> baseFee =
                evm::parseHexBigInt(block.toObject().value(QStringLiteral("baseFeePerGas")));
            if (!baseFee) throw AppError(QStringLiteral("Unable to read the base fee of the latest block"));
            tx.maxFeePerGas = 2 * *baseFee + tx.maxPriorityFeePerGas;
        }
    } else if (request.gasPrice) {
        tx.gasPrice = *request.gasPrice;
    } else {
        const QJsonValue price = co_await runWithFailover(QStringLiteral("eth_gasPrice"), QJsonArray{});
        const std::optional<BigInt> parsed = evm::parseHexBigInt(price);
        if (!parsed || *parsed <= 0) throw AppError(QStringLiteral("Unable to read the gas price"));
        tx.gasPrice = *parsed;
    }

    if (request.gasLimit) {
        tx.gasLimit = *request.gasLimit;
    } else {
        EvmCallRequest call{sender, request.to, tx.value, tx.data, std::nullopt, std::nullopt, std::nullopt, {}};
        if (tx.eip1559) {
            call.maxFeePerGas = tx.maxFeePerGas;
            call.maxPriorityFeePerGas = tx.maxPriorityFeePerGas;
        } else {
            call.gasPrice = tx.gasPrice;
        }
        const QJsonArray params{toRpcTxParams(call)};
        const QJsonValue estimate = co_await runWithFailover(QStringLiteral("eth_estimateGas"), params);
        const std::optional<BigInt> units = evm::parseHexBigInt(estimate);
        if (!units || *units <= 0) throw AppError(QStringLiteral("Unable to estimate gas"));
        tx.gasLimit = *units;
    }

    EvmSignedTransactionEnvelope envelope{EvmTransactionSigner::sign(tx, key), tx.nonce};
    co_return envelope;
}

QCoro::Task<QString> RpcService::signTransactionHex(qint64 chainId, EvmPrivateKey key, std::optional<BigInt> nonce,
                                                    EvmTransactionRequest request)
{
    const auto keepAlive = weak_from_this().lock();
    const EvmSignedTransactionEnvelope envelope =
        co_await signTransactionBytes(chainId, std::move(key), std::move(nonce), std::move(request));
    co_return evm::bytesToHex(envelope.raw);
}

QCoro::Task<QString> RpcService::sendRawSignedTransaction(QByteArray raw)
{
    const auto keepAlive = weak_from_this().lock();
    // Built once: every attempt sends these very bytes, so a retry can never pay twice.
    const QString rawText = evm::bytesToHex(raw);
    const QString localHash = EvmTransactionSigner::transactionHash(raw);
    const int attempts = std::max(writeRetryPolicy.maxAttempts, 1);
    std::exception_ptr lastError;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString url = activateRpcIndex(selectRpcIndex(attempt));
        bool retry = false;
        try {
            const QJsonArray params{rawText};
            const QJsonObject answer =
                co_await postJsonRpc(QStringLiteral("eth_sendRawTransaction"), params, broadcastTimeout, url);
            if (!answer.contains(QStringLiteral("error"))) {
                recordSuccess(url);
                const QJsonValue result = answer.value(QStringLiteral("result"));
                if (result.isString() && result.toString().startsWith(QStringLiteral("0x"))) co_return result.toString();
                throw RpcResponseError(QStringLiteral("Invalid RPC tx hash response"));
            }
            const QJsonValue error = answer.value(QStringLiteral("error"));
            const QString message = EvmJsonRpcClient::errorMessage(error);
            if (isIdempotentWriteError(message)) {
                recordSuccess(url);
                co_return localHash;
            }
            const RpcJsonRpcError refusal(message, error);
            if (isRetryableWriteError(refusal)) {
                // The node is busy or rate-limiting rather than refusing the transaction.
                recordFailure(url, refusal);
                lastError = std::make_exception_ptr(refusal);
                retry = true;
            } else {
                // A refusal is about the transaction, not the endpoint.
                recordSuccess(url);
                throw refusal;
            }
        } catch (const RpcJsonRpcError&) {
            throw;
        } catch (const RpcResponseError& error) {
            if (error.message() == u"Invalid RPC tx hash response") throw;
            recordFailure(url, error);
            lastError = std::current_exception();
            retry = isRetryableWriteError(error);
        } catch (const std::exception& error) {
            recordFailure(url, error);
            lastError = std::current_exception();
            retry = isRetryableWriteError(error);
        }
        if (!retry || attempt + 1 >= attempts) break;
        const auto wait = writeRetryPolicy.delayForAttempt(attempt, m_random);
        co_await QCoro::sleepFor(wait);
    }
    if (lastError) std::rethrow_exception(lastError);
    throw AppError(QStringLiteral("Failed to send transaction"));
}

QCoro::Task<QString> RpcService::sendTransactionReliably(qint64 chainId, EvmPrivateKey key, EvmTransactionRequest request)
{
    const auto keepAlive = weak_from_this().lock();
    const QString sender = evm::checksummedAddress(request.from.value_or(key.address()));
    const EvmSignedTransactionEnvelope envelope =
        co_await signTransactionBytes(chainId, std::move(key), std::nullopt, std::move(request));
    try {
        const QString hash = co_await sendRawSignedTransaction(envelope.raw);
        noteNonceAccepted(sender, envelope.nonce);
        co_return hash;
    } catch (const RpcJsonRpcError& error) {
        // Our local count ran ahead of or behind the chain: the next nonce comes from the node.
        if (error.message().toLower().contains(QLatin1String("nonce too low"))) m_localNextNonce.remove(sender.toLower());
        throw;
    }
}

QCoro::Task<QString> RpcService::sendNativeTransaction(EvmPrivateKey key, QString to, BigInt value, EvmGasFees fees,
                                                       std::optional<qint64> gasLimit, std::optional<BigInt> nonce,
                                                       std::optional<qint64> chainId)
{
    const QString hash = co_await sendTransaction(std::move(key), std::move(to), {}, std::move(value), std::move(fees),
                                                  gasLimit, std::move(nonce), chainId);
    co_return hash;
}

QCoro::Task<QString> RpcService::sendTransaction(EvmPrivateKey key, QString to, QByteArray data, BigInt value,
                                                 EvmGasFees fees, std::optional<qint64> gasLimit,
                                                 std::optional<BigInt> nonce, std::optional<qint64> chainId)
{
    const auto keepAlive = weak_from_this().lock();
    const qint64 id = co_await resolveChainId(chainId);
    EvmTransactionRequest request{std::nullopt, to, gasLimit, fees.gasPrice, value, data, nonce,
                                  fees.maxPriorityFeePerGas, fees.maxFeePerGas};
    const QString hash = co_await sendTransactionReliably(id, std::move(key), std::move(request));
    co_return hash;
}

QCoro::Task<QString> RpcService::sendErc20Transfer(BigInt amount, qint64 chainId, EvmPrivateKey key, QString recipient,
                                                   QString token, EvmGasFees fees, std::optional<qint64> gasLimit,
                                                   std::optional<BigInt> nonce)
{
    const auto keepAlive = weak_from_this().lock();
    const QByteArray data = encodeErc20TransferData(amount, recipient, token);
    EvmTransactionRequest request{std::nullopt, token, gasLimit, fees.gasPrice, std::nullopt, data, nonce,
                                  fees.maxPriorityFeePerGas, fees.maxFeePerGas};
    const QString hash = co_await sendTransactionReliably(chainId, std::move(key), std::move(request));
    co_return hash;
}

QCoro::Task<QString> RpcService::sendErc20Approve(BigInt amount, EvmPrivateKey key, QString spender, QString token,
                                                  EvmGasFees fees, std::optional<qint64> gasLimit,
                                                  std::optional<BigInt> nonce)
{
    const auto keepAlive = weak_from_this().lock();
    const QByteArray data = encodeErc20ApproveData(amount, spender, token);
    const qint64 id = co_await resolveChainId(std::nullopt);
    EvmTransactionRequest request{std::nullopt, token, gasLimit, fees.gasPrice, std::nullopt, data, nonce,
                                  fees.maxPriorityFeePerGas, fees.maxFeePerGas};
    const QString hash = co_await sendTransactionReliably(id, std::move(key), std::move(request));
    co_return hash;
}

} // namespace corvane
