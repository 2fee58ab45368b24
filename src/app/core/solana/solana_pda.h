#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace corvane {

/// Program-derived addresses of Solana: the associated token account of an owner and a mint,
/// with the Ed25519 curve-point test the derivation needs, and the Base58 byte helpers the
/// message builders use. Static and stateless.
class SolanaPda {
public:
    static constexpr const char* splTokenProgramId = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
    static constexpr const char* associatedTokenProgramId = "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL";

    /// Base58 address of `owner`'s associated token account for `mint` (both trimmed).
    /// Throws InvalidArgumentError("Invalid owner/mint/token program") unless both decode to
    /// 32 bytes; FormatError for a character outside the Base58 alphabet.
    static QString associatedTokenAddress(QStringView owner, QStringView mint);

    /// The first off-curve address for `seeds` plus a bump byte (255 down to 0) under the
    /// Associated Token Account program. Throws "Unable to find a valid program address".
    static QString findProgramAddress(const QList<QByteArray>& seeds);

    /// Whether 32 bytes decode as an Ed25519 point (RFC 8032 decoding, sign bit ignored).
    /// Only a key on the curve has a private key, so only it can own tokens as a wallet.
    static bool isOnCurve(QByteArrayView bytes);

    /// Bytes of the trimmed text; FormatError("Invalid input formatting for Base58
    /// decoding.") for a character outside the alphabet.
    static QByteArray decodeBase58(QStringView text);
    static QString encodeBase58(QByteArrayView bytes);
};

} // namespace corvane
