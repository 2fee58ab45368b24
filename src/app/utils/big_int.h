#pragma once

#include <QString>
#include <boost/multiprecision/cpp_int.hpp>
#include <optional>

namespace corvane {

/// Arbitrary-precision signed integer: amounts in atomic units, token balances, allowances.
using BigInt = boost::multiprecision::cpp_int;
/// Exactly 256 bits, unsigned, wrapping: EVM words.
using Uint256 = boost::multiprecision::uint256_t;

/// Decimal digits of the value, with a leading "-" when negative.
QString toDecimalString(const BigInt& value);
/// Lower-case hexadecimal digits without prefix; "0" for zero; negative values are refused.
QString toHexString(const BigInt& value);
/// Most decimal digits a number read from outside may have: 2^256 has 78.
inline constexpr qsizetype kMaxDecimalDigits = 78;
/// Most hexadecimal digits a number read from outside may have: 256 bits.
inline constexpr qsizetype kMaxHexDigits = 64;

/// Reads an optionally signed run of at most 78 decimal digits; anything else (a longer
/// run included, refused before any arithmetic) gives nothing.
std::optional<BigInt> parseBigIntDecimal(QStringView text);
/// Reads at most 64 hexadecimal digits after an optional single "0x"; an empty or longer
/// digit run, or a second prefix ("0x0x12"), gives nothing.
std::optional<BigInt> parseBigIntHex(QStringView text);
/// Reads a decimal number in plain or scientific form ("12", "2.014e18", "1.5E+3") as an
/// exact integer, never through a double: unsigned, at most 78 significant digits in the
/// result. With `truncateFraction` a fraction is cut ("2.5" is 2); without it, text that
/// does not denote a whole number gives nothing. Any other text gives nothing.
std::optional<BigInt> parseDecimalNumberAsInteger(QStringView text, bool truncateFraction);
/// 10 to the given power (power ≥ 0).
BigInt pow10(int power);

} // namespace corvane
