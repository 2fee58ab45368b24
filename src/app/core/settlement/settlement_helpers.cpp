/*
 * Stateless conversions for settlement checks: an address becomes call data, and a node's number
 * becomes a BigInt that can be scaled to a double. Unusable numbers yield 0 or nothing.
 */
#include "core/settlement/settlement_helpers.h"

#include "models/json_fields.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace corvane::settlement {

double balanceDustThreshold(const QString& symbol)
{
    const QString upper = symbol.trimmed().toUpper();
    if (upper == u"USDC" || upper == u"USDT" || upper == u"DAI") return 0.05;
    return 0.00001;
}

QString encodeBalanceOfCall(const QString& address)
{
    QString hex = address.toLower();
    if (hex.startsWith(u"0x")) hex = hex.mid(2);
    // A 40-digit address gets 24 zeros in front; longer text is not cut.
    return QStringLiteral("0x70a08231") + hex.rightJustified(64, u'0');
}

double fromBaseUnits(const BigInt& value, int decimals)
{
    if (value <= 0) return 0;
    // Decimal text and strtod round once, correctly; dividing two doubles would round twice.
    std::string digits = toDecimalString(value).toStdString();
    // Holds only digits and an exponent, so the locale's decimal point never matters: 1500000 with
    // 6 decimals becomes "1500000e-6", read as 1.5.
    std::string text;
    if (decimals <= 0) {
        // Widened before negating, because the lowest int has no positive counterpart.
        text = digits + "e" + std::to_string(-static_cast<long long>(decimals));
    } else {
        text = digits + "e-" + std::to_string(decimals);
    }
    const double result = std::strtod(text.c_str(), nullptr);
    // strtod returns infinity when the value exceeds a double's range.
    return std::isfinite(result) ? result : 0;
}

bool looksLikeTxHash(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The 64 characters after "0x" are not checked to be hex digits.
    return trimmed.startsWith(u"0x") && trimmed.size() == 66;
}

std::optional<BigInt> parseBigIntFlexible(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    if (value.isDouble()) {
        const auto whole = jsonfields::integerOfNumber(value);
        // Comparing back refuses a number that its integer form does not equal exactly.
        if (!whole || static_cast<double>(*whole) != value.toDouble()) return std::nullopt;
        return BigInt(*whole);
    }
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (text.startsWith(u"0x")) {
        const QStringView digits = QStringView(text).mid(2);
        // The reader takes its own prefix: a second one ("0x0x12") is refused, not read.
        if (digits.startsWith(u"0x") || digits.startsWith(u"0X")) return std::nullopt;
        return parseBigIntHex(digits);
    }
    return parseBigIntDecimal(text);
}

} // namespace corvane::settlement
