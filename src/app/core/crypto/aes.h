#pragma once

#include "core/crypto/decryption_error.h"
#include "core/crypto/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>

namespace corvane {

// AES-256 through OpenSSL. Keys are 32 bytes; a key, nonce or IV of another size throws
// InvalidArgumentError before anything is processed.

/// AES-256-GCM with a 12-byte nonce and a 16-byte tag: returns ciphertext ‖ tag
/// (plaintext size + 16). `associatedData` is authenticated, not encrypted. Never reuse a
/// nonce under one key; draw it from `secureRandomBytes(12)`.
QByteArray aes256GcmEncrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                            QByteArrayView associatedData = {});

/// Opens ciphertext ‖ tag from `aes256GcmEncrypt`. Throws DecryptionError when the input
/// is shorter than the tag or the tag does not verify (wrong key, nonce or associated data,
/// any changed bit); the plaintext is released only after the tag has verified.
SecretBytes aes256GcmDecrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertextAndTag,
                             QByteArrayView associatedData = {});

/// AES-256-CBC with PKCS#7 padding and a 16-byte IV. Unauthenticated: only for formats
/// that require it; a wrong key usually, but not always, shows as bad padding.
QByteArray aes256CbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext);

/// Reverses `aes256CbcEncrypt`. Throws DecryptionError when the length is not a positive
/// multiple of 16 or the padding is malformed.
SecretBytes aes256CbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext);

/// AES-256 in counter mode (SP 800-38A; the whole 16-byte block is the counter, big-endian,
/// starting at `initialCounter`). Unauthenticated and without padding: output size equals
/// input size. Encryption and decryption are the same operation; the two names only tell
/// which side is secret.
QByteArray aes256CtrEncrypt(QByteArrayView key, QByteArrayView initialCounter, QByteArrayView plaintext);
SecretBytes aes256CtrDecrypt(QByteArrayView key, QByteArrayView initialCounter, QByteArrayView ciphertext);

/// PKCS#7 padding to a multiple of `blockSize` (1..255): always adds 1..blockSize bytes.
SecretBytes pkcs7Pad(QByteArrayView data, int blockSize = 16);

/// Removes PKCS#7 padding in place. Throws DecryptionError when the size is not a positive
/// multiple of `blockSize` or the padding bytes are malformed.
void pkcs7Unpad(SecretBytes& data, int blockSize = 16);

} // namespace corvane
