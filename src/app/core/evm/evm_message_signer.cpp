#include "core/evm/evm_message_signer.h"

#include "core/crypto/keccak.h"
#include "core/crypto/secp256k1.h"

namespace corvane {

QByteArray EvmMessageSigner::personalMessageDigest(QByteArrayView message)
{
    QByteArray prefixed("\x19" "Ethereum Signed Message:\n");
    prefixed += QByteArray::number(message.size());
    prefixed += message;
    return keccak256(prefixed);
}

QByteArray EvmMessageSigner::signPersonalMessage(const EvmPrivateKey& key, QByteArrayView message)
{
    const RecoverableSignature signature = Secp256k1::sign(personalMessageDigest(message), key.bytes().view());
    QByteArray out = signature.compact();
    out.append(static_cast<char>(27 + signature.recoveryId));
    return out;
}

} // namespace corvane
