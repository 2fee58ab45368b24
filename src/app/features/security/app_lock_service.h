#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

namespace corvane {

/// After how long in the background the application locks itself; the index is what is stored.
enum class AppAutoLockInterval { immediately, oneMinute, fiveMinutes, fifteenMinutes, thirtyMinutes, never };

/// The interval's threshold; none for `never`.
std::optional<std::chrono::milliseconds> autoLockThreshold(AppAutoLockInterval interval);

/// The application PIN lock over the whole window. It locks only when the preferences say a PIN
/// is set ("app_lock.has_pin"); the PIN's hash is in the secure store under "app_lock.pin_hash".
/// A PIN set here is hashed with Argon2id (libsodium's `crypto_pwhash_str`: a random salt and
/// the cost are part of the stored text; interactive limits, run on a worker thread). Six
/// digits are only a million guesses, so a slow salted hash is what keeps a copied store from
/// giving the PIN away at once. An older unsalted SHA-256 hash (64 lowercase hex digits of the
/// UTF-8 bytes) is still accepted and is replaced by the Argon2id form on the next successful
/// unlock.
/// It fails closed: a PIN set with no hash stored, or a hash that cannot be read, unlocks for
/// no PIN. Failed attempts are rate-limited across restarts: the fifth in a row locks PIN
/// entry for 30 s, the sixth for 120 s, the seventh for 600 s, every further one for 1800 s
/// ("app_lock.failed_attempts", "app_lock.lockout_until_ms" on the wall clock, never trusted
/// further ahead than the delay the stored count earns); only a right PIN or the device
/// owner's authentication starts the count again. Time in the background is measured on the
/// boot-time clock, which neither goes back nor stops while the machine sleeps.
///
/// While a PIN is set the service also locks after the chosen idle minutes without input
/// (`setIdleLockMinutes`, fed by `noteActivity`).
///
/// One instance, on the UI event loop; `changed` fires whenever the locked flag or what the
/// PIN screen shows may have changed.
class ClockTimer;

class AppLockService : public QObject {
    Q_OBJECT
public:
    /// Failed attempts in a row before the first lockout.
    static constexpr int maxFailedAttempts = 5;
    /// The first lockout; later ones grow as `lockoutFor` says.
    static constexpr std::chrono::milliseconds lockoutDuration{30'000};
    /// PINs are exactly this many ASCII digits.
    static constexpr int pinLength = 6;

    /// The lockout that `failures` failed attempts in a row earn: none below five, then 30 s,
    /// 120 s, 600 s and 1800 s from the eighth on.
    static std::chrono::milliseconds lockoutFor(int failures);
    /// Exactly six ASCII digits.
    static bool isValidPin(const QString& pin);

    /// The outcome of setting, changing or removing the PIN.
    enum class PinChange {
        done,
        invalidPin,   ///< the new PIN is not six digits
        wrongPin,     ///< the current PIN did not match (counted as a failed attempt)
        lockedOut,    ///< PIN entry is locked out; nothing was checked
        alreadySet,   ///< `setPin` while a PIN is set: change it instead
        noPin,        ///< change or removal without a PIN
        storeFailed,  ///< the secure store refused; the previous state holds
    };
    /// The user-facing sentence for an outcome other than `done`.
    static QString pinChangeText(PinChange outcome);

    /// Why the PIN cannot be checked, for the PIN screen.
    enum class PinCheck {
        available,    ///< a hash is stored (or nothing has been read yet)
        missing,      ///< a PIN is set but no hash is stored on this device
        unreadable,   ///< the secure store failed when last asked
    };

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

    /// Sets the first PIN: the hash goes to the secure store, then "app_lock.has_pin" turns
    /// true. The application stays unlocked. Nothing changes on any failure.
    QCoro::Task<PinChange> setPin(QString newPin);
    /// Replaces the PIN after checking the current one (rate-limited like unlocking).
    QCoro::Task<PinChange> changePin(QString currentPin, QString newPin);
    /// Removes the PIN and its hash; the caller has authenticated the device owner first.
    /// The application is unlocked afterwards and no longer locks.
    QCoro::Task<PinChange> removePin();
    /// Stores the background interval under "app_lock.auto_lock_interval".
    void setAutoLockInterval(AppAutoLockInterval interval);
    /// Lock after this many minutes without input while a PIN is set; 0 turns it off.
    void setIdleLockMinutes(int minutes);
    int idleLockMinutes() const { return m_idleLockMinutes; }
    /// Input reached the window: the idle time starts again.
    void noteActivity();
    /// Test hook: the cheapest Argon2id limits, so tests hash quickly; stored texts carry
    /// their own cost, so they still verify in either mode.
    static void setCheapPinHashForTests(bool cheap);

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

    /// Failed attempts in a row counted now.
    int failedAttempts() const;
    /// How long PIN entry stays locked (0: not locked out).
    std::chrono::milliseconds lockoutRemaining() const;
    /// Forgets a lockout that has run out; the count stays, so the next failure waits longer.
    void endLockout();
    /// After the wallet was removed from the device (its stored hash and settings went with
    /// the stores): no PIN, unlocked, no biometric unlock, no failed attempts; notifies.
    void resetAfterWalletRemoval();

Q_SIGNALS:
    void changed();
    /// The locked flag turned on (`true`) or off (`false`); only on a change.
    void lockedChanged(bool locked);

private:
    AppLockService() = default;

    /// Whether `pin` matches `stored` (Argon2id or the old SHA-256 form); off the UI thread.
    static QCoro::Task<bool> pinMatches(QString pin, QString stored);
    /// The Argon2id form of `pin`, or nothing when hashing failed; off the UI thread.
    static QCoro::Task<std::optional<QString>> hashPin(QString pin);
    static bool needsRehash(const QString& stored);
    /// Reads the stored hash (the secure store, else an unmoved preferences one) and checks
    /// `pin` against it, counting a failure; true on a match. `upgrade`: an old or weaker
    /// hash is replaced by the current form afterwards (not when a new PIN follows at once).
    QCoro::Task<bool> checkPin(QString pin, bool upgrade);
    QCoro::Task<void> rehashAfterUnlock(QString pin, QString stored);
    void setLocked(bool locked);
    void setUnlocked();
    void armIdleTimer();
    void recordFailedAttempt();
    void clearFailedAttempts();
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
    /// The lockout's end on the monotonic clock, so a wall clock set back or forward while
    /// the program runs changes nothing.
    std::optional<qint64> m_lockoutUntilMonotonicMs;
    int m_idleLockMinutes = 0;
    ClockTimer* m_idleTimer = nullptr;
    qint64 m_idleArmedAtMs = 0;
};

} // namespace corvane
