#pragma once

#include "utils/big_int.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>

/// Small pieces that every settlement check of the wallet shares (on-ramp orders, bridge
/// transfers), so both read chains the same way.
namespace corvane::settlement {

/// The smallest balance growth worth noticing for `symbol` (trimmed, any case): 0.05 for the
/// stablecoins USDC, USDT and DAI, 0.00001 for anything else.
double balanceDustThreshold(const QString& symbol);

/// ERC-20 `balanceOf(address)` call data: "0x70a08231" and the address in lower case without
/// its "0x", left-padded with "0" to 64 characters.
QString encodeBalanceOfCall(const QString& address);

/// `value` / 10^decimals as a double, rounded from the exact decimal text. 0 for a value that
/// is 0 or negative and for a result that is not finite.
double fromBaseUnits(const BigInt& value, int decimals);

/// The trimmed text starts with "0x" and is exactly 66 characters long.
bool looksLikeTxHash(const QString& text);

/// A node's number in any of its forms: none for null/undefined and for empty or unreadable
/// text; "0x…" is hexadecimal (at most 64 digits), other text decimal (at most 78 digits);
/// an integral JSON number is read as it is.
std::optional<BigInt> parseBigIntFlexible(const QJsonValue& value);

} // namespace corvane::settlement
