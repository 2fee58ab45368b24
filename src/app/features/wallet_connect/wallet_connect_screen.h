#pragma once

#include "core/walletconnect/reown_wallet_service.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QStackedWidget;

namespace corvane {

class AdminConfigProvider;
class FilledButton;
class KeyedWidgetList;
class PageAppBar;
class PullToRefresh;
class StyledLabel;
class WalletConnectProvider;
class WalletProvider;
class WalletScrollArea;

/// Where the user pairs the wallet with a dApp (a scanned QR code, a pasted `wc:` link or a
/// link it was opened with) and sees, extends and ends the live WalletConnect sessions.
/// While it is open it answers every approval itself, with an extra warning before the
/// signing methods a dApp can abuse; when it goes, the program's own dialog answers again.
class WalletConnectScreen : public QWidget {
    Q_OBJECT
public:
    /// The built-in browser's start page from the empty state, the three dApps shown there
    /// and the dashboard named by "How?": settings of ours, not the dApps' own.
    static inline const QString browserStartUrl = QStringLiteral("https://app.uniswap.org");
    static inline const QStringList emptyStateIconUrls{
        QStringLiteral("https://app.uniswap.org/favicon.png"),
        QStringLiteral("https://app.aave.com/favicon.ico"),
        QStringLiteral("https://opensea.io/favicon.ico"),
    };
    static inline const QString projectDashboardHost = QStringLiteral("cloud.walletconnect.com");

    WalletConnectScreen(WalletConnectProvider& walletConnect, WalletProvider& wallet, AdminConfigProvider& adminConfig,
                        std::optional<QString> uri = std::nullopt, bool autoConnect = false, QWidget* parent = nullptr);
    ~WalletConnectScreen() override;

    /// A `wc:` link out of what the user pasted or scanned: the text itself, a web link's
    /// percent-encoded "uri" parameter, or the part from the first "wc:" on; else the text.
    static QString normalizeWalletConnectInput(const QString& text);
    /// A pairing failure's text as the user reads it.
    static QString friendlyError(const QString& failureText);
    /// The session's chain ids ("namespace:reference"), sorted; the selected chain without any.
    static QStringList chainsForSession(const WcSession& session, qint64 selectedChainId);
    /// A chain id as a chip reads it; EVM names come from `evmName`.
    static QString chainLabel(const QString& chainId, const std::function<QString(qint64)>& evmName);
    static QString expiresLabel(qint64 expirySeconds, const QDateTime& now);
    /// Red once expired, amber within three whole days, else none (a muted label).
    static std::optional<QColor> expiryColor(qint64 expirySeconds, const QDateTime& now);
    /// Extend is offered in the amber window only.
    static bool canExtend(qint64 expirySeconds, const QDateTime& now);
    static QString connectedSinceLabel(qint64 connectedAtMs, qint64 nowMs);
    static QString domainForUrl(const QString& url);
    /// The status chip's text and colour for `count` shown sessions.
    static QString statusText(int count, WalletConnectTransportState transport);
    static QColor statusColor(int count, WalletConnectTransportState transport);
    /// The warning shown before a method a dApp can abuse; empty for any other method.
    static QString highRiskWarning(const QString& method);

    bool isInitializing() const { return m_initializing; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_error; }
    const QList<WcSession>& shownSessions() const { return m_sessions; }
    const QString& projectId() const { return m_projectId; }
    QPlainTextEdit* uriInput() const { return m_uriInput; }

    /// The start sequence (also Refresh, pull-to-refresh and Retry).
    QCoro::Task<void> init();
    QCoro::Task<void> pair();
    QCoro::Task<void> disconnect(QString topic);
    QCoro::Task<void> disconnectAll();
    /// The screen's approval handler.
    QCoro::Task<bool> requestApproval(WalletConnectApprovalRequest request);

Q_SIGNALS:
    void initFinished();
    void pairFinished();
    void disconnectFinished();

private:
    QCoro::Task<void> tryAutoFillFromClipboard();
    QCoro::Task<void> scanQrCode();
    QCoro::Task<bool> showHighRiskWarning(QString method);
    QCoro::Task<bool> askDisconnectAll(int count);
    /// One disconnect or disconnect-all: busy meanwhile, a failure in the error line, the
    /// list taken afresh after it.
    QCoro::Task<void> endSessions(std::function<QCoro::Task<void>(WalletConnectProvider&)> ending);
    void pasteFromClipboard();
    void navigateToBrowser();
    void extend(const QString& topic);
    void showHowToSnack();
    bool isStillShown() const;
    void setBusy(bool busy);
    void sync();
    void syncEnabled();

    QPointer<WalletConnectProvider> m_walletConnect;
    QPointer<WalletProvider> m_wallet;
    QPointer<AdminConfigProvider> m_adminConfig;
    std::optional<QString> m_uri;
    bool m_autoConnect = false;
    bool m_busy = false;
    bool m_initializing = true;
    std::optional<QString> m_error;
    QList<WcSession> m_sessions;
    QString m_projectId;
    /// Counts start sequences: only the one started last may end the initialising state.
    quint64 m_initRun = 0;

    QStackedWidget* m_modes = nullptr;  // the page, or the disabled notice
    PageAppBar* m_bar = nullptr;
    QWidget* m_countPill = nullptr;
    QWidget* m_busyLine = nullptr;
    QWidget* m_refreshButton = nullptr;
    QStackedWidget* m_body = nullptr;  // progress, or the list
    WalletScrollArea* m_scroll = nullptr;
    PullToRefresh* m_pull = nullptr;
    QWidget* m_statusChip = nullptr;
    QWidget* m_notConfigured = nullptr;
    FilledButton* m_scanButton = nullptr;
    QPlainTextEdit* m_uriInput = nullptr;
    FilledButton* m_connectButton = nullptr;
    QWidget* m_errorBox = nullptr;
    StyledLabel* m_errorLabel = nullptr;
    QWidget* m_disconnectAllButton = nullptr;
    QWidget* m_emptyState = nullptr;
    KeyedWidgetList* m_list = nullptr;
};

} // namespace corvane
