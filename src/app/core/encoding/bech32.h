#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace corvane {

/// The two checksum variants: BIP-173 Bech32 (constant 1) and BIP-350 Bech32m
/// (constant 0x2bc830a3).
enum class Bech32Encoding { bech32, bech32m };

/// A decoded Bech32 text: human-readable part in lower case, the 5-bit data values
/// (each 0..31, checksum removed) and the variant whose checksum matched.
struct Bech32Data {
    QString hrp;
    QByteArray values;
    Bech32Encoding encoding = Bech32Encoding::bech32;

    friend bool operator==(const Bech32Data&, const Bech32Data&) = default;
};

/// The Bech32 and Bech32m string format (BIP-173, BIP-350), without segwit's meaning of
/// the data; see SegwitAddressCodec for addresses.
class Bech32 {
public:
    /// Encodes `values` (each 0..31) under `hrp` (1..83 characters, codes 33..126; written
    /// in lower case). Throws InvalidArgumentError for a bad part or a result longer than
    /// 90 characters.
    static QString encode(QStringView hrp, QByteArrayView values, Bech32Encoding encoding);

    /// Decodes a text of 8..90 characters that is all lower or all upper case, whose last
    /// "1" separates a non-empty human-readable part (codes 33..126) from at least six data
    /// characters, all from the data alphabet, with a valid Bech32 or Bech32m checksum.
    /// Anything else gives nothing. The text is not trimmed.
    static std::optional<Bech32Data> decode(QStringView text);

    /// Regroups a bit stream from `fromBits`-bit values to `toBits`-bit values (1..8 each),
    /// most significant first. With `pad`, a last partial group is zero-filled; without,
    /// it must be fewer than `fromBits` bits and all zero. A value that does not fit
    /// `fromBits` bits, or a disallowed remainder, gives nothing.
    static std::optional<QByteArray> convertBits(QByteArrayView values, int fromBits, int toBits, bool pad);
};

} // namespace corvane
