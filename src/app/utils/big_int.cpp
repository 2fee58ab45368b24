#include "utils/big_int.h"

#include <algorithm>
#include <cstdint>

namespace corvane {

QString toDecimalString(const BigInt& value)
{
    return QString::fromStdString(value.str());
}

QString toHexString(const BigInt& value)
{
    if (value < 0) return {};
    if (value == 0) return QStringLiteral("0");
    std::string out;
    BigInt v = value;
    static const char digits[] = "0123456789abcdef";
    while (v > 0) {
        out.push_back(digits[static_cast<unsigned>(v & 0xF)]);
        v >>= 4;
    }
    std::reverse(out.begin(), out.end());
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

namespace {

// Digits are gathered into machine words first, so reading is linear in their count (one
// big multiply-add per 18 digits instead of one per digit).
std::optional<BigInt> readDecimalDigits(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > kMaxDecimalDigits) return std::nullopt;
    BigInt value = 0;
    std::uint64_t chunk = 0;
    std::uint64_t scale = 1;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        chunk = chunk * 10 + (c.unicode() - u'0');
        scale *= 10;
        if (scale == 1000000000000000000ull) {
            value = value * scale + chunk;
            chunk = 0;
            scale = 1;
        }
    }
    if (scale > 1) value = value * scale + chunk;
    return value;
}

} // namespace

std::optional<BigInt> parseBigIntDecimal(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+')) {
        negative = text[0] == u'-';
        text = text.mid(1);
    }
    std::optional<BigInt> value = readDecimalDigits(text);
    if (!value) return std::nullopt;
    if (negative) *value = -*value;
    return value;
}

std::optional<BigInt> parseBigIntHex(QStringView text)
{
    if (text.startsWith(u"0x") || text.startsWith(u"0X")) text = text.mid(2);
    if (text.isEmpty() || text.size() > kMaxHexDigits) return std::nullopt;
    BigInt value = 0;
    for (const QChar c : text) {
        int d;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') d = u - u'0';
        else if (u >= u'a' && u <= u'f') d = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F') d = u - u'A' + 10;
        else return std::nullopt;
        value = (value << 4) | d;
    }
    return value;
}

std::optional<BigInt> parseDecimalNumberAsInteger(QStringView text, bool truncateFraction)
{
    auto isDigits = [](QStringView s) {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    QStringView mantissa = text;
    qint64 exponent = 0;
    const qsizetype e = std::max(text.indexOf(u'e'), text.indexOf(u'E'));
    if (e >= 0) {
        mantissa = text.left(e);
        QStringView exponentText = text.mid(e + 1);
        bool negativeExponent = false;
        if (!exponentText.isEmpty() && (exponentText[0] == u'+' || exponentText[0] == u'-')) {
            negativeExponent = exponentText[0] == u'-';
            exponentText = exponentText.mid(1);
        }
        while (exponentText.size() > 1 && exponentText[0] == u'0') exponentText = exponentText.mid(1);
        // Beyond four digits the exponent alone exceeds any bound below.
        if (exponentText.isEmpty() || exponentText.size() > 4 || !isDigits(exponentText)) return std::nullopt;
        exponent = exponentText.toLongLong();
        if (negativeExponent) exponent = -exponent;
    }
    const qsizetype point = mantissa.indexOf(u'.');
    QStringView whole = point < 0 ? mantissa : mantissa.left(point);
    QStringView fraction = point < 0 ? QStringView() : mantissa.mid(point + 1);
    if ((whole.isEmpty() && fraction.isEmpty()) || !isDigits(whole) || !isDigits(fraction)) return std::nullopt;

    // The significant digits, without leading zeros, and the power of ten they are scaled by.
    while (!whole.isEmpty() && whole[0] == u'0') whole = whole.mid(1);
    QString digits = whole.toString();
    if (whole.isEmpty()) {
        while (!fraction.isEmpty() && fraction[0] == u'0') {
            fraction = fraction.mid(1);
            --exponent;
        }
    }
    if (digits.size() + fraction.size() > 4 * kMaxDecimalDigits) return std::nullopt;
    digits += fraction;
    exponent -= fraction.size();
    while (!digits.isEmpty() && digits.endsWith(u'0') && exponent < 0) {
        digits.chop(1);
        ++exponent;
    }
    if (digits.isEmpty()) return BigInt(0);
    if (exponent < 0) {
        if (!truncateFraction) return std::nullopt;
        if (-exponent >= digits.size()) return BigInt(0);
        digits.chop(-exponent);
        exponent = 0;
    }
    if (digits.size() + exponent > kMaxDecimalDigits) return std::nullopt;
    std::optional<BigInt> value = readDecimalDigits(digits);
    if (!value) return std::nullopt;
    return *value * pow10(static_cast<int>(exponent));
}

BigInt pow10(int power)
{
    if (power <= 0) return 1;
    return boost::multiprecision::pow(BigInt(10), static_cast<unsigned>(power));
}

} // namespace corvane
