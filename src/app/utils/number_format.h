#pragma once

#include <QString>

namespace corvane {

/// The magnitude of `value` in fixed-point notation with exactly `fractionDigits` digits,
/// rounding exact ties away from zero on the value's shortest decimal form (so 0.125 gives
/// "0.13" and 1.005 gives "1.01"), without sign. Not affected by the process locale.
QString formatFixedMagnitude(double value, int fractionDigits, bool groupWhole = false);

/// As above with a leading "-" for negative values: what a "toStringAsFixed" would print.
QString formatFixed(double value, int fractionDigits);

/// `value` in fixed-point notation rounded from its exact binary value, an exact tie away from
/// zero (0.125 gives "0.13", 1.005 — really 1.00499… — gives "1.00"), with a leading "-" for
/// a value below 0; empty for a value that is not finite. Not affected by the process locale.
QString formatFixedExact(double value, int fractionDigits, bool groupWhole = false);

/// The shortest plain decimal text that reads back as `value` (never an exponent), with ".0"
/// after a whole number: 1 gives "1.0", 0.07 gives "0.07", 1e21 gives "1000000000000000000000.0".
/// A leading "-" for a value below 0; empty for a value that is not finite.
QString formatShortestDecimal(double value);

} // namespace corvane
