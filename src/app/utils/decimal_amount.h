#pragma once

#include "utils/big_int.h"

#include <QString>
#include <optional>

namespace corvane {

/// Most decimals an asset may have: one whole unit must still fit the 78 digits of 2^256.
inline constexpr int kMaxAmountDecimals = 77;

/// Reads a plain decimal number ("12", "0.5", ".5", "5.", surrounding spaces allowed) as
/// atomic units of an asset with `decimals` decimals. Fraction digits beyond `decimals` are
/// cut, never rounded. Text of any other form (a sign, grouping commas, "0,5", "1e-3",
/// several points) is refused and gives nothing, as are results of more than 78 significant
/// digits and decimals above 77. Decimals below zero count as zero.
std::optional<BigInt> tryParseDecimalToAtomicUnits(const QString& text, int decimals);

/// As `tryParseDecimalToAtomicUnits`, but never fails: refused text gives zero.
BigInt parseDecimalToAtomicUnits(const QString& text, int decimals);

struct AtomicFormatOptions {
    bool groupWhole = true;     ///< "," every three whole digits
    int minFractionDigits = 0;  ///< keep at least this many fraction digits
};

/// Atomic units as decimal text with at most `maxFractionDigits` fraction digits, rounding
/// half up at the last kept digit; trailing zeros are stripped down to `minFractionDigits`.
/// A negative value keeps its "-", also when it rounds to zero ("-0").
QString formatAtomicUnits(const BigInt& value, int decimals, int maxFractionDigits,
                          AtomicFormatOptions options = {});

/// True when |value| is at least one whole unit (10^decimals atomic units); zero is false.
bool atomicUnitsHasWholeUnit(const BigInt& value, int decimals);

/// The amount in whole units as a double, from its first 15 significant digits. For charts,
/// sorting and fiat products only: never send, store or compare amounts through it.
double approximateAtomicUnits(const BigInt& value, int decimals);

/// Groups a run of decimal digits with "," every three digits from the right.
QString groupDigits(const QString& digits);

} // namespace corvane
