#pragma once

#include "utils/big_int.h"

#include <QString>
#include <optional>

namespace corvane {

/// An amount the user typed, read for one asset: the atomic units, or the sentence that
/// says why the text cannot be sent.
struct TypedAmount {
    std::optional<BigInt> atomic{};
    QString refusal{};
    bool ok() const { return atomic.has_value(); }
};

/// Reads an amount typed for the asset `symbol` with `decimals` decimals: a plain decimal
/// number (as `tryParseDecimalToAtomicUnits` reads it) whose fraction has at most `decimals`
/// digits — more are refused with "Too many decimal places for <symbol> (at most <N>).",
/// never cut — and whose atomic value is 1..`maxAtomic`. Other text gives "Enter a valid
/// amount.", zero "Amount must be greater than 0", a value above `maxAtomic` or longer than
/// 78 significant digits "Amount is too large for one transfer". Runs in time linear in the
/// text.
TypedAmount parseTypedAmount(const QString& text, int decimals, const QString& symbol, const BigInt& maxAtomic);

} // namespace corvane
