#include "core/crypto/chacha20_poly1305.h"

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

} // namespace

QByteArray ChaCha20Poly1305::seal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                                  QByteArrayView associatedData)
{
    if (key.size() != kKeySize) throw InvalidArgumentError(QStringLiteral("A ChaCha20-Poly1305 key must be 32 bytes"));
    if (nonce.size() != kNonceSize) {
        throw InvalidArgumentError(QStringLiteral("A ChaCha20-Poly1305 nonce must be 12 bytes"));
    }
    detail::ensureSodiumReady();
    QByteArray sealed(plaintext.size() + kTagSize, Qt::Uninitialized);
    unsigned long long length = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(sealed.data()), &length, bytes(plaintext),
                                              static_cast<unsigned long long>(plaintext.size()), bytes(associatedData),
                                              static_cast<unsigned long long>(associatedData.size()), nullptr,
                                              bytes(nonce), bytes(key));
    sealed.truncate(static_cast<qsizetype>(length));
    return sealed;
}

std::optional<SecretBytes> ChaCha20Poly1305::open(QByteArrayView key, QByteArrayView nonce, QByteArrayView sealed,
                                                  QByteArrayView associatedData)
{
    if (key.size() != kKeySize || nonce.size() != kNonceSize || sealed.size() < kTagSize) return std::nullopt;
    detail::ensureSodiumReady();
    SecretBytes plain(sealed.size() - kTagSize);
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr, bytes(sealed),
                                                  static_cast<unsigned long long>(sealed.size()), bytes(associatedData),
                                                  static_cast<unsigned long long>(associatedData.size()), bytes(nonce),
                                                  bytes(key))
        != 0) {
        return std::nullopt;
    }
    plain.truncate(static_cast<qsizetype>(length));
    return plain;
}

} // namespace corvane
