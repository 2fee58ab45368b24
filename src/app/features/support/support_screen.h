#pragma once

#include "platform/package_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

namespace corvane {

class NotificationProvider;
class ProviderGraph;
class SettingsProvider;
class WalletProvider;

/// What the diagnostics report tells: counts, flags and settings, never a key, a phrase, an
/// address or an amount.
struct DiagnosticsFacts {
    /// Microseconds since the epoch.
    qint64 timestampUs = 0;
    std::optional<PackageInfo> package;
    QString chainName;
    qint64 chainId = 0;
    bool hdWallet = false;
    bool watchOnly = false;
    qsizetype accounts = 0;
    bool backupReminderDue = false;
    bool biometrics = false;
    bool lockOnBackground = false;
    int autoLockMinutes = 0;
    qsizetype visibleAssets = 0;
    qsizetype transactions = 0;
    bool showFiat = false;
    QString currency;
    QString language;
    int unread = 0;
    bool pushEnabled = false;

    /// The facts of wallet state, the settings and the notifications now; package left empty.
    static DiagnosticsFacts read(WalletProvider& wallet, const SettingsProvider& settings, const NotificationProvider& notifications);
};

/// The help page: contact, the export of non-sensitive diagnostics, security tips and the
/// frequently asked questions. It keeps nothing but each question's expanded flag.
class SupportScreen : public QWidget {
    Q_OBJECT
public:
    /// The questions and their answers, in order.
    static const QList<std::pair<QString, QString>>& faq();
    static const QStringList& tips();
    /// The report: 31 lines joined by line feeds, no line feed at the end.
    static QString diagnosticsText(const DiagnosticsFacts& facts);
    /// ISO-8601 in UTC with milliseconds, the microseconds only when not zero, and "Z".
    static QString isoTimestamp(qint64 microsecondsSinceEpoch);

    explicit SupportScreen(ProviderGraph& graph, QWidget* parent = nullptr);

    /// "Export Diagnostics": builds the report and hands it to the share sheet.
    QCoro::Task<void> exportDiagnostics();
    /// "Email Support": shows the support address.
    void showSupportEmail();

private:
    QPointer<WalletProvider> m_wallet;
    QPointer<SettingsProvider> m_settings;
    QPointer<NotificationProvider> m_notifications;
};

} // namespace corvane
