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

/// What a load found, for callers that must tell "no wallet" from "the keyring could not be
/// read" (never offer onboarding over a wallet that merely could not be read).
struct VaultSecretRead {
    enum class Status {
        found,        ///< `secret` holds the plain text
        absent,       ///< the store answered: no such value
        unreadable,   ///< the value is stored but its nonce or the vault key is missing, or it
                      ///< does not decode (bad Base64, bad padding of an old value, not UTF-8)
        unavailable,  ///< the secure store failed; `secret` holds at most what this object
                      ///< kept in memory from a store that failed, normally nothing
    };
    Status status = Status::absent;
    std::optional<SecretBytes> secret;
};

/// The wallet's secrets (mnemonic and the EVM, Solana, Bitcoin, Tron and Sui private keys),
/// each encrypted with AES-256-GCM under one vault key, kept as separate items of the secure
/// store: the value under its "vault.encrypted_…" key, its nonce under "vault.iv." + key and
/// the vault key under "vault.aes_key". Values written by older versions (AES-256-CTR) are
/// read and rewritten in the current form on first load.
///
/// A vault object keeps no plain text: every load decrypts afresh. Objects are cheap; each
/// has its own memory fallback: while the secure store fails, loads answer from an in-memory
/// map (normally empty), and every call asks the store again, so a store that recovers is
/// believed at once. Writes that did not reach the secure store always fail to the caller.
/// A store call may fail after it took effect; stores and backup imports therefore read
/// back what they wrote and, on any failure, put the previous items back and read those
/// back too. Operations of all vault objects run one at a time, so concurrent stores cannot
/// create two vault keys or pair a value with another store's nonce. An operation in flight
/// completes even if its object is destroyed.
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
    /// Every item the vault writes: the vault key, the six secret keys, their nonce keys.
    static QStringList itemKeys();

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
    /// The load of one of `secretKeys()` with what it found; the `load…` operations give its
    /// `secret`. Throws `VaultCorruptedException` as they do (only when the store answered
    /// every read), `InvalidArgumentError` for another key.
    QCoro::Task<VaultSecretRead> readSecret(QString secretKey);

    /// Encrypts under a fresh nonce and writes value then nonce (creating the vault key on
    /// first use, never while the store cannot be read). Throws `StorageError` when the
    /// secret was not persisted; then the previous value and nonce are back in place (for a
    /// first store: neither item exists), unless the store refused that too, which the
    /// error's text says.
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
    /// As `hasAnyWallet`, but nothing when a read failed and no secret was found, so a caller
    /// can tell "no wallet" (false) from "the keyring is unavailable" (nothing).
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
    /// was. The store is never emptied first: the backup's items are written over the
    /// current ones and read back, then the leftovers are deleted. A store failure on the
    /// way puts every touched item back and throws `StorageError` saying whether the
    /// previous vault was kept.
    QCoro::Task<void> importEncryptedBackupBlob(QString blob, SecretBytes passphrase);

    /// Whether this object's last secure-store call failed (loads answer from its memory).
    bool isUsingMemoryFallback() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace corvane
