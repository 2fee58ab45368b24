#include "core/crypto/aes.h"

#include "core/crypto/openssl_support.h"

#include <openssl/evp.h>

#include <memory>

namespace corvane {

namespace {

constexpr qsizetype kKeySize = 32;
constexpr qsizetype kGcmNonceSize = 12;
constexpr qsizetype kGcmTagSize = 16;
constexpr qsizetype kBlockSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) throw StateError(QStringLiteral("Cipher setup failed"));
    return context;
}

void requireSize(QByteArrayView value, qsizetype size, const char* what)
{
    if (value.size() != size) {
        throw InvalidArgumentError(QStringLiteral("%1 must be %2 bytes").arg(QLatin1String(what)).arg(size));
    }
}

[[noreturn]] void cipherFailed() { throw StateError(QStringLiteral("Cipher operation failed")); }

unsigned char* out(QByteArray& buffer) { return reinterpret_cast<unsigned char*>(buffer.data()); }

// One pass of an unauthenticated mode. The output buffer has room for one extra block,
// which padding may need; the caller trims it to the length written.
qsizetype runCipher(const EVP_CIPHER* cipher, bool encrypt, bool padding, QByteArrayView key, QByteArrayView iv,
                    QByteArrayView input, unsigned char* output)
{
    CipherContext context = newContext();
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, detail::bytesOf(key), detail::bytesOf(iv),
                          encrypt ? 1 : 0) != 1) {
        cipherFailed();
    }
    EVP_CIPHER_CTX_set_padding(context.get(), padding ? 1 : 0);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output, &written, detail::bytesOf(input), detail::intSize(input)) != 1) {
        cipherFailed();
    }
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(context.get(), output + written, &finalWritten) != 1) {
        if (!encrypt) throw DecryptionError(QStringLiteral("Decryption failed: malformed padding"));
        cipherFailed();
    }
    return written + finalWritten;
}

} // namespace

QByteArray aes256GcmEncrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                            QByteArrayView associatedData)
{
    requireSize(key, kKeySize, "AES-256 key");
    requireSize(nonce, kGcmNonceSize, "AES-GCM nonce");

    CipherContext context = newContext();
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, detail::bytesOf(key), detail::bytesOf(nonce)) != 1) {
        cipherFailed();
    }
    int written = 0;
    if (!associatedData.isEmpty()
        && EVP_EncryptUpdate(context.get(), nullptr, &written, detail::bytesOf(associatedData),
                             detail::intSize(associatedData)) != 1) {
        cipherFailed();
    }
    QByteArray result(plaintext.size() + kGcmTagSize, Qt::Uninitialized);
    written = 0;
    if (!plaintext.isEmpty()
        && EVP_EncryptUpdate(context.get(), out(result), &written, detail::bytesOf(plaintext),
                             detail::intSize(plaintext)) != 1) {
        cipherFailed();
    }
    int finalWritten = 0;
    if (EVP_EncryptFinal_ex(context.get(), out(result) + written, &finalWritten) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out(result) + plaintext.size()) != 1) {
        cipherFailed();
    }
    return result;
}

SecretBytes aes256GcmDecrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertextAndTag,
                             QByteArrayView associatedData)
{
    requireSize(key, kKeySize, "AES-256 key");
    requireSize(nonce, kGcmNonceSize, "AES-GCM nonce");
    if (ciphertextAndTag.size() < kGcmTagSize) {
        throw DecryptionError(QStringLiteral("Decryption failed: the data is too short"));
    }
    const QByteArrayView ciphertext = ciphertextAndTag.first(ciphertextAndTag.size() - kGcmTagSize);
    const QByteArrayView tag = ciphertextAndTag.last(kGcmTagSize);

    CipherContext context = newContext();
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, detail::bytesOf(key), detail::bytesOf(nonce)) != 1) {
        cipherFailed();
    }
    int written = 0;
    if (!associatedData.isEmpty()
        && EVP_DecryptUpdate(context.get(), nullptr, &written, detail::bytesOf(associatedData),
                             detail::intSize(associatedData)) != 1) {
        cipherFailed();
    }
    SecretBytes plaintext(ciphertext.size());
    written = 0;
    if (!ciphertext.isEmpty()
        && EVP_DecryptUpdate(context.get(), plaintext.data(), &written, detail::bytesOf(ciphertext),
                             detail::intSize(ciphertext)) != 1) {
        cipherFailed();
    }
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize,
                            const_cast<unsigned char*>(detail::bytesOf(tag))) != 1) {
        cipherFailed();
    }
    int finalWritten = 0;
    if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + written, &finalWritten) != 1) {
        // `plaintext` is wiped as it goes out of scope; none of it leaves this function.
        throw DecryptionError(QStringLiteral("Decryption failed: authentication tag mismatch"));
    }
    return plaintext;
}

