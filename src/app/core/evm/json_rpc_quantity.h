#pragma once

#include "utils/big_int.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <optional>

namespace corvane {

/// The integer a JSON-RPC quantity stands for, as dApps and nodes write them: a JSON number
/// (truncated when fractional), "0x"-prefixed hexadecimal ("0x" alone is 0, at most 64
/// digits) or decimal text (at most 78 digits); empty or blank text is 0. Throws
/// FormatError("Invalid JSON-RPC quantity") for anything else, including signs, negative
/// numbers, inner blanks and non-numeric JSON values: a quantity is never negative, and
/// reading "-1" as a huge or zero amount would move money. A Qt JSON number is only exact
/// up to 2^53 (or as a 64-bit integer): a fractional one at or beyond 2^53 is refused too,
/// since its digits are already lost; read such requests with `parseJsonRpcQuantityJson`.
BigInt parseJsonRpcQuantity(const QJsonValue& value);
/// The quantity in one JSON value given as its raw text (`1000000000000000000001`,
/// `"0x10"`, `1.5e3`), with numbers read from their exact digits, never through a double.
/// Same results and failures as `parseJsonRpcQuantity`.
BigInt parseJsonRpcQuantityJson(QByteArrayView json);
/// A big integer is already a quantity; it is returned unchanged.
inline BigInt parseJsonRpcQuantity(const BigInt& value) { return value; }

/// The wei amount of a quantity; nothing when the value is absent, null or blank text.
/// Throws as `parseJsonRpcQuantity` for text that is not a quantity.
std::optional<BigInt> etherAmountFromJsonRpcQuantity(const QJsonValue& value);

namespace evm {

/// "0x" followed by two lower-case hex digits per byte.
QString bytesToHex(QByteArrayView bytes);

/// A quantity as nodes expect it: "0x0" for zero, else "0x" and lower-case digits without
/// leading zeros. Negative values are refused with InvalidArgumentError.
QString toQuantityHex(const BigInt& value);

/// Tolerant read of a node's number field: nothing for absent or blank text; after trimming,
/// "0x"/"0X" followed by hex digits ("0x" alone is 0) or a run of decimal digits; nothing
/// for anything else. A JSON number is read by its integral value.
std::optional<BigInt> parseHexBigInt(const QJsonValue& value);
std::optional<BigInt> parseHexBigInt(QStringView text);
inline std::optional<BigInt> parseHexBigInt(const QString& text) { return parseHexBigInt(QStringView(text)); }

/// `parseHexBigInt` narrowed to 64 bits; nothing when the value does not fit (text longer
/// than 64 bits can hold is refused by its length).
std::optional<qint64> parseHexInt(const QJsonValue& value);

/// Bytes of hex data text: nothing when, trimmed, it is empty or exactly "0x", or is not an
/// even run of hex digits after an optional "0x".
std::optional<QByteArray> decodeHexData(QStringView text);

} // namespace evm
} // namespace corvane
