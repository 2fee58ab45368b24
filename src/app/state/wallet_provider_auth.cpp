// Device authentication, its back-off and the security settings.
#include "state/wallet_provider.h"

#include "core/observability/telemetry_service.h"
#include "core/prefs/prefs_service.h"
#include "platform/clock.h"
#include "utils/logger.h"

#include <QPointer>
#include <array>

namespace corvane {

namespace {

// Decides whether a device authentication may be tried, runs the prompts, and keeps the settings
// that govern them. Prompting methods first ask canAttemptAuthentication, then report the outcome
// through recordAuthenticationSuccess or recordAuthenticationFailure, which share a failure count
// and a back-off end held in members and mirrored to preferences. The settings methods keep
// protection flags in memory and in storage, and the unlock entry points restore key material from
// the vault before calling unlock. Since the provider can be destroyed while a coroutine is
// suspended, methods that use members after an await hold a QPointer to it and check that first.
const QString kFailureCountKey = QStringLiteral("wallet.auth.failure_count");
const QString kBackoffUntilKey = QStringLiteral("wallet.auth.backoff_until_ms");

// Attempts refused after the fifth, sixth, seventh and eighth-or-later failure.
constexpr std::array<qint64, 4> kBackoffSeconds{30, 120, 600, 1800};
// The last table entry in milliseconds, 1800 * 1000 = 1800000. No back-off set here can end
// further ahead than this, so a later end means that the clock has moved.
constexpr qint64 kLongestBackoffMs = kBackoffSeconds.back() * 1000;

const QString kBiometricFallbackReason = QStringLiteral(
    "No biometric sensors detected or all biometrics have been removed from this device. Biometric unlock has been "
    "disabled.");
const QString kSystemErrorReason =
    QStringLiteral("A system error prevented biometric authentication. Biometric unlock has been disabled.");
const QString kFallbackUnlockReason = QStringLiteral(
    "Biometric unlock was disabled because you used the fallback unlock method. You can re-enable it in Security "
    "Settings.");

void track(TelemetryEvent event, const char* key, const char* value)
{
    TelemetryService::instance().track(event, {{QString::fromLatin1(key), QString::fromLatin1(value)}});
}

void trackFailed(const char* method, const char* reason)
{
    TelemetryService::instance().trackAuthFailed(QString::fromLatin1(method), QString::fromLatin1(reason));
}

// Turns a question that throws into a plain no, so the caller can combine several answers without
// one failing probe ending the whole check.
QCoro::Task<bool> answerOrFalse(QCoro::Task<bool> question)
{
    try {
        const bool answer = co_await std::move(question);
        co_return answer;
    } catch (...) {
        co_return false;
    }
}

} // namespace

// ---- back-off ----------------------------------------------------------------------------

void WalletProvider::loadAuthBackoffState()
{
    // The store is read once. Reading it again could replace newer state in memory with older
    // stored values, for instance after a write that failed.
    if (m_authBackoffLoaded) return;
    PreferencesStore& store = PrefsService::store();
    // The stored count is limited to 0 through 1000 before it is narrowed to int, so a damaged
    // value can neither go negative nor overflow. A missing key counts as 0.
    m_authFailureCount = static_cast<int>(std::clamp<qint64>(store.getInt(kFailureCountKey).value_or(0), 0, 1000));
    const std::optional<qint64> until = store.getInt(kBackoffUntilKey);
    m_authBackoffUntil = until ? std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(*until, Qt::UTC)) : std::nullopt;
    m_authBackoffLoaded = true;
    const qint64 now = Clock::instance().nowMs();
    if (!m_authBackoffUntil) return;
    if (now >= m_authBackoffUntil->toMSecsSinceEpoch()) {
        // Only the end is cleared: the count keeps growing until a success, so the longer
        // steps of the table are reached by a guesser who waits out each back-off.
        m_authBackoffUntil.reset();
        persistAuthBackoffState();
    } else if (m_authBackoffUntil->toMSecsSinceEpoch() - now > kLongestBackoffMs) {
        // The clock was moved back since the end was stored.
        m_authBackoffUntil = QDateTime::fromMSecsSinceEpoch(now + kLongestBackoffMs, Qt::UTC);
        persistAuthBackoffState();
    }
}

// Resets the count as well as the end, unlike an expired back-off, which drops the end alone.
// After this, five new failures are needed before attempts are refused again.
void WalletProvider::clearAuthenticationBackoff()
{
    m_authFailureCount = 0;
    m_authBackoffUntil.reset();
    persistAuthBackoffState();
}

