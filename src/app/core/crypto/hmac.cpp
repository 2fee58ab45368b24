#include "core/crypto/hmac.h"

#include "core/crypto/openssl_support.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace corvane {

namespace {

SecretBytes hmac(const EVP_MD* md, QByteArrayView key, QByteArrayView data)
{
    SecretBytes out(EVP_MD_get_size(md));
    unsigned int length = 0;
    if (HMAC(md, detail::bytesOf(key), detail::intSize(key), detail::bytesOf(data),
             static_cast<std::size_t>(data.size()), out.data(), &length) == nullptr) {
        throw StateError(QStringLiteral("HMAC failed"));
    }
    return out;
}

} // namespace

SecretBytes hmacSha256(QByteArrayView key, QByteArrayView data) { return hmac(EVP_sha256(), key, data); }

SecretBytes hmacSha512(QByteArrayView key, QByteArrayView data) { return hmac(EVP_sha512(), key, data); }

} // namespace corvane
