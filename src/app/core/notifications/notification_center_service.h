#pragma once

#include "core/notifications/app_notification_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

namespace corvane {

/// The seven per-category switches; a missing stored value counts as on.
struct NotificationPreferences {
    bool txPending = true;
    bool txConfirmed = true;
    bool txFailed = true;
    bool gasAlerts = true;
    bool marketAlerts = true;
    bool lowBalanceAlerts = true;
    bool promoAnnouncements = true;

    bool operator==(const NotificationPreferences&) const = default;
};

/// The process-wide broadcast of new notifications: each one stored by any center object is
/// emitted once, right after it is stored. Later subscribers get nothing earlier.
class NotificationEventStream : public QObject {
    Q_OBJECT
public:
    static NotificationEventStream& instance();

Q_SIGNALS:
    void notificationAdded(const corvane::AppNotificationModel& notification);
};

/// The in-app notification list kept in preferences under "wallet.notifications.v1" (newest
/// first, at most 200) and the seven "notify." switches. Holds no state: any number of objects
/// behave as one, and list changes of all of them go through one process-wide serial writer.
/// Errors of the preferences store reach the caller.
class NotificationCenterService {
public:
    static constexpr int kMaxEntries = 200;
    static const QString kStorageKey;
    /// Where the raw stored text is kept before a rewrite would drop what could not be read.
    static const QString kUnreadableKey;

    static const QString kTxPendingKey;
    static const QString kTxConfirmedKey;
    static const QString kTxFailedKey;
    static const QString kGasAlertsKey;
    static const QString kMarketAlertsKey;
    static const QString kLowBalanceAlertsKey;
    static const QString kPromoAnnouncementsKey;

    static NotificationEventStream& events() { return NotificationEventStream::instance(); }

    /// The stored list, newest first; unreadable entries and entries without id are skipped.
    QCoro::Task<QList<AppNotificationModel>> loadEvents() const;
    /// Stores `model` first (replacing entries with its id), keeps 200, then broadcasts it.
    QCoro::Task<void> push(AppNotificationModel model) const;
    QCoro::Task<void> markRead(QString id) const;
    QCoro::Task<void> markAllRead() const;
    QCoro::Task<void> clear() const;

    QCoro::Task<NotificationPreferences> loadPreferences() const;
    /// Stores a switch; throws `InvalidArgumentError` for a key that is not one of the seven.
    QCoro::Task<void> setPreference(QString key, bool value) const;

    QCoro::Task<void> emitTxPending(QString chainName, QString symbol, QString txHash) const;
    QCoro::Task<void> emitTxResult(QString chainName, bool success, QString symbol, QString txHash,
                                   std::optional<QString> transferType = std::nullopt) const;
    QCoro::Task<void> emitTxUnknown(QString chainName, QString txHash) const;
    QCoro::Task<void> emitSwapSubmitted(QString pair, QString txHash) const;
    QCoro::Task<void> emitBridgeStatus(QString route, QString transferId) const;
    QCoro::Task<void> emitSecurityWarning(QString title, QString body, QJsonObject metadata = {}) const;
    QCoro::Task<void> emitGasAlert(QString chainName, QString congestion) const;
    QCoro::Task<void> emitLowBalanceWarning(QString chainName, QString symbol, double balance) const;
    QCoro::Task<void> emitPriceMovementAlert(QString symbol, double percentChange24h, double priceUsd) const;

    /// Trimmed hash unchanged below 16 characters, else first 10 + "..." + last 6.
    static QString shortHash(const QString& hash);
};

} // namespace corvane
