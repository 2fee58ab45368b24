#include "utils/typed_amount.h"

#include "utils/decimal_amount.h"

#include <algorithm>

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

TypedAmount parseTypedAmount(const QString& text, int decimals, const QString& symbol, const BigInt& maxAtomic)
{
    decimals = std::max(decimals, 0);
    const QString trimmed = text.trimmed();
    const qsizetype point = trimmed.indexOf(u'.');
    QStringView whole = point < 0 ? QStringView(trimmed) : QStringView(trimmed).left(point);
    const QStringView fraction = point < 0 ? QStringView() : QStringView(trimmed).mid(point + 1);
    TypedAmount out;
    if (trimmed.isEmpty() || !allDigits(whole) || !allDigits(fraction) || (whole.isEmpty() && fraction.isEmpty())) {
        out.refusal = QStringLiteral("Enter a valid amount.");
        return out;
    }
    if (fraction.size() > decimals) {
        out.refusal = QStringLiteral("Too many decimal places for ") + symbol + QStringLiteral(" (at most ")
                      + QString::number(decimals) + QStringLiteral(").");
        return out;
    }
    while (!whole.isEmpty() && whole[0] == u'0') whole = whole.mid(1);
    const QString tooLarge = QStringLiteral("Amount is too large for one transfer");
    // Checked before any arithmetic, so a pasted megabyte of digits costs one scan.
    if (decimals > kMaxAmountDecimals || whole.size() + decimals > kMaxDecimalDigits) {
        out.refusal = tooLarge;
        return out;
    }
    const std::optional<BigInt> atomic = tryParseDecimalToAtomicUnits(trimmed, decimals);
    if (!atomic) {
        out.refusal = QStringLiteral("Enter a valid amount.");
    } else if (*atomic <= 0) {
        out.refusal = QStringLiteral("Amount must be greater than 0");
    } else if (*atomic > maxAtomic) {
        out.refusal = tooLarge;
    } else {
        out.atomic = atomic;
    }
    return out;
}

} // namespace corvane
