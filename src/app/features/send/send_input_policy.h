#pragma once

#include "utils/big_int.h"

#include <QString>
#include <optional>

namespace corvane {

/// The decimal amount texts of the send flow. A comma is the decimal separator as well as a
/// point; there are no thousands separators. Plain functions without state.

/// `text` trimmed, with every "," replaced by ".".
QString normalizeLocalizedDecimalInput(const QString& text);

/// True when the normalised text is ASCII digits with at most one "." ("", ".", "5." too).
bool isPlainDecimalInput(const QString& normalized);

/// The normalised text as a number when it is a plain decimal with at least one digit;
/// anything else (a letter, a sign, an exponent, two separators such as "1,234.5") reads 0,
/// so it is never reinterpreted by dropping characters. Bounded: at most 80 characters.
double parseLocalizedDecimalInput(const QString& text);

/// The first refusal of an amount, or nothing: "Enter an amount greater than zero.", the
/// minimum for `symbol` (6 decimals; Bitcoin's 546 satoshi reads 0.000005), or the spendable
/// maximum after fees (6 decimals).
std::optional<QString> validateSendAmountInput(const QString& symbol, double amount, double spendable,
                                               double minimum);

/// A floating-point amount for the amount field: 8 digits after the point for 8 or more
/// decimals, else min(decimals, 6) (decimals clamped to 0…18), rounded to the nearest, the
/// fraction's trailing zeros and a bare point removed; "0" when empty.
QString formatInputAmount(int decimals, double value);

/// An exact amount in atomic units for the amount field: the fraction's trailing zeros
/// removed, a leading "-" for a negative amount.
QString formatAtomicToInput(const BigInt& atomic, int decimals);

/// The digits `formatInputAmount` keeps for `decimals`.
int inputAmountDigits(int decimals);

/// `atomic` cut down (never rounded up) to the digits `formatInputAmount` keeps, written for
/// the amount field: what MAX writes, so the amount never exceeds what may be spent.
QString maxInputText(const BigInt& atomic, int decimals);

/// `text` without the invisible characters that pasted addresses carry (U+200B, U+200C,
/// U+200D, U+2060, U+FEFF and the no-break space U+00A0) wherever they stand, then trimmed.
/// Linear in the text's length.
QString sanitizePastedAddress(const QString& text);

} // namespace corvane
