#pragma once

#include <QString>

namespace corvane {

/// The magnitude of `value` in fixed-point notation with exactly `fractionDigits` digits,
/// rounding exact ties away from zero on the value's shortest decimal form (so 0.125 gives
/// "0.13" and 1.005 gives "1.01"), without sign. Not affected by the process locale.
QString formatFixedMagnitude(double value, int fractionDigits, bool groupWhole = false);

/// As above with a leading "-" for negative values: what a "toStringAsFixed" would print.
QString formatFixed(double value, int fractionDigits);

} // namespace corvane
