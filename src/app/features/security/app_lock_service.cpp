#include "features/security/app_lock_service.h"

#include "platform/clock.h"
#include "platform/local_authentication.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"

#include <QCryptographicHash>
#include <QPointer>
#include <algorithm>
#include <memory>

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

AppLockService& AppLockService::instance()
{
    std::unique_ptr<AppLockService>& s = slot();
    if (!s) s.reset(new AppLockService());
    return *s;
}

void AppLockService::resetInstanceForTests() { slot().reset(); }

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
        if (m_hasPin) m_locked = true;

        m_failedAttempts = static_cast<int>(std::clamp<qint64>(prefs.getInt(kFailedAttempts).value_or(0), 0, maxFailedAttempts));
        const qint64 lockoutMs = lockoutDuration.count();
        if (const auto until = prefs.getInt(kLockoutUntil)) {
            const qint64 left = std::clamp<qint64>(*until - Clock::instance().nowMs(), 0, lockoutMs);
            if (left > 0) m_lockoutUntilMonotonicMs = Clock::instance().monotonicMs() + left;
            else m_failedAttempts = 0;
        } else if (m_failedAttempts >= maxFailedAttempts) {
            m_lockoutUntilMonotonicMs = Clock::instance().monotonicMs() + lockoutMs;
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
    m_locked = true;
    Q_EMIT changed();
}

QCoro::Task<bool> AppLockService::unlock(QString pin)
{
    if (lockoutRemaining().count() > 0) co_return false;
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
    if (m_pinCheck == PinCheck::available && sameText(hashPin(pin), *stored)) {
        clearFailedAttempts();
        setUnlocked();
        co_return true;
    }
    recordFailedAttempt();
    if (m_pinCheck != before) Q_EMIT changed();
    co_return false;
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
        m_locked = true;
        Q_EMIT changed();
    }
}

int AppLockService::failedAttempts() const
{
    if (m_lockoutUntilMonotonicMs && lockoutRemaining().count() == 0) return 0;
    return m_failedAttempts;
}

std::chrono::milliseconds AppLockService::lockoutRemaining() const
{
    if (!m_lockoutUntilMonotonicMs) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::max<qint64>(0, *m_lockoutUntilMonotonicMs - Clock::instance().monotonicMs()));
}

void AppLockService::endLockout()
{
    if (m_lockoutUntilMonotonicMs && lockoutRemaining().count() == 0) clearFailedAttempts();
}

QString AppLockService::hashPin(const QString& pin)
{
    return QString::fromLatin1(QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void AppLockService::setUnlocked()
{
    m_locked = false;
    Q_EMIT changed();
}

void AppLockService::recordFailedAttempt()
{
    if (m_lockoutUntilMonotonicMs && lockoutRemaining().count() == 0) {
        m_lockoutUntilMonotonicMs.reset();
        m_failedAttempts = 0;
    }
    m_failedAttempts = std::min(m_failedAttempts + 1, maxFailedAttempts);
    if (m_failedAttempts >= maxFailedAttempts)
        m_lockoutUntilMonotonicMs = Clock::instance().monotonicMs() + lockoutDuration.count();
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
    m_locked = false;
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
