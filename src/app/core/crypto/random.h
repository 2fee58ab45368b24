#pragma once

#include "core/crypto/secret_bytes.h"

#include <QByteArray>

namespace corvane {

/// `count` bytes from the operating system's cryptographically secure source (through
/// libsodium), for nonces, IVs and salts. A negative count throws InvalidArgumentError.
QByteArray secureRandomBytes(qsizetype count);

/// As `secureRandomBytes`, for key material and mnemonic entropy.
SecretBytes secureRandomSecret(qsizetype count);

} // namespace corvane
