#pragma once

#include "core/notifications/notification_center_service.h"
#include "core/notifications/push_notification_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <memory>

namespace corvane {

/// What screens see of the notification center: the list, the seven switches, the unread
/// count and the push state (push is never on here: remote push is unsupported).
class NotificationProvider : public QObject {
    Q_OBJECT
public:
    /// `pushClient`: the push gate when none is given.
    explicit NotificationProvider(std::shared_ptr<PushMessagingClient> pushClient = {}, QObject* parent = nullptr);
    ~NotificationProvider() override;

    /// The provider graph's update: what wallet state and the admin configuration state give.
    /// Schedules the warm start, starts `syncRuntimePolicy` with the selected chain id and the
    /// chain ids of the first 24 transactions (ids above 0 only), then applies the operator's
    /// push switch.
    void update(int selectedChainId, const QList<int>& transactionChainIds, bool adminPushEnabled);

    /// Schedules the first `refresh` after `warmStartDelay`; only the first call has an effect.
    void scheduleWarmStart();
    /// Reloads switches and list from the center and notifies once, when both are in.
    /// Errors pass to the caller; the previous list and switches then stay.
    QCoro::Task<void> refresh();

    QCoro::Task<void> markRead(QString id);
    QCoro::Task<void> markAllRead();
    QCoro::Task<void> clear();

    QCoro::Task<void> setTxPending(bool value);
    QCoro::Task<void> setTxConfirmed(bool value);
    QCoro::Task<void> setTxFailed(bool value);
    QCoro::Task<void> setGasAlerts(bool value);
    QCoro::Task<void> setPriceAlerts(bool value);
    QCoro::Task<void> setLowBalanceAlerts(bool value);
    QCoro::Task<void> setPromotionalAnnouncements(bool value);

    /// Returns at once; an answer that arrives later updates `isPushEnabled`.
    void applyAdminPushPolicy(bool enabled);
    QCoro::Task<void> syncRuntimePolicy(QSet<int> chainIds);

    /// Always false: remote push is unsupported on this platform.
    QCoro::Task<bool> enablePush();
    QCoro::Task<void> disablePush();

    const QList<AppNotificationModel>& notifications() const { return m_notifications; }
    const NotificationPreferences& preferences() const { return m_preferences; }
    bool txPending() const { return m_preferences.txPending; }
    bool txConfirmed() const { return m_preferences.txConfirmed; }
    bool txFailed() const { return m_preferences.txFailed; }
    bool gasAlerts() const { return m_preferences.gasAlerts; }
    bool priceAlerts() const { return m_preferences.marketAlerts; }
    bool lowBalanceAlerts() const { return m_preferences.lowBalanceAlerts; }
    bool promotionalAnnouncements() const { return m_preferences.promoAnnouncements; }
    bool isPushEnabled() const { return m_isPushEnabled; }
    bool supportsRemotePush() const { return false; }
    int unreadCount() const;
    const QSet<int>& runtimeChainIds() const { return m_chainIds; }

    void dispose();
    bool isDisposed() const { return m_disposed; }

    /// Delay of the warm start; tests shorten it.
    std::chrono::milliseconds warmStartDelay{700};

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> setSwitch(bool NotificationPreferences::*field, QString key, bool value);
    QCoro::Task<void> awaitAdminPolicy();
    QCoro::Task<void> warmStartRefresh();
    void syncPushRegistration() {}  // nothing to register while remote push is unsupported

    NotificationCenterService m_center;
    PushNotificationService m_push;
    QList<AppNotificationModel> m_notifications;
    NotificationPreferences m_preferences;
    bool m_isPushEnabled = false;
    bool m_adminPushPolicy = true;
    QSet<int> m_chainIds;
    bool m_hasSynced = false;
    QTimer m_warmStartTimer;
    bool m_warmStartScheduled = false;
    QMetaObject::Connection m_subscription;
    bool m_disposed = false;
};

} // namespace corvane
