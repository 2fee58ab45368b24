/*
 * Holds the application lock: whether a PIN exists, whether the lock is engaged, and how many
 * wrong tries are allowed before a pause. loadKnownState() decides from the preferences alone
 * whether to start locked, and initialize() then finds out from the secure store whether the PIN
 * can be checked. Ways in end in setUnlocked() and automatic locking in engage(); both emit
 * changed, which the screen and the wallet follow. Hashing runs on a worker thread, and coroutines
 * that use the service after a wait check a QPointer first. holdWalletWhileAppLocked() ties wallet
 * state to the lock.
 */
#include "features/security/app_lock_service.h"

#include "core/security/secure_clipboard_service.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "platform/local_authentication.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/wallet_provider.h"

#include "core/crypto/kdf.h"
#include "core/crypto/random.h"
#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <memory>

namespace corvane {

namespace {

const QString kHasPin = QStringLiteral("app_lock.has_pin");
const QString kBiometricEnabled = QStringLiteral("app_lock.biometric_enabled");
const QString kAutoLockInterval = QStringLiteral("app_lock.auto_lock_interval");
// Set once the hash has left the preferences; from then on unmovedPreferencesHash() does not look
// there.
const QString kSecureMigrated = QStringLiteral("app_lock.secure_migrated_v1");
// The same key names the hash in the preferences, its former place, and in the secure store.
const QString kPinHash = QStringLiteral("app_lock.pin_hash");
const QString kFailedAttempts = QStringLiteral("app_lock.failed_attempts");
const QString kLockoutUntil = QStringLiteral("app_lock.lockout_until_ms");
const QString kLockoutCount = QStringLiteral("app_lock.lockout_count");
const QString kHashScheme = QStringLiteral("pbkdf2-sha256");
/// Rounds a stored hash may name: fewer are too weak to be ours, more would stall the check.
constexpr int kMinStoredRounds = 10'000;
constexpr int kMaxStoredRounds = 5'000'000;
const QString kUnlockReason = QStringLiteral("Authenticate to unlock your wallet");

std::unique_ptr<AppLockService>& slot()
{
    // Built at the first call, so the service does not depend on the order in which static objects
    // start.
    static std::unique_ptr<AppLockService> service;
    return service;
}

/// Every character compared, so the time taken does not tell how much of a guess matched.
bool sameText(const QString& a, const QString& b)
{
    if (a.size() != b.size()) return false;
    char16_t diff = 0;
    // XOR gives 0 only for equal characters, and OR keeps any bit once it is set, so one
    // difference anywhere leaves diff other than 0.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= a[i].unicode() ^ b[i].unicode();
    return diff == 0;
}

bool isSixDigits(const QString& pin)
{
    if (pin.size() != 6) return false;
    // Compares with '0' to '9' directly, because QChar::isDigit() would also accept digits of
    // other scripts.
    return std::all_of(pin.cbegin(), pin.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void wipe(QString& text)
{
    text.fill(u'\0');
    text.clear();
}

QString saltedHash(const QString& pin, int rounds)
{
    // A new salt on each call, so the same PIN gives a different text every time and stored hashes
    // can only be compared through matches().
    const QByteArray salt = secureRandomBytes(16);
    QByteArray utf8 = pin.toUtf8();
    const SecretBytes key = pbkdf2HmacSha256(utf8, salt, rounds, 32);
    utf8.fill('\0');
    // Four parts joined by '$': scheme, rounds, 32 hex digits of salt, 64 hex digits of key.
    // matches() splits on the same sign, so none of the parts may contain it.
    return kHashScheme + u'$' + QString::number(rounds) + u'$' + HexCodec::encode(salt) + u'$' + HexCodec::encode(key);
}

/// The unsalted hash of the first releases: SHA-256 of the UTF-8 bytes, 64 lowercase hex digits.
QString legacyHash(const QString& pin)
{
    QByteArray utf8 = pin.toUtf8();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex());
    utf8.fill('\0');
    return hash;
}

bool isLegacyHash(const QString& stored)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(stored).hasMatch();
}

bool matches(const QString& pin, const QString& stored)
{
    // The form of the stored text decides how to check: 64 bare hex digits are an unsalted hash,
    // anything else must have the four parts.
    if (isLegacyHash(stored)) return sameText(legacyHash(pin), stored);
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts.at(0) != kHashScheme) return false;
    bool ok = false;
    // The rounds come from the stored text, not from pinHashRounds, so a later change of that
    // constant leaves existing hashes checkable as long as they lie within the limits.
    const int rounds = parts.at(1).toInt(&ok);
    if (!ok || rounds < kMinStoredRounds || rounds > kMaxStoredRounds) return false;
    const std::optional<QByteArray> salt = HexCodec::tryDecode(parts.at(2));
    const std::optional<QByteArray> expected = HexCodec::tryDecode(parts.at(3));
    // tryDecode() gives nothing for text that is not hex. A salt below 8 bytes or a key of another
    // length than 32 is refused before the slow derivation.
    if (!salt || !expected || salt->size() < 8 || expected->size() != 32) return false;
    QByteArray utf8 = pin.toUtf8();
    const SecretBytes key = pbkdf2HmacSha256(utf8, *salt, rounds, 32);
    utf8.fill('\0');
    return key == SecretBytes(QByteArrayView(*expected));
}

/// The hash still in the preferences when its move to the secure store has not completed.
std::optional<QString> unmovedPreferencesHash()
{
    auto& prefs = PreferencesStore::instance();
    // Once the move is recorded the secure store alone counts, even if a hash still lies in the
    // preferences.
    if (prefs.getBool(kSecureMigrated).value_or(false)) return std::nullopt;
    std::optional<QString> old = prefs.getString(kPinHash);
    if (!old || old->isEmpty()) return std::nullopt;
    return old;
}

} // namespace

