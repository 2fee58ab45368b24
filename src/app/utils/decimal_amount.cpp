#include "utils/decimal_amount.h"

#include <cmath>
#include <charconv>
#include <limits>

namespace corvane {

namespace {

bool allDigits(QStringView s)
{
    for (const QChar c : s) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

} // namespace

std::optional<BigInt> tryParseDecimalToAtomicUnits(const QString& text, int decimals)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    decimals = std::max(decimals, 0);
    if (decimals > kMaxAmountDecimals) return std::nullopt;

    const qsizetype point = trimmed.indexOf(u'.');
    QStringView whole = point < 0 ? QStringView(trimmed) : QStringView(trimmed).left(point);
    const QStringView fraction = point < 0 ? QStringView() : QStringView(trimmed).mid(point + 1);
    if (!allDigits(whole) || !allDigits(fraction)) return std::nullopt;
    if (whole.isEmpty() && fraction.isEmpty()) return std::nullopt;

    while (!whole.isEmpty() && whole[0] == u'0') whole = whole.mid(1);
    // Checked before any arithmetic, so a pasted megabyte of digits costs one scan.
    if (whole.size() + decimals > kMaxDecimalDigits) return std::nullopt;
    QString digits = whole.isEmpty() ? QStringLiteral("0") : whole.toString();
    if (decimals > 0) {
        QString frac = fraction.left(decimals).toString();
        frac.append(QString(decimals - frac.size(), u'0'));
        digits += frac;
    }
    while (digits.size() > 1 && digits[0] == u'0') digits.remove(0, 1);
    return parseBigIntDecimal(digits);
}

BigInt parseDecimalToAtomicUnits(const QString& text, int decimals)
{
    return tryParseDecimalToAtomicUnits(text, decimals).value_or(BigInt(0));
}

QString groupDigits(const QString& digits)
{
    if (digits.size() < 4) return digits;
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const qsizetype lead = digits.size() % 3;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (i - lead) % 3 == 0) out.append(u',');
        out.append(digits[i]);
    }
    return out;
}

QString formatAtomicUnits(const BigInt& value, int decimals, int maxFractionDigits,
                          AtomicFormatOptions options)
{
    decimals = std::max(decimals, 0);
    maxFractionDigits = std::clamp(maxFractionDigits, 0, decimals);
    int minFractionDigits = std::clamp(options.minFractionDigits, 0, maxFractionDigits);

    const bool negative = value < 0;
    BigInt magnitude = negative ? BigInt(-value) : value;

    if (maxFractionDigits < decimals) {
        const BigInt divisor = pow10(decimals - maxFractionDigits);
        magnitude = (magnitude + divisor / 2) / divisor;
        decimals = maxFractionDigits;
    }

    const BigInt unit = pow10(decimals);
    const BigInt whole = magnitude / unit;
    const BigInt fraction = decimals > 0 ? BigInt(magnitude % unit) : BigInt(0);

    QString wholeText = toDecimalString(whole);
    if (options.groupWhole) wholeText = groupDigits(wholeText);

    QString fractionText;
    if (decimals > 0) {
        fractionText = toDecimalString(fraction);
        fractionText.prepend(QString(decimals - fractionText.size(), u'0'));
        if (minFractionDigits < decimals) {
            while (!fractionText.isEmpty() && fractionText.endsWith(u'0')) fractionText.chop(1);
        }
        if (fractionText.size() < minFractionDigits) {
            fractionText.append(QString(minFractionDigits - fractionText.size(), u'0'));
        }
    }

    QString out;
    if (negative) out.append(u'-');
    out.append(wholeText);
    if (!fractionText.isEmpty()) {
        out.append(u'.');
        out.append(fractionText);
    }
    return out;
}

bool atomicUnitsHasWholeUnit(const BigInt& value, int decimals)
{
    if (value == 0) return false;
    const BigInt magnitude = value < 0 ? BigInt(-value) : value;
    return magnitude >= pow10(std::max(decimals, 0));
}

double approximateAtomicUnits(const BigInt& value, int decimals)
{
    if (value == 0) return 0.0;
    const bool negative = value < 0;
    std::string digits = (negative ? BigInt(-value) : value).str();
    const long long n = static_cast<long long>(digits.size());
    if (digits.size() > 15) digits.resize(15);

    std::string text;
    if (negative) text.push_back('-');
    text.push_back(digits[0]);
    if (digits.size() > 1) {
        text.push_back('.');
        text.append(digits, 1, std::string::npos);
    }
    const long long exponent = n - static_cast<long long>(decimals) - 1;
    if (exponent != 0) {
        text.push_back('e');
        text.append(std::to_string(exponent));
    }
    // from_chars, unlike strtod, ignores the process locale (Qt sets it from the environment).
    double result = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        if (exponent < 0) return negative ? -0.0 : 0.0;
        result = std::numeric_limits<double>::infinity();
    }
    if (std::isfinite(result)) return result;
    return negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
}

} // namespace corvane
