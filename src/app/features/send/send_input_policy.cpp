/*
 * Turns amount text into numbers and exact atomic amounts back into field text, and cleans pasted
 * addresses. Typed text is normalised, checked to be a plain decimal and only then parsed, so
 * unreadable text reads as 0, which the amount check refuses. In the other direction one writer
 * rounds a double, while the other works on integers alone; the MAX text is built on the exact
 * one. No state is kept between calls.
 */
#include "features/send/send_input_policy.h"

#include <algorithm>

namespace corvane {

namespace {
/// Far more digits than any amount of any asset; longer text is not an amount.
constexpr qsizetype kMaxDecimalInputLength = 80;

bool isInvisibleAddressNoise(QChar c)
{
    switch (c.unicode()) {
    case 0x200B:
    case 0x200C:
    case 0x200D:
    case 0x2060:
    case 0xFEFF:
    case 0x00A0:
        return true;
    default:
        return false;
    }
}

} // namespace

QString normalizeLocalizedDecimalInput(const QString& text)
{
    QString normalized = text.trimmed();
    normalized.replace(u',', u'.');
    return normalized;
}

bool isPlainDecimalInput(const QString& normalized)
{
    bool point = false;
    for (const QChar c : normalized) {
        if (c == u'.') {
            if (point) return false;
            point = true;
        } else if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

double parseLocalizedDecimalInput(const QString& text)
{
    const QString normalized = normalizeLocalizedDecimalInput(text);
    if (normalized.size() > kMaxDecimalInputLength || !isPlainDecimalInput(normalized)) return 0;
    bool ok = false;
    const double value = normalized.toDouble(&ok);
    return ok ? value : 0;
}

std::optional<QString> validateSendAmountInput(const QString& symbol, double amount, double spendable,
                                               double minimum)
{
    // Written as a negation so that NaN, which compares false with every number, is refused too.
    if (!(amount > 0)) return QStringLiteral("Enter an amount greater than zero.");
    if (amount < minimum) {
        return QStringLiteral("Minimum amount for ") + symbol + QStringLiteral(" is ") +
               QString::number(minimum, 'f', 6) + QStringLiteral(".");
    }
    if (amount > spendable) {
        return QStringLiteral("Amount exceeds spendable balance (") + QString::number(spendable, 'f', 6) +
               QStringLiteral(" ") + symbol + QStringLiteral(") after fees.");
    }
    return std::nullopt;
}

int inputAmountDigits(int decimals)
{
    const int clamped = std::clamp(decimals, 0, 18);
    // Gives 8 for 18, 6 for 7, 6 for 6 and 2 for 2.
    return clamped >= 8 ? 8 : std::min(clamped, 6);
}

QString formatInputAmount(int decimals, double value)
{
    QString text = QString::number(value, 'f', inputAmountDigits(decimals));
    // Without a point the closing zeros count: "10" must not become "1".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    // A tiny negative value is written "-0.000000", which the trimming leaves as "-0".
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return text.isEmpty() ? QStringLiteral("0") : text;
}

QString formatAtomicToInput(const BigInt& atomic, int decimals)
{
    const bool negative = atomic < 0;
    QString digits = toDecimalString(negative ? BigInt(-atomic) : atomic);
    const int places = std::max(decimals, 0);
    // Pads so that a digit stands before the point: 5 with 8 places becomes "000000005" and then
    // "0.00000005".
    if (digits.size() < places + 1) digits = QString(places + 1 - digits.size(), u'0') + digits;
    QString text = digits;
    if (places > 0) {
        const QString whole = digits.left(digits.size() - places);
        QString fraction = digits.right(places);
        while (fraction.endsWith(u'0')) fraction.chop(1);
        text = fraction.isEmpty() ? whole : whole + u'.' + fraction;
    }
    return negative ? QStringLiteral("-") + text : text;
}

QString maxInputText(const BigInt& atomic, int decimals)
{
    if (atomic <= 0) return QStringLiteral("0");
    const int places = std::max(decimals, 0);
    const int dropped = std::max(0, places - inputAmountDigits(places));
    // With 18 decimals 10 digits are dropped: 1234567890123456789 is cut to 1234567890000000000
    // and written "1.23456789".
    const BigInt unit = pow10(dropped);
    return formatAtomicToInput(atomic / unit * unit, places);
}

QString sanitizePastedAddress(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (!isInvisibleAddressNoise(c)) kept.append(c);
    }
    return kept.trimmed();
}

} // namespace corvane
