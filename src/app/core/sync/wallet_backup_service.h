#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/multichain/chain_adapter_registry.h"
#include "core/repositories/contacts_repository_impl.h"
#include "core/repositories/wallet_preferences_repository.h"
#include "core/token_metadata_cache_service.h"
#include "models/wallet_contact_model.h"
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

/// What one backup may hold. The import refuses more, so the export checks the same table
/// before it writes: every file the program makes can be restored.
struct BackupLimits {
    /// Backup text (Base64) longer than this is refused before it is decoded.
    static constexpr qsizetype kMaxBackupTextLength = 4 * 1024 * 1024;
    /// More contacts or tracked tokens than this make the payload invalid as a whole.
    static constexpr int kMaxEntries = 10'000;
    /// A longer text (address, label, symbol, name, icon) makes its entry malformed.
    static constexpr qsizetype kMaxFieldLength = 256;

    /// The length of the Base64 backup text of a payload of `payloadBytes` bytes.
    static constexpr qsizetype backupTextLength(qsizetype payloadBytes)
    {
        const qsizetype envelope = 32 + 16 + (payloadBytes / 16 + 1) * 16;
        return (envelope + 2) / 3 * 4;
    }
};

/// An export refused because its import would refuse it; `message()` says what to change.
class BackupLimitError : public RangeError {
public:
    using RangeError::RangeError;
};

/// One tracked token as a backup carries it.
struct BackupCustomTokenEntry {
    std::optional<qint64> chainId{};  ///< none only when an imported object has none
    QString chainFamily{};            ///< "evm", "solana", ...; may be empty
    QString address{};
    QString symbol{};
    QString name{};
    std::optional<int> decimals{};
    std::optional<QString> iconUrl{};

    /// Trimmed symbol and name both non-empty and decimals within 0..36.
    bool hasMetadata() const;

    /// "chainId", "chainFamily", "address", "symbol", "name", "decimals", "iconUrl" (QJsonObject
    /// keeps keys sorted; the backup payload writes them in this order itself).
    QJsonObject toJson() const;
    /// Reads such an object: numbers cut to integers (a chain id outside 64 bits or decimals
    /// outside `int` fail), texts trimmed, an "iconUrl" that is not https dropped. Throws
    /// `FormatError` on a value of another kind or a text longer than 256 characters.
    static BackupCustomTokenEntry fromJson(const QJsonObject& json);

    bool operator==(const BackupCustomTokenEntry&) const = default;
};

/// The outcome of an import.
struct BackupImportResult {
    bool success = false;
    int importedCount = 0;
    int contactsImported = 0;
    int customTokensImported = 0;
    /// One message per skipped entry, dropped trusted mark or failed step, in order.
    QStringList warnings{};

    bool operator==(const BackupImportResult&) const = default;
};

/// The password-encrypted backup of the address book and the tracked tokens.
///
/// The text is standard Base64 of salt (32) ‖ IV (16) ‖ AES-256-CBC/PKCS#7 ciphertext, under a
/// key of PBKDF2-HMAC-SHA256 over the password's UTF-8 bytes as typed, 100,000 iterations
/// (fixed: never read from a file). The plaintext is compact UTF-8 JSON with the keys
/// "version", "exportedAt", "contacts", "customTokens" in that order. There is no tag: a wrong
/// password shows as bad padding or as a payload that does not parse.
///
/// Holds no state between calls; reads and writes the stores directly. The tracked-token map
/// is changed only through `WalletPreferencesRepository::updateTrackedTokenAddresses`, the
/// map's one writer, so a restore and the wallet's own token changes both land.
class WalletBackupService {
public:
    static constexpr int kIterations = 100'000;
    static constexpr int kKeyLength = 32;
    static constexpr int kSaltLength = 32;
    static constexpr int kIvLength = 16;
    static constexpr qsizetype kMaxBackupTextLength = BackupLimits::kMaxBackupTextLength;
    static constexpr int kMaxEntries = BackupLimits::kMaxEntries;
    static constexpr qsizetype kMaxFieldLength = BackupLimits::kMaxFieldLength;

    static const QString kDecryptionFailedMessage;   ///< "Decryption failed – incorrect password or corrupt backup."
    static const QString kInvalidFormatMessage;      ///< "Invalid backup format."
    static const QString kInvalidBackupFileMessage;  ///< "Invalid backup file. The data may be corrupt."

    /// Asked once, after decryption and before anything is written, when the payload marks
    /// `trustedCount` contacts as trusted: true keeps the marks. Without one, marks are dropped.
    using TrustQuestion = std::function<QCoro::Task<bool>(int trustedCount)>;

    WalletBackupService();
    ~WalletBackupService();

    /// The Base64 backup text. Throws `BackupLimitError` before any work when the import would
    /// refuse the result (too many contacts or tokens, a contact text over the field limit,
    /// text over 4 MiB); token metadata over the field limit is left out instead (the wallet
    /// reads it again). Throws when derivation or encryption fails; writes nothing.
    QCoro::Task<QString> exportBackup(QList<WalletContactModel> contacts, QList<BackupCustomTokenEntry> customTokens,
                                      SecretBytes password) const;
    /// The tracked tokens with their cached metadata, chain by chain in stored order; one
    /// entry per address key (lower case except on Solana) and chain.
    QCoro::Task<QList<BackupCustomTokenEntry>> loadCustomTokenEntriesForBackup() const;
    /// Decrypts and restores. Failures of decryption and parsing end in `success` false with
    /// one warning and nothing written; throws only when the token map or the metadata cache
    /// cannot be read or saved (contacts merged before stay merged). A contact or token whose
    /// address is not one of its chain family is skipped with a warning. The restore holds its
    /// stores itself, so it finishes even when the service is destroyed while it waits.
    QCoro::Task<BackupImportResult> importBackup(QString text, SecretBytes password,
                                                 TrustQuestion askKeepTrust = {}) const;

    /// The compact payload text, keys in their fixed order. `exportedAt` as written.
    static QByteArray buildPayload(const QList<WalletContactModel>& contacts,
                                   const QList<BackupCustomTokenEntry>& customTokens, const QString& exportedAt);
    /// The current local time as "yyyy-MM-ddTHH:mm:ss.zzz", three more digits when the
    /// microseconds are not zero.
    static QString exportTimestamp();
    static QList<QJsonObject> serializeContacts(const QList<WalletContactModel>& contacts);
    static QList<QJsonObject> serializeCustomTokenEntries(const QList<BackupCustomTokenEntry>& entries);
    /// The "customTokens" of a version "1" payload: always empty.
    static QList<QJsonObject> serializeTokens();

    /// Trimmed text non-empty, at most 4 MiB, strict standard Base64, at least 64 bytes.
    static bool verifyBackupIntegrity(const QString& text);

    /// Whether `address` can be a contact on `chainId` (by the chain family's address rules).
    static bool isRestorableContactAddress(qint64 chainId, const QString& address);
    /// Whether `address` can be a tracked token of `family`: a contract or mint address, on
    /// Sui a coin type ("0x2::sui::SUI").
    static bool isRestorableTokenAddress(ChainFamily family, const QString& address);

private:
    struct Stores;
    // Shared with running coroutines, which keep it alive past the service's end.
    std::shared_ptr<Stores> m_stores;
};

} // namespace corvane
