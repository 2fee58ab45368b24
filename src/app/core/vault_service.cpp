#include "core/vault_service.h"

#include "core/crypto/aes.h"
#include "core/crypto/decryption_error.h"
#include "core/crypto/kdf.h"
#include "core/crypto/random.h"
#include "core/crypto/wiping_json_allocator.h"
#include "core/encoding/base64_codec.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "utils/async_mutex.h"
#include "utils/iso_date_time.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <exception>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <utility>
#include <vector>

namespace corvane {

const QString VaultService::kAesKey = QStringLiteral("vault.aes_key");
const QString VaultService::kMnemonicKey = QStringLiteral("vault.encrypted_mnemonic");
const QString VaultService::kPrivateKeyKey = QStringLiteral("vault.encrypted_private_key");
const QString VaultService::kSolanaPrivateKeyKey = QStringLiteral("vault.encrypted_solana_private_key");
const QString VaultService::kBitcoinPrivateKeyKey = QStringLiteral("vault.encrypted_bitcoin_private_key");
const QString VaultService::kTronPrivateKeyKey = QStringLiteral("vault.encrypted_tron_private_key");
const QString VaultService::kSuiPrivateKeyKey = QStringLiteral("vault.encrypted_sui_private_key");
const QString VaultService::kIvPrefix = QStringLiteral("vault.iv.");
const QString VaultService::kMigrationCompletePreference = QStringLiteral("vault.gcm_migration_complete");

const QStringList& VaultService::secretKeys()
{
    static const QStringList keys = {kMnemonicKey,          kPrivateKeyKey,     kSolanaPrivateKeyKey,
                                     kBitcoinPrivateKeyKey, kTronPrivateKeyKey, kSuiPrivateKeyKey};
    return keys;
}

QStringList VaultService::itemKeys()
{
    QStringList keys{kAesKey};
    keys += secretKeys();
    for (const QString& key : secretKeys()) keys.append(kIvPrefix + key);
    return keys;
}

namespace {

const QString kCurrentPrefix = QStringLiteral("v2:");
const QString kCorruptedMessage =
    QStringLiteral("GCM authentication tag mismatch \u2014 vault data is corrupted or tampered");
constexpr qsizetype kKeySize = 32;
constexpr qsizetype kNonceSize = 12;
constexpr qsizetype kLegacyIvSize = 16;
constexpr qsizetype kSaltSize = 16;

QString ivKey(const QString& key) { return VaultService::kIvPrefix + key; }

// Every vault object shares the stored items, so every vault operation queues here.
AsyncMutex& vaultQueue()
{
    static AsyncMutex mutex;
    return mutex;
}

// Overwrites a text that held secret material, when this string is its buffer's only owner.
void wipeText(QString& text)
{
    if (!text.isEmpty() && text.isDetached()) secureWipe(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), checked without
// turning the secret into a QString.
bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        int extra = 0;
        unsigned int min = 0;
        unsigned int code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n) return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = p[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            code = (code << 6) | (cc & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// AES-256-CTR with the IV as initial counter block, over PKCS#7-padded text: the form older
// versions wrote. Throws InvalidArgumentError (sizes) or DecryptionError (padding).
SecretBytes legacyDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView cipherText)
{
    SecretBytes plain = aes256CtrDecrypt(key, iv, cipherText);
    pkcs7Unpad(plain, 16);
    return plain;
}

/// Decrypts one stored value. Nothing for unreadable input; VaultCorruptedException when
/// the cipher refuses it (tag mismatch, impossible key or nonce size).
std::optional<SecretBytes> decryptStoredValue(const QString& value, const QString& nonceText, const QString& keyText)
{
    std::optional<QByteArray> keyBytes = Base64Codec::tryDecode(keyText);
    const std::optional<QByteArray> nonce = Base64Codec::tryDecode(nonceText);
    if (!keyBytes || !nonce) return std::nullopt;
    const SecretBytes key = SecretBytes::adopt(std::move(*keyBytes));
    SecretBytes plain;
    try {
        if (value.startsWith(kCurrentPrefix)) {
            const std::optional<QByteArray> sealed = Base64Codec::tryDecode(QStringView(value).mid(kCurrentPrefix.size()));
            if (!sealed) return std::nullopt;
            plain = aes256GcmDecrypt(key, *nonce, *sealed);
        } else {
            const std::optional<QByteArray> cipherText = Base64Codec::tryDecode(value);
            if (!cipherText) return std::nullopt;
            try {
                plain = legacyDecrypt(key, *nonce, *cipherText);
            } catch (const DecryptionError&) {
                // The old form has no tag: bad padding only says the text is unreadable.
                return std::nullopt;
            }
        }
    } catch (const DecryptionError&) {
        throw VaultCorruptedException(kCorruptedMessage);
    } catch (const InvalidArgumentError&) {
        throw VaultCorruptedException(kCorruptedMessage);
    }
    if (!isValidUtf8(plain)) return std::nullopt;
    return plain;
}

struct SealedValue {
    QString value;
    QString nonce;
};

SealedValue seal(const SecretBytes& key, const SecretBytes& plainText)
{
    const QByteArray nonce = secureRandomBytes(kNonceSize);
    const QByteArray sealed = aes256GcmEncrypt(key, nonce, plainText);
    return {kCurrentPrefix + Base64Codec::encode(sealed), Base64Codec::encode(nonce)};
}

// Passphrase rules of both backup directions: trimmed, at least 12 characters.
SecretBytes preparePassphrase(const SecretBytes& passphrase)
{
    QString text = QString::fromUtf8(passphrase.view());
    QString trimmed = text.trimmed();
    wipeText(text);
    if (trimmed.size() < 12) {
        wipeText(trimmed);
        throw InvalidArgumentError(QStringLiteral("Passphrase must have at least 12 characters"));
    }
    SecretBytes utf8 = SecretBytes::adopt(trimmed.toUtf8());
    wipeText(trimmed);
    return utf8;
}

// What the derivation worker is handed.
struct BackupKdfArgs {
    SecretBytes passphrase;
    QByteArray salt;
    int iterations = 0;
};

QCoro::Task<SecretBytes> pbkdf2DeriveBackupKey(BackupKdfArgs args)
{
    // The key comes back through a holder rather than as the future's result: Qt's result
    // store mishandles the destruction of a moved-out SecretBytes.
    auto derived = std::make_shared<SecretBytes>();
    QFuture<void> future = QtConcurrent::run([args = std::move(args), derived]() {
        try {
            *derived = pbkdf2HmacSha256(args.passphrase, args.salt, args.iterations, 32);
        } catch (...) {
            derived->clear();
        }
    });
    co_await future;
    if (derived->size() != 32) throw StateError(QStringLiteral("Backup key derivation failed"));
    SecretBytes key = std::move(*derived);
    co_return key;
}

FormatError invalidPayload() { return FormatError(QStringLiteral("Invalid backup payload")); }

std::optional<QString> jsonText(const rapidjson::Value& object, const char* name)
{
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
    return QString::fromUtf8(it->value.GetString(), static_cast<qsizetype>(it->value.GetStringLength()));
}

bool hasMember(const rapidjson::Value& object, const char* name)
{
    const auto it = object.FindMember(name);
    return it != object.MemberEnd() && !it->value.IsNull();
}

constexpr unsigned kParseFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;

QString withoutBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace()) out.append(c);
    }
    return out;
}

