#pragma once

#include "core/evm/evm_private_key.h"

#include <QByteArray>
#include <QByteArrayView>

namespace corvane {

/// Signs EIP-191 personal messages ("personal_sign") the way every standard verifier
/// recovers them.
class EvmMessageSigner {
public:
    /// Keccak-256 of 0x19 "Ethereum Signed Message:\n", the byte count in decimal, then the bytes.
    static QByteArray personalMessageDigest(QByteArrayView message);

    /// 65 bytes: r ‖ s (32 bytes each, big-endian, low s) ‖ v with v = 27 + recovery id.
    static QByteArray signPersonalMessage(const EvmPrivateKey& key, QByteArrayView message);
};

} // namespace corvane
