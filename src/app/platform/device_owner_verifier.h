#pragma once

#include "core/crypto/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <stdexcept>

namespace corvane {

/// The check could not be run or gave no yes-or-no answer (the system refused to check, asked
/// for something other than the password, the account may not log in now, …). The message is
/// fit for users and logs and never holds the password.
class DeviceOwnerVerificationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Checks the password of the user account the program runs as, the way the system checks it
/// at login.
class DeviceOwnerVerifier {
public:
    virtual ~DeviceOwnerVerifier() = default;

    /// The account's login name, shown on the prompt; empty when the account cannot be found,
    /// and then `verify` always throws.
    virtual QString userName() const = 0;

    /// True when `password` is the account's password and the account may authenticate now;
    /// false when the system refused the password. Throws DeviceOwnerVerificationError when
    /// there is no answer. Each call is one attempt. Wipes the password once it is done with it.
    virtual QCoro::Task<bool> verify(SecretBytes password) = 0;
};

} // namespace corvane
