#pragma once

#include "core/crypto/secret_bytes.h"

#include <QByteArrayView>

namespace corvane {

// HMAC (RFC 2104) over SHA-2. Keys of any length, empty ones included. The results are
// key material wherever this program uses them (BIP-32 and SLIP-10 node derivation), so
// they come back in wiping buffers.

/// HMAC-SHA256 (32 bytes).
SecretBytes hmacSha256(QByteArrayView key, QByteArrayView data);
/// HMAC-SHA512 (64 bytes).
SecretBytes hmacSha512(QByteArrayView key, QByteArrayView data);

} // namespace corvane
