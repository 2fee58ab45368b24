#include "features/security/app_lock_service.h"

#include "core/crypto/secret_bytes.h"
#include "core/vault_seal.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "platform/local_authentication.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/app_lock_hold.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <memory>
#include <sodium.h>

namespace corvane {

namespace {

const QString kHasPin = QStringLiteral("app_lock.has_pin");
const QString kBiometricEnabled = QStringLiteral("app_lock.biometric_enabled");
const QString kAutoLockInterval = QStringLiteral("app_lock.auto_lock_interval");
const QString kSecureMigrated = QStringLiteral("app_lock.secure_migrated_v1");
const QString kPinHash = QStringLiteral("app_lock.pin_hash");
const QString kFailedAttempts = QStringLiteral("app_lock.failed_attempts");
const QString kLockoutUntil = QStringLiteral("app_lock.lockout_until_ms");
const QString kUnlockReason = QStringLiteral("Authenticate to unlock your wallet");

// Counts beyond this add nothing: every lockout past the eighth failure is the longest.
constexpr int kMaxCountedFailures = 99;

std::atomic<bool> g_cheapPinHash{false};

bool isOldHash(const QString& stored)
{
    if (stored.size() != 64) return false;
    return std::all_of(stored.begin(), stored.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

/// The PIN's UTF-8 bytes in a wiping buffer; the text it came from is overwritten.
SecretBytes pinBytes(QString& pin)
{
    SecretBytes bytes = SecretBytes::adopt(pin.toUtf8());
    std::fill(pin.begin(), pin.end(), QChar(u'0'));
    pin.clear();
    return bytes;
}

unsigned long long pinOpsLimit()
{
    return g_cheapPinHash ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
}

std::size_t pinMemLimit()
{
    return g_cheapPinHash ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

std::unique_ptr<AppLockService>& slot()
{
    static std::unique_ptr<AppLockService> service;
    return service;
}

/// Every character compared, so the time taken does not tell how much of a guess matched.
bool sameText(const QString& a, const QString& b)
{
    if (a.size() != b.size()) return false;
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= a[i].unicode() ^ b[i].unicode();
    return diff == 0;
}

/// The hash still in the preferences when its move to the secure store has not completed.
std::optional<QString> unmovedPreferencesHash()
{
    auto& prefs = PreferencesStore::instance();
    if (prefs.getBool(kSecureMigrated).value_or(false)) return std::nullopt;
    std::optional<QString> old = prefs.getString(kPinHash);
    if (!old || old->isEmpty()) return std::nullopt;
    return old;
}

} // namespace

std::optional<std::chrono::milliseconds> autoLockThreshold(AppAutoLockInterval interval)
{
    using std::chrono::seconds;
    switch (interval) {
    case AppAutoLockInterval::immediately: return seconds(0);
    case AppAutoLockInterval::oneMinute: return seconds(60);
    case AppAutoLockInterval::fiveMinutes: return seconds(300);
    case AppAutoLockInterval::fifteenMinutes: return seconds(900);
    case AppAutoLockInterval::thirtyMinutes: return seconds(1800);
    case AppAutoLockInterval::never: return std::nullopt;
    }
    return std::nullopt;
}

std::chrono::milliseconds AppLockService::lockoutFor(int failures)
{
    using std::chrono::seconds;
    if (failures < maxFailedAttempts) return std::chrono::milliseconds(0);
    switch (failures - maxFailedAttempts) {
    case 0: return lockoutDuration;
    case 1: return seconds(120);
    case 2: return seconds(600);
    default: return seconds(1800);
    }
}

bool AppLockService::isValidPin(const QString& pin)
{
    return pin.size() == pinLength && std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString AppLockService::pinChangeText(PinChange outcome)
{
    switch (outcome) {
    case PinChange::done: return {};
    case PinChange::invalidPin: return QStringLiteral("The PIN must be 6 digits");
    case PinChange::wrongPin: return QStringLiteral("The current PIN is not right");
    case PinChange::lockedOut: return QStringLiteral("Too many attempts. Try again later.");
    case PinChange::alreadySet: return QStringLiteral("A PIN is already set");
    case PinChange::noPin: return QStringLiteral("No PIN is set");
    case PinChange::storeFailed: return QStringLiteral("The PIN could not be stored in secure storage");
    }
    return {};
}

void AppLockService::setCheapPinHashForTests(bool cheap) { g_cheapPinHash = cheap; }

AppLockService& AppLockService::instance()
{
    std::unique_ptr<AppLockService>& s = slot();
    if (!s) s.reset(new AppLockService());
    return *s;
}

void AppLockService::resetInstanceForTests()
{
    slot().reset();
    // What the lock held goes with it, as with a restart.
    setWalletHeldByAppLock(false);
    setVaultSealed(false);
}

void AppLockService::loadKnownState()
{
    if (m_knownStateLoaded) return;
    m_knownStateLoaded = true;
    try {
        auto& prefs = PreferencesStore::instance();
        m_hasPin = prefs.getBool(kHasPin).value_or(false);
        m_biometricEnabled = prefs.getBool(kBiometricEnabled).value_or(false);
        if (const auto index = prefs.getInt(kAutoLockInterval); index && *index >= 0 && *index <= 5)
            m_autoLockInterval = static_cast<AppAutoLockInterval>(*index);
        // Locked before anything can fail: a store that breaks later must not leave the
        // application open.
        if (m_hasPin) setLocked(true);

        m_failedAttempts =
            static_cast<int>(std::clamp<qint64>(prefs.getInt(kFailedAttempts).value_or(0), 0, kMaxCountedFailures));
        // A wall clock set back cannot stretch a lockout beyond what the count earns.
        const qint64 lockoutMs = lockoutFor(m_failedAttempts).count();
        if (const auto until = prefs.getInt(kLockoutUntil)) {
            const qint64 left = std::clamp<qint64>(*until - Clock::instance().nowMs(), 0, lockoutMs);
            if (left > 0) m_lockoutUntilMonotonicMs = Clock::instance().monotonicMs() + left;
        }
    } catch (...) {
        // Preferences that cannot be read keep the defaults; a PIN read before the failure
        // still locks.
    }
    Q_EMIT changed();
}

QCoro::Task<void> AppLockService::initialize()
{
    if (m_initialized) co_return;
    m_initialized = true;
    QPointer<AppLockService> self(this);
    // The cover is decided from the preferences alone; the secure store, which may be slow or
    // queued behind other work, only decides how the PIN is checked.
    loadKnownState();
    try {
        auto& prefs = PreferencesStore::instance();
        if (m_hasPin && !prefs.getBool(kSecureMigrated).value_or(false)) {
            if (const std::optional<QString> old = prefs.getString(kPinHash); old && !old->isEmpty()) {
                auto write = SecureStore::instance().write(kPinHash, *old);
                co_await std::move(write);
                if (!self) co_return;
                prefs.remove(kPinHash);
            }
            prefs.setBool(kSecureMigrated, true);
        }
    } catch (...) {
    }
    if (!self) co_return;
    if (m_hasPin) {
        std::optional<QString> stored;
        bool readFailed = false;
        try {
            auto read = SecureStore::instance().read(kPinHash);
            stored = co_await std::move(read);
        } catch (...) {
            readFailed = true;
        }
        if (!self) co_return;
        const bool none = (!stored || stored->isEmpty()) && !unmovedPreferencesHash();
        m_pinCheck = readFailed ? PinCheck::unreadable : none ? PinCheck::missing : PinCheck::available;
    }
    m_loaded = true;
    Q_EMIT changed();
}

void AppLockService::lock()
{
    if (!m_hasPin) return;
    setLocked(true);
    Q_EMIT changed();
}

void AppLockService::setLocked(bool locked)
{
    if (m_locked == locked) return;
    m_locked = locked;
    if (m_idleTimer) m_idleTimer->stop();
    if (!locked) armIdleTimer();
    Q_EMIT lockedChanged(locked);
}

QCoro::Task<bool> AppLockService::unlock(QString pin)
{
    QPointer<AppLockService> self(this);
    auto checking = checkPin(std::move(pin), true);
    const bool ok = co_await std::move(checking);
    if (!self) co_return false;
    if (ok) setUnlocked();
    co_return ok;
}

QCoro::Task<bool> AppLockService::checkPin(QString pin, bool upgrade)
{
    if (lockoutRemaining().count() > 0) {
        std::fill(pin.begin(), pin.end(), QChar(u'0'));
        co_return false;
    }
    QPointer<AppLockService> self(this);
    std::optional<QString> stored;
    bool readFailed = false;
    try {
        auto read = SecureStore::instance().read(kPinHash);
        stored = co_await std::move(read);
    } catch (...) {
        readFailed = true;
    }
    if (!self) co_return false;
    const PinCheck before = m_pinCheck;
    if (readFailed) {
        m_pinCheck = PinCheck::unreadable;
    } else {
        if (!stored || stored->isEmpty()) stored = unmovedPreferencesHash();
        m_pinCheck = (stored && !stored->isEmpty()) ? PinCheck::available : PinCheck::missing;
    }
    bool ok = false;
    if (m_pinCheck == PinCheck::available) {
        auto matching = pinMatches(pin, *stored);
        ok = co_await std::move(matching);
        if (!self) co_return false;
    }
    if (ok) {
        clearFailedAttempts();
        if (upgrade && needsRehash(*stored)) rehashAfterUnlock(std::move(pin), *stored);
        std::fill(pin.begin(), pin.end(), QChar(u'0'));
        co_return true;
    }
    std::fill(pin.begin(), pin.end(), QChar(u'0'));
    recordFailedAttempt();
    if (m_pinCheck != before) Q_EMIT changed();
    co_return false;
}

QCoro::Task<void> AppLockService::rehashAfterUnlock(QString pin, QString stored)
{
    QPointer<AppLockService> self(this);
    auto hashing = hashPin(std::move(pin));
    const std::optional<QString> fresh = co_await std::move(hashing);
    if (!self || !fresh) co_return;
    try {
        // Only over the hash that was checked: a PIN changed meanwhile stays.
        auto read = SecureStore::instance().read(kPinHash);
        const std::optional<QString> now = co_await std::move(read);
        if (!self) co_return;
        if (now && !now->isEmpty() && *now != stored) co_return;
        auto write = SecureStore::instance().write(kPinHash, *fresh);
        co_await std::move(write);
        if (!self) co_return;
        auto& prefs = PreferencesStore::instance();
        prefs.remove(kPinHash);
        prefs.setBool(kSecureMigrated, true);
        m_pinCheck = PinCheck::available;
    } catch (...) {
        // The old form still verifies; the move is tried again at the next unlock.
    }
}

QCoro::Task<bool> AppLockService::pinMatches(QString pin, QString stored)
{
    SecretBytes bytes = pinBytes(pin);
    if (isOldHash(stored)) {
        const QByteArray digest = QCryptographicHash::hash(bytes.view(), QCryptographicHash::Sha256).toHex();
        co_return sameText(QString::fromLatin1(digest), stored);
    }
    if (!stored.startsWith(QLatin1String(crypto_pwhash_argon2id_STRPREFIX))) co_return false;
    QFuture<bool> work = QtConcurrent::run([bytes = std::move(bytes), encoded = stored.toLatin1()]() {
        return crypto_pwhash_str_verify(encoded.constData(), reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<unsigned long long>(bytes.size())) == 0;
    });
    const bool ok = co_await std::move(work);
    co_return ok;
}

QCoro::Task<std::optional<QString>> AppLockService::hashPin(QString pin)
{
    SecretBytes bytes = pinBytes(pin);
    const unsigned long long ops = pinOpsLimit();
    const std::size_t mem = pinMemLimit();
    QFuture<std::optional<QString>> work = QtConcurrent::run([bytes = std::move(bytes), ops, mem]() -> std::optional<QString> {
        char out[crypto_pwhash_STRBYTES] = {};
        if (crypto_pwhash_str_alg(out, reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<unsigned long long>(bytes.size()), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
            return std::nullopt;
        return QString::fromLatin1(out);
    });
    std::optional<QString> hash = co_await std::move(work);
    co_return hash;
}

bool AppLockService::needsRehash(const QString& stored)
{
    if (isOldHash(stored)) return true;
    const QByteArray encoded = stored.toLatin1();
    return crypto_pwhash_str_needs_rehash(encoded.constData(), pinOpsLimit(), pinMemLimit()) != 0;
}

QCoro::Task<AppLockService::PinChange> AppLockService::setPin(QString newPin)
{
    if (!isValidPin(newPin)) co_return PinChange::invalidPin;
    if (m_hasPin) co_return PinChange::alreadySet;
    QPointer<AppLockService> self(this);
    auto hashing = hashPin(std::move(newPin));
    const std::optional<QString> hash = co_await std::move(hashing);
    if (!self) co_return PinChange::storeFailed;
    if (!hash) co_return PinChange::storeFailed;
    try {
        auto write = SecureStore::instance().write(kPinHash, *hash);
        co_await std::move(write);
    } catch (...) {
        co_return PinChange::storeFailed;
    }
    if (!self) co_return PinChange::storeFailed;
    try {
        auto& prefs = PreferencesStore::instance();
        prefs.remove(kPinHash);
        prefs.setBool(kSecureMigrated, true);
        prefs.setBool(kHasPin, true);
    } catch (...) {
        co_return PinChange::storeFailed;
    }
    m_hasPin = true;
    m_pinCheck = PinCheck::available;
    clearFailedAttempts();
    armIdleTimer();
    Q_EMIT changed();
    co_return PinChange::done;
}

QCoro::Task<AppLockService::PinChange> AppLockService::changePin(QString currentPin, QString newPin)
{
    if (!m_hasPin) co_return PinChange::noPin;
    if (!isValidPin(newPin)) co_return PinChange::invalidPin;
    if (lockoutRemaining().count() > 0) co_return PinChange::lockedOut;
    QPointer<AppLockService> self(this);
    auto checking = checkPin(std::move(currentPin), false);
    const bool ok = co_await std::move(checking);
    if (!self) co_return PinChange::storeFailed;
    if (!ok) {
        Q_EMIT changed();
        if (lockoutRemaining().count() > 0) co_return PinChange::lockedOut;
        co_return PinChange::wrongPin;
    }
    auto hashing = hashPin(std::move(newPin));
    const std::optional<QString> hash = co_await std::move(hashing);
    if (!self || !hash) co_return PinChange::storeFailed;
    try {
        auto write = SecureStore::instance().write(kPinHash, *hash);
        co_await std::move(write);
    } catch (...) {
        co_return PinChange::storeFailed;
    }
    if (!self) co_return PinChange::storeFailed;
    m_pinCheck = PinCheck::available;
    Q_EMIT changed();
    co_return PinChange::done;
}

QCoro::Task<AppLockService::PinChange> AppLockService::removePin()
{
    if (!m_hasPin) co_return PinChange::noPin;
    QPointer<AppLockService> self(this);
    // The flag goes first: a hash left behind by a failed delete unlocks nothing without it.
    try {
        auto& prefs = PreferencesStore::instance();
        prefs.setBool(kHasPin, false);
        prefs.remove(kPinHash);
    } catch (...) {
        co_return PinChange::storeFailed;
    }
    m_hasPin = false;
    try {
        auto remove = SecureStore::instance().remove(kPinHash);
        co_await std::move(remove);
    } catch (...) {
        // Harmless without the flag; a new PIN overwrites it.
    }
    if (!self) co_return PinChange::done;
    m_pinCheck = PinCheck::available;
    clearFailedAttempts();
    if (m_idleTimer) m_idleTimer->stop();
    setLocked(false);
    Q_EMIT changed();
    co_return PinChange::done;
}

void AppLockService::setAutoLockInterval(AppAutoLockInterval interval)
{
    m_autoLockInterval = interval;
    try {
        PreferencesStore::instance().setInt(kAutoLockInterval, static_cast<int>(interval));
    } catch (...) {
        // Applies for this run.
    }
    Q_EMIT changed();
}

void AppLockService::setIdleLockMinutes(int minutes)
{
    minutes = std::clamp(minutes, 0, 120);
    if (minutes == m_idleLockMinutes) return;
    m_idleLockMinutes = minutes;
    armIdleTimer();
}

void AppLockService::noteActivity()
{
    if (!m_idleTimer || !m_idleTimer->isActive()) return;
    // Input arrives in bursts; re-arming once a second is exact enough for minutes.
    if (Clock::instance().monotonicMs() - m_idleArmedAtMs < 1000) return;
    armIdleTimer();
}

void AppLockService::armIdleTimer()
{
    if (m_idleTimer) m_idleTimer->stop();
    if (!m_hasPin || m_locked || m_idleLockMinutes <= 0) return;
    if (!m_idleTimer) {
        m_idleTimer = new ClockTimer(this);
        connect(m_idleTimer, &ClockTimer::timeout, this, [this] { lock(); });
    }
    m_idleArmedAtMs = Clock::instance().monotonicMs();
    m_idleTimer->start(std::chrono::minutes(m_idleLockMinutes));
}

QCoro::Task<bool> AppLockService::unlockWithBiometric()
{
    if (!m_biometricEnabled) co_return false;
    QPointer<AppLockService> self(this);
    try {
        auto check = LocalAuthentication::instance().canCheckBiometrics();
        const bool biometrics = co_await std::move(check);
        if (!self || !biometrics) co_return false;
        auto authenticate = LocalAuthentication::instance().authenticate(kUnlockReason);
        const bool ok = co_await std::move(authenticate);
        if (!self || !ok) co_return false;
    } catch (...) {
        co_return false;
    }
    clearFailedAttempts();
    setUnlocked();
    co_return true;
}

QCoro::Task<bool> AppLockService::unlockWithDevicePassword()
{
    QPointer<AppLockService> self(this);
    try {
        auto authenticate = LocalAuthentication::instance().authenticate(kUnlockReason);
        const bool ok = co_await std::move(authenticate);
        if (!self || !ok) co_return false;
    } catch (...) {
        co_return false;
    }
    clearFailedAttempts();
    setUnlocked();
    co_return true;
}

QCoro::Task<bool> AppLockService::isBiometricAvailable()
{
    try {
        auto check = LocalAuthentication::instance().canCheckBiometrics();
        const bool available = co_await std::move(check);
        co_return available;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> AppLockService::isDevicePasswordAvailable()
{
    try {
        auto check = LocalAuthentication::instance().isDeviceSupported();
        const bool available = co_await std::move(check);
        co_return available;
    } catch (...) {
        co_return false;
    }
}

void AppLockService::onAppBackgrounded()
{
    // Hidden, then paused: the time away began at the first of them.
    if (!m_backgroundedAtBootMs) m_backgroundedAtBootMs = Clock::instance().bootTimeMs();
}

void AppLockService::onAppForegrounded()
{
    const std::optional<qint64> since = m_backgroundedAtBootMs;
    m_backgroundedAtBootMs.reset();
    if (!m_hasPin || !since) return;
    const std::optional<std::chrono::milliseconds> threshold = autoLockThreshold(m_autoLockInterval);
    if (!threshold) return;
    if (Clock::instance().bootTimeMs() - *since >= threshold->count()) {
        setLocked(true);
        Q_EMIT changed();
    }
}

int AppLockService::failedAttempts() const { return m_failedAttempts; }

std::chrono::milliseconds AppLockService::lockoutRemaining() const
{
    if (!m_lockoutUntilMonotonicMs) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::max<qint64>(0, *m_lockoutUntilMonotonicMs - Clock::instance().monotonicMs()));
}

void AppLockService::endLockout()
{
    if (!m_lockoutUntilMonotonicMs || lockoutRemaining().count() > 0) return;
    m_lockoutUntilMonotonicMs.reset();
    storeRateLimit();
}

void AppLockService::setUnlocked()
{
    setLocked(false);
    Q_EMIT changed();
}

void AppLockService::recordFailedAttempt()
{
    if (m_lockoutUntilMonotonicMs && lockoutRemaining().count() == 0) m_lockoutUntilMonotonicMs.reset();
    m_failedAttempts = std::min(m_failedAttempts + 1, kMaxCountedFailures);
    if (m_failedAttempts >= maxFailedAttempts)
        m_lockoutUntilMonotonicMs = Clock::instance().monotonicMs() + lockoutFor(m_failedAttempts).count();
    storeRateLimit();
}

void AppLockService::clearFailedAttempts()
{
    const bool had = m_failedAttempts > 0 || m_lockoutUntilMonotonicMs;
    m_failedAttempts = 0;
    m_lockoutUntilMonotonicMs.reset();
    if (had) storeRateLimit();
}

void AppLockService::storeRateLimit()
{
    try {
        auto& prefs = PreferencesStore::instance();
        if (m_failedAttempts > 0) prefs.setInt(kFailedAttempts, m_failedAttempts);
        else prefs.remove(kFailedAttempts);
        if (const qint64 left = lockoutRemaining().count(); left > 0)
            prefs.setInt(kLockoutUntil, Clock::instance().nowMs() + left);
        else prefs.remove(kLockoutUntil);
    } catch (...) {
        // The count still holds in memory for this run.
    }
}

void AppLockService::resetAfterWalletRemoval()
{
    setLocked(false);
    m_hasPin = false;
    m_biometricEnabled = false;
    m_autoLockInterval = AppAutoLockInterval::fiveMinutes;
    m_backgroundedAtBootMs.reset();
    m_pinCheck = PinCheck::available;
    m_failedAttempts = 0;
    m_lockoutUntilMonotonicMs.reset();
    Q_EMIT changed();
}

} // namespace corvane
