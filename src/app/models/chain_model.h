#pragma once

#include "core/multichain/chain_family.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

/// What `ChainModel::copyWith` changes; unset fields keep their value.
struct ChainModelChanges {
    std::optional<QString> name{};
    std::optional<QString> rpcUrl{};
    std::optional<QStringList> rpcUrls{};
    std::optional<QString> symbol{};
    std::optional<QString> explorerUrl{};
    std::optional<bool> supportsEip1559{};
    std::optional<bool> isCustom{};
};

/// One network the wallet knows: a row of the built-in table, an operator network or a
/// custom network. Immutable value; change it through `copyWith`. Equality compares every
/// field, which is the same as comparing the JSON forms.
struct ChainModel {
    qint64 chainId = 0;                    ///< EIP-155 chain id, or a pseudo chain id of a non-EVM family
    QString name{};                        ///< display name
    QString rpcUrl{};                      ///< primary JSON-RPC endpoint
    QStringList rpcUrls{};                 ///< further endpoints, tried after the primary one
    QString symbol{};                      ///< native coin symbol
    QString explorerUrl{};                 ///< block explorer base URL; may be empty
    std::optional<QString> coingeckoId{};  ///< coin id of the native coin at the price service
    bool supportsEip1559 = true;           ///< takes type-2 transactions
    bool isCustom = false;                 ///< added by the user (custom networks, chain-list imports)
    ChainFamily chainFamily = ChainFamily::evm;

    /// Fields that `copyWith` may change; a field left unset keeps its value. The chain id,
    /// coin id and family never change.
    using Changes = ChainModelChanges;
    ChainModel copyWith(const Changes& changes) const;

    /// The primary endpoint and then the further ones, each trimmed, with empty texts and
    /// repeats of an earlier endpoint dropped, order kept.
    QStringList allRpcUrls() const;

    /// Decodes the JSON form. Required: "chainId" (a number, a fraction cut toward zero),
    /// "name", "rpcUrl", "symbol" (texts, taken untrimmed). Optional, with their defaults:
    /// "rpcUrls" (list, each element in its text form; none), "explorerUrl" (""),
    /// "coingeckoId" (absent), "supportsEip1559" (true), "isCustom" (false), "chainFamily"
    /// (see `chainFamilyFromJson`). JSON null counts as missing. Throws `FormatError` on a
    /// missing required key or any present value of the wrong kind.
    static ChainModel fromJson(const QJsonObject& json);

    /// All ten keys; "coingeckoId" is null when absent, "chainFamily" the member name.
    QJsonObject toJson() const;

    /// The family named by `text` (trimmed, any letter case), else the family of the chain
    /// id. The admin configuration's networks use the same rule.
    static ChainFamily chainFamilyFromJson(const std::optional<QString>& text, qint64 chainId);

    bool operator==(const ChainModel&) const = default;
};

} // namespace corvane
