#pragma once

#include "core/crypto/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace corvane {

/// The WalletConnect v2 key schedule and envelopes.
///
/// A symmetric key is HKDF-SHA256 (no salt, no info) of the X25519 shared secret; the topic
/// of a key is the lower-case hex SHA-256 of its bytes. An envelope is standard Base64 of
///   type 0: 0x00 ‖ iv(12) ‖ ChaCha20-Poly1305(key, iv, message)
///   type 1: 0x01 ‖ sender public key(32) ‖ iv(12) ‖ sealed
/// Type 1 carries the sender's X25519 key so the receiver can derive the key of a topic it
/// has never seen (a session proposal answer).
class WcCrypto {
public:
    enum class EnvelopeType { type0 = 0, type1 = 1 };

    struct KeyPair {
        SecretBytes privateKey;
        QByteArray publicKey;
    };

    struct Envelope {
        EnvelopeType type = EnvelopeType::type0;
        QByteArray senderPublicKey;  // type 1 only
        QByteArray iv;
        QByteArray sealed;
    };

    /// A fresh X25519 pair.
    static KeyPair generateKeyPair();
    /// 32 random bytes, for pairing keys and relay subscriber ids.
    static SecretBytes generateSymKey();

    /// The symmetric key that our private key and the peer's public key agree on.
    static SecretBytes deriveSymKey(QByteArrayView privateKey, QByteArrayView peerPublicKey);
    /// Lower-case hex SHA-256 of the key bytes: the topic of a symmetric key.
    static QString topicOf(QByteArrayView key);

    /// The Base64 envelope of `message` (UTF-8 JSON text). `senderPublicKey` is needed for
    /// type 1 and ignored for type 0; `iv` is random unless given (tests fix it).
    static QString encrypt(QByteArrayView symKey, QByteArrayView message, EnvelopeType type = EnvelopeType::type0,
                           QByteArrayView senderPublicKey = {}, QByteArrayView iv = {});

    /// The parts of an envelope, or nothing when it is not Base64, names an unknown type or
    /// is too short to hold its header and a tag.
    static std::optional<Envelope> parse(QStringView encoded);

    /// The plaintext of a parsed envelope, or nothing when authentication fails. The text
    /// is wiping: it may hold what a dApp asked to sign.
    static std::optional<SecretBytes> open(QByteArrayView symKey, const Envelope& envelope);
};

} // namespace corvane
