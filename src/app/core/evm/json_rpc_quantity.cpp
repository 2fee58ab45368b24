/*
 * Reads the number and data fields of JSON-RPC messages into big integers and bytes, and writes
 * them back as hex text. The strict readers throw FormatError on bad input and take blank text as
 * 0, while the tolerant ones in `evm` return nothing in both cases. Both kinds share the same two
 * parsers, one for text and one for Qt JSON numbers, so they accept the same spellings. The raw
 * JSON reader bypasses Qt's numbers and works on the digits as sent. Nothing is kept between
 * calls.
 */
#include "core/evm/json_rpc_quantity.h"

#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

#include <QVariant>
#include <cmath>
#include <limits>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace corvane {

namespace {

// Compares with ASCII digits only, so digits of other scripts, signs, dots and blanks are refused,
// and so is empty text.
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
    // The prefix alone decides the base: "0x10" is 16, "10" is ten, and "ff" without a prefix is
    // refused.
    if (hasHexPrefix(text)) {
        if (text.size() == 2) return BigInt(0);
        // With its prefix, so that a second one ("0x0x12") is refused, not skipped.
        return parseBigIntHex(text);
    }
    if (!isDecimalDigits(text)) return std::nullopt;
    return parseBigIntDecimal(text);
}

// Above 2^53 a double no longer holds every integer: the digits the sender wrote are lost.
constexpr double kExactDoubleLimit = 9007199254740992.0;

std::optional<BigInt> fromJsonNumber(const QJsonValue& value)
{
    // Qt keeps whole numbers that fit 64 bits as integers, exactly.
    if (value.toVariant().userType() == QMetaType::LongLong) {
        const qint64 integer = value.toInteger();
        if (integer < 0) return std::nullopt;
        return BigInt(integer);
    }
    const double number = value.toDouble();
    if (!std::isfinite(number)) return std::nullopt;
    // Fractions are cut, not rounded: 1.9 gives 1. The limit itself is refused as well, because
    // 2^53 + 1 rounds to the same double; 1e20 is refused for the same reason.
    const double whole = std::trunc(number);
    if (whole < 0 || whole >= kExactDoubleLimit) return std::nullopt;
    return BigInt(whole);
}

// Takes the one scalar of a JSON text with numbers kept as their text.
struct ScalarHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ScalarHandler> {
    enum class Kind { none, number, string } kind = Kind::none;
    QString text;

    // Receives every event not handled below, such as null, booleans and the start of an object or
    // array; returning false stops the parse with an error.
    bool Default() { return false; }
    // Called for numbers because of the numbers-as-strings flag. The text is copied by its length,
    // since the parser's buffer is valid only during the call.
    bool RawNumber(const char* str, rapidjson::SizeType length, bool)
    {
        kind = Kind::number;
        text = QString::fromUtf8(str, static_cast<qsizetype>(length));
        return true;
    }
    bool String(const char* str, rapidjson::SizeType length, bool)
    {
        kind = Kind::string;
        text = QString::fromUtf8(str, static_cast<qsizetype>(length));
        return true;
    }
};

[[noreturn]] void invalidQuantity() { throw FormatError(QStringLiteral("Invalid JSON-RPC quantity")); }

BigInt quantityOfText(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty()) return 0;
    auto parsed = parseUnsignedText(text);
    if (!parsed) invalidQuantity();
    return *parsed;
}

} // namespace

BigInt parseJsonRpcQuantity(const QJsonValue& value)
{
    if (value.isDouble()) {
        auto number = fromJsonNumber(value);
        if (!number) invalidQuantity();
        return *number;
    }
    // Null, absent values, booleans, arrays and objects end here.
    if (!value.isString()) invalidQuantity();
    return quantityOfText(value.toString());
}

BigInt parseJsonRpcQuantityJson(QByteArrayView json)
{
    // Bounded by the given bytes, never by a terminating NUL.
    rapidjson::MemoryStream stream(json.data(), static_cast<std::size_t>(json.size()));
    ScalarHandler handler;
    rapidjson::Reader reader;
    // Numbers stay text so that no digit passes through a double. Parsing stops after the first
    // value, which is why the loop below has to check the rest: "1 " passes, "1 2" does not.
    const auto result = reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag |
                                     rapidjson::kParseStopWhenDoneFlag>(stream, handler);
    if (result.IsError() || handler.kind == ScalarHandler::Kind::none) invalidQuantity();
    for (qsizetype i = static_cast<qsizetype>(stream.Tell()); i < json.size(); ++i) {
        const char c = json[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') invalidQuantity();
    }
    if (handler.kind == ScalarHandler::Kind::string) return quantityOfText(handler.text);
    // Refuses "-0" too, before any conversion.
    if (handler.text.startsWith(u'-')) invalidQuantity();
    // JSON numbers may have a fraction or an exponent, which `parseUnsignedText` would refuse:
    // `1.5e3` is 1500.
    auto number = parseDecimalNumberAsInteger(handler.text, true);
    if (!number) invalidQuantity();
    return *number;
}

std::optional<BigInt> etherAmountFromJsonRpcQuantity(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    // Without this line blank text would become 0 in the strict reader, and a missing amount could
    // not be told from a zero one.
    if (value.isString() && value.toString().trimmed().isEmpty()) return std::nullopt;
    return parseJsonRpcQuantity(value);
}

namespace evm {

QString bytesToHex(QByteArrayView bytes) { return HexCodec::encodePrefixed(bytes); }

// For example, 26 becomes "0x1a".
QString toQuantityHex(const BigInt& value)
{
    if (value < 0) throw InvalidArgumentError(QStringLiteral("A quantity cannot be negative"));
    return QStringLiteral("0x") + toHexString(value);
}

std::optional<BigInt> parseHexBigInt(QStringView text)
{
    // Blank text is nothing here, where `quantityOfText` gives 0.
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return parseUnsignedText(trimmed);
}

std::optional<BigInt> parseHexBigInt(const QJsonValue& value)
{
    if (value.isDouble()) return fromJsonNumber(value);
    if (!value.isString()) return std::nullopt;
    return parseHexBigInt(value.toString());
}

std::optional<qint64> parseHexInt(const QJsonValue& value)
{
    if (value.isString()) {
        // Sixteen hex or nineteen decimal digits already fill 64 bits; longer text is refused
        // by its length before it is read.
        const QString owned = value.toString();
        // A view into `owned`, which must therefore outlive it.
        QStringView text = QStringView(owned).trimmed();
        // Prefix and leading zeros do not count towards the length, so a value padded to 32 bytes
        // still passes when it is small. The loop keeps the last digit, so "0x0" stays 0.
        if (hasHexPrefix(text)) text = text.mid(2);
        while (text.size() > 1 && text[0] == u'0') text = text.mid(1);
        // Only a cheap bound: hex text of 17 to 19 digits gets through and is refused by the range
        // check below.
        if (text.size() > 19) return std::nullopt;
    }
    const auto big = parseHexBigInt(value);
    // Must come before the narrowing. An upper bound is enough, since the parsers never return a
    // negative value.
    if (!big || *big > BigInt(std::numeric_limits<qint64>::max())) return std::nullopt;
    return big->convert_to<qint64>();
}

std::optional<QByteArray> decodeHexData(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == u"0x") return std::nullopt;
    auto bytes = HexCodec::tryDecode(trimmed);
    // Malformed text and text that decodes to no bytes give the same answer, so callers never
    // receive an empty array.
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    return bytes;
}

} // namespace evm
} // namespace corvane
