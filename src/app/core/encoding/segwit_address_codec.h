#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace corvane {

/// A native segwit output: witness version 0..16 and its program (2..40 bytes).
struct SegwitAddress {
    int version = 0;
    QByteArray program;

    friend bool operator==(const SegwitAddress&, const SegwitAddress&) = default;
};

/// Segwit addresses as BIP-173 and BIP-350 define them: version 0 with the Bech32
/// checksum and a 20- or 32-byte program, versions 1..16 with the Bech32m checksum and a
/// 2..40-byte program. The human-readable part names the network ("bc" main, "tb" test).
class SegwitAddressCodec {
public:
    /// The address of `version` and `program` under `hrp`, in lower case. Throws
    /// InvalidArgumentError for a version outside 0..16 or a program length the rules
    /// above refuse.
    static QString encode(QStringView hrp, int version, QByteArrayView program);

    /// The version and program of `address` when its human-readable part equals `hrp`
    /// (compared in lower case) and it follows every rule above; otherwise nothing. The
    /// text is not trimmed.
    static std::optional<SegwitAddress> decode(QStringView hrp, QStringView address);
};

} // namespace corvane
