#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

namespace corvane {

/// The back end's push messaging client. Push is not supported on this platform, so nothing
/// installs one outside tests; the push service only ever uses it to undo an old registration.
/// Operations throw when the client fails.
class BackendMessaging {
public:
    virtual ~BackendMessaging() = default;

    virtual QCoro::Task<void> unsubscribeFromTopic(QString topic) = 0;
    /// Invalidates this device's messaging token.
    virtual QCoro::Task<void> deleteToken() = 0;

    /// The installed facility, or null when none is installed.
    static std::shared_ptr<BackendMessaging> acquire();
    static void install(std::shared_ptr<BackendMessaging> messaging);
};

} // namespace corvane
