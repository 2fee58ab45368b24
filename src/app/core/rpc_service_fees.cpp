// Fee suggestion and gas estimation of RpcService.
#include "core/rpc_service.h"

#include "core/evm/json_rpc_quantity.h"
#include "utils/constants.h"

namespace corvane {

namespace {

const BigInt kGwei{1'000'000'000LL};

// Multiplying before dividing keeps the fraction in integer arithmetic: 15 tenths gives
// 15,000,000,000 / 10 = 1,500,000,000 wei, or 1.5 gwei.
BigInt gweiTenths(int tenths) { return kGwei * tenths / 10; }

// A missing or unparsable quantity becomes zero, which the tip code in getGasFeeSuggestion treats
// as "no data" and replaces with a fixed tip.
BigInt quantityOrZero(const QJsonValue& value) { return evm::parseHexBigInt(value).value_or(BigInt(0)); }

// A tip above its cap is refused by nodes; on cheap chains the fixed tips can exceed the price.
GasFeeLevel level(const BigInt& tip, const BigInt& cap) { return {tip < cap ? tip : cap, cap}; }

} // namespace

// Finds out whether the node serves EIP-1559 fee data by requesting a one-block fee history and
// looking for a baseFeePerGas array. The result is kept in m_eip1559Capability, so while that
// field holds a value, later calls return without a request.
QCoro::Task<bool> RpcService::supportsEip1559Capability(bool chainSupportsEip1559)
{
    // When the service is owned by a shared_ptr, this strong reference keeps it alive while the
    // coroutine is suspended; members are still used after the co_await.
    const auto keepAlive = weak_from_this().lock();
    if (!chainSupportsEip1559) {
        m_eip1559Capability = false;
        co_return false;
    }
    if (m_eip1559Capability) {
        const bool cached = *m_eip1559Capability;
        co_return cached;
    }
    bool supported = false;
    try {
        const QJsonArray params{QStringLiteral("0x1"), QStringLiteral("latest"), QJsonArray{50}};
        auto rawRequestTask = rawRequest(QStringLiteral("eth_feeHistory"), params);
        const QJsonValue answer = co_await std::move(rawRequestTask);
        supported = answer.isObject() && answer.toObject().value(QStringLiteral("baseFeePerGas")).isArray();
    } catch (const std::exception&) {
        supported = false;
    }
    // A request that threw is stored as false too, just like an answer without base fees.
    m_eip1559Capability = supported;
    co_return supported;
}

// Turns a failed request, a non-string answer, an unparsable number or a zero price into the
// default gas price, so callers receive a usable value instead of a standard exception.
QCoro::Task<BigInt> RpcService::getGasPriceReliably()
{
    const auto keepAlive = weak_from_this().lock();
    try {
        auto rawRequestTask = rawRequest(QStringLiteral("eth_gasPrice"));
        const QJsonValue answer = co_await std::move(rawRequestTask);
        if (answer.isString()) {
            const std::optional<BigInt> price = evm::parseHexBigInt(answer);
            if (price && *price > 0) {
                const BigInt value = *price;
                co_return value;
            }
        }
    } catch (const std::exception&) {
    }
    co_return Constants::defaultGasPrice;
}

// Builds slow, market and fast levels from recent fee history when the node supports it. An
// exception on that path, or no support, leads to levels derived from the plain gas price.
QCoro::Task<GasFeeSuggestion> RpcService::getGasFeeSuggestion(bool chainSupportsEip1559)
{
    const auto keepAlive = weak_from_this().lock();
    const bool supported = co_await supportsEip1559Capability(chainSupportsEip1559);
    if (supported) {
        try {
            // Asks for five blocks with the 25th, 50th and 90th tip percentiles, so a full reward
            // row has three entries in the order slow, market, fast.
            const QJsonArray params{QStringLiteral("0x5"), QStringLiteral("latest"), QJsonArray{25, 50, 90}};
            auto rawRequestTask = rawRequest(QStringLiteral("eth_feeHistory"), params);
            const QJsonValue answer = co_await std::move(rawRequestTask);
            if (!answer.isObject()) throw FormatError(QStringLiteral("Invalid fee history response"));
            const QJsonObject history = answer.toObject();
            const QJsonArray baseFees = history.value(QStringLiteral("baseFeePerGas")).toArray();
            const QJsonArray rewards = history.value(QStringLiteral("reward")).toArray();

            // In a fee history the last base fee belongs to the block after the newest one
            // returned, so it is the best figure for a pending transaction. An empty list counts
            // as 1 gwei.
            const BigInt base = baseFees.isEmpty() ? kGwei : quantityOrZero(baseFees.last());
            QList<BigInt> row;
            if (rewards.isEmpty()) {
                row.append(0);
            } else {
                for (const QJsonValue& entry : rewards.last().toArray()) row.append(quantityOrZero(entry));
            }
            // Short rows are filled by doubling the previous tip: a lone 1 gwei gives 1, 2 and 4
            // gwei. Zeros stay zero when doubled, so an empty or all-zero row ends up with the
            // fixed 0.5, 1.5 and 3 gwei below.
            BigInt p25 = row.isEmpty() ? BigInt(0) : row.at(0);
            BigInt p50 = row.size() >= 2 ? row.at(1) : 2 * p25;
            BigInt p90 = row.size() >= 3 ? row.at(2) : 2 * p50;
            if (p25 <= 0) p25 = gweiTenths(5);
            if (p50 <= 0) p50 = gweiTenths(15);
            if (p90 <= 0) p90 = gweiTenths(30);

            auto getGasPriceReliablyTask = getGasPriceReliably();
            const BigInt gasPrice = co_await std::move(getGasPriceReliablyTask);
            GasFeeSuggestion suggestion;
            // The multiple of the base fee leaves room for it to rise before inclusion. With a
            // base of 20 gwei and tips of 1, 2 and 3, the caps are 41, 42 and 63 gwei.
            suggestion.slow = level(p25, 2 * base + p25);
            suggestion.market = level(p50, 2 * base + p50);
            suggestion.fast = level(p90, 3 * base + p90);
            suggestion.fallbackGasPrice = gasPrice;
            suggestion.baseFee = base;
            co_return suggestion;
        } catch (const std::exception&) {
            // Falls through to the gas-price levels below.
        }
    }
    const BigInt gasPrice = co_await getGasPriceReliably();
    GasFeeSuggestion suggestion;
    // Here the gas price serves as the cap, so level() may cut the fixed tips. At 1 gwei, market
    // gets tip 1 instead of 1.5, and fast gets cap 2 and tip 2 instead of 3.
    suggestion.slow = level(kGwei, gasPrice);
    suggestion.market = level(gweiTenths(15), gasPrice);
    suggestion.fast = level(gweiTenths(30), 2 * gasPrice);
    suggestion.fallbackGasPrice = gasPrice;
    // No separate base fee is known on this path, so the gas price stands in for it.
    suggestion.baseFee = gasPrice;
    co_return suggestion;
}

// Picks a fixed gas limit from the shape of the call data, for when no node gave a usable
// estimate. Empty data is priced as a plain value transfer.
qint64 RpcService::fallbackEstimatedGas(const QByteArray& data)
{
    if (data.isEmpty()) return 21000;
    const QString hex = evm::bytesToHex(data);
    // Ten characters are "0x" plus the four selector bytes; shorter data cannot name a function
    // and gets the general limit.
    if (hex.size() < 10) return 350000;
    const QString selector = hex.left(10);
    if (selector == u"0xa9059cbb" || selector == u"0x095ea7b3") return 90000;
    if (selector == u"0x23b872dd" || selector == u"0x42842e0e") return 180000;
    if (selector == u"0xf242432a") return 220000;
    return 350000;
}

// Tries runWithFailover first, then rpcPostWithFailover, and finally the fixed table. A JSON-RPC
// error from either request is thrown to the caller, so the table is used only when no such error
// was reported.
QCoro::Task<qint64> RpcService::estimateGas(EvmCallRequest request)
{
    const auto keepAlive = weak_from_this().lock();
    // A limit already in the request would otherwise be sent along and could cap the estimate.
    request.gasLimit.reset();
    const QJsonObject call = toRpcTxParams(request);
    try {
        const QJsonArray params{call};
        auto runWithFailoverTask = runWithFailover(QStringLiteral("eth_estimateGas"), params);
        const QJsonValue result = co_await std::move(runWithFailoverTask);
        const std::optional<qint64> units = evm::parseHexInt(result);
        if (units && *units > 0) {
            const qint64 value = *units;
            co_return value;
        }
    } catch (const RpcJsonRpcError&) {
        throw;  // the node says the call fails: no made-up limit for it
    } catch (const std::exception&) {
    }
    // Reached after a non-RPC exception or a zero or unparsable result. This request has no try
    // block, so its exceptions go to the caller.
    const QJsonArray rawParams{call};
    auto answerTask = rpcPostWithFailover(QStringLiteral("eth_estimateGas"), rawParams, true);
    const std::optional<QJsonObject> answer = co_await std::move(answerTask);
    if (answer) {
        // The full reply object is examined here, so an error member has to be turned into the
        // same exception type the first attempt passes on.
        if (answer->contains(QStringLiteral("error"))) {
            const QJsonValue error = answer->value(QStringLiteral("error"));
            throw RpcJsonRpcError(EvmJsonRpcClient::errorMessage(error), error);
        }
        const QJsonValue result = answer->value(QStringLiteral("result"));
        if (result.isString() && result.toString().startsWith(QStringLiteral("0x"))) {
            const std::optional<qint64> units = evm::parseHexInt(result);
            if (units && *units > 0) {
                const qint64 value = *units;
                co_return value;
            }
        }
    }
    co_return fallbackEstimatedGas(request.data);
}

QCoro::Task<qint64> RpcService::estimateNativeTransferGas(QString from, QString to, BigInt value, EvmGasFees fees)
{
    // The empty fourth field is the call data, so the last resort for this request is 21000.
    EvmCallRequest request{from, to, value, {}, fees.gasPrice, fees.maxFeePerGas, fees.maxPriorityFeePerGas, {}};
    const qint64 units = co_await estimateGas(std::move(request));
    co_return units;
}

QCoro::Task<qint64> RpcService::estimateErc20TransferGas(BigInt amount, QString from, QString recipient, QString token,
                                                         EvmGasFees fees)
{
    const QByteArray data = encodeErc20TransferData(amount, recipient, token);
    // The transaction is addressed to the token contract and carries no native value; recipient
    // and amount travel inside the encoded data.
    EvmCallRequest request{from, token, std::nullopt, data, fees.gasPrice, fees.maxFeePerGas, fees.maxPriorityFeePerGas, {}};
    const qint64 units = co_await estimateGas(std::move(request));
    co_return units;
}

QCoro::Task<qint64> RpcService::estimateErc20ApproveGas(BigInt amount, QString from, QString spender, QString token,
                                                        EvmGasFees fees)
{
    const QByteArray data = encodeErc20ApproveData(amount, spender, token);
    EvmCallRequest request{from, token, std::nullopt, data, fees.gasPrice, fees.maxFeePerGas, fees.maxPriorityFeePerGas, {}};
    const qint64 units = co_await estimateGas(std::move(request));
    co_return units;
}

QCoro::Task<qint64> RpcService::estimateNftTransferGas(QByteArray callData, QString from, QString collection,
                                                       EvmGasFees fees)
{
    // The caller supplies the encoded call, and its first four bytes decide the fallback limit: an
    // unlisted selector gets 350000.
    EvmCallRequest request{from, collection, std::nullopt, callData, fees.gasPrice, fees.maxFeePerGas,
                           fees.maxPriorityFeePerGas, {}};
    const qint64 units = co_await estimateGas(std::move(request));
    co_return units;
}

} // namespace corvane
