#include "core/crypto/ed25519.h"

#include "core/crypto/secret_bytes.h"
#include "core/crypto/sodium_ready.h"
#include "utils/errors.h"

#include <sodium.h>

namespace corvane {

namespace {

const unsigned char* bytes(QByteArrayView data) noexcept
{
    static const unsigned char empty = 0;
    return data.isEmpty() ? &empty : reinterpret_cast<const unsigned char*>(data.data());
}

// libsodium's secret key is seed ‖ public key; it lives only as long as this object.
struct KeyPair {
    explicit KeyPair(QByteArrayView seed)
    {
        if (seed.size() != Ed25519::kSeedSize) {
            throw InvalidArgumentError(QStringLiteral("An Ed25519 seed must be 32 bytes"));
        }
        detail::ensureSodiumReady();
        crypto_sign_seed_keypair(publicKey, secretKey, bytes(seed));
    }
    ~KeyPair() { secureWipe(secretKey, sizeof secretKey); }
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};

} // namespace

QByteArray Ed25519::publicKey(QByteArrayView seed)
{
    const KeyPair pair(seed);
    return QByteArray(reinterpret_cast<const char*>(pair.publicKey), kPublicKeySize);
}

QByteArray Ed25519::sign(QByteArrayView message, QByteArrayView seed)
{
    const KeyPair pair(seed);
    QByteArray signature(kSignatureSize, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes(message),
                         static_cast<unsigned long long>(message.size()), pair.secretKey);
    return signature;
}

bool Ed25519::verify(QByteArrayView signature, QByteArrayView message, QByteArrayView publicKey) noexcept
{
    try {
        if (signature.size() != kSignatureSize || publicKey.size() != kPublicKeySize) return false;
        detail::ensureSodiumReady();
        return crypto_sign_verify_detached(bytes(signature), bytes(message),
                                           static_cast<unsigned long long>(message.size()), bytes(publicKey))
               == 0;
    } catch (...) {
        return false;
    }
}

} // namespace corvane
