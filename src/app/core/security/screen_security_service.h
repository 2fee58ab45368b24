#pragma once

#include <QCoro/QCoroTask>
#include <optional>

namespace corvane {

/// The process-wide, reference-counted register of open screens that want the window kept out
/// of screen captures. It tells the host ("setSecure" with {"enabled": bool} on
/// ScreenSecurityChannel) whenever the wanted value differs from the one the host last
/// accepted. No failure reaches a caller: a host without a handler leaves the window
/// unprotected, and the next change asks again.
class ScreenSecurityService {
public:
    ScreenSecurityService() = delete;

    /// Registers a new protected screen and completes with its id (ids are never reused).
    static QCoro::Task<int> enterSecureScreen();
    /// Releases `id`; none, or an id not held, only syncs again.
    static QCoro::Task<void> exitSecureScreen(std::optional<int> id);

    /// Whether protection is wanted: some protected screen is open.
    static bool shouldEnableNativeSecure();
    /// The value the host last accepted (false until it accepts one).
    static bool acceptedSecure();

    /// Test hook: no open screens, nothing accepted, ids from 1 again.
    static void resetForTests();

private:
    static QCoro::Task<void> syncNativeSecureState();
};

} // namespace corvane
