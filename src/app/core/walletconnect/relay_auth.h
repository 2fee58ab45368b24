#pragma once

#include "core/crypto/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvane {

/// The relay's client authentication: an Ed25519 key of this installation, named by its
/// did:key, signs a short-lived EdDSA JWT that the socket URL carries.
class RelayAuth {
public:
    static constexpr qint64 kDefaultTtlSeconds = 24 * 60 * 60;

    /// `seed` is the 32-byte Ed25519 seed (kept in the secure store by the caller).
    explicit RelayAuth(SecretBytes seed);

    /// "did:key:z" followed by base58btc of the multicodec 0xed 0x01 ‖ public key.
    static QString didKey(QByteArrayView ed25519PublicKey);

    /// This key's did:key (the relay's client id).
    QString clientId() const;

    /// header {"alg":"EdDSA","typ":"JWT"}, payload {iss, sub, aud, iat, exp = iat + ttl},
    /// both base64url without padding, signed over "header.payload".
    QString signJwt(const QString& subject, const QString& audience, qint64 issuedAtSeconds,
                    qint64 ttlSeconds = kDefaultTtlSeconds) const;

private:
    SecretBytes m_seed;
    QByteArray m_publicKey;
};

} // namespace corvane
