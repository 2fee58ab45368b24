#pragma once

#include "core/dapp_session_service.h"
#include "features/browser/browser_page_protocol.h"
#include "models/dapp_session_model.h"
#include "platform/clock_timer.h"
#include "platform/web_view.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;

namespace corvane {

class EthRequestDispatcher;
class StatusPill;
class WalletProvider;

/// Settings of the browser that are the program's choice, not a site's.
struct BrowserSettings {
    /// The web search for text that is no address: this host's "/" with the text in "q".
    QString searchHost = QStringLiteral("https://duckduckgo.com/");
    /// Another wallet's universal-link host; its "/dapp/" links open their dApp here.
    QString dappLinkHost = QStringLiteral("metamask.app.link");
};

/// The wallet's built-in dApp browser: the address bar with its status pills, the page with
/// the injected Ethereum and Solana providers and the WalletConnect link interceptor, the
/// navigation rules (other wallets' dApp links, WalletConnect links, unsafe sites) and the
/// page's view of the wallet, which a site learns only after it was granted access.
///
/// Grants are keyed by the site's origin; visits and bookmarks by host.
class BrowserScreen : public QWidget {
    Q_OBJECT
public:
    /// `wallet` may be null: the page is then told `evmAddress` and `chainId`.
    BrowserScreen(QString startUrl, std::optional<QString> evmAddress, qint64 chainId, WalletProvider* wallet,
                  BrowserSettings settings = {}, QWidget* parent = nullptr);
    ~BrowserScreen() override;

    /// The host of an address, lower-cased and trimmed; empty without one.
    static QString hostForUrl(const QString& address);
    /// What the address bar's text opens: an address with an authority, else a web search.
    static QUrl addressForInput(const QString& text, const BrowserSettings& settings);

    /// The page's view, or null when the engine could not start.
    WebView* webView() const { return m_view.get(); }
    const QString& currentAddress() const { return m_currentAddress; }
    const QString& currentHost() const { return m_currentHost; }
    bool isConnected() const { return m_connected; }
    bool isEvmConnected() const { return m_evmConnected; }
    bool isLoading() const { return m_loading; }
    QList<StatusPill*> statusPills() const;
    QLineEdit* addressField() const { return m_addressField; }

    /// Runs the address bar's "go" with `text`.
    void submitAddressBar(const QString& text);
    /// Decides one navigation (also asked by the view for every frame).
    WebNavigationDecision onNavigationRequest(const WebNavigationRequest& request);

    /// Wallet state changed: one push to the page for a burst of changes, 250 ms after its first.
    void onWalletUpdated();

    /// The record a document of `origin` is told now, with the addresses the site may not
    /// learn cleared.
    QCoro::Task<browser::PageWalletState> walletStateForPage(QString origin);

Q_SIGNALS:
    /// A state push reached the page (for tests and benchmarks).
    void walletStatePushed();
    /// The host's connection state was recomputed.
    void hostConnectionRefreshed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class EthRequestDispatcher;

    void buildLayout();
    void setUpView();
    void setLoading(bool loading);
    void showAddressInBar();
    void updateBar();
    void onUrlCommitted(const QUrl& url);
    void openWalletConnect(const QString& link);
    void handleMessage(const WebChannelMessage& message);
    bool isShown() const;

    browser::PageWalletState unfilteredState() const;
    QString currentOrigin() const;

    QCoro::Task<void> injectWalletShims();
    QCoro::Task<void> syncWalletStateToWeb();
    QCoro::Task<void> syncEthereumStateToPage(QString documentId, browser::PageWalletState state);
    void emitToPage(const QString& documentId, const QString& event, const QJsonValue& data);
    QCoro::Task<void> persistCurrentSession();
    QCoro::Task<QString> extractCurrentPageTitle();
    QCoro::Task<void> refreshHostConnection();
    QCoro::Task<void> loadRecentSessions();
    QCoro::Task<void> answerBridgeRequest(WebChannelMessage message);
    void installBackHandler();

    struct EmittedState {
        std::optional<QString> chain;
        std::optional<std::optional<QString>> account;
    };

    QString m_startUrl;
    std::optional<QString> m_evmAddress;
    qint64 m_chainId;
    QPointer<WalletProvider> m_wallet;
    BrowserSettings m_settings;
    DappSessionService m_sessions;
    std::unique_ptr<WebView> m_view;
    EthRequestDispatcher* m_dispatcher = nullptr;

    QString m_currentAddress;
    QString m_currentHost;
    QString m_currentOrigin;
    bool m_loading = true;
    bool m_connected = false;
    bool m_evmConnected = false;
    std::optional<QString> m_connectedHost;
    std::optional<QString> m_lastWarnedHost;
    std::optional<QString> m_solanaAddress;
    QList<DappSessionModel> m_recentSessions;
    // What the page's provider was last told, per document: a new document starts afresh.
    QHash<QString, EmittedState> m_emitted;
    // The origin each document reported itself with: what it is told is judged by it.
    QHash<QString, QString> m_documentOrigins;

    ClockTimer m_walletTimer;
    bool m_walletPushScheduled = false;

    QLabel* m_securityIcon = nullptr;
    QLineEdit* m_addressField = nullptr;
    StatusPill* m_connectionPill = nullptr;
    StatusPill* m_securityPill = nullptr;
    StatusPill* m_hostPill = nullptr;
    StatusPill* m_tabsPill = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_pageArea = nullptr;
};

} // namespace corvane
