/*
 * Builds the token that proves the holder of an Ed25519 seed to the relay. The public key derived
 * from that seed is both what clientId encodes and what signJwt names as issuer, so a verifier can
 * read the key from the token itself.
 */
#include "core/walletconnect/relay_auth.h"

#include "core/crypto/ed25519.h"
#include "core/encoding/base64_codec.h"
#include "core/multichain/base58_codec.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

QString base64Url(QByteArrayView bytes)
{
    return Base64Codec::encode(bytes, Base64Alphabet::urlSafe, false);
}

// JSON.stringify's member order is insertion order; QJsonObject would sort the keys, and
// the relay checks only the signature, but a byte-exact token makes the key schedule
// testable against the SDK.
QString jsonText(QString text, const QString& value)
{
    // For the value a"b the document is {"v":"a\"b"}; dropping the first five characters and the
    // closing brace leaves the quoted, escaped literal.
    return text + QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("v"), value}})
                                        .toJson(QJsonDocument::Compact))
                      .mid(5)
                      .chopped(1);
}

} // namespace

// Reads m_seed, not the moved-from parameter, so m_seed must stay declared before m_publicKey.
RelayAuth::RelayAuth(SecretBytes seed) : m_seed(std::move(seed)), m_publicKey(Ed25519::publicKey(m_seed)) {}

QString RelayAuth::didKey(QByteArrayView ed25519PublicKey)
{
    QByteArray multicodec("\xed\x01", 2);
    multicodec.append(ed25519PublicKey);
    return QStringLiteral("did:key:z") + Base58Codec::encode(multicodec);
}

QString RelayAuth::clientId() const
{
    return didKey(m_publicKey);
}

QString RelayAuth::signJwt(const QString& subject, const QString& audience, qint64 issuedAtSeconds,
                           qint64 ttlSeconds) const
{
    const QString header = QStringLiteral(R"({"alg":"EdDSA","typ":"JWT"})");
    QString payload = jsonText(QStringLiteral(R"({"iss":)"), clientId());
    payload = jsonText(payload + QStringLiteral(R"(,"sub":)"), subject);
    payload = jsonText(payload + QStringLiteral(R"(,"aud":)"), audience);
    // With issuedAtSeconds 1700000000 and a ttl of 86400, exp becomes 1700086400.
    payload += QStringLiteral(R"(,"iat":%1,"exp":%2})").arg(issuedAtSeconds).arg(issuedAtSeconds + ttlSeconds);
    const QString signingInput = base64Url(header.toUtf8()) + u'.' + base64Url(payload.toUtf8());
    const QByteArray signature = Ed25519::sign(signingInput.toUtf8(), m_seed);
    return signingInput + u'.' + base64Url(signature);
}

} // namespace corvane
