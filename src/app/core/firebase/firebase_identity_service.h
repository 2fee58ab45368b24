#pragma once

#include "platform/backend_auth.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace corvane {

/// The installation's anonymous identity on the optional back end. With the availability gate
/// shut every operation answers nothing at once. Never throws.
class FirebaseIdentityService {
public:
    static FirebaseIdentityService& instance();

    /// The signed-in user; signs in anonymously when nobody is. Nothing when the gate is shut,
    /// no authentication facility is present or the sign-in fails.
    QCoro::Task<std::optional<BackendUser>> ensureSignedIn();
    /// The user id of `ensureSignedIn`.
    QCoro::Task<std::optional<QString>> getUid();
    /// A current ID token of the user of `ensureSignedIn`; nothing without a user or when the
    /// token cannot be obtained.
    QCoro::Task<std::optional<QString>> getIdToken();

    /// Test hook: forgets the acquired facility, so the next use acquires the installed one.
    static void resetForTesting();

private:
    FirebaseIdentityService() = default;
    std::shared_ptr<BackendAuth> auth();

    std::shared_ptr<BackendAuth> m_auth;
};

} // namespace corvane
