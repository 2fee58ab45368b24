#pragma once

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

namespace corvane {

/// The user settings that several areas read: fiat display and currency, language, the send
/// flow's large-send policy, hiding zero balances and device authentication for transactions.
/// Kept in the preferences store.
///
/// The store answers reads at once, so the stored values are read in the constructor: no
/// reader ever sees defaults that a later load would replace, and no setter can be
/// overwritten by a late load. Listeners connected right after construction still get one
/// notification on the next turn of the event loop.
class SettingsProvider : public QObject {
    Q_OBJECT
public:
    static const QString kShowFiat;
    static const QString kCurrency;
    static const QString kLocale;
    static const QString kRequireTrustedLarge;
    static const QString kLargeThresholdNative;
    static const QString kHideZeroBalance;
    static const QString kRequireBiometricForTx;

    /// One language code per supported locale of the application.
    static const QStringList& supportedLanguageCodes();

    /// Reads the stored settings. Without a preferences store it keeps the defaults, reports
    /// the failure to the zone hook and does not notify.
    explicit SettingsProvider(QObject* parent = nullptr);

    bool showFiat() const { return m_showFiat; }
    const QString& currency() const { return m_currency; }
    const QString& languageCode() const { return m_languageCode; }
    /// A locale of the language alone (no country).
    QLocale locale() const { return QLocale(m_languageCode); }
    bool requireTrustedForLargeSends() const { return m_requireTrustedForLargeSends; }
    double largeSendThresholdNative() const { return m_largeSendThresholdNative; }
    bool hideZeroBalance() const { return m_hideZeroBalance; }
    bool requireBiometricForTx() const { return m_requireBiometricForTx; }

    /// Each setter sets the value at once, stores it and then notifies. A failing write
    /// (`StorageError`) reaches the caller; the new value then stays in memory without a
    /// notification.
    QCoro::Task<void> toggleShowFiat(bool value);
    QCoro::Task<void> setCurrency(QString code);
    /// A code not in `supportedLanguageCodes` is ignored: no change, no write, no notice.
    QCoro::Task<void> setLanguage(QString code);
    QCoro::Task<void> setRequireTrustedForLargeSends(bool value);
    /// A value that is not finite or not above 0 becomes 1.0.
    QCoro::Task<void> setLargeSendThresholdNative(double value);
    QCoro::Task<void> setHideZeroBalance(bool value);
    QCoro::Task<void> setRequireBiometricForTx(bool value);

Q_SIGNALS:
    void changed();

private:
    void loadSettings();
    static QString supportedOrEnglish(const QString& code);
    static double validThreshold(double value);

    bool m_showFiat = true;
    QString m_currency = QStringLiteral("USD");
    QString m_languageCode = QStringLiteral("en");
    bool m_requireTrustedForLargeSends = false;
    double m_largeSendThresholdNative = 1.0;
    bool m_hideZeroBalance = true;
    bool m_requireBiometricForTx = true;
};

} // namespace corvane
