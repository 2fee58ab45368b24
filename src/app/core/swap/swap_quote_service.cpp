#include "core/swap/swap_quote_service.h"

#include "utils/decimal_amount.h"

#include <QLocale>
#include <QSet>

namespace corvane {

namespace {

// Keeps an expanded amount to a few hundred characters: beyond that no asset has digits.
constexpr int kMaxExponent = 400;

bool isDigits(QStringView text)
{
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

std::optional<int> exponentOf(QStringView text)
{
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) digits = digits.mid(1);
    if (digits.isEmpty() || digits.size() > 4 || !isDigits(digits)) return std::nullopt;
    const int magnitude = digits.toInt();
    if (magnitude > kMaxExponent) return std::nullopt;
    return text.startsWith(u'-') ? -magnitude : magnitude;
}

} // namespace

SwapHttpError::SwapHttpError(const QString& service, int status)
    : AppError(service + QStringLiteral(" answered with HTTP status ") + QString::number(status) + u'.'),
      m_status(status)
{
}

QString expandScientificNotation(const QString& text)
{
    const QString lowered = text.trimmed().toLower();
    if (!lowered.contains(u'e')) return lowered;
    const QStringList parts = lowered.split(u'e');
    if (parts.size() != 2) return lowered;
    const std::optional<int> exponent = exponentOf(parts[1]);
    if (!exponent) return lowered;

    QStringView mantissa(parts[0]);
    const bool negative = mantissa.startsWith(u'-');
    if (negative) mantissa = mantissa.mid(1);
    const qsizetype point = mantissa.indexOf(u'.');
    const QStringView whole = point < 0 ? mantissa : mantissa.left(point);
    const QStringView fraction = point < 0 ? QStringView() : mantissa.mid(point + 1);
    // Only digits around one point: dropping stray characters would read another number.
    if (!isDigits(whole) || !isDigits(fraction) || (whole.isEmpty() && fraction.isEmpty())) return lowered;

    const QString digits = whole.toString() + fraction.toString();
    const qsizetype position = *exponent + whole.size();
    QString plain;
    if (position < 1) {
        plain = QStringLiteral("0.") + QString(-position, u'0') + digits;
    } else if (position >= digits.size()) {
        plain = digits + QString(position - digits.size(), u'0');
    } else {
        plain = digits.left(position) + u'.' + digits.mid(position);
    }
    return negative ? u'-' + plain : plain;
}

BigInt decimalStringToBaseUnits(const QString& text, int decimals)
{
    QString expanded = expandScientificNotation(text);
    if (expanded.isEmpty()) return 0;
    const bool negative = expanded.startsWith(u'-');
    if (negative) expanded.remove(0, 1);
    if (expanded.isEmpty() || expanded[0].isSpace()) return 0;
    const std::optional<BigInt> units = tryParseDecimalToAtomicUnits(expanded, decimals);
    if (!units) return 0;
    return negative ? BigInt(-*units) : *units;
}

bool requiresApprovalForSymbol(const QString& symbol)
{
    static const QSet<QString> native = {QStringLiteral("ETH"), QStringLiteral("BTC"), QStringLiteral("SOL"),
                                         QStringLiteral("SUI"), QStringLiteral("TRX"), QStringLiteral("BNB"),
                                         QStringLiteral("MATIC")};
    return !native.contains(symbol.trimmed().toUpper());
}

QString swapAmountText(const SwapQuoteRequest& request)
{
    const QString typed = request.amountText.trimmed();
    if (!typed.isEmpty()) return typed;
    return QString::number(request.amount, 'g', QLocale::FloatingPointShortest);
}

} // namespace corvane
