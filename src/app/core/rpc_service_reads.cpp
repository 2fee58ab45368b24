// Chain reads, transaction read-back and the dry run of RpcService.
#include "core/rpc_service.h"

#include "core/evm/evm_address_text.h"
#include "core/evm/json_rpc_quantity.h"

namespace corvane {

namespace {

// Asks Ethereum-style nodes over JSON-RPC for balances, receipts, contract code, the chain ID and
// past transactions, and tries a transaction out without sending it. The runWithFailover route
// yields the result itself and throws on failure, while rpcPostWithFailover yields the whole
// answer or nothing, so its callers pick out result and error themselves. The balance and chain ID
// reads throw when they fail, the dry run reports failure inside its returned object, and the
// other reads return false or no value.
const QString kLatest = QStringLiteral("latest");

// A missing member, a JSON null, a non-string and an empty string all give no value, so callers
// need a single test.
std::optional<QString> textMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty()) return std::nullopt;
    return value.toString();
}

// Keeps an unreadable status apart from a failed transaction: "0x1" gives true, "0x0" gives false,
// and anything that does not parse gives no value.
std::optional<bool> receiptStatus(const QJsonValue& value)
{
    const auto status = evm::parseHexBigInt(value);
    if (!status) return std::nullopt;
    return *status != 0;
}

} // namespace


// Members that are not set are left out instead of being sent as zero or null. Numbers go out as
// hex quantities: a gas limit of 21000 becomes "0x5208". The gas estimate in signTransactionBytes
// uses this too.
QJsonObject RpcService::toRpcTxParams(const EvmCallRequest& transaction)
{
    QJsonObject call;
    if (transaction.from) call.insert(QStringLiteral("from"), evm::checksummedAddress(*transaction.from));
    call.insert(QStringLiteral("to"), evm::checksummedAddress(transaction.to));
    if (transaction.value) call.insert(QStringLiteral("value"), evm::toQuantityHex(*transaction.value));
    if (!transaction.data.isEmpty()) call.insert(QStringLiteral("data"), evm::bytesToHex(transaction.data));
    if (transaction.gasPrice) call.insert(QStringLiteral("gasPrice"), evm::toQuantityHex(*transaction.gasPrice));
    if (transaction.maxFeePerGas) call.insert(QStringLiteral("maxFeePerGas"), evm::toQuantityHex(*transaction.maxFeePerGas));
    if (transaction.maxPriorityFeePerGas)
        call.insert(QStringLiteral("maxPriorityFeePerGas"), evm::toQuantityHex(*transaction.maxPriorityFeePerGas));
    if (transaction.gasLimit) call.insert(QStringLiteral("gas"), evm::toQuantityHex(BigInt(*transaction.gasLimit)));
    return call;
}

// Asks through runWithFailover and, if that fails or its result does not parse, repeats the
// request through rpcPostWithFailover. When neither yields a number it throws, so a failed read
// cannot pass for a zero balance.
QCoro::Task<BigInt> RpcService::getBalance(QString address)
{
    // Keeps the service alive across the suspensions below, as its last outside reference may go
    // away meanwhile. If no shared_ptr owns the object, this is an empty pointer and not an
    // exception.
    const auto keepAlive = weak_from_this().lock();
    const QString checksummed = evm::checksummedAddress(address);
    const QJsonArray params{checksummed, kLatest};
    try {
        auto runWithFailoverTask = runWithFailover(QString::fromLatin1("eth_getBalance"), params);
        const QJsonValue result = co_await std::move(runWithFailoverTask);
        // The test is on the optional and not on the number, so a balance of "0x0" is returned as
        // 0 without a second request.
        if (auto balance = evm::parseHexBigInt(result)) co_return *balance;
    } catch (const RpcJsonRpcError&) {
        // An error reported by the node is an answer, so it is passed on and not asked for again.
        // This handler has to stay ahead of the general one.
        throw;
    } catch (const std::exception&) {
        // Falls through to the plain request below.
    }
    // The second request stands after the try block because C++ forbids co_await inside a catch
    // handler.
    auto answerTask = rpcPostWithFailover(QString::fromLatin1("eth_getBalance"), params);
    const std::optional<QJsonObject> answer = co_await std::move(answerTask);
    if (answer) {
        const QJsonValue result = answer->value(QStringLiteral("result"));
        if (result.isString() && result.toString().startsWith(QStringLiteral("0x"))) {
            if (auto balance = evm::parseHexBigInt(result)) co_return *balance;
        }
    }
    throw AppError(QStringLiteral("RPC error"));
}

