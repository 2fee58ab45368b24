#include "core/crypto/aes.h"
#include "core/crypto/decryption_error.h"
#include "core/crypto/kdf.h"
#include "core/crypto/random.h"
#include "core/encoding/base64_codec.h"
#include "core/vault_service.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"
#include "vault_test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const char* const kPassphrase = "correct horse battery";

enum class Cipher { gcm, absent, counterLabelledCbc, unknown };

// An envelope as this program or an older one writes it, with a cheap iteration count.
QJsonObject envelopeFor(const QByteArray& payload, const char* passphrase, int iterations, Cipher cipher)
{
    const QByteArray salt = secureRandomBytes(16);
    const SecretBytes key = pbkdf2HmacSha256(QByteArrayView(passphrase), salt, iterations, 32);
    QJsonObject envelope{{"version", 2}, {"kdf", "pbkdf2-sha256"}, {"iterations", iterations},
                         {"salt", Base64Codec::encode(salt, Base64Alphabet::urlSafe)}};
    if (cipher == Cipher::gcm || cipher == Cipher::unknown) {
        const QByteArray nonce = secureRandomBytes(12);
        envelope["cipher"] = cipher == Cipher::gcm ? "aes-256-gcm" : "chacha20-poly1305";
        envelope["iv"] = Base64Codec::encode(nonce, Base64Alphabet::urlSafe);
        envelope["ciphertext"] = Base64Codec::encode(aes256GcmEncrypt(key, nonce, payload));
    } else {
        const QByteArray iv = secureRandomBytes(16);
        if (cipher == Cipher::counterLabelledCbc) envelope["cipher"] = "aes-256-cbc";
        envelope["iv"] = Base64Codec::encode(iv, Base64Alphabet::urlSafe);
        envelope["ciphertext"] = Base64Codec::encode(aes256CtrEncrypt(key, iv, pkcs7Pad(payload)));
    }
    return envelope;
}

QString asBlob(const QJsonObject& envelope)
{
    return Base64Codec::encode(QJsonDocument(envelope).toJson(QJsonDocument::Compact), Base64Alphabet::urlSafe);
}

class BackupBlobTest : public PlatformTest {
protected:
    QHash<QString, QString>& items() { return secureStore->items(); }

    // A real vault's items, made through the service, as a payload's "entries".
    QJsonObject vaultEntries()
    {
        auto store = std::make_shared<MemorySecureStore>();
        VaultService vault(store);
        await(vault.storeMnemonic(secret("restored words")));
        await(vault.storeSolanaPrivateKey(secret("sol key")));
        QJsonObject entries;
        for (auto it = store->items().cbegin(); it != store->items().cend(); ++it) entries[it.key()] = it.value();
        return entries;
    }

    QByteArray payloadWith(const QJsonObject& entries)
    {
        return QJsonDocument(QJsonObject{{"schemaVersion", 2}, {"exportedAt", "2024-01-01T00:00:00.000Z"},
                                         {"entries", entries}})
            .toJson(QJsonDocument::Compact);
    }

    void expectImportFails(const QString& blob, const char* passphrase, const QString& message)
    {
        const QHash<QString, QString> before = items();
        try {
            await(VaultService().importEncryptedBackupBlob(blob, secret(passphrase)));
            ADD_FAILURE() << "import succeeded";
        } catch (const AppError& e) {
            if (!message.isEmpty()) {
                EXPECT_EQ(e.message(), message);
            }
        }
        EXPECT_EQ(items(), before) << "the vault changed";
    }
};

