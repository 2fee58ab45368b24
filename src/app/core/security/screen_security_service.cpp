#include "core/security/screen_security_service.h"

#include "core/security/screen_security_channel.h"

#include <QSet>

namespace corvane {

namespace {

struct SecureState {
    int nextId = 1;
    QSet<int> secureContextIds;
    bool accepted = false;
};

SecureState& state()
{
    static SecureState s;
    return s;
}

} // namespace

QCoro::Task<int> ScreenSecurityService::enterSecureScreen()
{
    const int id = state().nextId++;
    state().secureContextIds.insert(id);
    co_await syncNativeSecureState();
    co_return id;
}

QCoro::Task<void> ScreenSecurityService::exitSecureScreen(std::optional<int> id)
{
    if (!id) co_return;
    state().secureContextIds.remove(*id);
    co_await syncNativeSecureState();
}

bool ScreenSecurityService::shouldEnableNativeSecure() { return !state().secureContextIds.isEmpty(); }

bool ScreenSecurityService::acceptedSecure() { return state().accepted; }

void ScreenSecurityService::resetForTests() { state() = SecureState{}; }

QCoro::Task<void> ScreenSecurityService::syncNativeSecureState()
{
    const bool wanted = shouldEnableNativeSecure();
    if (wanted == state().accepted) co_return;
    const QString method = QStringLiteral("setSecure");
    QVariantMap arguments;
    arguments.insert(QStringLiteral("enabled"), wanted);
    try {
        co_await ScreenSecurityChannel::instance().invokeMethod(method, arguments);
        state().accepted = wanted;
    } catch (...) {
        // No handler, or the host refused: the window stays as it was, and the next change asks again.
    }
}

} // namespace corvane
