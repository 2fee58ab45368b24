#pragma once

#include "platform/device_owner_verifier.h"
#include "platform/local_authentication.h"

#include <functional>
#include <memory>

namespace corvane {

class OverlayHost;

/// Local authentication by the device owner's password, asked for in App's own sheet over the
/// overlay host: the reason, the account's name, a masked field, Cancel and Confirm. Each
/// prompt takes exactly one password, so every wrong password is one refused attempt; Cancel
/// (or Escape) answers false as well, as the system's own prompts do. There are no biometrics.
/// Without a verifier (or without an account to check) the device supports nothing.
class DeviceOwnerPasswordAuthentication : public LocalAuthentication {
public:
    /// `host` finds the host to show the sheet in when a prompt opens (the main window's by
    /// default).
    explicit DeviceOwnerPasswordAuthentication(std::shared_ptr<DeviceOwnerVerifier> verifier,
                                               std::function<OverlayHost*()> host = {});

    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics() override;
    /// Throws LocalAuthenticationException: notAvailable without a verifier; failed when there
    /// is no window to ask in, the sheet went away unanswered, or the verifier had no answer.
    QCoro::Task<bool> authenticate(QString localizedReason) override;

private:
    bool supported() const;

    std::shared_ptr<DeviceOwnerVerifier> m_verifier;
    std::function<OverlayHost*()> m_host;
};

} // namespace corvane
