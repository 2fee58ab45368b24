#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace corvane {

class AppConfigProvider;
class NotificationProvider;
class ProviderGraph;
class PullToRefresh;
class SettingsProvider;
class WalletProvider;

/// The settings hub: one scrolling page of section cards whose rows open every settings,
/// security, backup and tool screen, a few settings edited in place, the watch-only import
/// and the wallet removal. It keeps no state of its own: it is rebuilt from what it reads of
/// the provider graph whenever one of those values changes.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    /// The currencies of the currency drop-down, in order.
    static const QStringList kCurrencies;
    /// The heading of the card with the tax reports and the notification preferences.
    static const QString kReportsHeading;
    /// The name a language code is shown by; the code itself when it has none.
    static QString languageName(const QString& code);

    explicit SettingsScreen(ProviderGraph& graph, QWidget* parent = nullptr);

    /// How often the content was built.
    int buildCount() const { return m_builds; }
    bool isRemovingWallet() const { return m_removing; }
    PullToRefresh* pullToRefresh() const { return m_pull; }

    /// "Watch Address": the dialog, then the import of what it returns.
    QCoro::Task<void> importWatchOnly();
    /// "Remove Wallet": the question, then the erase and the onboarding screen.
    QCoro::Task<void> confirmRemoveWallet();
    /// Opens an outside page in the system's browser, or says it cannot.
    QCoro::Task<void> openExternalUrl(QString url);

private:
    /// What the page shows; a change of any of it rebuilds the page.
    struct Selection {
        std::optional<QString> address;
        bool watchOnly = false;
        bool backupDue = false;
        qint64 chainId = 0;
        QString currency;
        QString language;
        double threshold = 0;
        bool trustedOnly = false;
        bool showFiat = false;
        bool pushEnabled = false;
        int unread = 0;
        QList<bool> flags;
        bool operator==(const Selection&) const = default;
    };

    Selection select() const;
    void selectionMayHaveChanged();
    void rebuildContent();
    QCoro::Task<void> chooseCurrency(QString code);

    QPointer<ProviderGraph> m_graph;
    QPointer<WalletProvider> m_wallet;
    QPointer<SettingsProvider> m_settings;
    QPointer<NotificationProvider> m_notifications;
    QPointer<AppConfigProvider> m_appConfig;
    Selection m_shown;
    QVBoxLayout* m_holder = nullptr;
    QPointer<QWidget> m_content;
    PullToRefresh* m_pull = nullptr;
    bool m_queued = false;
    bool m_removing = false;
    bool m_dialogOpen = false;
    int m_builds = 0;
};

} // namespace corvane
