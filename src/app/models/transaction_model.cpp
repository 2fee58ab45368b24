#include "models/transaction_model.h"

#include "models/json_fields.h"
#include "utils/decimal_amount.h"

#include <limits>

namespace corvane {

namespace {

constexpr const char* kRecord = "TransactionModel";

// The value under `key`, else under `fallback` when `key` is missing or null.
QJsonValue eitherKey(const QJsonObject& json, const char* key, const char* fallback)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (!jsonfields::isAbsent(value)) return value;
    return json.value(QLatin1String(fallback));
}

std::optional<BigInt> amountOf(const QJsonValue& value)
{
    if (jsonfields::isAbsent(value)) return std::nullopt;
    return jsonfields::unsignedBigIntOf(value);
}

// "The text form read as a whole number": 1.5 or true read as nothing, never as 1.
std::optional<qint64> wholeNumberFromTextForm(const QJsonValue& value)
{
    const auto text = jsonfields::textFormUnlessNull(value);
    if (!text) return std::nullopt;
    return jsonfields::parseWholeNumber(*text);
}

std::optional<int> decimalsOf(const QJsonObject& json)
{
    const QJsonValue tokenDecimals = json.value(QLatin1String("tokenDecimals"));
    const std::optional<qint64> read = jsonfields::isAbsent(tokenDecimals)
        ? wholeNumberFromTextForm(json.value(QLatin1String("decimals")))
        : jsonfields::wholeNumberOf(tokenDecimals);
    // No asset has more decimals than 77 (one whole unit must fit 256 bits) or fewer than 0.
    if (!read || *read < 0 || *read > kMaxAmountDecimals) return std::nullopt;
    return static_cast<int>(*read);
}

} // namespace

TransactionModel TransactionModel::fromJson(const QJsonObject& json)
{
    using namespace jsonfields;
    TransactionModel tx;
    tx.hash = optionalText(json, "hash", kRecord).value_or(QString());
    tx.from = optionalText(json, "from", kRecord).value_or(QString());
    tx.to = optionalText(json, "to", kRecord).value_or(QString());
    tx.valueWei = amountOf(eitherKey(json, "valueWei", "value")).value_or(BigInt(0));
    tx.timestamp = wholeNumberFromTextForm(eitherKey(json, "timestamp", "timeStamp"));
    tx.isIncoming = optionalBool(json, "isIncoming", kRecord).value_or(false);
    tx.isPending = optionalBool(json, "isPending", kRecord).value_or(false);
    tx.chainId = optionalInteger(json, "chainId", kRecord).value_or(1);
    tx.symbol = optionalText(json, "symbol", kRecord).value_or(QStringLiteral("ETH"));
    tx.failureReason = optionalText(json, "failureReason", kRecord);
    tx.tokenAddress = optionalText(json, "tokenAddress", kRecord);
    tx.tokenDecimals = decimalsOf(json);
    tx.transferType = textFormUnlessNull(json.value(QLatin1String("transferType")));
    tx.traceId = textFormUnlessNull(json.value(QLatin1String("traceId")));
    tx.gasUsed = amountOf(json.value(QLatin1String("gasUsed")));
    tx.gasPriceWei = amountOf(eitherKey(json, "gasPriceWei", "gasPrice"));
    tx.gasFeeWei = amountOf(eitherKey(json, "gasFeeWei", "feeWei"));
    tx.maxFeePerGasWei = amountOf(json.value(QLatin1String("maxFeePerGasWei")));
    tx.maxPriorityFeePerGasWei = amountOf(json.value(QLatin1String("maxPriorityFeePerGasWei")));
    tx.nonce = wholeNumberOf(json.value(QLatin1String("nonce")));
    tx.blockNumber = wholeNumberOf(json.value(QLatin1String("blockNumber")));
    tx.status = optionalText(json, "status", kRecord).value_or(QStringLiteral("pending"));
    tx.replacementOfHash = optionalText(json, "replacementOfHash", kRecord);
    tx.replacedByHash = optionalText(json, "replacedByHash", kRecord);
    tx.isDropped = optionalBool(json, "isDropped", kRecord).value_or(false);
    return tx;
}

QJsonObject TransactionModel::toJson() const
{
    using namespace jsonfields;
    const std::optional<qint64> decimals =
        tokenDecimals ? std::optional<qint64>(*tokenDecimals) : std::nullopt;
    return QJsonObject{
        {QStringLiteral("hash"), hash},
        {QStringLiteral("from"), from},
        {QStringLiteral("to"), to},
        {QStringLiteral("valueWei"), toDecimalString(valueWei)},
        {QStringLiteral("timestamp"), integerOrNull(timestamp)},
        {QStringLiteral("isIncoming"), isIncoming},
        {QStringLiteral("isPending"), isPending},
        {QStringLiteral("chainId"), QJsonValue(chainId)},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("failureReason"), textOrNull(failureReason)},
        {QStringLiteral("tokenAddress"), textOrNull(tokenAddress)},
        {QStringLiteral("tokenDecimals"), integerOrNull(decimals)},
        {QStringLiteral("transferType"), textOrNull(transferType)},
        {QStringLiteral("traceId"), textOrNull(traceId)},
        {QStringLiteral("gasUsed"), bigIntOrNull(gasUsed)},
        {QStringLiteral("gasPriceWei"), bigIntOrNull(gasPriceWei)},
        {QStringLiteral("gasFeeWei"), bigIntOrNull(gasFeeWei)},
        {QStringLiteral("maxFeePerGasWei"), bigIntOrNull(maxFeePerGasWei)},
        {QStringLiteral("maxPriorityFeePerGasWei"), bigIntOrNull(maxPriorityFeePerGasWei)},
        {QStringLiteral("nonce"), integerOrNull(nonce)},
        {QStringLiteral("blockNumber"), integerOrNull(blockNumber)},
        {QStringLiteral("status"), status},
        {QStringLiteral("replacementOfHash"), textOrNull(replacementOfHash)},
        {QStringLiteral("replacedByHash"), textOrNull(replacedByHash)},
        {QStringLiteral("isDropped"), isDropped},
    };
}

} // namespace corvane
