#pragma once

#include "core/crypto/secret_bytes.h"

#include <QList>
#include <cstdint>

namespace corvane {

/// One node of a SLIP-0010 Ed25519 tree: 32 bytes of key material and a 32-byte chain code.
struct Slip10Node {
    SecretBytes key;
    SecretBytes chainCode;
};

/// SLIP-0010 derivation for Ed25519, where every level is hardened. Shared by the chains
/// whose keys are Ed25519 (Solana, Sui); each chain supplies its own path.
class Slip10 {
public:
    /// The master node: HMAC-SHA512 keyed with "ed25519 seed" over `seed` (any length).
    static Slip10Node master(QByteArrayView seed);

    /// The hardened child at `index` (0 ≤ index < 2^31; bit 31 is set here). A negative
    /// index throws InvalidArgumentError("Index must be >= 0"); one at or above 2^31
    /// throws RangeError.
    static Slip10Node deriveHardened(const Slip10Node& parent, qint64 index);

    /// Walks `indexes` from `node`, one hardened step each, in list order.
    static Slip10Node derivePath(const Slip10Node& node, const QList<qint64>& indexes);

    /// The 4-byte big-endian form of `index`.
    static QByteArray ser32(std::uint32_t index);
};

} // namespace corvane
