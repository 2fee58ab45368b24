#include "core/crypto/hashes.h"

#include "core/crypto/sodium_ready.h"
#include "utils/errors.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sodium.h>

namespace corvane {

namespace {

// Fetched once; the implicit fetch behind EVP_sha256() would repeat the lookup per call.
const EVP_MD* fetchDigest(const char* name)
{
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) throw StateError(QStringLiteral("Digest %1 is not available").arg(QLatin1String(name)));
    return md;
}

const EVP_MD* ripemd160Digest()
{
    static const EVP_MD* md = [] {
        if (EVP_MD* found = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr)) return static_cast<const EVP_MD*>(found);
        // OpenSSL 3.0 before 3.0.7 keeps RIPEMD-160 in the legacy provider only; keep the
        // default provider as fallback while loading it.
        OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
        return fetchDigest("RIPEMD160");
    }();
    return md;
}

QByteArray digest(const EVP_MD* md, QByteArrayView data)
{
    QByteArray out(EVP_MD_get_size(md), Qt::Uninitialized);
    unsigned int length = 0;
    const char* input = data.isEmpty() ? "" : data.data();
    if (EVP_Digest(input, static_cast<std::size_t>(data.size()), reinterpret_cast<unsigned char*>(out.data()),
                   &length, md, nullptr) != 1) {
        throw StateError(QStringLiteral("Hashing failed"));
    }
    return out;
}

} // namespace

QByteArray sha256(QByteArrayView data)
{
    static const EVP_MD* md = fetchDigest("SHA256");
    return digest(md, data);
}

QByteArray doubleSha256(QByteArrayView data) { return sha256(sha256(data)); }

QByteArray sha512(QByteArrayView data)
{
    static const EVP_MD* md = fetchDigest("SHA512");
    return digest(md, data);
}

QByteArray sha3_256(QByteArrayView data)
{
    static const EVP_MD* md = fetchDigest("SHA3-256");
    return digest(md, data);
}

QByteArray ripemd160(QByteArrayView data) { return digest(ripemd160Digest(), data); }

QByteArray hash160(QByteArrayView data) { return ripemd160(sha256(data)); }

QByteArray blake2b256(QByteArrayView data)
{
    detail::ensureSodiumReady();
    QByteArray out(32, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), 32,
                       reinterpret_cast<const unsigned char*>(data.data()),
                       static_cast<unsigned long long>(data.size()), nullptr, 0);
    return out;
}

} // namespace corvane
