/*
 * Supplies the vault tests with a store that refuses chosen writes, a table pairing each secret
 * with its item key and its load and store methods, and a builder of encrypted backups. The
 * builder assembles the envelope field by field without calling the vault service, so an import is
 * checked against a format spelled out here.
 */
#include "vault_test_support.h"

#include "core/crypto/aes.h"
#include "core/crypto/kdf.h"
#include "core/crypto/random.h"
#include "core/encoding/base64_codec.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::test {

QCoro::Task<void> SelectiveWriteFailureStore::write(QString key, QString value)
{
    // A negative limit switches the count off. With refuseAfterWrites at 2, the first two writes
    // land and the third is refused; refused writes are not counted, so later ones stay refused
    // too.
    const bool exhausted = refuseAfterWrites >= 0 && m_writes >= refuseAfterWrites;
    if (refuseWritesOf.contains(key) || exhausted) {
        co_await MemorySecureStore::keys();  // complete on a later turn, as the store does
        throw StorageError(QStringLiteral("Secure storage is unavailable"));
    }
    ++m_writes;
    co_await MemorySecureStore::write(key, value);
}

const std::vector<SecretAccess>& allSecrets()
{
    // Member pointers let one loop drive all six secrets; another secret is covered by such loops
    // only once it has a row here.
    static const std::vector<SecretAccess> all = {
        {"mnemonic", VaultService::kMnemonicKey, &VaultService::loadMnemonic, &VaultService::storeMnemonic},
        {"evm", VaultService::kPrivateKeyKey, &VaultService::loadPrivateKey, &VaultService::storePrivateKey},
        {"solana", VaultService::kSolanaPrivateKeyKey, &VaultService::loadSolanaPrivateKey,
         &VaultService::storeSolanaPrivateKey},
        {"bitcoin", VaultService::kBitcoinPrivateKeyKey, &VaultService::loadBitcoinPrivateKey,
         &VaultService::storeBitcoinPrivateKey},
        {"tron", VaultService::kTronPrivateKeyKey, &VaultService::loadTronPrivateKey, &VaultService::storeTronPrivateKey},
        {"sui", VaultService::kSuiPrivateKeyKey, &VaultService::loadSuiPrivateKey, &VaultService::storeSuiPrivateKey},
    };
    return all;
}

QString backupBlobOf(const QHash<QString, QString>& items, const char* passphrase, int iterations)
{
    QJsonObject entries;
    for (auto it = items.cbegin(); it != items.cend(); ++it) entries[it.key()] = it.value();
    const QByteArray payload = QJsonDocument(QJsonObject{{"schemaVersion", 2},
                                                         {"exportedAt", "2024-01-01T00:00:00.000Z"},
                                                         {"entries", entries}})
                                   .toJson(QJsonDocument::Compact);
    const QByteArray salt = secureRandomBytes(16);
    const QByteArray nonce = secureRandomBytes(12);
    // Stretches the passphrase into the 32-byte AES key. Salt, nonce and iteration count travel in
    // clear in the envelope because the importer has to repeat this derivation; the passphrase
    // does not.
    const SecretBytes key = pbkdf2HmacSha256(QByteArrayView(passphrase), salt, iterations, 32);
    const QJsonObject envelope{{"version", 2},
                               {"cipher", "aes-256-gcm"},
                               {"kdf", "pbkdf2-sha256"},
                               {"iterations", iterations},
                               {"salt", Base64Codec::encode(salt, Base64Alphabet::urlSafe)},
                               {"iv", Base64Codec::encode(nonce, Base64Alphabet::urlSafe)},
                               {"ciphertext", Base64Codec::encode(aes256GcmEncrypt(key, nonce, payload))}};
    return Base64Codec::encode(QJsonDocument(envelope).toJson(QJsonDocument::Compact), Base64Alphabet::urlSafe);
}

} // namespace corvane::test
