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

/// The application PIN lock over the whole window, apart from wallet state's own lock. It locks
/// only when the preferences say a PIN is set ("app_lock.has_pin"); the PIN's SHA-256 hash (64
/// lowercase hex digits of its UTF-8 bytes) is in the secure store under "app_lock.pin_hash".
/// It fails closed: a PIN set with no hash stored, or a hash that cannot be read, unlocks for
/// no PIN. Failed attempts are rate-limited across restarts: five in a row lock PIN entry for
/// 30 s ("app_lock.failed_attempts", "app_lock.lockout_until_ms" on the wall clock, never
/// trusted further than 30 s ahead). Time in the background is measured on the boot-time
/// clock, which neither goes back nor stops while the machine sleeps.
///
/// One instance, on the UI event loop; `changed` fires whenever the locked flag or what the
/// PIN screen shows may have changed.
class AppLockService : public QObject {
    Q_OBJECT
public:
    static constexpr int maxFailedAttempts = 5;
    static constexpr std::chrono::milliseconds lockoutDuration{30'000};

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
    AppLockService() = default;

    static QString hashPin(const QString& pin);
    void setUnlocked();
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
};

} // namespace corvane