TEST_F(BackupBlobTest, ExportThenImportRestoresByteIdenticalItems)
{
    VaultService vault;
    for (const SecretAccess& s : allSecrets()) {
        await((vault.*s.store)(SecretBytes(QByteArray("plain ") + s.name)));
    }
    items().insert(QStringLiteral("wallet.api_key.etherscan"), QStringLiteral("es"));
    const QHash<QString, QString> stored = items();

    const QString blob = await(vault.exportEncryptedBackupBlob(secret("  correct horse battery  ")));
    const QJsonObject envelope = QJsonDocument::fromJson(Base64Codec::decode(blob, Base64Alphabet::urlSafe)).object();
    EXPECT_EQ(envelope.value("cipher").toString(), QStringLiteral("aes-256-gcm"));
    EXPECT_EQ(envelope.value("kdf").toString(), QStringLiteral("pbkdf2-sha256"));
    EXPECT_EQ(envelope.value("iterations").toInt(), 600000);
    EXPECT_EQ(Base64Codec::decode(envelope.value("salt").toString(), Base64Alphabet::urlSafe).size(), 16);
    EXPECT_EQ(Base64Codec::decode(envelope.value("iv").toString(), Base64Alphabet::urlSafe).size(), 12);
    // Members in their documented order.
    const QByteArray text = Base64Codec::decode(blob, Base64Alphabet::urlSafe);
    EXPECT_TRUE(text.startsWith("{\"version\":2,\"cipher\":\"aes-256-gcm\",\"kdf\":\"pbkdf2-sha256\",\"iterations\":600000,\"salt\":"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("vault."));

    // Another wallet in the meantime; the import replaces it, API keys included.
    await(vault.clearVault());
    await(vault.storeMnemonic(secret("some other wallet")));
    await(VaultService().importEncryptedBackupBlob(blob, secret(kPassphrase)));
    QHash<QString, QString> expected = stored;
    expected.remove(QStringLiteral("wallet.api_key.etherscan"));
    EXPECT_EQ(items(), expected);
    EXPECT_EQ(asText(await(VaultService().loadTronPrivateKey())), QStringLiteral("plain tron"));

    // A wrong passphrase leaves the vault as it was.
    await(vault.storeMnemonic(secret("current wallet")));
    const QHash<QString, QString> current = items();
    EXPECT_THROW(await(VaultService().importEncryptedBackupBlob(blob, secret("wrong horse battery"))), DecryptionError);
    EXPECT_EQ(items(), current);
}

TEST_F(BackupBlobTest, ExportRefusals)
{
    VaultService vault;
    try {
        (void)await(vault.exportEncryptedBackupBlob(secret("   elevenchars   ")));
        FAIL();
    } catch (const InvalidArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Passphrase must have at least 12 characters"));
    }
    items().insert(VaultService::kMnemonicKey, QStringLiteral("   "));
    try {
        (void)await(vault.exportEncryptedBackupBlob(secret(kPassphrase)));
        FAIL();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("No vault data available to export"));
    }
    // A backup that silently missed an unreadable item would look complete: refuse instead.
    items().insert(VaultService::kAesKey, QStringLiteral("a2V5"));
    secureStore->failingKeys = {VaultService::kIvPrefix + VaultService::kMnemonicKey};
    EXPECT_THROW((void)await(vault.exportEncryptedBackupBlob(secret(kPassphrase))), StorageError);
}

