#include "core/crypto/kdf.h"

#include "core/crypto/openssl_support.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace corvane {

namespace {

using detail::bytesOf;
using detail::intSize;

SecretBytes pbkdf2(const EVP_MD* md, QByteArrayView password, QByteArrayView salt, int iterations, int length)
{
    if (iterations < 1) throw RangeError(QStringLiteral("PBKDF2 iteration count must be at least 1"));
    if (length < 1 || length > (1 << 20)) throw RangeError(QStringLiteral("PBKDF2 output length is out of range"));
    SecretBytes out(length);
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(bytesOf(password)), intSize(password), bytesOf(salt),
                          intSize(salt), iterations, md, length, out.data()) != 1) {
        throw StateError(QStringLiteral("PBKDF2 failed"));
    }
    return out;
}

} // namespace

SecretBytes pbkdf2HmacSha256(QByteArrayView password, QByteArrayView salt, int iterations, int length)
{
    return pbkdf2(EVP_sha256(), password, salt, iterations, length);
}

SecretBytes pbkdf2HmacSha512(QByteArrayView password, QByteArrayView salt, int iterations, int length)
{
    return pbkdf2(EVP_sha512(), password, salt, iterations, length);
}

SecretBytes hkdfSha256(QByteArrayView inputKey, QByteArrayView salt, QByteArrayView info, int length)
{
    if (length < 1 || length > 255 * 32) throw RangeError(QStringLiteral("HKDF output length is out of range"));

    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (kdf == nullptr) throw StateError(QStringLiteral("HKDF is not available"));
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (context == nullptr) throw StateError(QStringLiteral("HKDF failed"));

    char digestName[] = "SHA256";
    OSSL_PARAM params[5];
    int count = 0;
    params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0);
    params[count++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(bytesOf(inputKey)), static_cast<std::size_t>(inputKey.size()));
    if (!salt.isEmpty()) {
        params[count++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(bytesOf(salt)), static_cast<std::size_t>(salt.size()));
    }
    if (!info.isEmpty()) {
        params[count++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<unsigned char*>(bytesOf(info)), static_cast<std::size_t>(info.size()));
    }
    params[count] = OSSL_PARAM_construct_end();

    SecretBytes out(length);
    const int ok = EVP_KDF_derive(context, out.data(), static_cast<std::size_t>(length), params);
    EVP_KDF_CTX_free(context);
    if (ok != 1) throw StateError(QStringLiteral("HKDF failed"));
    return out;
}

} // namespace corvane