QByteArray aes256CbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext)
{
    requireSize(key, kKeySize, "AES-256 key");
    requireSize(iv, kBlockSize, "AES-CBC IV");
    QByteArray result(plaintext.size() + kBlockSize, Qt::Uninitialized);
    result.truncate(runCipher(EVP_aes_256_cbc(), true, true, key, iv, plaintext, out(result)));
    return result;
}

SecretBytes aes256CbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext)
{
    requireSize(key, kKeySize, "AES-256 key");
    requireSize(iv, kBlockSize, "AES-CBC IV");
    if (ciphertext.isEmpty() || ciphertext.size() % kBlockSize != 0) {
        throw DecryptionError(QStringLiteral("Decryption failed: the data is not whole blocks"));
    }
    SecretBytes result(ciphertext.size() + kBlockSize);
    result.truncate(runCipher(EVP_aes_256_cbc(), false, true, key, iv, ciphertext, result.data()));
    return result;
}

QByteArray aes256CtrEncrypt(QByteArrayView key, QByteArrayView initialCounter, QByteArrayView plaintext)
{
    requireSize(key, kKeySize, "AES-256 key");
    requireSize(initialCounter, kBlockSize, "AES-CTR counter block");
    QByteArray result(plaintext.size() + kBlockSize, Qt::Uninitialized);
    result.truncate(runCipher(EVP_aes_256_ctr(), true, false, key, initialCounter, plaintext, out(result)));
    return result;
}

SecretBytes aes256CtrDecrypt(QByteArrayView key, QByteArrayView initialCounter, QByteArrayView ciphertext)
{
    requireSize(key, kKeySize, "AES-256 key");
    requireSize(initialCounter, kBlockSize, "AES-CTR counter block");
    SecretBytes result(ciphertext.size() + kBlockSize);
    result.truncate(
        runCipher(EVP_aes_256_ctr(), false, false, key, initialCounter, ciphertext, result.data()));
    return result;
}

SecretBytes pkcs7Pad(QByteArrayView data, int blockSize)
{
    if (blockSize < 1 || blockSize > 255) throw InvalidArgumentError(QStringLiteral("PKCS#7 block size must be 1 to 255"));
    const auto padding = static_cast<std::uint8_t>(blockSize - data.size() % blockSize);
    SecretBytes result(data);
    for (int i = 0; i < padding; ++i) result.append(padding);
    return result;
}

void pkcs7Unpad(SecretBytes& data, int blockSize)
{
    if (blockSize < 1 || blockSize > 255) throw InvalidArgumentError(QStringLiteral("PKCS#7 block size must be 1 to 255"));
    if (data.isEmpty() || data.size() % blockSize != 0) {
        throw DecryptionError(QStringLiteral("Decryption failed: the data is not whole blocks"));
    }
    const std::uint8_t padding = data.data()[data.size() - 1];
    bool valid = padding >= 1 && padding <= blockSize;
    for (qsizetype i = 0; valid && i < padding; ++i) valid = data.data()[data.size() - 1 - i] == padding;
    if (!valid) throw DecryptionError(QStringLiteral("Decryption failed: malformed padding"));
    data.truncate(data.size() - padding);
}

} // namespace corvane
