#pragma once

#include "core/crypto/secret_bytes.h"

#include <QByteArray>
#include <QString>

namespace corvane {

/// An EVM account's secp256k1 private key. The key stays in a wiping buffer; the address
/// is derived on demand (deriving many accounts then costs no public-key work until an
/// address is asked for).
class EvmPrivateKey {
public:
    /// Takes 32 key bytes. Throws InvalidArgumentError("Invalid private key length") for
    /// another size and RangeError("Private key is out of range") for 0 or a value at or
    /// above the secp256k1 group order, which no wallet can sign with.
    explicit EvmPrivateKey(SecretBytes key);

    /// The 32 key bytes.
    const SecretBytes& bytes() const noexcept { return m_key; }
    /// The key as 64 lower-case hex digits without prefix. It is the key in clear: for the
    /// vault and exports only.
    QString toHex() const;

    /// The 65-byte uncompressed public key (0x04 ‖ X ‖ Y).
    QByteArray publicKey() const;
    /// The 20-byte account id: the last 20 bytes of Keccak-256 over X ‖ Y.
    QByteArray addressBytes() const;
    /// The EIP-55 checksummed "0x" address.
    QString address() const;

    friend bool operator==(const EvmPrivateKey&, const EvmPrivateKey&) = default;

private:
    SecretBytes m_key;
};

} // namespace corvane
