#pragma once

#include "core/crypto/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace corvane {

/// ChaCha20-Poly1305 AEAD, the IETF form (RFC 8439: 32-byte key, 12-byte nonce, the
/// 16-byte tag appended to the ciphertext), through libsodium.
class ChaCha20Poly1305 {
public:
    static constexpr qsizetype kKeySize = 32;
    static constexpr qsizetype kNonceSize = 12;
    static constexpr qsizetype kTagSize = 16;

    /// Ciphertext ‖ tag of `plaintext`. A key or nonce of the wrong size throws
    /// InvalidArgumentError. Never reuse a nonce under one key.
    static QByteArray seal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                           QByteArrayView associatedData = {});

    /// The plaintext of `sealed` (ciphertext ‖ tag), or nothing when the tag does not
    /// verify or the input is shorter than a tag. Wrong key or nonce sizes also give nothing.
    /// The plaintext comes back wiping, since it is often a decrypted secret.
    static std::optional<SecretBytes> open(QByteArrayView key, QByteArrayView nonce, QByteArrayView sealed,
                                           QByteArrayView associatedData = {});
};

} // namespace corvane
