#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace corvane {

/// A signed-in user of the optional back end.
struct BackendUser {
    QString uid;
    bool operator==(const BackendUser&) const = default;
};

/// The back end's authentication facility (anonymous accounts with ID tokens). This system
/// never initialises the back end, so nothing installs one outside tests; callers ask the
/// availability gate (`FirebaseService::isAvailable`) before they acquire it.
/// Every operation may throw; callers treat any failure as "no user" / "no token".
class BackendAuth {
public:
    virtual ~BackendAuth() = default;

    /// The user signed in on this installation, if any.
    virtual std::optional<BackendUser> currentUser() = 0;
    /// Creates and signs in an anonymous user; throws when the sign-in fails.
    virtual QCoro::Task<BackendUser> signInAnonymously() = 0;
    /// A current ID token for the signed-in user `uid`; throws when none can be obtained.
    virtual QCoro::Task<QString> idToken(QString uid) = 0;

    /// The installed facility, or null when none is installed.
    static std::shared_ptr<BackendAuth> acquire();
    static void install(std::shared_ptr<BackendAuth> auth);
};

} // namespace corvane
