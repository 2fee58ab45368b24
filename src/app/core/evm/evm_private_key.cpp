#include "core/evm/evm_private_key.h"

#include "core/crypto/keccak.h"
#include "core/crypto/secp256k1.h"
#include "core/encoding/eip55.h"
#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

namespace corvane {

EvmPrivateKey::EvmPrivateKey(SecretBytes key) : m_key(std::move(key))
{
    if (m_key.size() != Secp256k1::kPrivateKeySize) {
        m_key.clear();
        throw InvalidArgumentError(QStringLiteral("Invalid private key length"));
    }
    if (!Secp256k1::isValidPrivateKey(m_key)) {
        m_key.clear();
        throw RangeError(QStringLiteral("Private key is out of range"));
    }
}

QString EvmPrivateKey::toHex() const
{
    return HexCodec::encode(m_key);
}

QByteArray EvmPrivateKey::publicKey() const
{
    return Secp256k1::publicKey(m_key, false);
}

QByteArray EvmPrivateKey::addressBytes() const
{
    return keccak256(QByteArrayView(publicKey()).sliced(1)).right(20);
}

QString EvmPrivateKey::address() const
{
    return Eip55::checksumAddress(QByteArrayView(addressBytes()));
}

} // namespace corvane
