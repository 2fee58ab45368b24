#pragma once

#include "core/crypto/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>

namespace corvane {

/// X25519 (RFC 7748) Diffie-Hellman through libsodium.
class X25519 {
public:
    static constexpr qsizetype kKeySize = 32;

    /// A fresh private key from the system's secure random source.
    static SecretBytes generatePrivateKey();

    /// The public key of a 32-byte private key; another size throws
    /// InvalidArgumentError("An X25519 private key must be 32 bytes").
    static QByteArray publicKey(QByteArrayView privateKey);

    /// The raw shared secret of our private key and the peer's public key (both 32 bytes,
    /// else InvalidArgumentError). A peer key of small order gives an all-zero secret, which
    /// is refused with InvalidArgumentError("Invalid X25519 peer key"). Feed the result
    /// through a KDF; never use it as a key directly.
    static SecretBytes sharedSecret(QByteArrayView privateKey, QByteArrayView peerPublicKey);
};

} // namespace corvane
