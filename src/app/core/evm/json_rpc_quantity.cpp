#include "core/evm/json_rpc_quantity.h"

#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

#include <cmath>
#include <limits>

namespace corvane {

namespace {

bool isDecimalDigits(QStringView text)
{
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

bool hasHexPrefix(QStringView text) { return text.startsWith(u"0x") || text.startsWith(u"0X"); }

// Digits of a non-negative number without sign; nothing for any other text.
std::optional<BigInt> parseUnsignedText(QStringView text)
{
    if (hasHexPrefix(text)) {
        const QStringView digits = text.mid(2);
        if (digits.isEmpty()) return BigInt(0);
        return parseBigIntHex(digits);
    }
    if (!isDecimalDigits(text)) return std::nullopt;
    return parseBigIntDecimal(text);
}

std::optional<BigInt> fromJsonNumber(double number)
{
    if (!std::isfinite(number)) return std::nullopt;
    const double whole = std::trunc(number);
    if (whole < 0) return std::nullopt;
    return BigInt(whole);
}

[[noreturn]] void invalidQuantity() { throw FormatError(QStringLiteral("Invalid JSON-RPC quantity")); }

} // namespace

BigInt parseJsonRpcQuantity(const QJsonValue& value)
{
    if (value.isDouble()) {
        auto number = fromJsonNumber(value.toDouble());
        if (!number) invalidQuantity();
        return *number;
    }
    if (!value.isString()) invalidQuantity();
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return 0;
    auto parsed = parseUnsignedText(text);
    if (!parsed) invalidQuantity();
    return *parsed;
}

std::optional<BigInt> etherAmountFromJsonRpcQuantity(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (value.isString() && value.toString().trimmed().isEmpty()) return std::nullopt;
    return parseJsonRpcQuantity(value);
}

namespace evm {

QString bytesToHex(QByteArrayView bytes) { return HexCodec::encodePrefixed(bytes); }

QString toQuantityHex(const BigInt& value)
{
    if (value < 0) throw InvalidArgumentError(QStringLiteral("A quantity cannot be negative"));
    return QStringLiteral("0x") + toHexString(value);
}

std::optional<BigInt> parseHexBigInt(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return parseUnsignedText(trimmed);
}

std::optional<BigInt> parseHexBigInt(const QJsonValue& value)
{
    if (value.isDouble()) return fromJsonNumber(value.toDouble());
    if (!value.isString()) return std::nullopt;
    return parseHexBigInt(value.toString());
}

std::optional<qint64> parseHexInt(const QJsonValue& value)
{
    const auto big = parseHexBigInt(value);
    if (!big || *big > BigInt(std::numeric_limits<qint64>::max())) return std::nullopt;
    return big->convert_to<qint64>();
}

std::optional<QByteArray> decodeHexData(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == u"0x") return std::nullopt;
    auto bytes = HexCodec::tryDecode(trimmed);
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    return bytes;
}

} // namespace evm
} // namespace corvane
