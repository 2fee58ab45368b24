#pragma once

#include "core/crypto/secret_bytes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace corvane {

/// One private node of a BIP-32 secp256k1 tree. Key and chain code live in wiping buffers.
class Bip32Node {
public:
    static constexpr std::uint32_t kHardened = 0x80000000u;

    /// The master node of `seed` (16 to 64 bytes, else InvalidArgumentError). Nothing in the
    /// astronomically rare case that BIP-32 declares the master key invalid.
    static std::optional<Bip32Node> fromSeed(QByteArrayView seed);

    /// The child at `index` (hardened when bit 31 is set). Nothing when BIP-32 declares
    /// the child invalid (the caller decides whether to try the next index).
    std::optional<Bip32Node> derive(std::uint32_t index) const;

    /// Walks `path` from this node ("m/44'/60'/0'/0/0"; "'", "h" or "H" mark hardened
    /// levels; "m" alone is this node). A malformed path throws InvalidArgumentError;
    /// nothing when some level is invalid.
    std::optional<Bip32Node> derivePath(QStringView path) const;

    /// The indexes of a path text; throws InvalidArgumentError("Invalid derivation path").
    static QList<std::uint32_t> parsePath(QStringView path);

    const SecretBytes& privateKey() const noexcept { return m_privateKey; }
    const SecretBytes& chainCode() const noexcept { return m_chainCode; }
    /// The 33-byte compressed public key.
    QByteArray publicKey() const;
    int depth() const noexcept { return m_depth; }
    std::uint32_t childNumber() const noexcept { return m_childNumber; }

    /// The Base58Check "xprv…" (mainnet) serialisation. It is the key in clear: for
    /// interchange and checks against published vectors, never for logs.
    QString toExtendedPrivateKey() const;
    /// The Base58Check "xpub…" (mainnet) serialisation.
    QString toExtendedPublicKey() const;

private:
    Bip32Node() = default;
    QByteArray serialize(std::uint32_t version, QByteArrayView keyData) const;

    SecretBytes m_privateKey;
    SecretBytes m_chainCode;
    int m_depth = 0;
    std::uint32_t m_childNumber = 0;
    std::uint32_t m_parentFingerprint = 0;
};

} // namespace corvane
