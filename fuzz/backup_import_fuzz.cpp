// Backup blobs as the user imports them from a file or a paste.
#include "core/crypto/aes.h"
#include "core/crypto/kdf.h"
#include "core/crypto/secret_bytes.h"
#include "core/encoding/base64_codec.h"
#include "core/vault_service.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

using namespace corvane;

namespace {

const QByteArray kPassphrase = "fuzzing passphrase";
const QByteArray kSalt = "0123456789abcdef";
const QByteArray kNonce = "fuzz nonce12";  // 12 bytes, as AES-GCM takes
constexpr int kIterations = VaultService::kMinImportIterations;

const SecretBytes& backupKey()
{
    static const SecretBytes key = pbkdf2HmacSha256(kPassphrase, kSalt, kIterations, 32);
    return key;
}

// A well-formed envelope around `payload`, so the decrypted document is reached too.
QString sealedEnvelope(const QByteArray& payload)
{
    const QByteArray sealed = aes256GcmEncrypt(backupKey().view(), kNonce, payload);
    const QJsonObject envelope{
        {QStringLiteral("version"), 2},
        {QStringLiteral("cipher"), QStringLiteral("aes-256-gcm")},
        {QStringLiteral("kdf"), QStringLiteral("pbkdf2-sha256")},
        {QStringLiteral("iterations"), kIterations},
        {QStringLiteral("salt"), Base64Codec::encode(kSalt)},
        {QStringLiteral("iv"), Base64Codec::encode(kNonce)},
        {QStringLiteral("ciphertext"), Base64Codec::encode(sealed)},
    };
    return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

// Whether importing would derive a key with more iterations than a fuzz run can afford: a
// blob without a count takes the export's 600,000, and counts up to 10 million are valid.
// Such blobs are legitimate, only slow by design, so the fuzzer leaves them out.
bool derivesCostly(const QString& blob)
{
    const QString trimmed = blob.trimmed();
    QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8());
    if (!document.isObject()) {
        QString compact;
        for (const QChar c : trimmed) {
            if (!c.isSpace()) compact.append(c);
        }
        try {
            document = QJsonDocument::fromJson(Base64Codec::decodeAnyAlphabet(compact));
        } catch (const FormatError&) {
            return false;
        }
    }
    if (!document.isObject()) return false;
    const QJsonValue count = document.object().value(QStringLiteral("iterations"));
    if (count.isUndefined() || count.isNull()) return true;
    return count.isDouble() && count.toDouble() > 2 * kIterations;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 16384);
    return 0;
}

// First byte even: the rest is the blob as imported. Odd: the rest is the decrypted payload,
// sealed here under the fuzz passphrase.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 16384) return 0;
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    const QString blob = (data[0] & 1) ? sealedEnvelope(rest) : QString::fromUtf8(rest);
    if (derivesCostly(blob)) return 0;

    VaultService vault(std::make_shared<fuzz::MemorySecureStore>());
    try {
        fuzz::await(vault.importEncryptedBackupBlob(blob, SecretBytes(QByteArrayView(kPassphrase))));
    } catch (const AppError&) {
    }
    return 0;
}
