#pragma once

#include "platform/device_owner_verifier.h"

#include <QByteArray>
#include <QString>

namespace corvane {

/// The device owner's password, checked by PAM as the system checks it at login: the service
/// "corvane" (without a service file of its own PAM uses the system's "other" stack), for the
/// account the program runs as, through authentication and the account check. PAM may block
/// for seconds (a failure delay, a remote directory), so the check runs on a worker thread.
class PamDeviceOwnerVerifier : public DeviceOwnerVerifier {
public:
    static constexpr const char* serviceName = "corvane";
    /// The longest password handed to PAM (its own limit for one answer).
    static constexpr qsizetype maxPasswordBytes = 512;

    /// Looks up the account the program runs as. `service` names the PAM service (tests use
    /// stacks of their own).
    explicit PamDeviceOwnerVerifier(QByteArray service = serviceName);

    QString userName() const override;
    QCoro::Task<bool> verify(SecretBytes password) override;

    enum class Outcome { accepted, refused, failed };
    struct Result {
        Outcome outcome = Outcome::failed;
        /// Why it failed, for users and logs; empty unless failed.
        QString error;
    };
    /// The whole check on the calling thread, for `user` under `service`. Overwrites
    /// `password` with zeros in place (its size is kept) before it returns.
    static Result check(const QByteArray& service, const QByteArray& user, SecretBytes& password);

private:
    QByteArray m_service;
    QByteArray m_user;
};

} // namespace corvane
