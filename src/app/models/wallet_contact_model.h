#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

/// What `WalletContactModel::copyWith` changes; unset fields keep their value.
struct WalletContactModelChanges {
    std::optional<QString> label{};
    std::optional<bool> isFavorite{};
    std::optional<bool> isTrusted{};
};

/// One address-book contact. Immutable value; change it through `copyWith`.
struct WalletContactModel {
    qint64 chainId = 1;
    QString address{};
    QString label{};
    bool isFavorite = false;
    bool isTrusted = false;
    QDateTime createdAt{};  ///< local date-time
    QDateTime updatedAt{};  ///< local date-time

    /// Fields that `copyWith` may change besides the required new `updatedAt`; `chainId`,
    /// `address` and `createdAt` never change.
    using Changes = WalletContactModelChanges;
    WalletContactModel copyWith(const QDateTime& updatedAt, const Changes& changes = {}) const;

    /// Decodes the stored form. "chainId": a number cut toward zero (1); "address", "label":
    /// texts, trimmed (""); "isFavorite", "isTrusted": true only for the JSON value true;
    /// "createdAt", "updatedAt": ISO-8601 texts, a missing or unreadable one gives the
    /// current time (read once for both). Throws `FormatError` when "chainId", "address",
    /// "label" or a date holds another kind.
    static WalletContactModel fromJson(const QJsonObject& json);

    /// "chainId", "address", "label", "isFavorite", "isTrusted", "createdAt", "updatedAt";
    /// the dates as ISO-8601 texts in UTC with milliseconds.
    QJsonObject toJson() const;

    bool operator==(const WalletContactModel&) const = default;
};

} // namespace corvane
