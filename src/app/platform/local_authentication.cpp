#include "platform/local_authentication.h"

namespace corvane {

namespace {

/// What a device without any local authentication answers.
class UnsupportedLocalAuthentication : public LocalAuthentication {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics() override { co_return QList<BiometricType>{}; }
    QCoro::Task<bool> authenticate(QString) override
    {
        throw LocalAuthenticationException(LocalAuthenticationException::Code::notAvailable,
                                           "Local authentication is not available on this device");
        co_return false;
    }
};

struct Slot {
    std::shared_ptr<LocalAuthentication> installed;
    std::shared_ptr<LocalAuthentication> unsupported = std::make_shared<UnsupportedLocalAuthentication>();
};

Slot& slot()
{
    static Slot s;
    return s;
}

} // namespace

LocalAuthentication& LocalAuthentication::instance()
{
    Slot& s = slot();
    return s.installed ? *s.installed : *s.unsupported;
}

void LocalAuthentication::install(std::shared_ptr<LocalAuthentication> authentication)
{
    slot().installed = std::move(authentication);
}

bool LocalAuthentication::isInstalled() { return static_cast<bool>(slot().installed); }

} // namespace corvane
