#pragma once

#include "core/notifications/app_notification_model.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace corvane {

/// What the notification state needs of the push messaging client: bring-up, the stored push
/// switch ("push.notifications.enabled") and two handler slots for incoming notifications.
/// The back end's push gate (`FcmService`) stands behind it in the program.
class PushMessagingClient {
public:
    using Handler = std::function<QCoro::Task<void>(AppNotificationModel)>;

    virtual ~PushMessagingClient() = default;
    virtual QCoro::Task<void> initialize() = 0;
    /// The stored push switch; false when absent.
    virtual bool isPushEnabled() const = 0;
    /// Stores the switch; throws `StorageError` when it cannot be stored.
    virtual QCoro::Task<void> setPushEnabled(bool enabled) = 0;
    /// Handlers for notifications that arrive in the foreground and that the user opened.
    virtual void setHandlers(Handler onMessage, Handler onOpened) = 0;
};

/// The push gate as the notification state sees it. Remote push is unsupported on this
/// platform, so the handlers are kept but never called and the switch stays off.
class FcmPushMessagingClient : public PushMessagingClient {
public:
    QCoro::Task<void> initialize() override;
    bool isPushEnabled() const override;
    QCoro::Task<void> setPushEnabled(bool enabled) override;
    void setHandlers(Handler onMessage, Handler onOpened) override;

private:
    Handler m_onMessage;
    Handler m_onOpened;
};

} // namespace corvane
