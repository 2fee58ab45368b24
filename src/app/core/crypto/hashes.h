#pragma once

#include "core/crypto/keccak.h"

#include <QByteArray>
#include <QByteArrayView>

namespace corvane {

// One-shot digests of public data. Each returns a fresh array of the digest's size and
// throws StateError only when the crypto library itself is unusable (never for any input).

/// SHA-256 (32 bytes).
QByteArray sha256(QByteArrayView data);
/// SHA-256 applied twice, as Bitcoin and Tron checksums and transaction ids use it (32 bytes).
QByteArray doubleSha256(QByteArrayView data);
/// SHA-512 (64 bytes).
QByteArray sha512(QByteArrayView data);
/// RIPEMD-160 (20 bytes).
QByteArray ripemd160(QByteArrayView data);
/// RIPEMD-160 of SHA-256, the Bitcoin public-key and script hash (20 bytes).
QByteArray hash160(QByteArrayView data);
/// SHA3-256 (FIPS 202) from OpenSSL. Not Keccak-256: the padding differs. It shares the
/// permutation, which makes it the independent reference the Keccak sponge is checked
/// against.
QByteArray sha3_256(QByteArrayView data);
/// Unkeyed BLAKE2b with a 32-byte digest, as Sui addresses and signing use it.
QByteArray blake2b256(QByteArrayView data);

} // namespace corvane
