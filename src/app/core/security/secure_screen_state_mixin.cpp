/*
 * Ties a screen-protection id to an object's lifetime through a shared Hold, owned by both the
 * object and the registering coroutine, so either may finish first.
 */
#include "core/security/secure_screen_state_mixin.h"

#include "core/security/screen_security_service.h"

#include <QCoro/QCoroTask>

namespace corvane {

namespace {

template <typename Hold>
QCoro::Task<void> enableSecureProtection(std::shared_ptr<Hold> hold)
{
    const int id = co_await ScreenSecurityService::enterSecureScreen();
    // The owner died during the await and its destructor had no id to release, so it is released
    // here.
    if (hold->disposed) {
        co_await ScreenSecurityService::exitSecureScreen(id);
        co_return;
    }
    hold->id = id;
}

} // namespace

SecureScreenStateMixin::SecureScreenStateMixin() : m_hold(std::make_shared<Hold>())
{
    enableSecureProtection(m_hold);
}

SecureScreenStateMixin::~SecureScreenStateMixin()
{
    m_hold->disposed = true;
    ScreenSecurityService::exitSecureScreen(m_hold->id);
}

std::optional<int> SecureScreenStateMixin::contextId() const { return m_hold->id; }

} // namespace corvane