// No value can mean that the request failed or that the node answered null because there is no
// receipt yet; the caller cannot tell these apart from the return value.
QCoro::Task<std::optional<EvmTransactionReceipt>> RpcService::getTransactionReceipt(QString hash)
{
    const auto keepAlive = weak_from_this().lock();
    QJsonValue result;
    try {
        const QJsonArray receiptParams{hash.trimmed()};
        auto runWithFailoverTask = runWithFailover(QString::fromLatin1("eth_getTransactionReceipt"), receiptParams);
        result = co_await std::move(runWithFailoverTask);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!result.isObject()) co_return std::nullopt;
    const QJsonObject object = result.toObject();
    EvmTransactionReceipt receipt;
    receipt.raw = object;
    receipt.succeeded = receiptStatus(object.value(QStringLiteral("status")));
    receipt.blockNumber = evm::parseHexInt(object.value(QStringLiteral("blockNumber")));
    receipt.gasUsed = evm::parseHexBigInt(object.value(QStringLiteral("gasUsed")));
    receipt.contractAddress = textMember(object, QStringLiteral("contractAddress"));
    co_return receipt;
}

// A malformed address returns false before any request is made, and a failed request returns false
// too, so false does not prove that the address has no code.
QCoro::Task<bool> RpcService::isContractDeployed(QString address)
{
    const auto keepAlive = weak_from_this().lock();
    QString checksummed;
    try {
        checksummed = evm::checksummedAddress(address);
    } catch (const InvalidArgumentError&) {
        co_return false;
    }
    try {
        const QJsonArray codeParams{checksummed, kLatest};
        auto runWithFailoverTask = runWithFailover(QString::fromLatin1("eth_getCode"), codeParams);
        const QJsonValue code = co_await std::move(runWithFailoverTask);
        co_return evm::decodeHexData(code.toString()).has_value();
    } catch (const std::exception&) {
        co_return false;
    }
}

// Each way of failing leaves its text in lastError, and the one throw at the end combines it with
// the configured chain ID. That ID serves only the message; the value returned is the node's.
QCoro::Task<qint64> RpcService::getChainId()
{
    const auto keepAlive = weak_from_this().lock();
    QString lastError;
    try {
        const QJsonArray noParams{};
        auto runWithFailoverTask = runWithFailover(QString::fromLatin1("eth_chainId"), noParams);
        const QJsonValue result = co_await std::move(runWithFailoverTask);
        const auto chainId = evm::parseHexInt(result);
        if (chainId) co_return *chainId;
        lastError = QStringLiteral("Invalid chain ID response");
    } catch (const AppError& error) {
        lastError = error.message();
    } catch (const std::exception& error) {
        lastError = QString::fromUtf8(error.what());
    }
    const QString configured = m_configuredChainId ? QString::number(*m_configuredChainId) : QStringLiteral("unknown");
    throw AppError(QStringLiteral("Unable to validate RPC chain ID for %1: %2").arg(configured, lastError));
}

// Rebuilds a transaction's fields, signature included, from the node's record. A failed request or
// a null result gives no value, and so does a contract creation, whose "to" is null.
QCoro::Task<std::optional<EvmRawTransactionPayload>> RpcService::getTransactionPayloadByHash(QString hash)
{
    const auto keepAlive = weak_from_this().lock();
    std::optional<QJsonObject> answer;
    try {
        const QJsonArray hashParams{hash.trimmed()};
        auto rpcPostWithFailoverTask = rpcPostWithFailover(QString::fromLatin1("eth_getTransactionByHash"), hashParams);
        answer = co_await std::move(rpcPostWithFailoverTask);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!answer) co_return std::nullopt;
    const QJsonValue result = answer->value(QStringLiteral("result"));
    if (!result.isObject()) co_return std::nullopt;
    const QJsonObject tx = result.toObject();
    const auto from = textMember(tx, QStringLiteral("from"));
    const auto to = textMember(tx, QStringLiteral("to"));
    if (!from || !to) co_return std::nullopt;

    EvmRawTransactionPayload payload;
    payload.from = *from;
    payload.to = *to;
    // Nonce and value become 0 when they are missing or unreadable, whereas the optional members
    // below stay empty and so still show that something was absent.
    payload.nonce = evm::parseHexInt(tx.value(QStringLiteral("nonce"))).value_or(0);
    payload.value = evm::parseHexBigInt(tx.value(QStringLiteral("value"))).value_or(BigInt(0));
    payload.gasLimit = evm::parseHexInt(tx.value(QStringLiteral("gas")));
    payload.gasPrice = evm::parseHexBigInt(tx.value(QStringLiteral("gasPrice")));
    payload.maxFeePerGas = evm::parseHexBigInt(tx.value(QStringLiteral("maxFeePerGas")));
    payload.maxPriorityFeePerGas = evm::parseHexBigInt(tx.value(QStringLiteral("maxPriorityFeePerGas")));
    payload.input = evm::decodeHexData(tx.value(QStringLiteral("input")).toString());
    payload.type = evm::parseHexInt(tx.value(QStringLiteral("type")));
    payload.chainId = evm::parseHexInt(tx.value(QStringLiteral("chainId")));
    payload.accessList = tx.value(QStringLiteral("accessList")).toArray();
    const QJsonValue parity = tx.value(QStringLiteral("yParity"));
    // Typed transactions can carry the signature parity as yParity, which is preferred when it is
    // text; otherwise v is read.
    payload.v = evm::parseHexBigInt(parity.isString() ? parity : tx.value(QStringLiteral("v")));
    payload.r = evm::parseHexBigInt(tx.value(QStringLiteral("r")));
    payload.s = evm::parseHexBigInt(tx.value(QStringLiteral("s")));
    co_return payload;
}

