#pragma once

#include "core/crypto/secret_bytes.h"

#include <QByteArrayView>

namespace corvane {

/// PBKDF2 (RFC 8018) with HMAC-SHA256: `length` bytes derived from `password` and `salt`
/// in `iterations` rounds. Iterations below 1 or a length outside 1..(2^20) throw
/// RangeError; an upper bound on iterations is the caller's policy (a count read from a
/// file must be checked before it gets here). Cost grows linearly with `iterations`; run
/// large counts off the UI thread.
SecretBytes pbkdf2HmacSha256(QByteArrayView password, QByteArrayView salt, int iterations, int length);

/// As `pbkdf2HmacSha256` with HMAC-SHA512 (BIP-39 seeds: 2048 iterations, 64 bytes).
SecretBytes pbkdf2HmacSha512(QByteArrayView password, QByteArrayView salt, int iterations, int length);

/// HKDF (RFC 5869) with SHA-256, extract then expand: `length` bytes, 1..8160
/// (255 × 32), else RangeError. An empty salt means the RFC's salt of 32 zero bytes.
SecretBytes hkdfSha256(QByteArrayView inputKey, QByteArrayView salt, QByteArrayView info, int length);

} // namespace corvane
