#include "utils/big_int.h"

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

std::optional<BigInt> parseBigIntDecimal(QStringView text)
{
    bool negative = false;
    qsizetype i = 0;
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i >= text.size()) return std::nullopt;
    BigInt value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return negative ? BigInt(-value) : value;
}

std::optional<BigInt> parseBigIntHex(QStringView text)
{
    if (text.startsWith(u"0x") || text.startsWith(u"0X")) text = text.mid(2);
    if (text.isEmpty()) return std::nullopt;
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

BigInt pow10(int power)
{
    if (power <= 0) return 1;
    return boost::multiprecision::pow(BigInt(10), static_cast<unsigned>(power));
}

} // namespace corvane
