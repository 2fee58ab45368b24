#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// Kinds of in-app notification. The order is fixed: screens pick icons and colours by it.
enum class AppNotificationType {
    txPending,
    txConfirmed,
    txFailed,
    gasAlert,
    lowBalance,
    priceAlert,
    swapSubmitted,
    bridgeSubmitted,
    bridgeCompleted,
    securityWarning,
    sessionExpiring,
    announcement,
};

/// The member name ("txPending", ...), as stored.
QString appNotificationTypeName(AppNotificationType type);
/// The member of that name; `securityWarning` for any other text.
AppNotificationType appNotificationTypeFromName(const QString& name);

/// One in-app notification. `id` is its identity and deduplication key.
struct AppNotificationModel {
    QString id;
    AppNotificationType type = AppNotificationType::securityWarning;
    QString title;
    QString body;
    QDateTime createdAt;  ///< local date-time
    bool isRead = false;
    QJsonObject metadata;  ///< text, number and boolean values

    AppNotificationModel copyWith(std::optional<bool> isRead = std::nullopt,
                                  std::optional<QJsonObject> metadata = std::nullopt) const;

    /// Reads leniently: missing or null texts become empty, an unknown type `securityWarning`,
    /// a missing or unparsable "createdAt" the epoch (local), "isRead" is true only for JSON
    /// true, a non-object "metadata" an empty map. Throws `FormatError` when a present key holds
    /// a value of the wrong kind (a number where text is expected).
    static AppNotificationModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const AppNotificationModel&) const = default;
};

/// "createdAt" form: local date-time without zone, always with milliseconds.
QString formatNotificationTime(const QDateTime& moment);

/// A stored list decoded entry by entry, and whether the stored text itself was damaged
/// (not JSON or not an array) so that no entry at all could be read.
struct DecodedNotificationList {
    QList<AppNotificationModel> entries;  ///< as stored, unreadable entries skipped
    int skippedEntries = 0;
    bool damaged = false;
};

/// Decodes the stored JSON text. Never throws.
DecodedNotificationList decodeNotificationList(const QString& text);

} // namespace corvane
