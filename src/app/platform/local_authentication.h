#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>

namespace corvane {

/// Kinds of biometric sensor a device can have enrolled.
enum class BiometricType { face, fingerprint, iris, strong, weak };

/// Why a prompt could not give an answer. A prompt that fails this way answered neither yes nor
/// no: callers treat it as not authenticated but do not count it as a wrong attempt.
class LocalAuthenticationException : public std::runtime_error {
public:
    enum class Code {
        notAvailable,  ///< the device has no local authentication (or lost it)
        failed,        ///< the system could not run the check
    };
    /// `message` is shown to users and logged; it never holds what the user typed.
    LocalAuthenticationException(Code code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    Code code() const noexcept { return m_code; }

private:
    Code m_code;
};

/// The operating system's local user authentication: the device owner's password, or
/// biometrics where a device has them.
class LocalAuthentication {
public:
    virtual ~LocalAuthentication() = default;

    /// Whether the device can check biometrics now. May throw; callers count a failure as false.
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    /// Whether the device supports local authentication at all. May throw; callers count a
    /// failure as false.
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    /// The enrolled biometric kinds (empty: none). May throw; callers count a failure as none.
    virtual QCoro::Task<QList<BiometricType>> getAvailableBiometrics() = 0;
    /// Asks the user to authenticate, showing `localizedReason`. The prompt stays open while
    /// the application is in the background. True when the user proved who they are; false
    /// when they were refused or gave up (each false is one attempt). Throws
    /// LocalAuthenticationException when no answer could be had.
    virtual QCoro::Task<bool> authenticate(QString localizedReason) = 0;

    /// The installed implementation; without one, a device that supports nothing, so every
    /// prompt fails with notAvailable.
    static LocalAuthentication& instance();
    /// Installs `authentication` (null: back to the one that supports nothing).
    static void install(std::shared_ptr<LocalAuthentication> authentication);
    static bool isInstalled();
};

} // namespace corvane
