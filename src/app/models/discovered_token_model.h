#pragma once

#include <QString>
#include <optional>

namespace corvane {

/// A token found by discovery, the operator's token list or a built-in popular-token list.
/// In-memory only (no JSON form).
struct DiscoveredTokenModel {
    qint64 chainId = 0;
    QString address{};
    QString symbol{};
    QString name{};
    int decimals = 0;
    std::optional<QString> iconUrl{};
    std::optional<double> priceUsd{};        ///< one whole token in USD
    std::optional<double> priceChange24h{};  ///< percent
    std::optional<double> liquidityUsd{};
    std::optional<QString> discoverySource{};
    bool isPumpFun = false;                  ///< from the token launchpad feed
    bool isExcluded = false;                 ///< kept in a table but never offered

    bool operator==(const DiscoveredTokenModel&) const = default;
};

} // namespace corvane
