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
/// Reads an optionally signed run of decimal digits; anything else gives nothing.
std::optional<BigInt> parseBigIntDecimal(QStringView text);
/// Reads hexadecimal digits with or without "0x"; an empty digit run gives nothing.
std::optional<BigInt> parseBigIntHex(QStringView text);
/// 10 to the given power (power ≥ 0).
BigInt pow10(int power);

} // namespace corvane
