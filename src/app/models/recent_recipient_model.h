#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

/// What `RecentRecipientModel::copyWith` changes; unset fields keep their value.
struct RecentRecipientModelChanges {
    std::optional<QDateTime> lastUsedAt{};
    std::optional<qint64> useCount{};
};

/// A recent send target with how often it was used.
struct RecentRecipientModel {
    /// Largest use count: 2^31 (one more than a signed 32-bit integer holds, hence 64 bits).
    static constexpr qint64 maxUseCount = 2'147'483'648LL;

    qint64 chainId = 1;
    QString address{};
    QDateTime lastUsedAt = QDateTime::fromMSecsSinceEpoch(0);
    qint64 useCount = 0;  ///< 0 to `maxUseCount`

    /// Fields that `copyWith` may change; `chainId` and `address` never change. The use
    /// count is clamped to 0 … `maxUseCount`.
    using Changes = RecentRecipientModelChanges;
    RecentRecipientModel copyWith(const Changes& changes) const;

    /// Decodes the stored form. "chainId": a number cut toward zero (1); "address": text,
    /// trimmed (""); "lastUsedAt": an ISO-8601 text, missing or unreadable gives the epoch;
    /// "useCount": a number (0), cut toward zero and clamped to 0 … `maxUseCount`. Throws
    /// `FormatError` when a present value has another kind.
    static RecentRecipientModel fromJson(const QJsonObject& json);

    /// "chainId", "address", "lastUsedAt" (ISO-8601 text in UTC), "useCount".
    QJsonObject toJson() const;

    bool operator==(const RecentRecipientModel&) const = default;
};

} // namespace corvane
