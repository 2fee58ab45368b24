#pragma once

#include <QString>
#include <optional>

namespace corvane {

/// An ERC-20 token a ramp delivers: its contract on one chain and its decimals.
struct FiatTokenMeta {
    QString address;
    int decimals = 18;

    bool operator==(const FiatTokenMeta&) const = default;
};

/// The token `symbol` (letter case and surrounding spaces ignored) on `chainId`, for USDC, USDT
/// and DAI on chains 1, 56, 137, 42161, 10 and 8453; none for native coins and anything else.
std::optional<FiatTokenMeta> fiatTokenMetaFor(int chainId, const QString& symbol);

} // namespace corvane
