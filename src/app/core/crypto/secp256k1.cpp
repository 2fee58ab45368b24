#include "core/crypto/secp256k1.h"

#include "core/crypto/random.h"
#include "utils/errors.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

namespace corvane {

namespace {

class Context {
public:
    Context() : m_context(secp256k1_context_create(SECP256K1_CONTEXT_NONE))
    {
        if (m_context == nullptr) throw StateError(QStringLiteral("secp256k1 is not available"));
        // Blinding against side channels; failure leaves the context usable, only unblinded.
        const SecretBytes seed = secureRandomSecret(32);
        [[maybe_unused]] const int blinded = secp256k1_context_randomize(m_context, seed.data());
    }
    ~Context() { secp256k1_context_destroy(m_context); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const secp256k1_context* get() const noexcept { return m_context; }

private:
    secp256k1_context* m_context;
};

const secp256k1_context* context()
{
    static const Context instance;
    return instance.get();
}

const unsigned char* bytes(QByteArrayView data) noexcept
{
    return reinterpret_cast<const unsigned char*>(data.data());
}

void requirePrivateKey(QByteArrayView privateKey)
{
    if (privateKey.size() != Secp256k1::kPrivateKeySize) {
        throw InvalidArgumentError(QStringLiteral("A secp256k1 private key must be 32 bytes"));
    }
    if (secp256k1_ec_seckey_verify(context(), bytes(privateKey)) != 1) {
        throw RangeError(QStringLiteral("Invalid secp256k1 private key"));
    }
}

void requireDigest(QByteArrayView digest)
{
    if (digest.size() != 32) throw InvalidArgumentError(QStringLiteral("A signed digest must be 32 bytes"));
}

void requireTweak(QByteArrayView tweak)
{
    if (tweak.size() != 32) throw InvalidArgumentError(QStringLiteral("A key tweak must be 32 bytes"));
}

bool parsePublicKey(QByteArrayView publicKey, secp256k1_pubkey* out) noexcept
{
    if (publicKey.size() != Secp256k1::kCompressedPublicKeySize
        && publicKey.size() != Secp256k1::kUncompressedPublicKeySize) {
        return false;
    }
    return secp256k1_ec_pubkey_parse(context(), out, bytes(publicKey), static_cast<std::size_t>(publicKey.size()))
           == 1;
}

QByteArray serialize(const secp256k1_pubkey& key, bool compressed)
{
    QByteArray out(compressed ? Secp256k1::kCompressedPublicKeySize : Secp256k1::kUncompressedPublicKeySize,
                   Qt::Uninitialized);
    auto length = static_cast<std::size_t>(out.size());
    secp256k1_ec_pubkey_serialize(context(), reinterpret_cast<unsigned char*>(out.data()), &length, &key,
                                  compressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    return out;
}

// parse_compact refuses r or s ≥ n; zero values parse but can never verify or recover.
bool parseCompact(QByteArrayView compact, secp256k1_ecdsa_signature* out) noexcept
{
    return compact.size() == 64 && secp256k1_ecdsa_signature_parse_compact(context(), out, bytes(compact)) == 1;
}

bool isZero(QByteArrayView data) noexcept
{
    return std::all_of(data.begin(), data.end(), [](char c) { return c == 0; });
}

} // namespace

bool Secp256k1::isValidPrivateKey(QByteArrayView privateKey) noexcept
{
    try {
        return privateKey.size() == kPrivateKeySize && secp256k1_ec_seckey_verify(context(), bytes(privateKey)) == 1;
    } catch (...) {
        return false;
    }
}

QByteArray Secp256k1::publicKey(QByteArrayView privateKey, bool compressed)
{
    requirePrivateKey(privateKey);
    secp256k1_pubkey key;
    if (secp256k1_ec_pubkey_create(context(), &key, bytes(privateKey)) != 1) {
        throw RangeError(QStringLiteral("Invalid secp256k1 private key"));
    }
    return serialize(key, compressed);
}

bool Secp256k1::isValidPublicKey(QByteArrayView publicKey) noexcept
{
    try {
        secp256k1_pubkey key;
        return parsePublicKey(publicKey, &key);
    } catch (...) {
        return false;
    }
}

QByteArray Secp256k1::serializePublicKey(QByteArrayView publicKey, bool compressed)
{
    secp256k1_pubkey key;
    if (!parsePublicKey(publicKey, &key)) throw FormatError(QStringLiteral("Invalid secp256k1 public key"));
    return serialize(key, compressed);
}

RecoverableSignature Secp256k1::sign(QByteArrayView digest, QByteArrayView privateKey)
{
    requireDigest(digest);
    requirePrivateKey(privateKey);
    secp256k1_ecdsa_recoverable_signature signature;
    // A null nonce function selects RFC 6979; libsecp256k1 always emits low-s.
    if (secp256k1_ecdsa_sign_recoverable(context(), &signature, bytes(digest), bytes(privateKey), nullptr, nullptr)
        != 1) {
        throw StateError(QStringLiteral("Signing failed"));
    }
    unsigned char compact[64];
    int recoveryId = 0;
    secp256k1_ecdsa_recoverable_signature_serialize_compact(context(), compact, &recoveryId, &signature);
    return RecoverableSignature{QByteArray(reinterpret_cast<const char*>(compact), 32),
                                QByteArray(reinterpret_cast<const char*>(compact) + 32, 32), recoveryId};
}

QByteArray Secp256k1::recoverPublicKey(QByteArrayView digest, QByteArrayView compactSignature, int recoveryId,
                                       bool compressed)
{
    requireDigest(digest);
    if (compactSignature.size() != 64 || recoveryId < 0 || recoveryId > 3) {
        throw FormatError(QStringLiteral("Invalid recoverable signature"));
    }
    secp256k1_ecdsa_recoverable_signature signature;
    if (secp256k1_ecdsa_recoverable_signature_parse_compact(context(), &signature, bytes(compactSignature), recoveryId)
        != 1) {
        throw FormatError(QStringLiteral("Invalid recoverable signature"));
    }
    secp256k1_pubkey key;
    if (secp256k1_ecdsa_recover(context(), &key, &signature, bytes(digest)) != 1) {
        throw FormatError(QStringLiteral("No public key recovers from this signature"));
    }
    return serialize(key, compressed);
}

bool Secp256k1::verify(QByteArrayView digest, QByteArrayView compactSignature, QByteArrayView publicKey) noexcept
{
    try {
        secp256k1_ecdsa_signature signature;
        secp256k1_pubkey key;
        if (digest.size() != 32 || !parseCompact(compactSignature, &signature) || !parsePublicKey(publicKey, &key)) {
            return false;
        }
        return secp256k1_ecdsa_verify(context(), &signature, bytes(digest), &key) == 1;
    } catch (...) {
        return false;
    }
}

QByteArray Secp256k1::toDer(QByteArrayView compactSignature)
{
    secp256k1_ecdsa_signature signature;
    // The library accepts zero for r or s; no verifier does, so such a signature is no
    // signature at all and must never be written out.
    if (!parseCompact(compactSignature, &signature) || isZero(compactSignature.first(32))
        || isZero(compactSignature.last(32))) {
        throw FormatError(QStringLiteral("Invalid signature"));
    }
    QByteArray der(72, Qt::Uninitialized);
    auto length = static_cast<std::size_t>(der.size());
    secp256k1_ecdsa_signature_serialize_der(context(), reinterpret_cast<unsigned char*>(der.data()), &length,
                                            &signature);
    der.truncate(static_cast<qsizetype>(length));
    return der;
}

QByteArray Secp256k1::fromDer(QByteArrayView der)
{
    secp256k1_ecdsa_signature signature;
    if (der.isEmpty()
        || secp256k1_ecdsa_signature_parse_der(context(), &signature, bytes(der), static_cast<std::size_t>(der.size()))
               != 1) {
        throw FormatError(QStringLiteral("Invalid DER signature"));
    }
    QByteArray compact(64, Qt::Uninitialized);
    secp256k1_ecdsa_signature_serialize_compact(context(), reinterpret_cast<unsigned char*>(compact.data()),
                                                &signature);
    // Out-of-range values parse as zero.
    if (isZero(QByteArrayView(compact).first(32)) || isZero(QByteArrayView(compact).last(32))) {
        throw FormatError(QStringLiteral("Invalid DER signature"));
    }
    return compact;
}

std::optional<SecretBytes> Secp256k1::privateKeyTweakAdd(QByteArrayView privateKey, QByteArrayView tweak)
{
    requirePrivateKey(privateKey);
    requireTweak(tweak);
    SecretBytes result(privateKey);
    if (secp256k1_ec_seckey_tweak_add(context(), result.data(), bytes(tweak)) != 1) return std::nullopt;
    return result;
}

std::optional<QByteArray> Secp256k1::publicKeyTweakAdd(QByteArrayView publicKey, QByteArrayView tweak,
                                                       bool compressed)
{
    requireTweak(tweak);
    secp256k1_pubkey key;
    if (!parsePublicKey(publicKey, &key)) throw FormatError(QStringLiteral("Invalid secp256k1 public key"));
    if (secp256k1_ec_pubkey_tweak_add(context(), &key, bytes(tweak)) != 1) return std::nullopt;
    return serialize(key, compressed);
}

} // namespace corvane