TEST_F(BackupBlobTest, OlderEnvelopeFormsImport)
{
    const QJsonObject entries = vaultEntries();
    const QByteArray payload = payloadWith(entries);
    struct Case {
        const char* what;
        QString blob;
    };
    QJsonObject withoutIterations = envelopeFor(payload, kPassphrase, 600000, Cipher::gcm);
    withoutIterations.remove("iterations");
    const std::vector<Case> cases = {
        {"plain JSON envelope",
         QString::fromUtf8(QJsonDocument(envelopeFor(payload, kPassphrase, 10000, Cipher::gcm)).toJson())},
        {"standard Base64 alphabet", Base64Codec::encode(QJsonDocument(envelopeFor(payload, kPassphrase, 10000, Cipher::gcm))
                                                             .toJson(QJsonDocument::Compact))},
        {"no cipher: the counter-mode form", asBlob(envelopeFor(payload, kPassphrase, 10000, Cipher::absent))},
        {"counter mode labelled cbc", asBlob(envelopeFor(payload, kPassphrase, 10000, Cipher::counterLabelledCbc))},
        {"no iterations: 600000", asBlob(withoutIterations)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        items().clear();
        items().insert(QStringLiteral("vault.encrypted_tron_private_key"), QStringLiteral("v2:old"));
        await(VaultService().importEncryptedBackupBlob(c.blob, secret(kPassphrase)));
        EXPECT_EQ(items().size(), entries.size());
        EXPECT_EQ(asText(await(VaultService().loadMnemonic())), QStringLiteral("restored words"));
        EXPECT_EQ(asText(await(VaultService().loadSolanaPrivateKey())), QStringLiteral("sol key"));
    }
}

TEST_F(BackupBlobTest, RefusedBlobsLeaveTheVaultUntouched)
{
    await(VaultService().storeMnemonic(secret("the wallet in use")));
    const QJsonObject entries = vaultEntries();
    const QByteArray payload = payloadWith(entries);
    const QString good = asBlob(envelopeFor(payload, kPassphrase, 10000, Cipher::gcm));

    QJsonObject noSalt = envelopeFor(payload, kPassphrase, 10000, Cipher::gcm);
    noSalt.remove("salt");
    QJsonObject badIterationType = envelopeFor(payload, kPassphrase, 10000, Cipher::gcm);
    badIterationType["iterations"] = "10000";
    QJsonObject damagedEntries = entries;
    damagedEntries[VaultService::kIvPrefix + VaultService::kMnemonicKey] = Base64Codec::encode(secureRandomBytes(12));
    QJsonObject entriesWithoutKey = entries;
    entriesWithoutKey.remove(VaultService::kAesKey);

    struct Case {
        const char* what;
        QString blob;
        const char* passphrase;
        QString message;
    };
    const std::vector<Case> cases = {
        {"short passphrase", good, " elevenchars ", "Passphrase must have at least 12 characters"},
        {"empty", "  \n ", kPassphrase, "Backup payload is empty"},
        {"not Base64", "%%% not a blob %%%", kPassphrase, "Unable to parse backup payload"},
        {"Base64 of no JSON", Base64Codec::encode(QByteArray("hello")), kPassphrase, "Unable to parse backup payload"},
        {"Base64 of a JSON list", Base64Codec::encode(QByteArray("[1,2]")), kPassphrase, "Invalid backup payload"},
        {"truncated", good.left(good.size() / 2), kPassphrase, ""},
        {"no salt", asBlob(noSalt), kPassphrase, "Invalid backup payload"},
        {"iterations as text", asBlob(badIterationType), kPassphrase, "Invalid backup payload"},
        {"iterations too few", asBlob(envelopeFor(payload, kPassphrase, 9999, Cipher::gcm)), kPassphrase,
         "Backup iteration count is out of range"},
        {"iterations too many", asBlob(envelopeFor(payload, kPassphrase, 10000001, Cipher::gcm)), kPassphrase,
         "Backup iteration count is out of range"},
        {"unknown cipher", asBlob(envelopeFor(payload, kPassphrase, 10000, Cipher::unknown)), kPassphrase,
         "Unsupported backup cipher"},
        {"wrong passphrase", good, "another passphrase", "Wrong passphrase or damaged backup"},
        {"wrong passphrase, counter form", asBlob(envelopeFor(payload, kPassphrase, 10000, Cipher::absent)),
         "another passphrase", ""},
        {"payload not an object", asBlob(envelopeFor("[]", kPassphrase, 10000, Cipher::gcm)), kPassphrase,
         "Invalid decrypted backup payload"},
        {"no entries", asBlob(envelopeFor("{\"schemaVersion\":2}", kPassphrase, 10000, Cipher::gcm)), kPassphrase,
         "Backup has no vault entries"},
        {"entries empty or outside the vault",
         asBlob(envelopeFor(payloadWith(QJsonObject{{"vault.encrypted_mnemonic", ""},
                                                    {"wallet.api_key.etherscan", "es"},
                                                    {"vault.encrypted_sui_private_key", QJsonValue()}}),
                            kPassphrase, 10000, Cipher::gcm)),
         kPassphrase, "Backup did not contain valid vault entries"},
        {"entries that do not decrypt", asBlob(envelopeFor(payloadWith(damagedEntries), kPassphrase, 10000, Cipher::gcm)),
         kPassphrase, "Backup vault entries are damaged"},
        {"secrets without their vault key",
         asBlob(envelopeFor(payloadWith(entriesWithoutKey), kPassphrase, 10000, Cipher::gcm)), kPassphrase,
         "Backup vault entries are damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectImportFails(c.blob, c.passphrase, c.message);
    }
    EXPECT_EQ(asText(await(VaultService().loadMnemonic())), QStringLiteral("the wallet in use"));
}

TEST_F(BackupBlobTest, StoreFailureWhileReplacingPutsThePreviousItemsBack)
{
    auto store = std::make_shared<SelectiveWriteFailureStore>();
    VaultService vault(store);
    await(vault.storeMnemonic(secret("the wallet in use")));
    store->items().insert(QStringLiteral("wallet.api_key.alchemy"), QStringLiteral("ak"));
    const QHash<QString, QString> before = store->items();

    const QString blob = asBlob(envelopeFor(payloadWith(vaultEntries()), kPassphrase, 10000, Cipher::gcm));
    store->refuseWritesOf = {VaultService::kSolanaPrivateKeyKey};
    EXPECT_THROW(await(VaultService(store).importEncryptedBackupBlob(blob, secret(kPassphrase))), StorageError);
    store->refuseWritesOf.clear();
    EXPECT_EQ(store->items(), before);
    EXPECT_EQ(asText(await(VaultService(store).loadMnemonic())), QStringLiteral("the wallet in use"));
}

} // namespace
