#include "models/json_fields.h"

#include "utils/errors.h"

#include <QJsonDocument>
#include <QLocale>
#include <cmath>

namespace corvane::jsonfields {

namespace {

QJsonValue valueAt(const QJsonObject& json, const char* key)
{
    return json.value(QLatin1String(key));
}

bool asciiDigits(QStringView text)
{
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

bool hexDigits(QStringView text)
{
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!ok) return false;
    }
    return true;
}

// Exact 64-bit integer held by a JSON number, when it holds one.
std::optional<qint64> exactInteger(const QJsonValue& value)
{
    // toInteger gives its default unless the number is a whole qint64; two defaults tell
    // a real 0 or 1 from a refused value.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a == b) return a;
    return std::nullopt;
}

} // namespace

bool isAbsent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

void failMissing(const char* record, const char* key)
{
    throw FormatError(QStringLiteral("%1: \"%2\" is missing").arg(QLatin1String(record), QLatin1String(key)));
}

void failWrongKind(const char* record, const char* key, const char* expected)
{
    throw FormatError(QStringLiteral("%1: \"%2\" must be %3")
                          .arg(QLatin1String(record), QLatin1String(key), QLatin1String(expected)));
}

std::optional<QString> optionalText(const QJsonObject& json, const char* key, const char* record)
{
    const QJsonValue value = valueAt(json, key);
    if (isAbsent(value)) return std::nullopt;
    if (!value.isString()) failWrongKind(record, key, "a text");
    return value.toString();
}

QString requiredText(const QJsonObject& json, const char* key, const char* record)
{
    auto text = optionalText(json, key, record);
    if (!text) failMissing(record, key);
    return *text;
}

std::optional<bool> optionalBool(const QJsonObject& json, const char* key, const char* record)
{
    const QJsonValue value = valueAt(json, key);
    if (isAbsent(value)) return std::nullopt;
    if (!value.isBool()) failWrongKind(record, key, "a boolean");
    return value.toBool();
}

std::optional<qint64> optionalInteger(const QJsonObject& json, const char* key, const char* record)
{
    const QJsonValue value = valueAt(json, key);
    if (isAbsent(value)) return std::nullopt;
    if (!value.isDouble()) failWrongKind(record, key, "a number");
    const auto integer = integerOfNumber(value);
    if (!integer) failWrongKind(record, key, "a number within 64 bits");
    return integer;
}

std::optional<double> optionalReal(const QJsonObject& json, const char* key, const char* record)
{
    const QJsonValue value = valueAt(json, key);
    if (isAbsent(value)) return std::nullopt;
    if (!value.isDouble()) failWrongKind(record, key, "a number");
    return value.toDouble();
}

std::optional<qint64> integerOfNumber(const QJsonValue& value)
{
    if (!value.isDouble()) return std::nullopt;
    if (const auto exact = exactInteger(value)) return exact;
    const double cut = std::trunc(value.toDouble());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(cut >= -9223372036854775808.0 && cut < 9223372036854775808.0)) return std::nullopt;
    return static_cast<qint64>(cut);
}

std::optional<QString> textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Undefined: return std::nullopt;
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: {
        if (const auto exact = exactInteger(value)) return QString::number(*exact);
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

std::optional<QString> textFormUnlessNull(const QJsonValue& value)
{
    if (value.isNull()) return std::nullopt;
    return textForm(value);
}

std::optional<qint64> parseWholeNumber(QStringView text)
{
    text = text.trimmed();
    const QStringView digits = text.startsWith(u'-') ? text.mid(1) : text;
    if (!asciiDigits(digits)) return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<double> parsePlainNumber(QStringView text)
{
    text = text.trimmed();
    const QStringView body = text.startsWith(u'-') ? text.mid(1) : text;
    const qsizetype point = body.indexOf(u'.');
    const QStringView whole = point < 0 ? body : body.left(point);
    const QStringView fraction = point < 0 ? QStringView() : body.mid(point + 1);
    if (whole.isEmpty() && fraction.isEmpty()) return std::nullopt;
    if (!whole.isEmpty() && !asciiDigits(whole)) return std::nullopt;
    if (!fraction.isEmpty() && !asciiDigits(fraction)) return std::nullopt;
    bool ok = false;
    const double value = text.toString().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<BigInt> parseUnsignedBigInt(QStringView text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QStringView digits = text.mid(2);
        if (!hexDigits(digits)) return std::nullopt;
        return parseBigIntHex(digits);
    }
    if (!asciiDigits(text)) return std::nullopt;
    return parseBigIntDecimal(text);
}

std::optional<qint64> wholeNumberOf(const QJsonValue& value)
{
    if (value.isDouble()) return integerOfNumber(value);
    if (value.isString()) return parseWholeNumber(value.toString());
    return std::nullopt;
}

std::optional<BigInt> unsignedBigIntOf(const QJsonValue& value)
{
    if (value.isString()) return parseUnsignedBigInt(value.toString());
    if (!value.isDouble()) return std::nullopt;
    if (const auto exact = exactInteger(value)) {
        if (*exact < 0) return std::nullopt;
        return BigInt(*exact);
    }
    // Integral numbers beyond 64 bits reach us as doubles; their value is taken exactly.
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || std::trunc(number) != number) return std::nullopt;
    return BigInt(number);
}

QJsonValue textOrNull(const std::optional<QString>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue integerOrNull(const std::optional<qint64>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue realOrNull(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue bigIntOrNull(const std::optional<BigInt>& value)
{
    return value ? QJsonValue(toDecimalString(*value)) : QJsonValue(QJsonValue::Null);
}

} // namespace corvane::jsonfields
