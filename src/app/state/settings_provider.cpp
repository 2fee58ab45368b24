/*
 * Holds the user's settings in memory and mirrors them to the preferences store. The constructor
 * loads all of them in one pass through loadSettings; after that the getters answer from the
 * members alone, and each setter changes its member, writes the store and emits changed, in that
 * order. Language codes and the large-send threshold pass the same checks when loaded as when set,
 * so an unusable stored value does not reach a reader.
 */
#include "state/settings_provider.h"

#include "core/observability/app_zone.h"
#include "core/prefs/prefs_service.h"

#include <QTimer>
#include <cmath>

namespace corvane {

// These texts name the entries in the store. Changing one orphans the value saved under it, and
// the next start falls back to the default.
const QString SettingsProvider::kShowFiat = QStringLiteral("showFiat");
const QString SettingsProvider::kCurrency = QStringLiteral("currency");
const QString SettingsProvider::kLocale = QStringLiteral("locale");
const QString SettingsProvider::kRequireTrustedLarge = QStringLiteral("send.require_trusted_large");
const QString SettingsProvider::kLargeThresholdNative = QStringLiteral("send.large_threshold_native");
const QString SettingsProvider::kHideZeroBalance = QStringLiteral("settings.hide_zero_balance");
const QString SettingsProvider::kRequireBiometricForTx = QStringLiteral("settings.require_biometric_for_tx");

const QStringList& SettingsProvider::supportedLanguageCodes()
{
    // Built once, on the first call; the reference handed out stays valid until the program ends.
    static const QStringList codes = [] {
        QStringList out;
        for (const QLocale& locale : {QLocale(QLocale::English)}) {
            const QString code = QLocale::languageToCode(locale.language());
            if (!out.contains(code)) out.append(code);
        }
        return out;
    }();
    return codes;
}

SettingsProvider::SettingsProvider(QObject* parent) : QObject(parent)
{
    try {
        loadSettings();
    } catch (...) {
        AppZone::reportError(std::current_exception());
        return;
    }
    // The timer is bound to this object, so a provider destroyed before the next turn gets no late
    // call.
    QTimer::singleShot(0, this, [this] { Q_EMIT changed(); });
}

QString SettingsProvider::supportedOrEnglish(const QString& code)
{
    return supportedLanguageCodes().contains(code) ? code : QStringLiteral("en");
}

double SettingsProvider::validThreshold(double value)
{
    // The finite test is needed beside the comparison because infinity is above 0. So 0.5 stays,
    // while 0, -2, NaN and infinity become 1.0.
    return std::isfinite(value) && value > 0 ? value : 1.0;
}

void SettingsProvider::loadSettings()
{
    const PreferencesStore& store = PrefsService::store();
    m_showFiat = store.getBool(kShowFiat).value_or(true);
    m_currency = store.getString(kCurrency).value_or(QStringLiteral("USD"));
    if (const std::optional<QString> stored = store.getString(kLocale)) {
        // A stored code that is not supported is read as "en", but the entry itself is left as it
        // was.
        m_languageCode = supportedOrEnglish(*stored);
    } else {
        // The canonical code replaces retired ones ("iw" is read as "he").
        m_languageCode = supportedOrEnglish(QLocale::languageToCode(QLocale().language()).toLower());
    }
    m_requireTrustedForLargeSends = store.getBool(kRequireTrustedLarge).value_or(false);
    m_largeSendThresholdNative = validThreshold(store.getDouble(kLargeThresholdNative).value_or(1.0));
    m_hideZeroBalance = store.getBool(kHideZeroBalance).value_or(true);
    m_requireBiometricForTx = store.getBool(kRequireBiometricForTx).value_or(true);
}

// QCoro tasks start at once and this body waits for nothing, so listeners have been told by the
// time the call returns. An exception from the store is kept in the task until it is awaited. The
// other setters work the same way.
QCoro::Task<void> SettingsProvider::toggleShowFiat(bool value)
{
    m_showFiat = value;
    PrefsService::store().setBool(kShowFiat, value);
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> SettingsProvider::setCurrency(QString code)
{
    m_currency = code;
    PrefsService::store().setString(kCurrency, code);
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> SettingsProvider::setLanguage(QString code)
{
    if (!supportedLanguageCodes().contains(code)) co_return;
    m_languageCode = code;
    PrefsService::store().setString(kLocale, code);
    Q_EMIT changed();
}

QCoro::Task<void> SettingsProvider::setRequireTrustedForLargeSends(bool value)
{
    m_requireTrustedForLargeSends = value;
    PrefsService::store().setBool(kRequireTrustedLarge, value);
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> SettingsProvider::setLargeSendThresholdNative(double value)
{
    // Memory and store get the same corrected number: for -3 both hold 1.0, and the next start
    // reads back what is in use now.
    const double threshold = validThreshold(value);
    m_largeSendThresholdNative = threshold;
    PrefsService::store().setDouble(kLargeThresholdNative, threshold);
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> SettingsProvider::setHideZeroBalance(bool value)
{
    m_hideZeroBalance = value;
    PrefsService::store().setBool(kHideZeroBalance, value);
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> SettingsProvider::setRequireBiometricForTx(bool value)
{
    m_requireBiometricForTx = value;
    PrefsService::store().setBool(kRequireBiometricForTx, value);
    Q_EMIT changed();
    co_return;
}

} // namespace corvane