// Writes the count and the end together. With no back-off running the end's key is removed, so
// that the next load reads it as absent instead of as an old time.
void WalletProvider::persistAuthBackoffState()
{
    try {
        PreferencesStore& store = PrefsService::store();
        store.setInt(kFailureCountKey, m_authFailureCount);
        if (m_authBackoffUntil) store.setInt(kBackoffUntilKey, m_authBackoffUntil->toMSecsSinceEpoch());
        else store.remove(kBackoffUntilKey);
    } catch (...) {
        // The back-off holds in memory for this run.
        Logger::error(QStringLiteral("WalletProvider: authentication back-off could not be stored"),
                      std::current_exception());
    }
}

// Returns false while a back-off runs and reports the refusal under the given method name. It also
// changes state: an end that has passed is cleared and stored here, while the failure count stays
// as it is.
bool WalletProvider::canAttemptAuthentication(const QString& method)
{
    loadAuthBackoffState();
    if (!m_authBackoffUntil) return true;
    const qint64 now = Clock::instance().nowMs();
    const qint64 until = m_authBackoffUntil->toMSecsSinceEpoch();
    // Repeats the check made on loading, because the clock can also be moved back while the
    // program runs. If the end is 5000000 ms ahead, it is pulled in to 1800000 ms ahead, and the
    // attempt is still refused below.
    if (until - now > kLongestBackoffMs) {
        m_authBackoffUntil = QDateTime::fromMSecsSinceEpoch(now + kLongestBackoffMs, Qt::UTC);
        persistAuthBackoffState();
    }
    if (now < m_authBackoffUntil->toMSecsSinceEpoch()) {
        TelemetryService::instance().trackAuthFailed(method, QStringLiteral("backoff_active"));
        return false;
    }
    m_authBackoffUntil.reset();
    persistAuthBackoffState();
    return true;
}

// Counts one wrong attempt and, from the fifth on, starts a back-off from the current time. Call
// it for a rejected prompt, not for one that could not be shown or answered.
void WalletProvider::recordAuthenticationFailure()
{
    loadAuthBackoffState();
    ++m_authFailureCount;
    if (m_authFailureCount >= 5) {
        // The index is the count minus 5, held at the last entry. The fifth failure gives index 0
        // and 30 seconds, the sixth gives 120, and the twelfth would give index 7, which becomes 3
        // and so 1800 seconds.
        const std::size_t step = std::min<std::size_t>(static_cast<std::size_t>(m_authFailureCount - 5),
                                                       kBackoffSeconds.size() - 1);
        m_authBackoffUntil =
            QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs() + kBackoffSeconds.at(step) * 1000, Qt::UTC);
    }
    persistAuthBackoffState();
}

// A success is what brings the count back to zero. With nothing to clear it returns early and
// saves a write to the store.
void WalletProvider::recordAuthenticationSuccess()
{
    loadAuthBackoffState();
    if (m_authFailureCount == 0 && !m_authBackoffUntil) return;
    clearAuthenticationBackoff();
}

// ---- prompts -----------------------------------------------------------------------------

