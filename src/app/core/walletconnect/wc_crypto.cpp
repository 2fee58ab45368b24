#include "core/walletconnect/wc_crypto.h"

#include "core/crypto/chacha20_poly1305.h"
#include "core/crypto/hashes.h"
#include "core/crypto/kdf.h"
#include "core/crypto/random.h"
#include "core/crypto/x25519.h"
#include "core/encoding/base64_codec.h"
#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

namespace corvane {

namespace {
constexpr qsizetype kKeyLength = 32;
constexpr qsizetype kIvLength = 12;
} // namespace

WcCrypto::KeyPair WcCrypto::generateKeyPair()
{
    KeyPair pair;
    pair.privateKey = X25519::generatePrivateKey();
    pair.publicKey = X25519::publicKey(pair.privateKey);
    return pair;
}

SecretBytes WcCrypto::generateSymKey()
{
    return secureRandomSecret(kKeyLength);
}

SecretBytes WcCrypto::deriveSymKey(QByteArrayView privateKey, QByteArrayView peerPublicKey)
{
    const SecretBytes shared = X25519::sharedSecret(privateKey, peerPublicKey);
    return hkdfSha256(shared, {}, {}, kKeyLength);
}

QString WcCrypto::topicOf(QByteArrayView key)
{
    return HexCodec::encode(sha256(key));
}

QString WcCrypto::encrypt(QByteArrayView symKey, QByteArrayView message, EnvelopeType type,
                          QByteArrayView senderPublicKey, QByteArrayView iv)
{
    if (type == EnvelopeType::type1 && senderPublicKey.size() != kKeyLength) {
        throw InvalidArgumentError(QStringLiteral("Missing sender public key for type 1 envelope"));
    }
    const QByteArray nonce = iv.isEmpty() ? secureRandomBytes(kIvLength) : iv.toByteArray();
    QByteArray out;
    out.append(static_cast<char>(type));
    if (type == EnvelopeType::type1) out.append(senderPublicKey);
    out.append(nonce);
    out.append(ChaCha20Poly1305::seal(symKey, nonce, message));
    return Base64Codec::encode(out);
}

std::optional<WcCrypto::Envelope> WcCrypto::parse(QStringView encoded)
{
    const auto bytes = Base64Codec::tryDecode(encoded);
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    Envelope envelope;
    const auto typeByte = static_cast<unsigned char>(bytes->at(0));
    qsizetype offset = 1;
    if (typeByte == 0) {
        envelope.type = EnvelopeType::type0;
    } else if (typeByte == 1) {
        envelope.type = EnvelopeType::type1;
        if (bytes->size() < offset + kKeyLength) return std::nullopt;
        envelope.senderPublicKey = bytes->mid(offset, kKeyLength);
        offset += kKeyLength;
    } else {
        return std::nullopt;
    }
    if (bytes->size() < offset + kIvLength + ChaCha20Poly1305::kTagSize) return std::nullopt;
    envelope.iv = bytes->mid(offset, kIvLength);
    envelope.sealed = bytes->mid(offset + kIvLength);
    return envelope;
}

std::optional<SecretBytes> WcCrypto::open(QByteArrayView symKey, const Envelope& envelope)
{
    return ChaCha20Poly1305::open(symKey, envelope.iv, envelope.sealed);
}

} // namespace corvane
