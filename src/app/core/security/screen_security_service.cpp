#include "core/security/screen_security_service.h"

#include "core/security/screen_security_channel.h"

#include <QSet>

namespace corvane {

namespace {

struct SecureState {
    int nextId = 1;
    QSet<int> secureContextIds;
    bool accepted = false;
    /// A "setSecure" call is waiting for its reply.
    bool inFlight = false;
    /// The wanted value may have changed while the call was out.
    bool changedMeanwhile = false;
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
    // One call at a time, and after each reply the latest wanted value: a screen that opens
    // and closes while the first call is out must not leave the host told "true" for good.
    if (state().inFlight) {
        state().changedMeanwhile = true;
        co_return;
    }
    state().inFlight = true;
    while (true) {
        state().changedMeanwhile = false;
        const bool wanted = shouldEnableNativeSecure();
        if (wanted == state().accepted) break;
        const QString method = QStringLiteral("setSecure");
        QVariantMap arguments;
        arguments.insert(QStringLiteral("enabled"), wanted);
        bool failed = false;
        try {
            auto call = ScreenSecurityChannel::instance().invokeMethod(method, arguments);
            co_await std::move(call);
            state().accepted = wanted;
        } catch (...) {
            // No handler, or the host refused: the window stays as it was, and the next change asks again.
            failed = true;
        }
        // A failed call is tried again only for a change that came in meanwhile.
        if (failed && !state().changedMeanwhile) break;
    }
    state().inFlight = false;
}

} // namespace corvane