QCoro::Task<bool> WalletProvider::authenticateWithHandlers(AuthCheck first, AuthCheck second, AuthCheck action)
{
    // Both questions are asked in turn, and one yes is enough to run the action. An exception from
    // any of the three gives false, so the caller cannot tell a refusal from a failure and has to
    // find out separately.
    try {
        auto firstTask = first();
        const bool firstAnswer = co_await std::move(firstTask);
        auto secondTask = second();
        const bool secondAnswer = co_await std::move(secondTask);
        if (!firstAnswer && !secondAnswer) co_return false;
        auto actionTask = action();
        const bool answer = co_await std::move(actionTask);
        co_return answer;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> WalletProvider::isAuthenticationAvailable()
{
    // Uses the same check with an action that simply answers true, so the result is whether either
    // question was answered yes. A question that throws makes the result false.
    LocalAuthentication* facility = &localAuth();
    const bool available = co_await authenticateWithHandlers(
        [facility] { return facility->canCheckBiometrics(); }, [facility] { return facility->isDeviceSupported(); },
        []() -> QCoro::Task<bool> { co_return true; });
    co_return available;
}

// Asks for a fresh confirmation whatever the biometric setting says. Unlike authenticate, it keeps
// a thrown error apart from a rejection: only a rejection adds to the failure count. The result is
// true on one path alone, where the facility has confirmed.
QCoro::Task<bool> WalletProvider::authenticateForSensitiveOperation(QString reason)
{
    QPointer<WalletProvider> self(this);
    // Checked before the facility is touched, so no prompt appears during a back-off.
    if (!canAttemptAuthentication(QStringLiteral("device_auth"))) co_return false;
    LocalAuthentication& facility = localAuth();
    auto biometricsTask = answerOrFalse(facility.canCheckBiometrics());
    const bool biometrics = co_await std::move(biometricsTask);
    auto supportedTask = answerOrFalse(facility.isDeviceSupported());
    const bool supported = co_await std::move(supportedTask);
    if (!self) co_return false;
    if (!biometrics && !supported) {
        // Without a facility nothing can prove the owner is present, so nothing passes.
        trackFailed("device_auth", "no_facility");
        co_return false;
    }
    bool confirmed = false;
    try {
        auto authenticateTask = facility.authenticate(reason);
        confirmed = co_await std::move(authenticateTask);
    } catch (...) {
        // No answer was had: not a wrong attempt.
        trackFailed("device_auth", "sensitive_error");
        co_return false;
    }
    // The prompt can stay open for a long time and the provider may be gone when it closes. The
    // recording calls below use its members.
    if (!self) co_return false;
    if (confirmed) {
        recordAuthenticationSuccess();
        co_return true;
    }
    recordAuthenticationFailure();
    trackFailed("device_auth", "sensitive_rejected");
    co_return false;
}

QCoro::Task<bool> WalletProvider::authenticate()
{
    // With protection off this passes without a prompt, but the back-off is consulted first and
    // can still refuse. With protection on, an answer other than yes leads to a second look at the
    // device, since authenticateWithHandlers reports refusals and errors alike.
    QPointer<WalletProvider> self(this);
    const QString method = m_biometricProtectionEnabled ? QStringLiteral("biometric") : QStringLiteral("none");
    if (!canAttemptAuthentication(method)) co_return false;
    if (!m_biometricProtectionEnabled) co_return true;

    LocalAuthentication* facility = &localAuth();
    const bool confirmed = co_await authenticateWithHandlers(
        [facility] { return facility->canCheckBiometrics(); }, [facility] { return facility->isDeviceSupported(); },
        [facility] { return facility->authenticate(QStringLiteral("Authenticate to access your wallet")); });
    if (!self) co_return false;
    if (confirmed) {
        recordAuthenticationSuccess();
        track(TelemetryEvent::authUnlockSuccess, "method", "biometric");
        co_return true;
    }
    const bool available = co_await isAuthenticationAvailable();
    QList<BiometricType> enrolled;
    try {
        auto getAvailableBiometricsTask = facility->getAvailableBiometrics();
        enrolled = co_await std::move(getAvailableBiometricsTask);
    } catch (...) {
        enrolled.clear();
    }
    if (!self) co_return false;
    // The attempt counts as wrong when the device can authenticate and has something enrolled,
    // because then a real prompt was possible.
    if (available && !enrolled.isEmpty()) {
        recordAuthenticationFailure();
        trackFailed("biometric", "authentication_rejected");
        co_return false;
    }
    disableBiometricForFallbackPlatform(kBiometricFallbackReason);
    track(TelemetryEvent::authPolicyOverride, "reason", "no_biometric_sensors");
    co_return true;
}

// ---- security settings -------------------------------------------------------------------

QCoro::Task<void> WalletProvider::loadSecurityPreferences()
{
    QPointer<WalletProvider> self(this);
    const WalletSecurityPreferences stored = co_await m_preferences.loadSecurityPreferences();
    if (!self) co_return;
    // The auto-lock time is the one value taken over from storage. The two protection flags are
    // set to off in memory before the saves, so they do not depend on the saves succeeding.
    m_autoLockMinutes = stored.autoLockMinutes;
    m_biometricProtectionEnabled = false;
    m_lockOnBackground = false;
    try {
        auto saveBoolTask2 = m_preferences.saveBool(QString::fromLatin1(WalletPreferencesRepository::biometricProtectionKey), false);
        co_await std::move(saveBoolTask2);
        auto saveBoolTask = m_preferences.saveBool(QString::fromLatin1(WalletPreferencesRepository::lockOnBackgroundKey), false);
        co_await std::move(saveBoolTask);
    } catch (...) {
        // Both are off in memory, and their stored values are never read.
        Logger::error(QStringLiteral("WalletProvider: security settings could not be stored"), std::current_exception());
    }
}

QCoro::Task<bool> WalletProvider::ensureAuthenticationCompatibility()
{
    QPointer<WalletProvider> self(this);
    // With both flags off there is nothing to change, so neither storage nor listeners are
    // touched.
    if (!m_biometricProtectionEnabled && !m_lockOnBackground) co_return true;
    m_lockOnBackground = false;
    bool stored = true;
    try {
        auto saveBoolTask2 = m_preferences.saveBool(QString::fromLatin1(WalletPreferencesRepository::biometricProtectionKey), false);
        co_await std::move(saveBoolTask2);
        auto saveBoolTask = m_preferences.saveBool(QString::fromLatin1(WalletPreferencesRepository::lockOnBackgroundKey), false);
        co_await std::move(saveBoolTask);
    } catch (...) {
        stored = false;
    }
    if (!self) co_return true;
    // The member follows the store when both saves worked. Otherwise the fallback path turns
    // protection off and records a reason that can be shown.
    if (stored) {
        m_biometricProtectionEnabled = false;
        notifyNow();
    } else {
        Logger::error(QStringLiteral("WalletProvider.authenticate: biometric authentication failed with system error"));
        disableBiometricForFallbackPlatform(kSystemErrorReason);
    }
    co_return true;
}

void WalletProvider::disableBiometricForFallbackPlatform(const QString& reason)
{
    // Returning early keeps a reason recorded earlier from being overwritten and avoids a needless
    // notification.
    if (!m_biometricProtectionEnabled) return;
    // Memory changes before the store is written, so protection is off for this run even if the
    // write fails. The failure is logged and not passed on.
    m_biometricProtectionEnabled = false;
    m_biometricDisabledReason = reason;
    try {
        PrefsService::store().setBool(QString::fromLatin1(WalletPreferencesRepository::biometricProtectionKey), false);
    } catch (...) {
        Logger::error(QStringLiteral("WalletProvider: biometric setting could not be stored"), std::current_exception());
    }
    notifyNow();
}

QCoro::Task<void> WalletProvider::setBiometricProtectionEnabled(bool)
{
    if (!m_biometricProtectionEnabled) co_return;
    QPointer<WalletProvider> self(this);
    // The save comes before the member changes. If it throws, the exception reaches the caller and
    // the flag in memory still matches what was stored.
    auto saveBoolTask = m_preferences.saveBool(QString::fromLatin1(WalletPreferencesRepository::biometricProtectionKey), false);
    co_await std::move(saveBoolTask);
    if (!self) co_return;
    m_biometricProtectionEnabled = false;
    notifyNow();
}

QCoro::Task<void> WalletProvider::setLockOnBackground(bool)
{
    if (!m_lockOnBackground) co_return;
    QPointer<WalletProvider> self(this);
    // As with biometric protection, the flag changes only after the save has succeeded.
    auto saveBoolTask = m_preferences.saveBool(QString::fromLatin1(WalletPreferencesRepository::lockOnBackgroundKey), false);
    co_await std::move(saveBoolTask);
    if (!self) co_return;
    m_lockOnBackground = false;
    notifyNow();
}

QCoro::Task<void> WalletProvider::setAutoLockMinutes(int minutes)
{
    QPointer<WalletProvider> self(this);
    // Out-of-range input is moved to the nearest limit instead of being refused. The clamped value
    // takes effect in memory before the save, so it holds even if the save throws, though the
    // session touch and notification are then skipped.
    const int clamped = std::clamp(minutes, WalletPreferencesRepository::kMinAutoLockMinutes,
                                   WalletPreferencesRepository::kMaxAutoLockMinutes);
    m_autoLockMinutes = clamped;
    auto saveIntTask = m_preferences.saveInt(QString::fromLatin1(WalletPreferencesRepository::autoLockMinutesKey), clamped);
    co_await std::move(saveIntTask);
    if (!self) co_return;
    touchSession();
    notifyNow();
}

// ---- unlock entry points -----------------------------------------------------------------

QCoro::Task<bool> WalletProvider::unlockWithAuthenticationPolicy()
{
    QPointer<WalletProvider> self(this);
    track(TelemetryEvent::authUnlockAttempted, "method", "passwordless_policy");
    track(TelemetryEvent::authPolicyOverride, "reason", "passwordless_platform_policy");
    if (m_lockHeld) {
        // Nothing is read from the vault under the application lock; its release unlocks.
        m_resumeAfterHold = true;
        co_return false;
    }
    // The order matters: key material is brought back first, then checked, and only then is the
    // wallet unlocked. Without material the attempt is reported as failed and unlock is not
    // called.
    co_await restorePrivateKeyFromVault();
    if (!self) co_return false;
    if (!hasWalletMaterial()) {
        trackFailed("passwordless_policy", "no_wallet_material");
        co_return false;
    }
    co_await unlock();
    if (!self) co_return false;
    // Held by the application lock: it unlocks when that lock opens.
    if (m_lockHeld) co_return false;
    track(TelemetryEvent::authUnlockSuccess, "method", "passwordless_policy");
    co_return true;
}

QCoro::Task<bool> WalletProvider::unlockWithBiometricFallback()
{
    QPointer<WalletProvider> self(this);
    // Runs before the lock check, so the setting changes even when the unlock itself has to wait
    // for the application lock.
    disableBiometricForFallbackPlatform(kFallbackUnlockReason);
    if (m_lockHeld) {
        m_resumeAfterHold = true;
        co_return false;
    }
    co_await restorePrivateKeyFromVault();
    if (!self || !hasWalletMaterial()) co_return false;
    co_await unlock();
    // The pointer is tested first, so m_lockHeld is not read from a destroyed provider. A lock
    // taken during the awaits turns the result into false.
    co_return self && !m_lockHeld;
}

} // namespace corvane
