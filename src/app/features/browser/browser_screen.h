#pragma once

#include "core/config/admin_config_model.h"
#include "core/dapp_session_service.h"
#include "core/solana/solana_dapp_session_service.h"
#include "core/walletconnect/wallet_connect_client.h"
#include "features/browser/browser_page_protocol.h"
#include "features/browser/page_prompt_queue.h"
#include "models/dapp_session_model.h"
#include "platform/clock_timer.h"
#include "platform/web_view.h"

#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPropertyAnimation;

namespace corvane {

class BrowserSheets;
class ConnectionStatusBar;
class EthRequestDispatcher;
class IconButton;
class StatusPill;
class WalletBridgeHandler;
class WalletProvider;
class WcBadgeButton;

/// What the browser reads of the WalletConnect state (the provider graph's WalletConnect
/// slot). An empty member reads as nothing known: no sessions, no session for a site.
struct BrowserWalletConnectSources {
    /// The state whose `changed()` the badge and the site flags follow; null while none.
    QPointer<QObject> state;
    std::function<QList<WcSession>()> sessions;
    /// The session of a site's host, its subdomains or parent domains.
    std::function<std::optional<WcSession>(QString domain)> sessionForDomain;
    std::function<QCoro::Task<void>(QString topic)> disconnectSession;
};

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

    /// How long the progress bar takes to fade in or out.
    static constexpr int kProgressFadeMs = 200;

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

    /// Follows another WalletConnect state: stops listening to the old one, listens to this
    /// one and refreshes the site flags at once.
    void setWalletConnectSources(BrowserWalletConnectSources sources);
    const BrowserWalletConnectSources& walletConnectSources() const { return m_wc; }
    /// The operator's dApps of the current admin configuration, for the search sheet.
    void setOperatorDappsSource(std::function<std::optional<QList<AdminDAppConfig>>()> source);
    std::optional<QList<AdminDAppConfig>> operatorDapps() const;

    /// The site's WalletConnect flags: a live session, an expired one; never both.
    bool isWalletConnectSessionActive() const { return m_wcActive; }
    bool isWalletConnectSessionExpired() const { return m_wcExpired; }
    /// Recomputes the flags from the WalletConnect state, without waiting.
    void refreshWalletConnectBadgeState();
    /// How often the flags are recomputed besides the state's own notices.
    std::chrono::milliseconds badgeRefreshInterval{60000};

    /// The last Solana address an account resolution gave; none before the first.
    const std::optional<QString>& cachedSolanaAddress() const { return m_solanaAddress; }
    const QList<DappSessionModel>& recentSessions() const { return m_recentSessions; }
    const QList<DappSessionModel>& bookmarks() const { return m_bookmarks; }
    bool isRecentLoading() const { return m_recentLoading; }
    /// The chain the browser works on: the wallet's selected one, else the one it was opened with.
    qint64 selectedChainId() const;

    WcBadgeButton* walletConnectBadge() const { return m_badge; }
    IconButton* connectButton() const { return m_connectButton; }
    IconButton* menuButton() const { return m_menuButton; }
    /// Closes the browser's page and so goes back to the wallet; shown while there is a page
    /// below to go back to.
    IconButton* closeButton() const { return m_closeButton; }
    ConnectionStatusBar* connectionStatusBar() const { return m_statusBar; }
    BrowserSheets& sheets() const { return *m_sheets; }
    /// The menu's entries as shown now, label and value, in order.
    QList<std::pair<QString, QString>> menuEntries() const;
    /// Runs the menu entry `value` ("search", "bookmark", "recent", "connect", "disconnect",
    /// "walletconnect").
    void runMenuEntry(const QString& value);
    /// Opens the menu under its button.
    void openMenu();
    /// The menu last opened, while it is shown.
    QMenu* shownMenu() const { return m_menu; }

    /// The record a document of `origin` is told now, with the addresses the site may not
    /// learn cleared.
    QCoro::Task<browser::PageWalletState> walletStateForPage(QString origin);

Q_SIGNALS:
    /// A state push reached the page (for tests and benchmarks).
    void walletStatePushed();
    /// The host's connection state was recomputed.
    void hostConnectionRefreshed();
    /// The WalletConnect screen is about to open with `link` (for tests).
    void walletConnectOpening(const QString& link);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onWalletConnectChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class EthRequestDispatcher;
    friend class WalletBridgeHandler;
    friend class BrowserSheets;

    void buildLayout();
    void setUpView();
    void setLoading(bool loading);
    void showAddressInBar();
    void updateBar();
    void onUrlCommitted(const QUrl& url);
    void openWalletConnect(const QString& link);
    /// A pairing link the page navigated to: the WalletConnect screen at most once per 10 s per origin.
    void openWalletConnectFromPage(const QString& link);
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
    QCoro::Task<void> loadBookmarks();
    /// The current site's permission: false without a current site.
    QCoro::Task<bool> hasCurrentHostPermission(QString permission, bool solana);
    /// Stores a permission for the current site, then refreshes the connection state.
    QCoro::Task<void> setCurrentHostPermission(bool allowed, QString permission, bool solana);
    /// The same for the site a request came from.
    QCoro::Task<void> setPermissionFor(QString origin, bool allowed, QString permission, bool solana);
    /// The WalletConnect screen, after this turn, without waiting for it.
    void openWalletConnectScreen(std::optional<QString> link, bool autoConnect);
    void updateToolbar();
    void setStatusBarShown(bool shown);
    void installBackHandler();
    void closeBrowser();
    /// Resolves the Solana account again (refreshing the cached address), then tells the page.
    QCoro::Task<void> refreshSolanaAddressCacheAndSync();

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
    SolanaDappSessionService m_solanaSessions;
    std::unique_ptr<WebView> m_view;
    EthRequestDispatcher* m_dispatcher = nullptr;
    WalletBridgeHandler* m_bridge = nullptr;
    PagePromptQueue* m_prompts = nullptr;
    BrowserSheets* m_sheets = nullptr;
    BrowserWalletConnectSources m_wc;
    QMetaObject::Connection m_wcConnection;
    std::function<std::optional<QList<AdminDAppConfig>>()> m_operatorDapps;
    bool m_wcActive = false;
    bool m_wcExpired = false;
    bool m_recentLoading = false;
    ClockTimer m_badgeTimer;

    QString m_currentAddress;
    QString m_currentHost;
    QString m_currentOrigin;
    bool m_loading = true;
    bool m_connected = false;
    bool m_evmConnected = false;
    std::optional<QString> m_connectedHost;
    std::optional<QString> m_lastWarnedHost;
    QHash<QString, qint64> m_lastPairingNavigation;
    std::optional<QString> m_solanaAddress;
    QList<DappSessionModel> m_recentSessions;
    QList<DappSessionModel> m_bookmarks;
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
    QPropertyAnimation* m_progressFade = nullptr;
    QWidget* m_pageArea = nullptr;
    WcBadgeButton* m_badge = nullptr;
    IconButton* m_connectButton = nullptr;
    IconButton* m_menuButton = nullptr;
    IconButton* m_closeButton = nullptr;
    QPointer<QMenu> m_menu;
    ConnectionStatusBar* m_statusBar = nullptr;
    QPropertyAnimation* m_statusBarAnimation = nullptr;
    bool m_statusBarShown = false;
};

} // namespace corvane