// The envelope, given as plain JSON or as Base64 (either alphabet) of its JSON text.
void decodeBackupEnvelope(const QString& blob, rapidjson::Document& envelope)
{
    const QString trimmed = blob.trimmed();
    if (trimmed.isEmpty()) throw FormatError(QStringLiteral("Backup payload is empty"));
    const QByteArray direct = trimmed.toUtf8();
    envelope.Parse<kParseFlags>(direct.constData(), static_cast<size_t>(direct.size()));
    if (!envelope.HasParseError() && envelope.IsObject()) return;

    QByteArray decoded;
    try {
        decoded = Base64Codec::decodeAnyAlphabet(withoutBlanks(trimmed));
    } catch (const FormatError&) {
        throw FormatError(QStringLiteral("Unable to parse backup payload"));
    }
    envelope.Parse<kParseFlags>(decoded.constData(), static_cast<size_t>(decoded.size()));
    if (envelope.HasParseError()) throw FormatError(QStringLiteral("Unable to parse backup payload"));
    if (!envelope.IsObject()) throw invalidPayload();
}

using Entries = std::vector<std::pair<QString, QString>>;

// Entries hold sealed items and the vault key's text; whatever still owns them at the end goes.
struct WipeEntries {
    Entries& entries;
    ~WipeEntries()
    {
        for (auto& entry : entries) wipeText(entry.second);
    }
};

// A restored vault must be loadable: the vault key must be a key, and every secret in the
// backup must decrypt under it with its own nonce. Anything else would replace a working
// vault with one that cannot be read.
void checkBackupEntries(const Entries& entries)
{
    const FormatError damaged(QStringLiteral("Backup vault entries are damaged"));
    QHash<QString, QString> byKey;
    for (const auto& [key, value] : entries) byKey.insert(key, value);
    if (!byKey.contains(VaultService::kAesKey)) {
        for (const QString& secret : VaultService::secretKeys()) {
            if (byKey.contains(secret)) throw damaged;
        }
        return;
    }
    std::optional<QByteArray> key = Base64Codec::tryDecode(byKey.value(VaultService::kAesKey));
    const qsizetype keySize = key ? key->size() : 0;
    if (key) SecretBytes::adopt(std::move(*key));
    if (keySize != kKeySize) throw damaged;
    for (const QString& secret : VaultService::secretKeys()) {
        if (!byKey.contains(secret)) continue;
        const QString nonce = byKey.value(ivKey(secret));
        if (nonce.isEmpty()) throw damaged;
        std::optional<SecretBytes> plain;
        try {
            plain = decryptStoredValue(byKey.value(secret), nonce, byKey.value(VaultService::kAesKey));
        } catch (const VaultCorruptedException&) {
            throw damaged;
        }
        if (!plain) throw damaged;
    }
}

