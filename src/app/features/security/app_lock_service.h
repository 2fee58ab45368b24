#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class ClockTimer;
class WalletProvider;

/// After how long in the background the application locks itself; the index is what is stored.
enum class AppAutoLockInterval { immediately, oneMinute, fiveMinutes, fifteenMinutes, thirtyMinutes, never };

/// The interval's threshold; none for `never`.
std::optional<std::chrono::milliseconds> autoLockThreshold(AppAutoLockInterval interval);

/// The application PIN lock over the whole window. It locks only when the preferences say a
/// PIN is set ("app_lock.has_pin"); the PIN's hash is in the secure store under
/// "app_lock.pin_hash". New hashes are PBKDF2-HMAC-SHA256 of the PIN's UTF-8 bytes with a
/// 16-byte random salt, "pbkdf2-sha256$<rounds>$<salt hex>$<key hex>" (PBKDF2 rather than
/// Argon2: the backup's key already uses it, and the attempt delays below carry most of the
/// protection of six digits). An older unsalted SHA-256 hash (64 hex digits) still unlocks and
/// is replaced by a salted one at that unlock. While locked, wallet state is held locked too
/// (`holdWalletWhileAppLocked`).
/// It fails closed: a PIN set with no hash stored, or a hash that cannot be read, unlocks for
/// no PIN. Failed attempts are rate-limited across restarts: each run of five in a row locks
/// PIN entry, for 30 s, then 120 s, 600 s and 1800 s from then on, until a PIN is right
/// ("app_lock.failed_attempts", "app_lock.lockout_count", "app_lock.lockout_until_ms" on the
/// wall clock, never trusted further ahead than the lockout's length). Time in the background
/// is measured on the boot-time clock, which neither goes back nor stops while the machine
/// sleeps.
///
/// One instance, on the UI event loop; `changed` fires whenever the locked flag or what the
/// PIN screen shows may have changed.
class AppLockService : public QObject {
    Q_OBJECT
public:
    static constexpr int maxFailedAttempts = 5;
    /// The first lockout's length.
    static constexpr std::chrono::milliseconds lockoutDuration{30'000};
    /// The length of lockout number `lockouts` (1 is the first): 30 s, 120 s, 600 s, then 1800 s.
    static std::chrono::milliseconds lockoutFor(int lockouts);
    static constexpr int defaultPinHashRounds = 210'000;
    /// PBKDF2 rounds of new hashes; tests lower it.
    static inline int pinHashRounds = defaultPinHashRounds;
    /// What a PIN that cannot be set is refused with.
    static const QString kPinFormatError;

    /// Why the PIN cannot be checked, for the PIN screen.
    enum class PinCheck {
        available,    ///< a hash is stored (or nothing has been read yet)
        missing,      ///< a PIN is set but no hash is stored on this device
        unreadable,   ///< the secure store failed when last asked
    };

    ~AppLockService() override;

    static AppLockService& instance();
    /// Test hook: drops the instance, as a restart of the program would.
    static void resetInstanceForTests();

    /// Reads what the preferences know without waiting: whether a PIN is set, the biometric
    /// flag, the interval and the stored rate limit; locks when a PIN is set and notifies.
    /// Once per process. Whatever covers content with the lock calls it before that content
    /// is first drawn.
    void loadKnownState();
    /// `loadKnownState` (before any wait), then moves an old preferences hash into the secure
    /// store and reads whether a hash is stored there, which decides only how the PIN screen
    /// checks a PIN; once per process (a second call, also one made while the first runs,
    /// returns at once). Read failures keep the defaults.
    QCoro::Task<void> initialize();
    /// Locks when a PIN is set; otherwise nothing.
    void lock();

    /// Sets the first PIN (exactly six digits): its salted hash is stored first, then
    /// "app_lock.has_pin". Does not lock. Throws AppError(kPinFormatError) for another PIN, or
    /// the store's failure; nothing is set then.
    QCoro::Task<void> setPin(QString pin);
    /// Replaces the PIN when `oldPin` is right; a wrong one counts as a failed attempt. False
    /// when refused or during a lockout. Throws as `setPin` for the new PIN (the old stays).
    QCoro::Task<bool> changePin(QString oldPin, QString newPin);
    /// After the device owner's authentication: removes the hash and the PIN flag, unlocks
    /// and clears the attempt counts. False when authentication was refused or failed.
    QCoro::Task<bool> removePin();
    /// Stores the automatic-lock interval ("app_lock.auto_lock_interval", its index).
    void setAutoLockInterval(AppAutoLockInterval interval);
    /// Locks after `after` without input while a PIN is set and the application is open; none:
    /// no idle lock. Wallet state's auto-lock minutes set it.
    void setIdleLockAfter(std::optional<std::chrono::milliseconds> after);
    std::optional<std::chrono::milliseconds> idleLockAfter() const { return m_idleLockAfter; }
    /// A key press or click: the idle time starts again.
    void noteActivity();
    /// True when `pin` matches the stored hash and the application is now unlocked. False for a
    /// wrong PIN, a missing or unreadable hash (each one counted as a failed attempt) and
    /// during a lockout (not counted).
    QCoro::Task<bool> unlock(QString pin);
    /// The device owner's biometrics (or password, where the prompt offers it) when biometric
    /// unlock is allowed and the device has biometrics. False on refusal or any failure.
    QCoro::Task<bool> unlockWithBiometric();
    /// The device owner's password through local authentication: the way in when the PIN
    /// cannot be checked. False on refusal or any failure.
    QCoro::Task<bool> unlockWithDevicePassword();
    /// Whether the device has biometrics; false on any failure.
    QCoro::Task<bool> isBiometricAvailable();
    /// Whether local authentication can check the device owner at all; false on any failure.
    QCoro::Task<bool> isDevicePasswordAvailable();

    /// Remembers when the application went to the background; the first moment is kept
    /// until the next return.
    void onAppBackgrounded();
    /// Locks when a PIN is set and the time away reached the interval's threshold.
    void onAppForegrounded();

    bool isLocked() const { return m_locked; }
    bool hasPin() const { return m_hasPin; }
    bool isBiometricEnabled() const { return m_biometricEnabled; }
    AppAutoLockInterval autoLockInterval() const { return m_autoLockInterval; }
    bool isInitialized() const { return m_initialized; }
    /// Whether `initialize` has completed.
    bool isLoaded() const { return m_loaded; }
    PinCheck pinCheck() const { return m_pinCheck; }

    /// Failed attempts in a row counted now (0 once a lockout has run out).
    int failedAttempts() const;
    /// How long PIN entry stays locked (0: not locked out).
    std::chrono::milliseconds lockoutRemaining() const;
    /// Ends a lockout that has run out and starts counting from 0.
    void endLockout();
    /// After the wallet was removed from the device (its stored hash and settings went with
    /// the stores): no PIN, unlocked, no biometric unlock, no failed attempts; notifies.
    void resetAfterWalletRemoval();

Q_SIGNALS:
    void changed();

private:
    AppLockService();
    /// Sets the locked flag, empties a sensitive clipboard and notifies.
    void engage();

    /// A new salted hash of `pin`, computed on a worker thread.
    static QCoro::Task<QString> hashPin(QString pin);
    /// Whether `pin` matches `stored` (either form), computed on a worker thread.
    static QCoro::Task<bool> pinMatches(QString pin, QString stored);
    /// The stored hash (the secure store's, else one left in the preferences); throws when
    /// the store cannot be read. Updates the PIN check.
    QCoro::Task<std::optional<QString>> readStoredHash();
    void setUnlocked();
    void recordFailedAttempt();
    /// `resetLevel`: a right PIN also starts the lockout lengths again from 30 s.
    void clearFailedAttempts(bool resetLevel);
    void storeRateLimit();

    bool m_locked = false;
    bool m_hasPin = false;
    bool m_biometricEnabled = false;
    AppAutoLockInterval m_autoLockInterval = AppAutoLockInterval::fiveMinutes;
    std::optional<qint64> m_backgroundedAtBootMs;
    bool m_knownStateLoaded = false;
    bool m_initialized = false;
    bool m_loaded = false;

    PinCheck m_pinCheck = PinCheck::available;
    int m_failedAttempts = 0;
    /// Lockouts since the last right PIN: how long the next one lasts.
    int m_lockouts = 0;
    std::optional<std::chrono::milliseconds> m_idleLockAfter;
    std::unique_ptr<ClockTimer> m_idleTimer;
    /// The lockout's end on the monotonic clock, so a wall clock set back or forward while
    /// the program runs changes nothing.
    std::optional<qint64> m_lockoutUntilMonotonicMs;
};

/// Makes `wallet` follow `appLock`: held locked (keys dropped, the phrase refused) while the
/// application lock covers the window, released when it opens. Lasts as long as both live.
void holdWalletWhileAppLocked(AppLockService& appLock, WalletProvider& wallet);

} // namespace corvane
