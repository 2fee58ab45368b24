#include "core/bip32.h"

#include "core/crypto/hashes.h"
#include "core/crypto/hmac.h"
#include "core/crypto/secp256k1.h"
#include "core/multichain/base58_codec.h"
#include "utils/errors.h"

namespace corvane {

namespace {

void appendUint32(QByteArray& out, std::uint32_t value)
{
    out.append(static_cast<char>(value >> 24));
    out.append(static_cast<char>(value >> 16));
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value));
}

void appendUint32(SecretBytes& out, std::uint32_t value)
{
    out.append(static_cast<std::uint8_t>(value >> 24));
    out.append(static_cast<std::uint8_t>(value >> 16));
    out.append(static_cast<std::uint8_t>(value >> 8));
    out.append(static_cast<std::uint8_t>(value));
}

std::uint32_t fingerprintOf(QByteArrayView publicKey)
{
    const QByteArray id = hash160(publicKey);
    return (std::uint32_t(std::uint8_t(id[0])) << 24) | (std::uint32_t(std::uint8_t(id[1])) << 16) |
           (std::uint32_t(std::uint8_t(id[2])) << 8) | std::uint32_t(std::uint8_t(id[3]));
}

} // namespace

std::optional<Bip32Node> Bip32Node::fromSeed(QByteArrayView seed)
{
    if (seed.size() < 16 || seed.size() > 64) {
        throw InvalidArgumentError(QStringLiteral("A BIP-32 seed must be 16 to 64 bytes"));
    }
    SecretBytes digest = hmacSha512(QByteArrayView("Bitcoin seed"), seed);
    Bip32Node node;
    node.m_privateKey = digest.mid(0, 32);
    node.m_chainCode = digest.mid(32, 32);
    if (!Secp256k1::isValidPrivateKey(node.m_privateKey)) return std::nullopt;
    return node;
}

QByteArray Bip32Node::publicKey() const
{
    return Secp256k1::publicKey(m_privateKey, true);
}

std::optional<Bip32Node> Bip32Node::derive(std::uint32_t index) const
{
    const QByteArray parentPublic = publicKey();
    SecretBytes data;
    if (index & kHardened) {
        data.append(std::uint8_t{0});
        data.append(m_privateKey);
    } else {
        data.append(parentPublic);
    }
    appendUint32(data, index);
    SecretBytes digest = hmacSha512(m_chainCode, data);

    auto childKey = Secp256k1::privateKeyTweakAdd(m_privateKey, digest.mid(0, 32));
    if (!childKey) return std::nullopt;
    Bip32Node child;
    child.m_privateKey = std::move(*childKey);
    child.m_chainCode = digest.mid(32, 32);
    child.m_depth = m_depth + 1;
    child.m_childNumber = index;
    child.m_parentFingerprint = fingerprintOf(parentPublic);
    return child;
}

QList<std::uint32_t> Bip32Node::parsePath(QStringView path)
{
    const InvalidArgumentError invalid(QStringLiteral("Invalid derivation path"));
    const auto parts = path.split(u'/');
    if (parts.isEmpty() || parts.front() != u"m") throw invalid;
    QList<std::uint32_t> indexes;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QStringView part = parts[i];
        bool hardened = false;
        if (part.endsWith(u'\'') || part.endsWith(u'h') || part.endsWith(u'H')) {
            hardened = true;
            part.chop(1);
        }
        if (part.isEmpty() || part.size() > 10) throw invalid;
        for (QChar c : part) {
            if (c < u'0' || c > u'9') throw invalid;
        }
        const qulonglong value = part.toULongLong();
        if (value >= kHardened) throw invalid;
        indexes.append(static_cast<std::uint32_t>(value) | (hardened ? kHardened : 0u));
    }
    return indexes;
}

std::optional<Bip32Node> Bip32Node::derivePath(QStringView path) const
{
    const auto indexes = parsePath(path);
    std::optional<Bip32Node> node = *this;
    for (std::uint32_t index : indexes) {
        node = node->derive(index);
        if (!node) return std::nullopt;
    }
    return node;
}

QByteArray Bip32Node::serialize(std::uint32_t version, QByteArrayView keyData) const
{
    QByteArray out;
    appendUint32(out, version);
    out.append(static_cast<char>(m_depth));
    appendUint32(out, m_parentFingerprint);
    appendUint32(out, m_childNumber);
    out.append(m_chainCode.view());
    out.append(keyData);
    return out;
}

QString Bip32Node::toExtendedPrivateKey() const
{
    SecretBytes keyData;
    keyData.append(std::uint8_t{0});
    keyData.append(m_privateKey);
    QByteArray payload = serialize(0x0488ADE4u, keyData);
    const QString text = Base58Codec::encodeCheck(payload);
    secureWipe(payload.data(), static_cast<std::size_t>(payload.size()));
    return text;
}

QString Bip32Node::toExtendedPublicKey() const
{
    return Base58Codec::encodeCheck(serialize(0x0488B21Eu, publicKey()));
}

} // namespace corvane
