#pragma once

#include "platform/backend_messaging.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

/// Stands between the push settings and the back end's push messaging. Push is not supported
/// on this platform: `initialize` only records the diagnostic
/// "push.diagnostic.initialize_status" = "unsupported_platform" (with
/// "push.diagnostic.updated_at", UTC ISO-8601), the push switch
/// "push.notifications.enabled" stays off, and switching off clears any earlier registration
/// ("push.device_topics.v1", "push.device_token.doc_id", "push.registration_state.v1").
class FcmService {
public:
    static FcmService& instance();

    /// Single-flight: callers that arrive while a run is in progress wait for that run (and
    /// get its error, if any); after it has ended the next call starts a new run. The run
    /// starts on a later turn of the event loop, so callers of one turn share it.
    QCoro::Task<void> initialize();

    /// The stored push switch; false when absent or unreadable.
    bool isPushEnabled() const;

    /// Stores the switch off whatever is asked (push cannot be switched on here). Switching
    /// off also removes the earlier registration: topics and token through the messaging client
    /// when one exists, the token document in the back end when the gate is open and the ids
    /// are known, and the three registration keys always. Throws `StorageError` when the
    /// switch cannot be stored; clean-up failures are swallowed.
    QCoro::Task<void> setPushEnabled(bool enabled);

    /// Receives the link of a tapped push notification; the root view sets it. Nothing calls
    /// it while push is unsupported.
    using NotificationTapHandler = std::function<void(const QString& link)>;
    void setNotificationTapHandler(NotificationTapHandler handler) { m_tapHandler = std::move(handler); }
    const NotificationTapHandler& notificationTapHandler() const { return m_tapHandler; }

    /// What the messaging facility runs for a message that arrives in the background: nothing.
    static void handleBackgroundMessage(const QString& messageId);

    /// Test hook: a fresh service.
    static void resetForTesting();

private:
    struct Run {
        bool done = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct RunAwaiter;

    FcmService() = default;
    QCoro::Task<void> runInitialize(std::shared_ptr<Run> run);
    void doInitialize();
    void setDiagnostic(const QString& name, const QString& value);
    QCoro::Task<void> tearDownRemoteRegistration();
    std::shared_ptr<BackendMessaging> messaging();

    std::shared_ptr<Run> m_current;
    NotificationTapHandler m_tapHandler;
    std::shared_ptr<BackendMessaging> m_messaging;
};

} // namespace corvane