// Requests a gas estimate and then an eth_call on the latest block, even if the estimate reported
// an error. Standard exceptions are turned into an unsuccessful outcome with the same basic
// members, so callers check "success" and need no handler for them.
QCoro::Task<QJsonObject> RpcService::simulateTransaction(EvmCallRequest transaction)
{
    const auto keepAlive = weak_from_this().lock();
    try {
        const QJsonObject call = toRpcTxParams(transaction);

        // This figure stays in the outcome when no readable estimate arrives, so estimatedGas
        // alone does not show that a node computed it.
        BigInt estimate = 21000;
        std::optional<QString> estimateError;
        const QJsonArray estimateParams{call};
        auto estimating = rpcPostWithFailover(QString::fromLatin1("eth_estimateGas"), estimateParams, true);
        const std::optional<QJsonObject> estimateAnswer = co_await std::move(estimating);
        if (estimateAnswer) {
            const QJsonValue result = estimateAnswer->value(QStringLiteral("result"));
            if (result.isString() && result.toString().startsWith(QStringLiteral("0x"))) {
                if (auto value = evm::parseHexBigInt(result)) estimate = *value;
            }
            const QJsonValue error = estimateAnswer->value(QStringLiteral("error"));
            if (error.isObject() && error.toObject().value(QStringLiteral("message")).isString())
                estimateError = error.toObject().value(QStringLiteral("message")).toString();
        }

        QString returnData = QStringLiteral("0x");
        std::optional<QString> callError;
        const QJsonArray callParams{call, kLatest};
        auto calling = rpcPostWithFailover(QString::fromLatin1("eth_call"), callParams, true);
        const std::optional<QJsonObject> callAnswer = co_await std::move(calling);
        if (callAnswer) {
            const QJsonValue result = callAnswer->value(QStringLiteral("result"));
            if (result.isString() && result.toString().startsWith(QStringLiteral("0x"))) returnData = result.toString();
            const QJsonValue error = callAnswer->value(QStringLiteral("error"));
            if (error.isObject() && error.toObject().value(QStringLiteral("message")).isString())
                callError = error.toObject().value(QStringLiteral("message")).toString();
        }

        QJsonObject outcome{
            {QStringLiteral("estimatedGas"), toDecimalString(estimate)},
            {QStringLiteral("returnData"), returnData},
            {QStringLiteral("activeRpcUrl"), activeRpcUrl()},
        };
        // One answer is enough to go on: if only eth_call answered, and without an error, the run
        // counts as a success with the fallback estimate.
        if (!estimateAnswer && !callAnswer) {
            // No node saw the transaction: that is not a passed dry run.
            outcome.insert(QStringLiteral("success"), false);
            outcome.insert(QStringLiteral("unknown"), true);
            outcome.insert(QStringLiteral("error"), QStringLiteral("Simulation result unknown: no RPC endpoint answered"));
            co_return outcome;
        }
        // The call's message wins when both requests reported one, but an error from the estimate
        // alone also makes the run unsuccessful.
        const std::optional<QString> error = callError ? callError : estimateError;
        outcome.insert(QStringLiteral("success"), !error.has_value());
        if (error) outcome.insert(QStringLiteral("error"), *error);
        co_return outcome;
    } catch (const std::exception& error) {
        const auto* appError = dynamic_cast<const AppError*>(&error);
        co_return QJsonObject{
            {QStringLiteral("success"), false},
            {QStringLiteral("error"), appError ? appError->message() : QString::fromUtf8(error.what())},
            {QStringLiteral("estimatedGas"), QStringLiteral("21000")},
            {QStringLiteral("returnData"), QStringLiteral("0x")},
            {QStringLiteral("activeRpcUrl"), activeRpcUrl()},
        };
    }
}

} // namespace corvane
