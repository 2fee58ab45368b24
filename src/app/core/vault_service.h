#pragma once

#include "core/crypto/secret_bytes.h"
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvane {

class SecureStore;

/// A stored secret failed authentication (or its key or nonce has an impossible size): the
/// vault data was damaged or tampered with. Wallet state shows the message as it is.
class VaultCorruptedException : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "VaultCorruptedException"; }
};

/// The wallet's secrets (mnemonic and the EVM, Solana, Bitcoin, Tron and Sui private keys),
/// each encrypted with AES-256-GCM under one vault key, kept as separate items of the secure
/// store: the value under its "vault.encrypted_…" key, its nonce under "vault.iv." + key and
/// the vault key under "vault.aes_key". Values written by older versions (AES-256-CTR) are
/// read and rewritten in the current form on first load.
///
/// A vault object keeps no plain text: every load decrypts afresh. Objects are cheap; each
/// has its own memory fallback (once the secure store fails, the object works on an
/// in-memory map for the rest of its life). Loads are served from that map; writes that did
/// not reach the secure store always fail to the caller. Operations of all vault objects run
/// one at a time, so concurrent stores cannot create two vault keys or pair a value with
/// another store's nonce. An operation in flight completes even if its object is destroyed.
///
/// Plain texts and passphrases travel as UTF-8 in `SecretBytes`.
class VaultService {
public:
    static constexpr int kBackupIterations = 600000;
    /// Iteration counts accepted from a backup envelope; outside this range the blob is
    /// refused before any derivation runs.
    static constexpr int kMinImportIterations = 10000;
    static constexpr int kMaxImportIterations = 10000000;

    static const QString kAesKey;
    static const QString kMnemonicKey;
    static const QString kPrivateKeyKey;
    static const QString kSolanaPrivateKeyKey;
    static const QString kBitcoinPrivateKeyKey;
    static const QString kTronPrivateKeyKey;
    static const QString kSuiPrivateKeyKey;
    static const QString kIvPrefix;
    /// Preference that turns true once one object has checked all six secrets for the old form.
    static const QString kMigrationCompletePreference;

    /// The six secret keys in their fixed order.
    static const QStringList& secretKeys();

    /// `store` is the secure store to use; without one, every operation uses
    /// `SecureStore::instance()` (the service the API-key store shares).
    explicit VaultService(std::shared_ptr<SecureStore> store = {});
    ~VaultService();
    VaultService(const VaultService&) = delete;
    VaultService& operator=(const VaultService&) = delete;

    /// The plain text, or nothing when the value, its nonce or the vault key is missing or
    /// unreadable (bad Base64, bad padding of an old value, not UTF-8). Throws
    /// `VaultCorruptedException` when the authentication tag does not match.
    QCoro::Task<std::optional<SecretBytes>> loadMnemonic();
    QCoro::Task<std::optional<SecretBytes>> loadPrivateKey();
    QCoro::Task<std::optional<SecretBytes>> loadSolanaPrivateKey();
    QCoro::Task<std::optional<SecretBytes>> loadBitcoinPrivateKey();
    QCoro::Task<std::optional<SecretBytes>> loadTronPrivateKey();
    QCoro::Task<std::optional<SecretBytes>> loadSuiPrivateKey();

    /// Encrypts under a fresh nonce and writes value then nonce (creating the vault key on
    /// first use). Throws when the secret was not persisted in the secure store (the store's
    /// `StorageError`, or `StorageError` when this object already runs on its memory
    /// fallback); a failed nonce write puts the previous value back, so a value never sits
    /// beside a nonce that is not its own.
    QCoro::Task<void> storeMnemonic(SecretBytes plainText);
    QCoro::Task<void> storePrivateKey(SecretBytes plainText);
    QCoro::Task<void> storeSolanaPrivateKey(SecretBytes plainText);
    QCoro::Task<void> storeBitcoinPrivateKey(SecretBytes plainText);
    QCoro::Task<void> storeTronPrivateKey(SecretBytes plainText);
    QCoro::Task<void> storeSuiPrivateKey(SecretBytes plainText);

    /// Delete the value and its nonce; never fail.
    QCoro::Task<void> clearMnemonic();
    QCoro::Task<void> clearPrivateKey();

    /// Whether any secret item holds stored text (nothing is decrypted). False on failure.
    QCoro::Task<bool> hasAnyWallet();
    /// As `hasAnyWallet`, but nothing when the store could not be read and no secret was
    /// found, so a caller can tell "no wallet" from "could not tell".
    QCoro::Task<std::optional<bool>> findAnyWallet();

    /// Deletes every item of the secure-store service (the API keys too); never fails.
    QCoro::Task<void> clearVault();

    /// The whole vault as one blob under `passphrase` (trimmed, at least 12 characters):
    /// PBKDF2-HMAC-SHA256 with 600000 iterations and AES-256-GCM. Throws
    /// `InvalidArgumentError` for a short passphrase, `StateError` for an empty vault and
    /// `StorageError` when the store cannot be read completely.
    QCoro::Task<QString> exportEncryptedBackupBlob(SecretBytes passphrase);

    /// Replaces the vault's content with a blob's. The blob is decrypted and every entry
    /// checked before anything is changed; any failure (short passphrase, damaged or
    /// unparsable blob, iteration count out of range, wrong passphrase as `DecryptionError`,
    /// entries that do not decrypt under the backup's own vault key) leaves the vault as it
    /// was. A store failure while replacing puts the previous items back as far as the
    /// store allows and is passed on.
    QCoro::Task<void> importEncryptedBackupBlob(QString blob, SecretBytes passphrase);

    /// Whether this object has switched to its in-memory map.
    bool isUsingMemoryFallback() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace corvane