std::optional<std::chrono::milliseconds> autoLockThreshold(AppAutoLockInterval interval)
{
    using std::chrono::seconds;
    // Nothing means the time away does not lock; zero means any return to the foreground does,
    // since the time away is at least 0.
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

const QString AppLockService::kPinFormatError = QStringLiteral("The PIN must be 6 digits");

std::chrono::milliseconds AppLockService::lockoutFor(int lockouts)
{
    using std::chrono::seconds;
    // Also covers a count of 0. The pauses grow from 30 seconds to 2, 10 and then 30 minutes, and
    // stay there.
    if (lockouts <= 1) return seconds(30);
    if (lockouts == 2) return seconds(120);
    if (lockouts == 3) return seconds(600);
    return seconds(1800);
}

AppLockService::AppLockService() : m_idleTimer(std::make_unique<ClockTimer>())
{
    connect(m_idleTimer.get(), &ClockTimer::timeout, this, [this] {
        // Checked again when the timer fires, since the PIN may be gone or the lock already
        // engaged by then.
        if (m_hasPin && !m_locked) engage();
    });
}

AppLockService::~AppLockService() = default;

void AppLockService::engage()
{
    // Set before the signal, so listeners that ask isLocked() see the new state. Callers check
    // beforehand that a PIN exists.
    m_locked = true;
    m_idleTimer->stop();
    // A copied phrase or key does not wait on the clipboard behind the cover.
    SecureClipboardService::clearSensitiveNow();
    Q_EMIT changed();
}

void AppLockService::setIdleLockAfter(std::optional<std::chrono::milliseconds> after)
{
    // Wallet state reports its minutes on every change of its own. Without this test each of them
    // would count as activity and push the idle lock back.
    if (after == m_idleLockAfter) return;
    m_idleLockAfter = after;
    noteActivity();
}

void AppLockService::noteActivity()
{
    // With no idle time, no PIN or the lock engaged there is nothing to wait for; otherwise the
    // full idle time starts again from now.
    if (!m_idleLockAfter || !m_hasPin || m_locked) {
        m_idleTimer->stop();
        return;
    }
    m_idleTimer->start(*m_idleLockAfter);
}

AppLockService& AppLockService::instance()
{
    std::unique_ptr<AppLockService>& s = slot();
    // Also builds a new service after a reset, so a reference kept from before the reset must not
    // be used.
    if (!s) s.reset(new AppLockService());
    return *s;
}

void AppLockService::resetInstanceForTests() { slot().reset(); }

void AppLockService::loadKnownState()
{
    if (m_knownStateLoaded) return;
    // Set first, so a failed read is not repeated: what was read up to then stands for the whole
    // run.
    m_knownStateLoaded = true;
    try {
        auto& prefs = PreferencesStore::instance();
        m_hasPin = prefs.getBool(kHasPin).value_or(false);
        m_biometricEnabled = prefs.getBool(kBiometricEnabled).value_or(false);
        // Only 0 to 5 are valid values of the enum; another number, or none, keeps the default.
        if (const auto index = prefs.getInt(kAutoLockInterval); index && *index >= 0 && *index <= 5)
            m_autoLockInterval = static_cast<AppAutoLockInterval>(*index);
        // Locked before anything can fail: a store that breaks later must not leave the
        // application open.
        if (m_hasPin) m_locked = true;

        // Stored numbers are brought into range before use, so a damaged entry cannot give a
        // negative count or a pause level without bound.
        m_failedAttempts = static_cast<int>(std::clamp<qint64>(prefs.getInt(kFailedAttempts).value_or(0), 0, maxFailedAttempts));
        m_lockouts = static_cast<int>(std::clamp<qint64>(prefs.getInt(kLockoutCount).value_or(0), 0, 100));
        // Five failures stored without their lockout count belong to the first lockout.
        if (m_failedAttempts >= maxFailedAttempts && m_lockouts == 0) m_lockouts = 1;
        const qint64 lockoutMs = lockoutFor(m_lockouts).count();
        if (const auto until = prefs.getInt(kLockoutUntil)) {
            // The end is stored as wall-clock time, which can be changed. If the clock went back
            // an hour during a 30-second lockout the difference would be 3,630 seconds; the clamp
            // makes it 30.
            const qint64 left = std::clamp<qint64>(*until - Clock::instance().nowMs(), 0, lockoutMs);
            // From here on the lockout runs on the monotonic clock, which a change of the system
            // time does not move. An end already past clears the failures but keeps m_lockouts, so
            // the next lockout is longer.
            if (left > 0) m_lockoutUntilMonotonicMs = Clock::instance().monotonicMs() + left;
            else m_failedAttempts = 0;
        } else if (m_failedAttempts >= maxFailedAttempts) {
            // Five failures without a stored end: the lockout starts again at full length.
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
    // Set before the first wait, so a second call returns at once. It does not wait for the first;
    // m_loaded tells when that one has finished.
    m_initialized = true;
    QPointer<AppLockService> self(this);
    // The cover is decided from the preferences alone; the secure store, which may be slow or
    // queued behind other work, only decides how the PIN is checked.
    loadKnownState();
    // The hash is written to the secure store before it leaves the preferences. If the write
    // throws, neither the removal nor the flag is reached, so the old hash is still found and the
    // move is tried at the next start.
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
        // An unmoved hash in the preferences can still check the PIN, so it counts as present. A
        // read that failed is reported as unreadable, not missing, since the hash may well be
        // there.
        const bool none = (!stored || stored->isEmpty()) && !unmovedPreferencesHash();
        m_pinCheck = readFailed ? PinCheck::unreadable : none ? PinCheck::missing : PinCheck::available;
    }
    m_loaded = true;
    Q_EMIT changed();
}

void AppLockService::lock()
{
    // Without a PIN there would be nothing to open the lock with.
    if (!m_hasPin) return;
    engage();
}

// Reads the hash anew for each check and updates m_pinCheck on the way, so the screen can offer
// the device password as soon as the PIN cannot be checked. Returns a hash only when it is
// available, and throws if the service went away during the read.
QCoro::Task<std::optional<QString>> AppLockService::readStoredHash()
{
    QPointer<AppLockService> self(this);
    std::optional<QString> stored;
    bool readFailed = false;
    try {
        auto read = SecureStore::instance().read(kPinHash);
        stored = co_await std::move(read);
    } catch (...) {
        readFailed = true;
    }
    if (!self) throw StateError(QStringLiteral("The application lock is gone"));
    const PinCheck before = m_pinCheck;
    if (readFailed) {
        m_pinCheck = PinCheck::unreadable;
    } else {
        if (!stored || stored->isEmpty()) stored = unmovedPreferencesHash();
        m_pinCheck = (stored && !stored->isEmpty()) ? PinCheck::available : PinCheck::missing;
    }
    if (m_pinCheck != before) Q_EMIT changed();
    if (m_pinCheck != PinCheck::available) co_return std::nullopt;
    co_return stored;
}

QCoro::Task<QString> AppLockService::hashPin(QString pin)
{
    const int rounds = pinHashRounds;
    // Key derivation is slow on purpose, so it runs on a worker thread and the interface stays
    // responsive. The worker has its own copy of the PIN, which the wipe below does not change.
    QFuture<QString> work = QtConcurrent::run([pin, rounds] { return saltedHash(pin, rounds); });
    wipe(pin);
    QString hash = co_await work;
    co_return hash;
}

QCoro::Task<bool> AppLockService::pinMatches(QString pin, QString stored)
{
    QFuture<bool> work = QtConcurrent::run([pin, stored] {
        // An exception while checking becomes a plain mismatch, so callers see only right or
        // wrong.
        try {
            return matches(pin, stored);
        } catch (...) {
            return false;
        }
    });
    wipe(pin);
    const bool same = co_await work;
    co_return same;
}

QCoro::Task<bool> AppLockService::unlock(QString pin)
{
    // An entry during a lockout is refused without a check and without being counted, so it does
    // not lengthen the pause.
    if (lockoutRemaining().count() > 0) co_return false;
    QPointer<AppLockService> self(this);
    std::optional<QString> stored;
    try {
        auto reading = readStoredHash();
        stored = co_await std::move(reading);
    } catch (...) {
        stored.reset();
    }
    if (!self) co_return false;
    bool right = false;
    if (stored) {
        auto checking = pinMatches(pin, *stored);
        right = co_await std::move(checking);
        if (!self) co_return false;
    }
    // Reached for a wrong PIN and also when there was no hash to check against; both count as a
    // failure.
    if (!right) {
        wipe(pin);
        recordFailedAttempt();
        Q_EMIT changed();
        co_return false;
    }
    clearFailedAttempts(true);
    // Opens the lock before the hash is replaced, so slow hashing or a failing store does not keep
    // the application covered.
    setUnlocked();
    // Replaces a hash that is unsalted or still in the preferences. It needs the PIN in clear
    // text, so this can happen only after a right entry, and the PIN is wiped only after it.
    if (isLegacyHash(*stored) || unmovedPreferencesHash()) {
        // The old unsalted hash goes at the first unlock that can replace it.
        try {
            auto hashing = hashPin(pin);
            const QString salted = co_await std::move(hashing);
            // A lock dropped meanwhile (a restart) writes nothing into what followed it.
            if (!self) co_return true;
            auto write = SecureStore::instance().write(kPinHash, salted);
            co_await std::move(write);
            if (self) {
                auto& prefs = PreferencesStore::instance();
                prefs.remove(kPinHash);
                prefs.setBool(kSecureMigrated, true);
            }
        } catch (...) {
            // The old hash still unlocks; the next unlock tries again.
        }
    }
    wipe(pin);
    co_return true;
}

QCoro::Task<void> AppLockService::setPin(QString pin)
{
    if (!isSixDigits(pin)) {
        wipe(pin);
        throw AppError(kPinFormatError);
    }
    QPointer<AppLockService> self(this);
    auto hashing = hashPin(pin);
    wipe(pin);
    const QString hash = co_await std::move(hashing);
    if (!self) co_return;
    // The hash first: a flag without a hash would lock with nothing to check against.
    auto write = SecureStore::instance().write(kPinHash, hash);
    co_await std::move(write);
    if (!self) co_return;
    auto& prefs = PreferencesStore::instance();
    prefs.remove(kPinHash);
    prefs.setBool(kSecureMigrated, true);
    // The flag comes after the hash is stored, so a write that throws leaves the application as it
    // was, and the caller gets the exception.
    prefs.setBool(kHasPin, true);
    m_hasPin = true;
    m_pinCheck = PinCheck::available;
    // With a PIN there is now something to lock, so the idle time starts here.
    noteActivity();
    Q_EMIT changed();
}

QCoro::Task<bool> AppLockService::changePin(QString oldPin, QString newPin)
{
    // The new PIN is checked first, so a mistake in its form costs no failed attempt.
    if (!isSixDigits(newPin)) {
        wipe(oldPin);
        wipe(newPin);
        throw AppError(kPinFormatError);
    }
    if (lockoutRemaining().count() > 0) co_return false;
    QPointer<AppLockService> self(this);
    std::optional<QString> stored;
    try {
        auto reading = readStoredHash();
        stored = co_await std::move(reading);
    } catch (...) {
        stored.reset();
    }
    if (!self) co_return false;
    bool right = false;
    if (stored) {
        auto checking = pinMatches(oldPin, *stored);
        right = co_await std::move(checking);
        if (!self) co_return false;
    }
    wipe(oldPin);
    if (!right) {
        wipe(newPin);
        // Shares the count with unlock(): three wrong entries on the lock screen and two here
        // start a lockout.
        recordFailedAttempt();
        Q_EMIT changed();
        co_return false;
    }
    clearFailedAttempts(true);
    // Throws if the new hash cannot be stored; the stored one then still holds, although the
    // failures are already cleared.
    auto setting = setPin(newPin);
    wipe(newPin);
    co_await std::move(setting);
    co_return true;
}

QCoro::Task<bool> AppLockService::removePin()
{
    QPointer<AppLockService> self(this);
    // A refused prompt, an error and a service gone meanwhile all end as false, with the PIN kept.
    try {
        auto authenticate = LocalAuthentication::instance().authenticate(QStringLiteral("Authenticate to remove your PIN"));
        const bool ok = co_await std::move(authenticate);
        if (!self || !ok) co_return false;
    } catch (...) {
        co_return false;
    }
    // The flag first: a hash left behind without it locks nothing.
    auto& prefs = PreferencesStore::instance();
    prefs.setBool(kHasPin, false);
    prefs.remove(kPinHash);
    m_hasPin = false;
    clearFailedAttempts(true);
    // With m_hasPin already false this also stops the idle timer.
    setUnlocked();
    try {
        auto removing = SecureStore::instance().remove(kPinHash);
        co_await std::move(removing);
    } catch (...) {
        // Without the flag the stored hash is never read.
    }
    co_return true;
}

void AppLockService::setAutoLockInterval(AppAutoLockInterval interval)
{
    m_autoLockInterval = interval;
    // The number of the enum value is what is stored, so reordering the enum would change what
    // users have chosen.
    PreferencesStore::instance().setInt(kAutoLockInterval, static_cast<int>(interval));
    Q_EMIT changed();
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
    // Clears failures, a running lockout and its level, as a right PIN does.
    clearFailedAttempts(true);
    setUnlocked();
    co_return true;
}

QCoro::Task<bool> AppLockService::unlockWithDevicePassword()
{
    QPointer<AppLockService> self(this);
    // Success alone changes state; a refusal or an error returns false and leaves lock and counts
    // as they are.
    try {
        auto authenticate = LocalAuthentication::instance().authenticate(kUnlockReason);
        const bool ok = co_await std::move(authenticate);
        if (!self || !ok) co_return false;
    } catch (...) {
        co_return false;
    }
    clearFailedAttempts(true);
    setUnlocked();
    co_return true;
}

QCoro::Task<bool> AppLockService::isBiometricAvailable()
{
    // Uses nothing of this object after the wait, so it needs no QPointer; an error counts as not
    // available.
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
    // Taken out on every return, even without a PIN, so the next time away is measured from its
    // own start.
    m_backgroundedAtBootMs.reset();
    if (!m_hasPin || !since) return;
    const std::optional<std::chrono::milliseconds> threshold = autoLockThreshold(m_autoLockInterval);
    if (!threshold) return;
    // With one minute chosen, leaving at 100,000 ms and returning at 160,000 ms locks; returning
    // at 159,999 ms does not.
    if (Clock::instance().bootTimeMs() - *since >= threshold->count()) engage();
}

int AppLockService::failedAttempts() const
{
    // A lockout that has run out counts as no failures even before endLockout() has cleared them.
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
    // Does nothing while time is left. The level stays, so another five failures lead to the next
    // longer pause.
    if (m_lockoutUntilMonotonicMs && lockoutRemaining().count() == 0) clearFailedAttempts(false);
}

void AppLockService::setUnlocked()
{
    // Must come before noteActivity(), which would stop the idle timer if the lock still counted
    // as engaged.
    m_locked = false;
    noteActivity();
    Q_EMIT changed();
}

void AppLockService::recordFailedAttempt()
{
    // The first failure after a lockout that has run out starts a new count at 1, even if
    // endLockout() was not called.
    if (m_lockoutUntilMonotonicMs && lockoutRemaining().count() == 0) {
        m_lockoutUntilMonotonicMs.reset();
        m_failedAttempts = 0;
    }
    m_failedAttempts = std::min(m_failedAttempts + 1, maxFailedAttempts);
    if (m_failedAttempts >= maxFailedAttempts) {
        // The fifth failure raises the level, and the level sets the pause: the first lockout
        // lasts 30 seconds, five more failures bring 120.
        ++m_lockouts;
        m_lockoutUntilMonotonicMs = Clock::instance().monotonicMs() + lockoutFor(m_lockouts).count();
    }
    storeRateLimit();
}

void AppLockService::clearFailedAttempts(bool resetLevel)
{
    // Noted before the fields are reset, so the preferences are written only when there was
    // something to clear.
    const bool had = m_failedAttempts > 0 || m_lockoutUntilMonotonicMs || (resetLevel && m_lockouts > 0);
    m_failedAttempts = 0;
    m_lockoutUntilMonotonicMs.reset();
    if (resetLevel) m_lockouts = 0;
    if (had) storeRateLimit();
}

void AppLockService::storeRateLimit()
{
    try {
        auto& prefs = PreferencesStore::instance();
        // A missing key stands for zero, which is how loadKnownState() reads it.
        if (m_failedAttempts > 0) prefs.setInt(kFailedAttempts, m_failedAttempts);
        else prefs.remove(kFailedAttempts);
        if (m_lockouts > 0) prefs.setInt(kLockoutCount, m_lockouts);
        else prefs.remove(kLockoutCount);
        // A monotonic reading means nothing after a restart, so the time left is turned into a
        // wall-clock end: 20,000 ms left is stored as now plus 20,000.
        if (const qint64 left = lockoutRemaining().count(); left > 0)
            prefs.setInt(kLockoutUntil, Clock::instance().nowMs() + left);
        else prefs.remove(kLockoutUntil);
    } catch (...) {
        // The count still holds in memory for this run.
    }
}

void AppLockService::resetAfterWalletRemoval()
{
    // Puts the fields in memory back to their defaults and writes to neither store.
    m_locked = false;
    m_hasPin = false;
    m_biometricEnabled = false;
    m_autoLockInterval = AppAutoLockInterval::fiveMinutes;
    m_backgroundedAtBootMs.reset();
    m_pinCheck = PinCheck::available;
    m_failedAttempts = 0;
    m_lockouts = 0;
    m_lockoutUntilMonotonicMs.reset();
    m_idleTimer->stop();
    Q_EMIT changed();
}

void holdWalletWhileAppLocked(AppLockService& appLock, WalletProvider& wallet)
{
    QPointer<AppLockService> lock(&appLock);
    QPointer<WalletProvider> held(&wallet);
    // The auto-lock minutes the security settings store are the idle time of this lock.
    const auto followMinutes = [lock, held] {
        // At least one minute, so a setting of 0 does not lock at once.
        if (lock && held) lock->setIdleLockAfter(std::chrono::minutes(std::max(1, held->autoLockMinutes())));
    };
    followMinutes();
    // The signal only tells of later changes, so a lock already engaged is passed on here.
    wallet.setLockHeld(appLock.isLocked());
    QObject::connect(&appLock, &AppLockService::changed, &wallet, [lock, held] {
        if (lock && held) held->setLockHeld(lock->isLocked());
    });
    // If holding the wallet makes it emit changed, this runs again; setIdleLockAfter() ignores an
    // equal value, so the two signals do not chase each other.
    QObject::connect(&wallet, &WalletProvider::changed, &appLock, followMinutes);
}

} // namespace corvane
