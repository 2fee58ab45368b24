#pragma once

#include <QString>
#include <optional>

namespace corvane {

/// One TRC-20 token row of a Tron account.
struct TronTokenBalanceModel {
    QString contractAddress{};          ///< as the indexer lists it
    QString symbol{};                   ///< upper case, or a "TKN-…"/"TRC20" fallback
    std::optional<QString> name{};      ///< trimmed; none when missing or blank
    int decimals = 6;
    QString rawBalance{};               ///< atomic units, as the indexer gives them
    QString formattedBalance{};         ///< whole tokens, decimal text

    bool operator==(const TronTokenBalanceModel&) const = default;
};

} // namespace corvane
