#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace corvane {

/// Ed25519 (RFC 8032, pure, no prehash) through libsodium, keyed by the 32-byte private
/// seed that Solana, Sui and SLIP-10 carry (not libsodium's 64-byte seed ‖ public key
/// form). A seed of another size throws InvalidArgumentError("An Ed25519 seed must be
/// 32 bytes"). The expanded secret exists only inside each call and is wiped there.
class Ed25519 {
public:
    static constexpr qsizetype kSeedSize = 32;
    static constexpr qsizetype kPublicKeySize = 32;
    static constexpr qsizetype kSignatureSize = 64;

    /// The 32-byte public key of `seed`.
    static QByteArray publicKey(QByteArrayView seed);

    /// The 64-byte signature of `message` exactly as given (deterministic).
    static QByteArray sign(QByteArrayView message, QByteArrayView seed);

    /// True when `signature` (64 bytes) over `message` verifies under `publicKey`
    /// (32 bytes). Non-canonical signatures and small-order keys are refused. Never throws.
    static bool verify(QByteArrayView signature, QByteArrayView message, QByteArrayView publicKey) noexcept;
};

} // namespace corvane
