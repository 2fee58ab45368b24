#pragma once

#include "models/discovered_token_model.h"
#include "utils/big_int.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

/// What `TokenModel::copyWith` changes; unset fields keep their value.
struct TokenModelChanges {
    std::optional<QString> symbol{};
    std::optional<QString> name{};
    std::optional<int> decimals{};
    std::optional<BigInt> balance{};
    std::optional<double> priceUsd{};
    std::optional<double> priceChange24h{};
    std::optional<QString> iconUrl{};
    std::optional<double> liquidityUsd{};
    std::optional<QString> discoverySource{};
    std::optional<bool> isPumpFun{};
};

/// Options of `TokenModel::formatBalance`.
struct TokenBalanceFormat {
    std::optional<int> maxFractionDigits{};  ///< default: 4 with a whole token, else 6
    bool withSymbol = false;                 ///< append " " and the symbol
    bool uppercaseSymbol = false;
};

/// A held token or native coin with its balance. Immutable value; change it through
/// `copyWith`. Build it with designated initialisers; `address`, `symbol`, `name`,
/// `decimals` and `balance` are required.
struct TokenModel {
    QString address{};                       ///< contract or token address
    QString symbol{};
    QString name{};
    int decimals = 0;                        ///< decimals of the atomic unit
    BigInt balance{};                        ///< atomic units
    bool isNative = false;
    std::optional<double> priceUsd{};        ///< one whole token in USD
    std::optional<double> priceChange24h{};  ///< percent
    std::optional<QString> iconUrl{};
    std::optional<double> liquidityUsd{};    ///< pool liquidity reported by discovery
    std::optional<QString> discoverySource{};
    bool isPumpFun = false;                  ///< from the token launchpad feed

    /// A token as discovery found it: balance 0, not native, everything else taken over.
    static TokenModel fromDiscoveredToken(const DiscoveredTokenModel& token);

    /// Fields that `copyWith` may change; a field left unset keeps its value (a present
    /// optional cannot be cleared this way). `address` and `isNative` never change.
    using Changes = TokenModelChanges;
    TokenModel copyWith(const Changes& changes) const;

    /// True when there is no price, the symbol (trimmed, upper-cased) is a known USD
    /// stablecoin and the installed contract check knows this contract as that stablecoin; it
    /// then counts at 1 USD. A symbol alone proves nothing: anyone can deploy a "USDC".
    bool isStablecoinEstimate() const;

    /// Whether `address` is a known contract of the stablecoin `symbol` (upper-cased). Wallet
    /// state installs it from the built-in token table; without one no row is estimated.
    using StablecoinContractCheck = std::function<bool(const QString& address, const QString& symbol)>;
    static void setStablecoinContractCheck(StablecoinContractCheck check);
    /// What the installed check says of `address` as the stablecoin `symbol` (both trimmed,
    /// the symbol upper-cased); false without a check.
    static bool isKnownStablecoinContract(const QString& address, const QString& symbol);

    /// `priceUsd`, else 1.0 for a stablecoin estimate, else nothing.
    std::optional<double> effectivePriceUsd() const;

    /// Balance in USD: effective price × approximate whole-token amount; nothing without a
    /// price or when any factor or the product is not finite.
    std::optional<double> balanceUsd() const;
    double balanceUsdOrZero() const;

    using FormatOptions = TokenBalanceFormat;
    /// The balance as grouped decimal text, trailing zeros stripped.
    QString formatBalance(const FormatOptions& options = {}) const;

    /// The balance is at least one whole token.
    bool hasWholeUnit() const;

    /// From the launchpad feed, or with a non-blank discovery source, or with liquidity.
    bool hasDiscoveryMetadata() const;

    /// Keys "address", "symbol", "name", "decimals", "balance" (decimal text), "isNative",
    /// "priceUsd", "priceChange24h", "iconUrl", "liquidityUsd", "discoverySource",
    /// "isPumpFun" and "isEstimatedPrice" (always false); absent values as null. There is no
    /// decoder: holdings are rebuilt from the chain, never read back.
    QJsonObject toJson() const;

    bool operator==(const TokenModel&) const = default;
};

} // namespace corvane