// What one raw read found. `failed`: the secure store did not answer, and `value` is what
// this object's memory map holds instead (normally nothing).
struct RawRead {
    std::optional<QString> value;
    bool failed = false;
};

StorageError storeUnavailable() { return StorageError(QStringLiteral("Secure storage is unavailable")); }

bool holdsText(const std::optional<QString>& value) { return value && !value->isEmpty(); }

} // namespace

struct VaultService::Impl {
    std::shared_ptr<SecureStore> store;
    // The last secure-store call of this object failed; loads meanwhile answer from `memory`.
    bool memoryFallback = false;
    /// Values only while the store fails, kept in wiping buffers (the vault key's text among them).
    QHash<QString, SecretBytes> memory;
    bool migrationCompleteCached = false;
    QSet<QString> checkedKeys;

    SecureStore& secureStore() { return store ? *store : SecureStore::instance(); }

    // Every read asks the store again, so a store that has recovered is believed at once and
    // the memory map only answers while the store fails.
    QCoro::Task<RawRead> readRaw(QString key)
    {
        std::optional<QString> value;
        bool failed = false;
        try {
            auto readTask6 = secureStore().read(key);
            value = co_await std::move(readTask6);
        } catch (...) {
            failed = true;
        }
        memoryFallback = failed;
        if (!failed) co_return RawRead{std::move(value), false};
        const auto it = memory.constFind(key);
        if (it == memory.cend()) co_return RawRead{std::nullopt, true};
        co_return RawRead{QString::fromUtf8(it->view()), true};
    }

    // A read the store answered, or the store's failure.
    QCoro::Task<std::optional<QString>> readStored(QString key)
    {
        RawRead read = co_await readRaw(key);
        if (read.failed) throw storeUnavailable();
        co_return std::move(read.value);
    }

    // Kept in memory either way, but only a write the secure store accepted succeeds.
    QCoro::Task<void> writeRaw(QString key, QString value)
    {
        std::exception_ptr failure;
        try {
            auto writeTask3 = secureStore().write(key, value);
            co_await std::move(writeTask3);
        } catch (...) {
            failure = std::current_exception();
        }
        memoryFallback = static_cast<bool>(failure);
        if (failure) {
            memory.insert(key, SecretBytes::adopt(value.toUtf8()));
            std::rethrow_exception(failure);
        }
        memory.remove(key);
    }

    QCoro::Task<void> deleteRaw(QString key)
    {
        memory.remove(key);
        try {
            auto removeTask2 = secureStore().remove(key);
            co_await std::move(removeTask2);
            memoryFallback = false;
        } catch (...) {
            memoryFallback = true;
        }
    }

    QCoro::Task<void> deleteAllRaw()
    {
        memory.clear();
        try {
            auto clearTask = secureStore().clear();
            co_await std::move(clearTask);
            memoryFallback = false;
        } catch (...) {
            memoryFallback = true;
        }
    }

    // Only a key the store answered is used; a store that cannot be read never gets a new
    // key, which would orphan every secret stored under the old one.
    QCoro::Task<SecretBytes> getOrCreateAesKey()
    {
        std::optional<QString> stored = co_await readStored(kAesKey);
        if (holdsText(stored)) {
            // A key that does not decode is reported, never replaced.
            std::optional<QByteArray> bytes = Base64Codec::tryDecode(*stored);
            wipeText(*stored);
            if (!bytes) throw FormatError(QStringLiteral("Invalid Base64 data"));
            co_return SecretBytes::adopt(std::move(*bytes));
        }
        SecretBytes key = secureRandomSecret(kKeySize);
        QString text = Base64Codec::encode(key);
        std::exception_ptr failure;
        try {
            auto writeRawTask3 = writeRaw(kAesKey, text);
            co_await std::move(writeRawTask3);
            // Reported written is not enough: the key about to seal a secret must be the stored one.
            auto readStoredTask = readStored(kAesKey);
            std::optional<QString> back = co_await std::move(readStoredTask);
            const bool kept = back && *back == text;
            if (back) wipeText(*back);
            if (!kept) throw StorageError(QStringLiteral("Secure storage did not keep the vault key"));
        } catch (...) {
            failure = std::current_exception();
        }
        wipeText(text);
        if (failure) std::rethrow_exception(failure);
        co_return key;
    }

