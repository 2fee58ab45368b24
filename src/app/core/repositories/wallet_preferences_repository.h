#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace corvane {

/// The security settings as stored.
struct WalletSecurityPreferences {
    bool biometricProtectionEnabled = true;
    bool lockOnBackground = true;
    int autoLockMinutes = 15;  ///< already clamped to 1..120

    bool operator==(const WalletSecurityPreferences&) const = default;
};

/// The wallet's own preferences: per-chain token id sets, the tracked token map, account
/// labels, the fiat currency and the security settings, each in a fixed format under a
/// fixed key. Holds no data between calls; any number of objects behave as one.
///
/// Loads never fail on malformed stored text: an entry that cannot be read is skipped and
/// the others still load. Failures of the preferences store itself (none installed, a
/// refused write) reach the caller as `StorageError`. Writes of one key run one at a time
/// across every object, so two read-modify-write saves of different chains under the same
/// key both land.
class WalletPreferencesRepository {
public:
    static constexpr const char* trackedTokensKey = "wallet.tracked_tokens_by_chain";
    static constexpr const char* hiddenTokensKey = "wallet.hidden_tokens_by_chain";
    static constexpr const char* favoriteTokensKey = "wallet.favorite_tokens_by_chain";
    static constexpr const char* spamTokensKey = "wallet.spam_tokens_by_chain";
    static constexpr const char* trustedTokensKey = "wallet.trusted_tokens_by_chain";
    static constexpr const char* accountLabelsKey = "wallet.account_labels";
    static constexpr const char* fiatCurrencyKey = "wallet.fiat_currency";
    static constexpr const char* autoLockMinutesKey = "wallet.auto_lock_minutes";
    static constexpr const char* biometricProtectionKey = "wallet.biometric_protection";
    static constexpr const char* lockOnBackgroundKey = "wallet.lock_on_background";
    static constexpr const char* backupConfirmedKey = "wallet.backup_confirmed";

    static constexpr int kMinAutoLockMinutes = 1;
    static constexpr int kMaxAutoLockMinutes = 120;
    static constexpr int kDefaultAutoLockMinutes = 15;

    /// The set stored for `chainId` under `key` (a JSON object of chain id → array of texts):
    /// entries trimmed, blanks dropped, first occurrence kept, order kept, letter case kept.
    /// Empty when the key, the chain's entry or a readable array is missing.
    QCoro::Task<QStringList> loadChainStringSet(qint64 chainId, QString key) const;
    /// Replaces the entry of `chainId` under `key`, keeping every other chain's entry.
    QCoro::Task<void> saveChainStringSet(qint64 chainId, QString key, QStringList ids) const;

    /// Chain id → token ids. An entry whose key is not an integer or whose value is not an
    /// array is skipped; text that is not a JSON object gives an empty map.
    QCoro::Task<QMap<qint64, QStringList>> loadTrackedTokenAddresses() const;
    /// Stores the whole map, replacing the previous value.
    QCoro::Task<void> saveTrackedTokenAddresses(QMap<qint64, QStringList> tokens) const;
    /// The tracked map's read-modify-write, queued behind every other writer of the key:
    /// reads the map, lets `change` edit it and writes it back when `change` returns true.
    /// `change` runs synchronously inside the turn; when it throws nothing is written. Gives
    /// the map as it is stored afterwards.
    QCoro::Task<QMap<qint64, QStringList>> updateTrackedTokenAddresses(
        std::function<bool(QMap<qint64, QStringList>&)> change) const;

    /// Account index → label. An entry whose key is not an integer or whose value is not
    /// text is skipped; text that is not a JSON object gives an empty map.
    QCoro::Task<QMap<int, QString>> loadAccountLabels() const;
    QCoro::Task<void> saveAccountLabels(QMap<int, QString> labels) const;

    /// The stored code upper-cased, "USD" when none is stored.
    QCoro::Task<QString> loadFiatCurrency() const;
    /// Stores the code upper-cased.
    QCoro::Task<void> saveFiatCurrency(QString code) const;

    QCoro::Task<WalletSecurityPreferences> loadSecurityPreferences() const;

    /// The stored bool, false when absent.
    QCoro::Task<bool> loadBool(QString key) const;
    QCoro::Task<void> saveBool(QString key, bool value) const;
    QCoro::Task<void> saveInt(QString key, qint64 value) const;
};

} // namespace corvane
