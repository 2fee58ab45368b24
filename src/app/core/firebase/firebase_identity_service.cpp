#include "core/firebase/firebase_identity_service.h"

#include "core/firebase/firebase_service.h"

namespace corvane {

namespace {
std::unique_ptr<FirebaseIdentityService>& slot()
{
    static std::unique_ptr<FirebaseIdentityService> s;
    return s;
}
} // namespace

FirebaseIdentityService& FirebaseIdentityService::instance()
{
    auto& s = slot();
    if (!s) s.reset(new FirebaseIdentityService());
    return *s;
}

void FirebaseIdentityService::resetForTesting() { slot().reset(); }

std::shared_ptr<BackendAuth> FirebaseIdentityService::auth()
{
    // Acquired on first use with the gate open, never at creation.
    if (!m_auth) m_auth = BackendAuth::acquire();
    return m_auth;
}

QCoro::Task<std::optional<BackendUser>> FirebaseIdentityService::ensureSignedIn()
{
    if (!FirebaseService::isAvailable()) co_return std::nullopt;
    try {
        const std::shared_ptr<BackendAuth> facility = auth();
        if (!facility) co_return std::nullopt;
        const std::optional<BackendUser> current = facility->currentUser();
        if (current) co_return current;
        auto signInAnonymouslyTask = facility->signInAnonymously();
        BackendUser user = co_await std::move(signInAnonymouslyTask);
        co_return user;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> FirebaseIdentityService::getUid()
{
    const std::optional<BackendUser> user = co_await ensureSignedIn();
    if (!user) co_return std::nullopt;
    co_return user->uid;
}

QCoro::Task<std::optional<QString>> FirebaseIdentityService::getIdToken()
{
    const std::optional<BackendUser> user = co_await ensureSignedIn();
    if (!user) co_return std::nullopt;
    try {
        const std::shared_ptr<BackendAuth> facility = auth();
        if (!facility) co_return std::nullopt;
        const QString uid = user->uid;
        auto idTokenTask = facility->idToken(uid);
        QString token = co_await std::move(idTokenTask);
        co_return token;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace corvane
