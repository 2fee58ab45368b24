#pragma once

#include "core/slip10.h"

namespace corvane {

/// SLIP-0010 Ed25519 derivation as the Solana keys use it (every level hardened).
class SolanaSlip10 {
public:
    /// The master node of `seed` (any length).
    static Slip10Node master(QByteArrayView seed) { return Slip10::master(seed); }
    /// The hardened child at `index`; a negative index throws InvalidArgumentError("Index
    /// must be >= 0").
    static Slip10Node deriveHardened(const Slip10Node& parent, qint64 index)
    {
        return Slip10::deriveHardened(parent, index);
    }
};

} // namespace corvane
