#pragma once

#include "core/notifications/notification_center_service.h"
#include "core/notifications/push_messaging_client.h"

#include <QHash>
#include <memory>

namespace corvane {

/// Bridges notifications that arrive by push into the center: applies the user's switches,
/// a per-type cooldown (price 300 s, gas 600 s, announcement 3600 s, others 30 s, measured
/// on the monotonic clock and forgotten on restart) and drops metadata keys that look secret.
class PushNotificationService {
public:
    /// `client`: the push gate when none is given.
    explicit PushNotificationService(std::shared_ptr<PushMessagingClient> client = {});
    PushNotificationService(const PushNotificationService&) = delete;
    PushNotificationService& operator=(const PushNotificationService&) = delete;

    /// Once per object: brings the client up and registers the delivery routine as both of its
    /// handlers. A failed bring-up passes to the caller and may be retried.
    QCoro::Task<void> initialize();
    bool isPushEnabled() const;
    QCoro::Task<void> setPushEnabled(bool enabled);

    /// Cooldown of a type in milliseconds.
    static qint64 cooldownMs(AppNotificationType type);
    /// Whether a metadata key must not reach the center.
    static bool isSensitiveKey(const QString& key);

private:
    QCoro::Task<void> deliverModel(AppNotificationModel model);

    NotificationCenterService m_center;
    std::shared_ptr<PushMessagingClient> m_client;
    bool m_initialized = false;
    QHash<int, qint64> m_lastDeliveryMonotonicMs;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // handlers hold a weak reference
};

} // namespace corvane
