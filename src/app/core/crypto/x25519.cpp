#include "core/crypto/x25519.h"

#include "core/crypto/random.h"
#include "core/crypto/sodium_ready.h"
#include "utils/errors.h"

#include <sodium.h>

namespace corvane {

namespace {

const unsigned char* bytes(QByteArrayView data) noexcept
{
    return reinterpret_cast<const unsigned char*>(data.data());
}

void requireKeySize(QByteArrayView key, const char* what)
{
    if (key.size() != X25519::kKeySize) throw InvalidArgumentError(QString::fromLatin1(what));
}

} // namespace

SecretBytes X25519::generatePrivateKey()
{
    return secureRandomSecret(kKeySize);
}

QByteArray X25519::publicKey(QByteArrayView privateKey)
{
    requireKeySize(privateKey, "An X25519 private key must be 32 bytes");
    detail::ensureSodiumReady();
    QByteArray result(kKeySize, Qt::Uninitialized);
    crypto_scalarmult_curve25519_base(reinterpret_cast<unsigned char*>(result.data()), bytes(privateKey));
    return result;
}

SecretBytes X25519::sharedSecret(QByteArrayView privateKey, QByteArrayView peerPublicKey)
{
    requireKeySize(privateKey, "An X25519 private key must be 32 bytes");
    requireKeySize(peerPublicKey, "An X25519 public key must be 32 bytes");
    detail::ensureSodiumReady();
    SecretBytes shared(kKeySize);
    if (crypto_scalarmult_curve25519(shared.data(), bytes(privateKey), bytes(peerPublicKey)) != 0) {
        throw InvalidArgumentError(QStringLiteral("Invalid X25519 peer key"));
    }
    return shared;
}

} // namespace corvane
