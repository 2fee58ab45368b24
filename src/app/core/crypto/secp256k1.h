#pragma once

#include "core/crypto/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace corvane {

/// An ECDSA signature over secp256k1 with the recovery id that gives back the signer's
/// public key. `r` and `s` are 32 bytes each, big-endian; signatures made here always have
/// s ≤ n/2 (low-s).
struct RecoverableSignature {
    QByteArray r;
    QByteArray s;
    int recoveryId = 0;  ///< 0..3; Ethereum writes it as v = 27 + id, or with EIP-155 chain offsets

    /// r ‖ s, 64 bytes.
    QByteArray compact() const { return r + s; }

    friend bool operator==(const RecoverableSignature&, const RecoverableSignature&) = default;
};

/// secp256k1 through libsecp256k1: keys, deterministic ECDSA, public-key recovery, DER and
/// the key tweaks of BIP-32. One randomised context is shared by the process; all functions
/// are safe to call from several threads at once.
///
/// Private keys are 32-byte big-endian scalars k with 0 < k < n (the group order); any
/// other value is refused with RangeError("Invalid secp256k1 private key"), a wrong size
/// with InvalidArgumentError. Messages are 32-byte digests: the caller hashes first
/// (Keccak-256 for Ethereum, double SHA-256 or the BIP-143 digest for Bitcoin, SHA-256
/// for Tron); no function hashes again. Public keys are SEC1: 33 bytes compressed
/// (0x02/0x03 ‖ X) or 65 bytes uncompressed (0x04 ‖ X ‖ Y).
class Secp256k1 {
public:
    static constexpr qsizetype kPrivateKeySize = 32;
    static constexpr qsizetype kCompressedPublicKeySize = 33;
    static constexpr qsizetype kUncompressedPublicKeySize = 65;

    /// True when `privateKey` is 32 bytes whose value lies in 1..n−1. Never throws.
    static bool isValidPrivateKey(QByteArrayView privateKey) noexcept;

    /// The public key of `privateKey`, compressed (33 bytes) or uncompressed (65 bytes).
    static QByteArray publicKey(QByteArrayView privateKey, bool compressed = true);

    /// True when `publicKey` parses as a SEC1 point on the curve. Never throws.
    static bool isValidPublicKey(QByteArrayView publicKey) noexcept;

    /// Re-encodes a SEC1 public key in the other (or the same) form. Throws FormatError
    /// ("Invalid secp256k1 public key") when it does not parse.
    static QByteArray serializePublicKey(QByteArrayView publicKey, bool compressed);

    /// Signs a 32-byte digest: RFC 6979 nonce (HMAC-SHA256, no extra entropy, so the same
    /// key and digest always give the same signature), s normalised to the lower half.
    /// A digest of another size throws InvalidArgumentError.
    static RecoverableSignature sign(QByteArrayView digest, QByteArrayView privateKey);

    /// The public key that signed `digest` with the compact signature (r ‖ s) and recovery
    /// id. Throws FormatError when r or s is 0 or ≥ n, the id is outside 0..3, or no key
    /// recovers.
    static QByteArray recoverPublicKey(QByteArrayView digest, QByteArrayView compactSignature, int recoveryId,
                                       bool compressed = false);

    /// True when the compact signature (r ‖ s) over `digest` verifies under `publicKey`.
    /// Only low-s signatures verify (a high-s one, though mathematically valid, is
    /// malleated and refused). Malformed input gives false. Never throws.
    static bool verify(QByteArrayView digest, QByteArrayView compactSignature, QByteArrayView publicKey) noexcept;

    /// Strict DER (a SEQUENCE of two minimal INTEGERs) of a compact signature, at most
    /// 72 bytes. Throws FormatError when r or s is 0 or ≥ n.
    static QByteArray toDer(QByteArrayView compactSignature);

    /// The compact form (r ‖ s) of a strict DER signature. Throws FormatError for anything
    /// that is not strict DER or whose r or s is 0 or ≥ n.
    static QByteArray fromDer(QByteArrayView der);

    /// (privateKey + tweak) mod n, the BIP-32 child key step. Gives nothing when the tweak
    /// is ≥ n or the sum is 0 (BIP-32: skip to the next index). An invalid private key or a
    /// tweak that is not 32 bytes throws as described above.
    static std::optional<SecretBytes> privateKeyTweakAdd(QByteArrayView privateKey, QByteArrayView tweak);

    /// publicKey + tweak·G, the public counterpart of `privateKeyTweakAdd` (BIP-32 public
    /// derivation). Gives nothing when the tweak is ≥ n or the sum is the point at
    /// infinity; throws FormatError for a public key that does not parse.
    static std::optional<QByteArray> publicKeyTweakAdd(QByteArrayView publicKey, QByteArrayView tweak,
                                                       bool compressed = true);
};

} // namespace corvane
