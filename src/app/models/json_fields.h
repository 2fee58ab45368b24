#pragma once

#include "utils/big_int.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

/// Readers and writers that the records' JSON forms share, so every stored format applies
/// the same rules: a missing key and JSON null are both "absent"; a present value of the
/// wrong kind fails with `FormatError` naming the record and the key (never the value).
namespace corvane::jsonfields {

bool isAbsent(const QJsonValue& value);

[[noreturn]] void failMissing(const char* record, const char* key);
[[noreturn]] void failWrongKind(const char* record, const char* key, const char* expected);

/// A text, or nothing when absent; fails on any other kind.
std::optional<QString> optionalText(const QJsonObject& json, const char* key, const char* record);
/// A text; fails when absent or of another kind.
QString requiredText(const QJsonObject& json, const char* key, const char* record);
/// A boolean, or nothing when absent; fails on any other kind.
std::optional<bool> optionalBool(const QJsonObject& json, const char* key, const char* record);
/// A number cut toward zero to a 64-bit integer, or nothing when absent; fails on any other
/// kind and on a number outside the 64-bit range.
std::optional<qint64> optionalInteger(const QJsonObject& json, const char* key, const char* record);
/// A number as a real, or nothing when absent; fails on any other kind.
std::optional<double> optionalReal(const QJsonObject& json, const char* key, const char* record);

/// A number value cut toward zero; nothing for other kinds and outside the 64-bit range.
/// Integers are exact over the whole 64-bit range (Qt keeps integer literals exact).
std::optional<qint64> integerOfNumber(const QJsonValue& value);

/// The text form of a present value: a text as it is, an integral number as its digits,
/// another number in its shortest form ("1.5", "1e+21"), booleans as "true"/"false", arrays
/// and objects as compact JSON, null as "null". Nothing only for a missing value.
std::optional<QString> textForm(const QJsonValue& value);
/// As `textForm`, but JSON null also gives nothing.
std::optional<QString> textFormUnlessNull(const QJsonValue& value);

/// Surrounding spaces allowed, an optional "-", decimal digits, within 64 bits.
std::optional<qint64> parseWholeNumber(QStringView text);
/// Surrounding spaces allowed, an optional "-", then "12", "12.5", "12." or ".5". No
/// exponents, grouping or other characters.
std::optional<double> parsePlainNumber(QStringView text);
/// A non-negative whole number: decimal digits, or hexadecimal digits after "0x"/"0X";
/// surrounding spaces allowed; any size.
std::optional<BigInt> parseUnsignedBigInt(QStringView text);

/// A number cut toward zero, or a text that `parseWholeNumber` reads; nothing otherwise.
std::optional<qint64> wholeNumberOf(const QJsonValue& value);
/// A non-negative amount: an integral number (exact where JSON kept it exact) or a text that
/// `parseUnsignedBigInt` reads; nothing otherwise (fractions, negatives, other kinds).
std::optional<BigInt> unsignedBigIntOf(const QJsonValue& value);

QJsonValue textOrNull(const std::optional<QString>& value);
QJsonValue integerOrNull(const std::optional<qint64>& value);
QJsonValue realOrNull(const std::optional<double>& value);
/// Decimal digits of the amount, or null.
QJsonValue bigIntOrNull(const std::optional<BigInt>& value);

} // namespace corvane::jsonfields