    // Whether the store holds exactly this value and nonce for `key` (absent for nothing).
    QCoro::Task<bool> pairIs(QString key, std::optional<QString> value, std::optional<QString> nonce)
    {
        try {
            auto readTask5 = secureStore().read(key);
            const std::optional<QString> storedValue = co_await std::move(readTask5);
            auto readTask4 = secureStore().read(ivKey(key));
            const std::optional<QString> storedNonce = co_await std::move(readTask4);
            co_return storedValue == value && storedNonce == nonce;
        } catch (...) {
            co_return false;
        }
    }

    QCoro::Task<void> putBack(QString key, std::optional<QString> value)
    {
        try {
            if (value) {
                auto writeTask2 = secureStore().write(key, *value);
                co_await std::move(writeTask2);
            } else {
                auto removeTask = secureStore().remove(key);
                co_await std::move(removeTask);
            }
        } catch (...) {
            // Judged by reading back, not by the answer: a call can land and still fail.
        }
    }

    // Writes value then nonce and reads both back. A store call can fail after it landed,
    // so on any failure both items go back to what they were (absent for a first store,
    // leaving no half pair) and are read back; the previous pair stays loadable unless the
    // store refuses even that, which the caller is told.
    QCoro::Task<void> writeSealed(QString key, SealedValue sealed, std::optional<QString> previousValue,
                                  std::optional<QString> previousNonce)
    {
        std::exception_ptr failure;
        try {
            auto writeRawTask2 = writeRaw(key, sealed.value);
            co_await std::move(writeRawTask2);
            auto writeRawTask = writeRaw(ivKey(key), sealed.nonce);
            co_await std::move(writeRawTask);
            auto pairIsTask = pairIs(key, sealed.value, sealed.nonce);
            const bool landed = co_await std::move(pairIsTask);
            if (!landed) throw StorageError(QStringLiteral("Secure storage did not keep the wallet secret"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return;
        memory.remove(key);
        memory.remove(ivKey(key));
        co_await putBack(key, previousValue);
        auto putBackTask = putBack(ivKey(key), previousNonce);
        co_await std::move(putBackTask);
        const bool restored = co_await pairIs(key, previousValue, previousNonce);
        if (!restored) {
            memoryFallback = true;
            throw StorageError(QStringLiteral("Secure storage failed and the previous wallet secret could not be put back"));
        }
        std::rethrow_exception(failure);
    }

    QCoro::Task<void> storeEncryptedValue(QString key, SecretBytes plainText)
    {
        SecretBytes vaultKey = co_await getOrCreateAesKey();
        const std::optional<QString> previousValue = co_await readStored(key);
        auto previousNonceTask = readStored(ivKey(key));
        const std::optional<QString> previousNonce = co_await std::move(previousNonceTask);
        auto writeSealedTask2 = writeSealed(key, seal(vaultKey, plainText), previousValue, previousNonce);
        co_await std::move(writeSealedTask2);
    }

    bool isMigrationComplete()
    {
        if (migrationCompleteCached) return true;
        migrationCompleteCached = PreferencesStore::instance().getBool(kMigrationCompletePreference).value_or(false);
        return migrationCompleteCached;
    }

    struct MigrationResult {
        std::optional<SecretBytes> plainText;
        bool checked = false;  // the store answered and the key needs no (further) rewrite
    };

    QCoro::Task<MigrationResult> migrateIfNeeded(QString key)
    {
        const RawRead value = co_await readRaw(key);
        if (value.failed) co_return MigrationResult{std::nullopt, false};
        if (!holdsText(value.value) || value.value->startsWith(kCurrentPrefix)) co_return MigrationResult{std::nullopt, true};
        auto nonceTask2 = readRaw(ivKey(key));
        const RawRead nonce = co_await std::move(nonceTask2);
        RawRead keyText = co_await readRaw(kAesKey);
        if (nonce.failed || keyText.failed) co_return MigrationResult{std::nullopt, false};
        if (!holdsText(nonce.value) || !holdsText(keyText.value)) co_return MigrationResult{std::nullopt, true};

        std::optional<SecretBytes> plain = decryptStoredValue(*value.value, *nonce.value, *keyText.value);
        std::optional<QByteArray> keyBytes = Base64Codec::tryDecode(*keyText.value);
        wipeText(*keyText.value);
        if (!plain || !keyBytes) co_return MigrationResult{std::move(plain), false};
        const SecretBytes vaultKey = SecretBytes::adopt(std::move(*keyBytes));
        // The legacy pair is put back unless the new pair reads back whole.
        bool rewritten = true;
        try {
            auto writeSealedTask = writeSealed(key, seal(vaultKey, *plain), value.value, nonce.value);
            co_await std::move(writeSealedTask);
        } catch (...) {
            rewritten = false;
        }
        co_return MigrationResult{std::move(plain), rewritten};
    }

    QCoro::Task<VaultSecretRead> loadEncryptedValue(QString key)
    {
        using Status = VaultSecretRead::Status;
        if (!isMigrationComplete()) {
            MigrationResult migration = co_await migrateIfNeeded(key);
            if (migration.checked) {
                checkedKeys.insert(key);
                if (checkedKeys.size() == secretKeys().size()) {
                    try {
                        PreferencesStore::instance().setBool(kMigrationCompletePreference, true);
                        migrationCompleteCached = true;
                    } catch (const StorageError&) {
                        // Checked again by a later object; harmless.
                    }
                }
            }
            if (migration.plainText) co_return VaultSecretRead{Status::found, std::move(migration.plainText)};
        }
        const RawRead value = co_await readRaw(key);
        auto nonceTask = readRaw(ivKey(key));
        const RawRead nonce = co_await std::move(nonceTask);
        RawRead keyText = co_await readRaw(kAesKey);
        const bool failed = value.failed || nonce.failed || keyText.failed;
        VaultSecretRead result;
        if (holdsText(value.value) && holdsText(nonce.value) && holdsText(keyText.value)) {
            try {
                result.secret = decryptStoredValue(*value.value, *nonce.value, *keyText.value);
            } catch (const VaultCorruptedException&) {
                // Items from the store beside items from the memory map prove no tampering.
                if (!failed) throw;
            }
        }
        if (keyText.value) wipeText(*keyText.value);
        if (failed) {
            result.status = Status::unavailable;
        } else if (result.secret) {
            result.status = Status::found;
        } else {
            result.status = holdsText(value.value) ? Status::unreadable : Status::absent;
        }
        co_return result;
    }

    QCoro::Task<std::optional<bool>> findAnyWallet()
    {
        bool failed = false;
        for (const QString& key : secretKeys()) {
            const RawRead read = co_await readRaw(key);
            if (read.failed) {
                failed = true;
            } else if (holdsText(read.value)) {
                co_return true;
            }
        }
        if (failed) co_return std::nullopt;
        co_return false;
    }

    // Direct reads: a backup must hold the whole vault or fail, never a part of it.
    QCoro::Task<Entries> collectBackupEntries()
    {
        Entries entries;
        for (const QString& key : itemKeys()) {
            const std::optional<QString> value = co_await secureStore().read(key);
            if (value && !value->trimmed().isEmpty()) entries.emplace_back(key, *value);
        }
        co_return entries;
    }

    // Puts `entries` in place of the store's items without ever emptying the store first:
    // writes over the current items, reads each back, then deletes the leftovers. On any
    // failure every touched item goes back to its snapshot and is read back, and the error
    // says whether that worked.
    QCoro::Task<void> replaceAll(Entries entries)
    {
        SecureStore& target = secureStore();
        QHash<QString, QString> previous = co_await target.readAll();
        // Items the current vault lacks go first: should the store start refusing writes,
        // undoing those takes deletes only, and the current vault is still whole.
        std::stable_partition(entries.begin(), entries.end(),
                              [&previous](const auto& entry) { return !previous.contains(entry.first); });
        QSet<QString> incoming;
        for (const auto& entry : entries) incoming.insert(entry.first);
        QStringList leftovers;
        for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
            if (!incoming.contains(it.key())) leftovers.append(it.key());
        }

        // Named locals around every co_await: GCC 12 mishandles temporaries and structured
        // bindings that live across a suspension.
        const auto snapshotOf = [&previous](const QString& key) -> std::optional<QString> {
            const auto it = previous.constFind(key);
            if (it == previous.cend()) return std::nullopt;
            return *it;
        };
        std::exception_ptr failure;
        try {
            for (const auto& entry : entries) {
                const std::optional<QString> current = snapshotOf(entry.first);
                if (current == entry.second) continue;
                auto writeTask = target.write(entry.first, entry.second);
                co_await std::move(writeTask);
            }
            for (const auto& entry : entries) {
                auto readTask3 = target.read(entry.first);
                const std::optional<QString> back = co_await std::move(readTask3);
                if (back != entry.second) throw StorageError(QStringLiteral("Secure storage did not keep a restored item"));
            }
            for (const QString& key : leftovers) {
                auto removing = target.remove(key);
                co_await std::move(removing);
            }
            for (const QString& key : leftovers) {
                auto readTask2 = target.read(key);
                const std::optional<QString> back = co_await std::move(readTask2);
                if (back) throw StorageError(QStringLiteral("Secure storage kept an item of the replaced vault"));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        bool restored = true;
        if (failure) {
            QStringList touched;
            for (const auto& entry : entries) touched.append(entry.first);
            touched += leftovers;
            for (const QString& key : touched) {
                const std::optional<QString> expected = snapshotOf(key);
                co_await putBack(key, expected);
            }
            for (const QString& key : touched) {
                const std::optional<QString> expected = snapshotOf(key);
                try {
                    auto readTask = target.read(key);
                    const std::optional<QString> back = co_await std::move(readTask);
                    if (back != expected) restored = false;
                } catch (...) {
                    restored = false;
                }
            }
        }
        for (auto& entry : entries) wipeText(entry.second);
        for (auto it = previous.begin(); it != previous.end(); ++it) wipeText(*it);
        if (!failure) {
            memory.clear();
            memoryFallback = false;
            co_return;
        }
        memoryFallback = true;
        if (!restored) {
            throw StorageError(QStringLiteral(
                "Secure storage failed during the backup import; the previous vault could not be fully put back"));
        }
        throw StorageError(QStringLiteral("Secure storage failed during the backup import; the previous vault was kept"));
    }
};

namespace {

using ImplPtr = std::shared_ptr<VaultService::Impl>;

QCoro::Task<VaultSecretRead> readSecretOf(ImplPtr impl, QString key)
{
    auto guard = co_await vaultQueue().lock();
    VaultSecretRead read = co_await impl->loadEncryptedValue(key);
    co_return read;
}

QCoro::Task<std::optional<SecretBytes>> loadSecret(ImplPtr impl, QString key)
{
    VaultSecretRead read = co_await readSecretOf(std::move(impl), std::move(key));
    co_return std::move(read.secret);
}

QCoro::Task<void> storeSecret(ImplPtr impl, QString key, SecretBytes plainText)
{
    auto guard = co_await vaultQueue().lock();
    co_await impl->storeEncryptedValue(key, std::move(plainText));
}

QCoro::Task<void> clearSecret(ImplPtr impl, QString key)
{
    auto guard = co_await vaultQueue().lock();
    co_await impl->deleteRaw(key);
    auto deleteRawTask = impl->deleteRaw(ivKey(key));
    co_await std::move(deleteRawTask);
}

QCoro::Task<std::optional<bool>> findWallet(ImplPtr impl)
{
    auto guard = co_await vaultQueue().lock();
    std::optional<bool> found = co_await impl->findAnyWallet();
    co_return found;
}

QCoro::Task<void> clearAll(ImplPtr impl)
{
    auto guard = co_await vaultQueue().lock();
    co_await impl->deleteAllRaw();
}

// The payload carries the vault key and every sealed item: its buffer wipes what it frees as
// it grows, and the text is handed over as SecretBytes.
SecretBytes payloadJson(const Entries& entries, const QString& exportedAt)
{
    SecretJsonBuffer buffer;
    rapidjson::Writer<SecretJsonBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("schemaVersion");
    writer.Int(2);
    writer.Key("exportedAt");
    const QByteArray at = exportedAt.toUtf8();
    writer.String(at.constData(), static_cast<rapidjson::SizeType>(at.size()));
    writer.Key("entries");
    writer.StartObject();
    for (const auto& [key, value] : entries) {
        const QByteArray k = key.toUtf8();
        QByteArray v = value.toUtf8();
        writer.Key(k.constData(), static_cast<rapidjson::SizeType>(k.size()));
        writer.String(v.constData(), static_cast<rapidjson::SizeType>(v.size()));
        secureWipe(v.data(), static_cast<std::size_t>(v.size()));
    }
    writer.EndObject();
    writer.EndObject();
    return SecretBytes(QByteArrayView(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize())));
}

QString envelopeJson(int iterations, QByteArrayView salt, QByteArrayView nonce, QByteArrayView sealed)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const auto text = [&writer](const QString& value) {
        const QByteArray utf8 = value.toUtf8();
        writer.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
    };
    writer.StartObject();
    writer.Key("version");
    writer.Int(2);
    writer.Key("cipher");
    writer.String("aes-256-gcm");
    writer.Key("kdf");
    writer.String("pbkdf2-sha256");
    writer.Key("iterations");
    writer.Int(iterations);
    writer.Key("salt");
    text(Base64Codec::encode(salt, Base64Alphabet::urlSafe));
    writer.Key("iv");
    text(Base64Codec::encode(nonce, Base64Alphabet::urlSafe));
    writer.Key("ciphertext");
    text(Base64Codec::encode(sealed));
    writer.EndObject();
    return QString::fromUtf8(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

QCoro::Task<Entries> collectUnderQueue(ImplPtr impl)
{
    auto guard = co_await vaultQueue().lock();
    Entries entries = co_await impl->collectBackupEntries();
    co_return entries;
}

QCoro::Task<QString> exportBlob(ImplPtr impl, SecretBytes passphrase)
{
    const SecretBytes trimmed = preparePassphrase(passphrase);
    Entries entries = co_await collectUnderQueue(impl);
    if (entries.empty()) throw StateError(QStringLiteral("No vault data available to export"));
    const SecretBytes payload = payloadJson(entries, formatIso8601DateTime(Clock::instance().now()));
    for (auto& entry : entries) wipeText(entry.second);

    const QByteArray salt = secureRandomBytes(kSaltSize);
    const QByteArray nonce = secureRandomBytes(kNonceSize);
    BackupKdfArgs kdfArgs{trimmed, salt, VaultService::kBackupIterations};
    const SecretBytes backupKey = co_await pbkdf2DeriveBackupKey(std::move(kdfArgs));
    const QByteArray sealed = aes256GcmEncrypt(backupKey, nonce, payload);
    const QString envelope = envelopeJson(VaultService::kBackupIterations, salt, nonce, sealed);
    co_return Base64Codec::encode(envelope.toUtf8(), Base64Alphabet::urlSafe);
}

enum class BackupCipher { gcm, legacyCounter };

QCoro::Task<void> importBlob(ImplPtr impl, QString blob, SecretBytes passphrase)
{
    const SecretBytes trimmed = preparePassphrase(passphrase);

    rapidjson::Document envelope;
    decodeBackupEnvelope(blob, envelope);

    int iterations = VaultService::kBackupIterations;
    if (hasMember(envelope, "iterations")) {
        const rapidjson::Value& count = envelope["iterations"];
        if (!count.IsNumber()) throw invalidPayload();
        const double truncated = std::trunc(count.GetDouble());
        if (!std::isfinite(truncated) || truncated < VaultService::kMinImportIterations ||
            truncated > VaultService::kMaxImportIterations) {
            throw RangeError(QStringLiteral("Backup iteration count is out of range"));
        }
        iterations = static_cast<int>(truncated);
    }
    const std::optional<QString> saltText = jsonText(envelope, "salt");
    const std::optional<QString> ivText = jsonText(envelope, "iv");
    const std::optional<QString> cipherText = jsonText(envelope, "ciphertext");
    if (!saltText || saltText->isEmpty() || !ivText || ivText->isEmpty() || !cipherText || cipherText->isEmpty()) {
        throw invalidPayload();
    }

    // Only the two forms this program has written: authenticated GCM, and the unlabelled
    // or "aes-256-cbc"-labelled counter-mode form of older versions.
    BackupCipher cipher = BackupCipher::legacyCounter;
    if (hasMember(envelope, "cipher")) {
        const std::optional<QString> label = jsonText(envelope, "cipher");
        if (!label) throw invalidPayload();
        if (*label == QLatin1String("aes-256-gcm")) {
            cipher = BackupCipher::gcm;
        } else if (*label != QLatin1String("aes-256-cbc") && *label != QLatin1String("aes-256-ctr")) {
            throw FormatError(QStringLiteral("Unsupported backup cipher"));
        }
    }

    QByteArray salt;
    QByteArray iv;
    QByteArray sealed;
    try {
        salt = Base64Codec::decodeAnyAlphabet(*saltText);
        iv = Base64Codec::decodeAnyAlphabet(*ivText);
        sealed = Base64Codec::decodeAnyAlphabet(*cipherText);
    } catch (const FormatError&) {
        throw invalidPayload();
    }
    const bool shapeOk = cipher == BackupCipher::gcm
                             ? iv.size() == kNonceSize && sealed.size() > 16
                             : iv.size() == kLegacyIvSize && !sealed.isEmpty() && sealed.size() % 16 == 0;
    if (salt.isEmpty() || !shapeOk) throw invalidPayload();

    BackupKdfArgs kdfArgs{trimmed, salt, iterations};
    const SecretBytes backupKey = co_await pbkdf2DeriveBackupKey(std::move(kdfArgs));
    SecretBytes plain;
    try {
        plain = cipher == BackupCipher::gcm ? aes256GcmDecrypt(backupKey, iv, sealed) : legacyDecrypt(backupKey, iv, sealed);
    } catch (const DecryptionError&) {
        throw DecryptionError(QStringLiteral("Wrong passphrase or damaged backup"));
    }

    // The decrypted payload holds the vault key's text: parsed into wiped memory only.
    SecretJsonDocument payload;
    payload.Parse<kParseFlags>(reinterpret_cast<const char*>(plain.data()), static_cast<size_t>(plain.size()));
    plain.clear();
    if (payload.HasParseError() || !payload.IsObject()) {
        throw FormatError(QStringLiteral("Invalid decrypted backup payload"));
    }
    const auto entriesIt = payload.FindMember("entries");
    if (entriesIt == payload.MemberEnd() || !entriesIt->value.IsObject()) {
        throw FormatError(QStringLiteral("Backup has no vault entries"));
    }
    Entries kept;
    const WipeEntries wipeKept{kept};
    for (auto it = entriesIt->value.MemberBegin(); it != entriesIt->value.MemberEnd(); ++it) {
        const QString key = QString::fromUtf8(it->name.GetString(), static_cast<qsizetype>(it->name.GetStringLength()));
        if (!key.startsWith(QLatin1String("vault.")) || !it->value.IsString()) continue;
        QString value = QString::fromUtf8(it->value.GetString(), static_cast<qsizetype>(it->value.GetStringLength()));
        if (value.isEmpty()) continue;
        kept.emplace_back(key, std::move(value));
    }
    if (kept.empty()) throw FormatError(QStringLiteral("Backup did not contain valid vault entries"));
    checkBackupEntries(kept);

    auto guard = co_await vaultQueue().lock();
    co_await impl->replaceAll(std::move(kept));
}

} // namespace

VaultService::VaultService(std::shared_ptr<SecureStore> store) : m_impl(std::make_shared<Impl>())
{
    m_impl->store = std::move(store);
}

VaultService::~VaultService() = default;

QCoro::Task<VaultSecretRead> VaultService::readSecret(QString secretKey)
{
    if (!secretKeys().contains(secretKey)) throw InvalidArgumentError(QStringLiteral("Unknown vault secret"));
    return readSecretOf(m_impl, std::move(secretKey));
}

QCoro::Task<std::optional<SecretBytes>> VaultService::loadMnemonic() { return loadSecret(m_impl, kMnemonicKey); }
QCoro::Task<std::optional<SecretBytes>> VaultService::loadPrivateKey() { return loadSecret(m_impl, kPrivateKeyKey); }
QCoro::Task<std::optional<SecretBytes>> VaultService::loadSolanaPrivateKey() { return loadSecret(m_impl, kSolanaPrivateKeyKey); }
QCoro::Task<std::optional<SecretBytes>> VaultService::loadBitcoinPrivateKey() { return loadSecret(m_impl, kBitcoinPrivateKeyKey); }
QCoro::Task<std::optional<SecretBytes>> VaultService::loadTronPrivateKey() { return loadSecret(m_impl, kTronPrivateKeyKey); }
QCoro::Task<std::optional<SecretBytes>> VaultService::loadSuiPrivateKey() { return loadSecret(m_impl, kSuiPrivateKeyKey); }

QCoro::Task<void> VaultService::storeMnemonic(SecretBytes plainText) { return storeSecret(m_impl, kMnemonicKey, std::move(plainText)); }
QCoro::Task<void> VaultService::storePrivateKey(SecretBytes plainText) { return storeSecret(m_impl, kPrivateKeyKey, std::move(plainText)); }
QCoro::Task<void> VaultService::storeSolanaPrivateKey(SecretBytes plainText) { return storeSecret(m_impl, kSolanaPrivateKeyKey, std::move(plainText)); }
QCoro::Task<void> VaultService::storeBitcoinPrivateKey(SecretBytes plainText) { return storeSecret(m_impl, kBitcoinPrivateKeyKey, std::move(plainText)); }
QCoro::Task<void> VaultService::storeTronPrivateKey(SecretBytes plainText) { return storeSecret(m_impl, kTronPrivateKeyKey, std::move(plainText)); }
QCoro::Task<void> VaultService::storeSuiPrivateKey(SecretBytes plainText) { return storeSecret(m_impl, kSuiPrivateKeyKey, std::move(plainText)); }

QCoro::Task<void> VaultService::clearMnemonic() { return clearSecret(m_impl, kMnemonicKey); }
QCoro::Task<void> VaultService::clearPrivateKey() { return clearSecret(m_impl, kPrivateKeyKey); }

QCoro::Task<bool> VaultService::hasAnyWallet()
{
    const std::optional<bool> found = co_await findWallet(m_impl);
    co_return found.value_or(false);
}

QCoro::Task<std::optional<bool>> VaultService::findAnyWallet() { return findWallet(m_impl); }

QCoro::Task<void> VaultService::clearVault() { return clearAll(m_impl); }

QCoro::Task<QString> VaultService::exportEncryptedBackupBlob(SecretBytes passphrase)
{
    return exportBlob(m_impl, std::move(passphrase));
}

QCoro::Task<void> VaultService::importEncryptedBackupBlob(QString blob, SecretBytes passphrase)
{
    return importBlob(m_impl, std::move(blob), std::move(passphrase));
}

bool VaultService::isUsingMemoryFallback() const { return m_impl->memoryFallback; }

} // namespace corvane
