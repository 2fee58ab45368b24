/*
 * Runs the in-app browser page: an address bar with status pills above a web view, and the link
 * between the wallet and the page shown in it. Page input arrives through a navigation decider and
 * three message channels, while wallet state goes back as calls into one particular document. What
 * a site may learn or do hangs on grants stored per origin, with separate stores for the EVM and
 * the Solana side. Handlers write their results to shared members and then call updateBar to make
 * them visible. Most slow work is in coroutines that hold a QPointer to the screen and check it
 * after a wait, since the screen or the page may be gone by then.
 */
#include "features/browser/browser_screen.h"

#include "core/evm/evm_address_text.h"
#include "core/phishing_detector.h"
#include "core/repositories/provider_browser_repository.h"
#include "core/usecases/browser_usecases.h"
#include "features/browser/browser_sheets.h"
#include "features/browser/connection_status_bar.h"
#include "features/browser/eth_request_dispatcher.h"
#include "features/browser/status_pill.h"
#include "features/browser/wallet_bridge_handler.h"
#include "features/browser/wc_badge_button.h"
#include "features/browser/widgets/browser_sheet_parts.h"
#include "platform/clock.h"
#include "screens/screen_registry.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/dapp_origin.h"
#include "utils/launch_url_helper.h"
#include "utils/url_checks.h"
#include "utils/wallet_ui_colors.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QProgressBar>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace corvane {

using namespace std::chrono_literals;
using browser::PageWalletState;

namespace {

// Permission names used as lookup keys: the first goes to m_sessions, the second to
// m_solanaSessions. A grant stored under another name would not count as a connection here.
const QString kEthAccounts = QStringLiteral("eth_accounts");
const QString kSolanaConnect = QStringLiteral("solana_connect");

// Gives the compact JSON text of a value of whatever kind. QJsonDocument holds just an object or
// an array at its top level, so the text hi is encoded as ["hi"] and then loses one character at
// each end, leaving "hi". Compact output has no trailing newline, which is what makes cutting
// exactly one character right.
QString jsonText(const QJsonValue& value)
{
    if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // A lone value: wrapped in an array to encode, then unwrapped.
    const QString wrapped = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return wrapped.mid(1, wrapped.size() - 2);
}

// The body spans 5 to 19 across and 11 to 21 down. Qt counts arc angles in sixteenths of a degree,
// so 180 * 16 draws the upper half of the second rectangle, whose ends stop at y 10, just above
// the body.
void paintLock(QPainter& p)
{
    p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
    p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
}

} // namespace

// The order of construction matters: the helpers exist before setUpView connects page signals to
// them, and buildLayout makes m_pageArea before setUpView puts something in it. Without a wallet
// the screen falls back on the address and chain id passed in here.
BrowserScreen::BrowserScreen(QString startUrl, std::optional<QString> evmAddress, qint64 chainId, WalletProvider* wallet,
                             BrowserSettings settings, QWidget* parent)
    : QWidget(parent),
      m_startUrl(startUrl.trimmed()),
      m_evmAddress(std::move(evmAddress)),
      m_chainId(chainId),
      m_wallet(wallet),
      m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("BrowserScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(WalletUiColors::pageBackground));
    setPalette(pal);

    // Until the view commits an address, the start address stands in for it, so the bar and the
    // first permission lookup already have a site to work with.
    m_currentAddress = m_startUrl;
    m_currentHost = hostForUrl(m_startUrl);
    m_prompts = new PagePromptQueue(this);
    m_dispatcher = new EthRequestDispatcher(this);
    m_bridge = new WalletBridgeHandler(this);
    m_sheets = new BrowserSheets(this);
    buildLayout();

    if (wallet) connect(wallet, &WalletProvider::changed, this, &BrowserScreen::onWalletUpdated);
    connect(&m_walletTimer, &ClockTimer::timeout, this, [this] {
        // The flag is cleared before the visibility check. Were it left set when the screen is
        // hidden, onWalletUpdated would schedule no further push.
        m_walletPushScheduled = false;
        if (!isShown()) return;
        refreshSolanaAddressCacheAndSync();
    });
    connect(&m_badgeTimer, &ClockTimer::timeout, this, [this] {
        // The timer is armed again at each tick. A session can run out simply because the clock
        // passes its expiry, so the badge is checked on a schedule as well as on the signal.
        m_badgeTimer.start(badgeRefreshInterval);
        refreshWalletConnectBadgeState();
    });
    m_badgeTimer.start(badgeRefreshInterval);

    setUpView();
    showAddressInBar();
    updateBar();
    // These tasks start running here and are not awaited. They finish later from the event loop
    // and then refresh the bar themselves, so the constructor does not wait for storage.
    loadRecentSessions();
    loadBookmarks();
    refreshHostConnection();
}

BrowserScreen::~BrowserScreen()
{
    // Timers and the WalletConnect signal are cut first, so that neither can start new work on a
    // screen that is being taken apart.
    m_walletTimer.stop();
    m_badgeTimer.stop();
    if (m_wcConnection) disconnect(m_wcConnection);
    // The page goes first, while everything its signals reach still exists.
    if (m_view) {
        disconnect(m_view.get(), nullptr, this, nullptr);
        // The decider is emptied before the view is released, so a navigation question raised
        // during its teardown no longer comes back to this screen.
        m_view->setNavigationDecider({});
        m_view.reset();
    }
    // Both are deleted by hand while the members of this class still exist. Left to the child
    // cleanup of the QObject base, they would go after those members had been destroyed.
    delete m_bridge;
    m_bridge = nullptr;
    delete m_dispatcher;
    m_dispatcher = nullptr;
}

// Stacks three parts: the bar, a connection strip that starts with no height, and the page area,
// which takes the remaining space. The labels and colours given here are placeholders until
// updateBar runs.
void BrowserScreen::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("browserBar"));
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(12, 8, 12, 6);
    barColumn->setSpacing(6);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(6);
    // Callbacks given to the custom buttons hold this weak pointer and do nothing once the screen
    // is gone.
    QPointer<BrowserScreen> self(this);
    // Back to the wallet in one tap, whatever the page's own history: the back action walks
    // that history first, so without this a long visit takes as many backs to leave.
    m_closeButton = new IconButton(
        [](QPainter& p, const QRectF& box, const QColor& color) { UiIcon(Glyph::close).paint(p, box, color); },
        QStringLiteral("Close browser"), [self] {
            if (self) self->closeBrowser();
        },
        bar);
    m_closeButton->setObjectName(QStringLiteral("browserCloseButton"));
    // Hidden until installBackHandler finds a route with something beneath it to return to.
    m_closeButton->hide();
    fieldRow->addWidget(m_closeButton);
    m_securityIcon = new QLabel(bar);
    m_securityIcon->setFixedSize(20, 20);
    fieldRow->addWidget(m_securityIcon);
    auto* field = new WalletTextField(QString(), QStringLiteral("Search or enter URL"), {}, bar);
    field->setMaxLength(8192);
    m_addressField = field->edit();
    m_addressField->setObjectName(QStringLiteral("browserAddressField"));
    // The filter lets eventFilter swap the short host for the full address while the user is
    // editing.
    m_addressField->installEventFilter(this);
    fieldRow->addWidget(field, 1);
    auto* go = new IconButton(
        [](QPainter& p, const QRectF& box, const QColor& color) { line_icons::arrowForward().paint(p, box, color); },
        QStringLiteral("Go"), [self] {
            if (self) self->submitAddressBar(self->m_addressField->text());
        },
        bar);
    fieldRow->addWidget(go);
    m_badge = new WcBadgeButton(
        WcBadgeButton::Actions{[self] {
                                   if (self) self->m_sheets->scanWalletConnectQr();
                               },
                               [self] {
                                   if (self) self->m_sheets->openWalletConnectSessions();
                               },
                               [self] {
                                   if (self) self->m_sheets->quickDisconnectCurrentHost();
                               }},
        bar);
    fieldRow->addWidget(m_badge);
    // The icon is chosen while painting, from m_connected, so a change of state needs a repaint
    // and no new icon. The button starts without an action; updateToolbar sets one to fit the
    // current site.
    m_connectButton = new IconButton(
        [self](QPainter& p, const QRectF& box, const QColor& color) {
            const bool connected = self && self->m_connected;
            (connected ? browser_sheets::brokenLinkIcon() : browser_sheets::linkIcon()).paint(p, box, color);
        },
        QStringLiteral("Connect"), {}, bar);
    m_connectButton->setObjectName(QStringLiteral("browserConnectButton"));
    fieldRow->addWidget(m_connectButton);
    m_menuButton = new IconButton(
        [](QPainter& p, const QRectF& box, const QColor& color) { browser_sheets::menuIcon().paint(p, box, color); },
        QStringLiteral("Menu"), [self] {
            if (self) self->openMenu();
        },
        bar);
    m_menuButton->setObjectName(QStringLiteral("browserMenuButton"));
    fieldRow->addWidget(m_menuButton);
    connect(m_addressField, &QLineEdit::returnPressed, this, [this] { submitAddressBar(m_addressField->text()); });
    barColumn->addLayout(fieldRow);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(6);
    m_connectionPill = new StatusPill(QStringLiteral("Disconnected"), QColor::fromRgba(WalletUiColors::muted), bar);
    m_securityPill = new StatusPill(QStringLiteral("No page"), QColor::fromRgba(WalletUiColors::muted), bar);
    m_hostPill = new StatusPill(QStringLiteral("No host"), QColor::fromRgba(WalletUiColors::muted), bar);
    m_tabsPill = new StatusPill(QStringLiteral("Tabs 0"), QColor::fromRgba(WalletUiColors::muted), bar);
    for (StatusPill* pill : {m_connectionPill, m_securityPill, m_hostPill, m_tabsPill}) pills->addWidget(pill);
    pills->addStretch(1);
    barColumn->addLayout(pills);

    auto* navRow = new QHBoxLayout;
    navRow->setSpacing(6);
    // The label also forms the object name: "Back" gives "browserBackButton". Changing a label
    // therefore changes the name by which the button can be found.
    auto addNav = [&](const QString& label, std::function<void()> action) {
        auto* button = new FilledButton(label, std::move(action), FilledButton::Variant::tonal, bar);
        button->setObjectName(QStringLiteral("browser%1Button").arg(label));
        navRow->addWidget(button);
    };
    // The view is checked at each press, because it stays null when the web engine could not be
    // started.
    addNav(QStringLiteral("Back"), [this] {
        if (m_view && m_view->canGoBack()) m_view->goBack();
    });
    addNav(QStringLiteral("Forward"), [this] {
        if (m_view && m_view->canGoForward()) m_view->goForward();
    });
    addNav(QStringLiteral("Refresh"), [this] {
        if (m_view) m_view->reload();
    });
    m_progress = new QProgressBar(bar);
    m_progress->setObjectName(QStringLiteral("browserProgress"));
    // A range of 0 to 0 puts QProgressBar in its busy mode, which shows activity without a
    // percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    m_progress->setVisible(false);
    auto* progressOpacity = new QGraphicsOpacityEffect(m_progress);
    progressOpacity->setOpacity(0);
    m_progress->setGraphicsEffect(progressOpacity);
    m_progressFade = new QPropertyAnimation(progressOpacity, "opacity", this);
    m_progressFade->setDuration(kProgressFadeMs);
    connect(m_progressFade, &QPropertyAnimation::finished, this, [this] {
        // The signal arrives at the end of a fade in as well as a fade out, so the loading flag
        // decides whether the bar is hidden.
        if (!m_loading) m_progress->setVisible(false);
    });
    navRow->addWidget(m_progress, 1);
    barColumn->addLayout(navRow);
    column->addWidget(bar);

    m_statusBar = new ConnectionStatusBar([self] {
        if (self) self->m_sheets->showConnectionDetails();
    }, this);
    // The strip opens and closes by animating its maximum height, so it starts at 0. It is hidden
    // only when a closing run ends, as hiding it sooner would cut the movement short.
    m_statusBar->setMaximumHeight(0);
    m_statusBar->setVisible(false);
    m_statusBarAnimation = new QPropertyAnimation(m_statusBar, "maximumHeight", this);
    m_statusBarAnimation->setDuration(250);
    connect(m_statusBarAnimation, &QPropertyAnimation::finished, this, [this] {
        if (!m_statusBarShown) m_statusBar->setVisible(false);
    });
    column->addWidget(m_statusBar);

    m_pageArea = new QWidget(this);
    auto* pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pageArea, 1);
}

// Creates the web view and wires it up. Channels, scripts, the navigation decider and the signals
// are all in place before the first load at the end; a load started earlier could miss a provider
// or an event.
void BrowserScreen::setUpView()
{
    try {
        m_view = WebViewFactory::create(WebViewFactory::Profile::browser);
    } catch (const AppError&) {
        // From here on a null m_view means that there is no browser. The screen stays usable
        // around a fallback text, which is why the other methods test the pointer.
        m_view.reset();
    }
    if (!m_view) {
        auto* fallback = new QLabel(QStringLiteral("The browser could not start on this system."), m_pageArea);
        fallback->setAlignment(Qt::AlignCenter);
        fallback->setStyleSheet(QStringLiteral("color: #8B9BB4;"));
        m_pageArea->layout()->addWidget(fallback);
        setLoading(false);
        return;
    }
    WebView* view = m_view.get();
    view->addChannel(browser::kWalletBridgeChannel);
    view->addChannel(browser::kEthereumChannel);
    view->addChannel(browser::kWalletConnectChannel);
    // Every document gets the providers as it is made; the Solana address comes with the
    // first state push, so a site never learns it from the script itself.
    view->addDocumentScript(QStringLiteral("ethereum-provider"), browser::ethereumProviderScript());
    view->addDocumentScript(QStringLiteral("solana-provider"), browser::solanaProviderScript(std::nullopt));
    view->addDocumentScript(QStringLiteral("walletconnect-interceptor"), browser::walletConnectInterceptorScript());
    QPointer<BrowserScreen> self(this);
    view->setNavigationDecider([self](const WebNavigationRequest& request) {
        // With the screen gone nobody can judge the request, so it is refused.
        return self ? self->onNavigationRequest(request) : WebNavigationDecision::prevent;
    });
    connect(view, &WebView::loadStarted, this, [this] {
        setLoading(true);
        injectWalletShims();
    });
    // The end of a load is also when the visit is recorded under the page's title and the site's
    // grants are read again. The load result passed to the slot is not used.
    connect(view, &WebView::loadFinished, this, [this](bool) {
        setLoading(false);
        injectWalletShims();
        persistCurrentSession();
        refreshHostConnection();
    });
    connect(view, &WebView::loadError, this, [this] { setLoading(false); });
    connect(view, &WebView::urlChanged, this, &BrowserScreen::onUrlCommitted);
    connect(view, &WebView::documentReady, this, [this](const QString& documentId, const QString& origin) {
        // Only the current document's memory is worth keeping.
        m_emitted.clear();
        // The blank record means that nothing has been announced to this document yet, so the push
        // below compares against a fresh start. The origin must be stored before that push,
        // because syncWalletStateToWeb gives up on a document without one.
        m_emitted.insert(documentId, EmittedState{});
        m_documentOrigins.clear();
        m_documentOrigins.insert(documentId, origin);
        m_dispatcher->documentChanged(documentId);
        m_bridge->documentChanged(documentId);
        syncWalletStateToWeb();
    });
    connect(view, &WebView::messageReceived, this, &BrowserScreen::handleMessage);
    m_pageArea->layout()->addWidget(view->widget());

    const QUrl start = QUrl::fromUserInput(m_startUrl);
    if (start.isValid()) view->load(start);
}

// Qt reports false also when a parent is hidden. Messages and wallet screens are held back on this
// test, so that a browser out of sight does not raise them.
bool BrowserScreen::isShown() const { return isVisible(); }

// The route is looked up at each showing and not in the constructor, where the widget may not be
// placed in a navigator yet.
void BrowserScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    installBackHandler();
}

void BrowserScreen::closeBrowser()
{
    Navigator* navigator = Navigator::of(this);
    Route* route = navigator ? navigator->routeOf(this) : nullptr;
    // Only this screen's own page closes, and only while it is the one on top.
    if (!route || !route->isCurrent()) return;
    // A route was found, so the navigator cannot be null here. With another page on top, this pop
    // would take that page away instead.
    navigator->pop();
}

// May run many times: the close button's visibility is worked out afresh, while a route that
// already has a back handler keeps it.
void BrowserScreen::installBackHandler()
{
    Navigator* navigator = Navigator::of(this);
    Route* route = navigator ? navigator->routeOf(this) : nullptr;
    m_closeButton->setVisible(route && navigator->canPop());
    if (!route || route->hasBackHandler()) return;
    QPointer<BrowserScreen> self(this);
    // A back action walks the page's history first; the screen closes only at its start.
    route->setBackHandler([self] {
        // False means that the page had no history to walk, which leaves the back action to the
        // route. True means that it was used up here.
        if (!self || !self->m_view || !self->m_view->canGoBack()) return false;
        self->m_view->goBack();
        return true;
    });
}

// Gives the host for display and comparison, or an empty string for an address that does not
// parse. Callers read empty as "no site".
QString BrowserScreen::hostForUrl(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid()) return {};
    return asciiHost(url);
}

QUrl BrowserScreen::addressForInput(const QString& input, const BrowserSettings& settings)
{
    const QString text = input.trimmed();
    if (text.isEmpty()) return {};
    const QUrl parsed(text, QUrl::TolerantMode);
    // Only text with an authority ("scheme://host" or "//host") is an address; a bare domain
    // is searched for, as it may as well be a word.
    const bool hasAuthority = parsed.isValid() && !parsed.host().isEmpty() && text.contains(QStringLiteral("//"));
    if (!hasAuthority) {
        QUrl search(settings.searchHost);
        search.setPath(QStringLiteral("/"));
        QUrlQuery query;
        // The text is encoded before it enters the query, so its own separators survive: "a&b" is
        // sent as q=a%26b and "a+b" as q=a%2Bb. Left raw, the ampersand would end the value and
        // the plus could be read as a space.
        query.addQueryItem(QStringLiteral("q"), QString::fromUtf8(QUrl::toPercentEncoding(text)));
        search.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
        return search;
    }
    if (parsed.scheme().isEmpty()) return QUrl(QStringLiteral("https:") + (text.startsWith(QStringLiteral("//")) ? text : QStringLiteral("//") + text));
    return parsed;
}

void BrowserScreen::submitAddressBar(const QString& text)
{
    const QUrl target = addressForInput(text, m_settings);
    if (target.isEmpty() || !m_view) return;
    // Giving up the focus brings back the current host through eventFilter and lets onUrlCommitted
    // write the new one, which it does not do while the field is being edited.
    m_addressField->clearFocus();
    m_view->load(target);
}

// Decides on one navigation, and the order of the tests carries the rules. New windows and frames
// are settled first, so everything after them concerns the top page. Wallet links are taken out
// next, then schemes other than web ones leave, and the phishing check sees what remains. The
// answer must be given at once, so follow-up work is posted to the event loop.
WebNavigationDecision BrowserScreen::onNavigationRequest(const WebNavigationRequest& request)
{
    const QString address = request.url.toString(QUrl::FullyEncoded);
    const QString scheme = request.url.scheme().toLower();
    const QString host = asciiHost(request.url);
    QPointer<BrowserScreen> self(this);
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");

    // A new window never replaces the dApp: only one the user asked for in the page itself
    // opens, and then in the system's browser, away from the wallet's providers.
    if (request.isNewWindow) {
        // The new window is refused in the view whatever the outcome of this test; the test
        // decides only whether the address is handed to the system.
        if (request.userGesture && request.isMainFrame && web && !PhishingDetector::analyzeUrl(address).isBlocked)
            launchUrlSmart(request.url);
        return WebNavigationDecision::prevent;
    }
    // What only the top page may ask for: a frame of another site must not open wallet
    // screens or send the page elsewhere. A frame's own navigation loads in the frame.
    if (!request.isMainFrame) {
        if (scheme == QLatin1String("wc") || scheme == QLatin1String("walletconnect") || scheme == QLatin1String("ethereum"))
            return WebNavigationDecision::prevent;
        // A frame's other schemes are left to the view, just as they are for the top page further
        // down.
        if (!web) return WebNavigationDecision::navigate;
        if (PhishingDetector::analyzeUrl(address).isBlocked) return WebNavigationDecision::prevent;
        return WebNavigationDecision::navigate;
    }

    // Another wallet's link to a dApp: open the dApp itself.
    const QString linkPrefix = m_settings.dappLinkHost + QStringLiteral("/dapp/");
    const qsizetype linkAt = address.lastIndexOf(linkPrefix);
    if (!m_settings.dappLinkHost.isEmpty() && linkAt >= 0) {
        const QUrl target(QStringLiteral("https://") + address.mid(linkAt + linkPrefix.size()), QUrl::StrictMode);
        if (target.isValid() && !target.host().isEmpty() && m_view) {
            // The load is posted so that the decision on the old address is returned before a new
            // navigation begins.
            QTimer::singleShot(0, this, [self, target] {
                if (self && self->m_view) self->m_view->load(target);
            });
        }
        return WebNavigationDecision::prevent;
    }
    if (scheme == QLatin1String("ethereum")) {
        if (isShown()) WalletSnackBar::info(this, QStringLiteral("Ethereum deep links are not supported inside the in-app browser."));
        return WebNavigationDecision::prevent;
    }
    if (scheme == QLatin1String("wc") || scheme == QLatin1String("walletconnect")) {
        openWalletConnectFromPage(request.url.toString());
        return WebNavigationDecision::prevent;
    }
    // Some pages carry the pairing link in a query value of an ordinary web address, so that value
    // is examined before the page is allowed to load.
    const QString uri = QUrlQuery(request.url).queryItemValue(QStringLiteral("uri"), QUrl::FullyDecoded);
    if (!uri.isEmpty()) {
        // This takes off a second layer of encoding. A value sent as wc%253Aabc arrives here as
        // wc%3Aabc and becomes wc:abc; one that was encoded once is already wc:abc and passes
        // through unchanged.
        const QString decoded = QUrl::fromPercentEncoding(uri.toUtf8());
        if (decoded.startsWith(QStringLiteral("wc:"))) {
            openWalletConnectFromPage(decoded);
            return WebNavigationDecision::prevent;
        }
    }
    // Other schemes are left to the view, which loads only the ones a page may use.
    if (!web) return WebNavigationDecision::navigate;

    const PhishingCheck check = PhishingDetector::analyzeUrl(address);
    if (check.isBlocked) {
        if (isShown()) {
            WalletSnackBar::error(this, QStringLiteral("Blocked unsafe site: ") + (host.isEmpty() ? address : host) +
                                            QStringLiteral("\n") + check.reason + QStringLiteral(" • ") + check.source);
        }
        return WebNavigationDecision::prevent;
    }
    if (check.isSuspicious) {
        // The warning appears once for a run of visits to the same host. Just the latest host is
        // remembered, so going from one suspicious host to a second and back warns again. A hidden
        // screen records nothing, which keeps the warning for later.
        if (isShown() && !host.isEmpty() && host != m_lastWarnedHost) {
            m_lastWarnedHost = host;
            WalletSnackBar::warning(this, QStringLiteral("Security warning for ") + host + QStringLiteral("\n") +
                                              check.reason + QStringLiteral(" • ") + check.source);
        }
    } else if (m_lastWarnedHost && host == *m_lastWarnedHost) {
        // When the host is no longer judged suspicious the memory is dropped, so a later change of
        // verdict warns anew.
        m_lastWarnedHost.reset();
    }

    // Leaving a connected site: the page being left hears that it lost the wallet. Grants are
    // per origin, so another scheme or port of the same host is another site. Which site is
    // current changes only when the new page commits.
    if (request.isMainFrame && !host.isEmpty() && dappOrigin(request.url) != currentOrigin() && m_evmConnected && m_view) {
        m_evmConnected = false;
        m_connectedHost.reset();
        const QString documentId = m_view->currentDocumentId();
        emitToPage(documentId, QStringLiteral("disconnect"), QJsonValue(QJsonValue::Null));
        emitToPage(documentId, QStringLiteral("accountsChanged"), QJsonArray());
        updateBar();
    }
    return WebNavigationDecision::navigate;
}

// Takes over the address that the view has really moved to. An empty one leaves the last known
// address in place, and the host and origin are derived from that.
void BrowserScreen::onUrlCommitted(const QUrl& url)
{
    if (!url.isEmpty()) m_currentAddress = url.toString();
    // Kept before it is overwritten, so that a move within one site, such as from /swap to /pool,
    // does not trigger another permission lookup.
    const QString previousOrigin = m_currentOrigin;
    m_currentHost = hostForUrl(m_currentAddress);
    m_currentOrigin = dappOrigin(QUrl(m_currentAddress));
    if (!m_addressField->hasFocus()) showAddressInBar();
    updateBar();
    if (m_currentOrigin != previousOrigin) refreshHostConnection();
}

// Shows the host alone where there is one. An address without a host, such as about:blank, is
// shown whole so that the field is not left empty.
void BrowserScreen::showAddressInBar()
{
    m_addressField->setText(m_currentHost.isEmpty() ? m_currentAddress : m_currentHost);
}

// Watches the field without consuming its events: the base class result is returned, so the field
// still handles its own focus changes.
bool BrowserScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_addressField) {
        if (event->type() == QEvent::FocusIn) {
            m_addressField->setText(m_currentAddress);
            // After the click that focused the field has placed its cursor.
            QTimer::singleShot(0, m_addressField, [field = m_addressField] { field->selectAll(); });
        } else if (event->type() == QEvent::FocusOut) {
            showAddressInBar();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Starts or reverses the fade. It sets out from the opacity reached so far, so a load that ends
// when the bar is at 0.4 fades down from 0.4 and does not jump to full first. The cast relies on
// buildLayout having installed the opacity effect.
void BrowserScreen::setLoading(bool loading)
{
    m_loading = loading;
    if (!m_progress || !m_progressFade) return;
    // The bar fades in and out rather than blinking on every short load.
    auto* opacity = static_cast<QGraphicsOpacityEffect*>(m_progress->graphicsEffect());
    m_progressFade->stop();
    if (loading) m_progress->setVisible(true);
    m_progressFade->setStartValue(opacity->opacity());
    m_progressFade->setEndValue(loading ? 1.0 : 0.0);
    m_progressFade->start();
}

QList<StatusPill*> BrowserScreen::statusPills() const { return {m_connectionPill, m_securityPill, m_hostPill, m_tabsPill}; }

// Redraws the pills, the security icon and the toolbar from the current members. It changes none
// of the connection state itself, so it can be called after every change, and a changed member may
// stay unseen until it is.
void BrowserScreen::updateBar()
{
    const QColor green = QColor::fromRgba(WalletUiColors::success);
    const QColor amber = QColor::fromRgba(WalletUiColors::warning);
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    // Judged by the scheme of the address alone.
    const bool secure = m_currentAddress.startsWith(QStringLiteral("https://"));
    m_connectionPill->setLabel(m_connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"),
                               m_connected ? green : muted);
    if (secure) m_securityPill->setLabel(QStringLiteral("Secure"), green);
    else if (m_currentAddress.startsWith(QStringLiteral("http://"))) m_securityPill->setLabel(QStringLiteral("Not secure"), amber);
    else m_securityPill->setLabel(QStringLiteral("No page"), muted);
    m_hostPill->setLabel(m_currentHost.isEmpty() ? QStringLiteral("No host") : m_currentHost, QColor::fromRgba(WalletUiColors::builtInAccentGlow));
    m_tabsPill->setLabel(QStringLiteral("Tabs %1").arg(m_recentSessions.size()), muted);

    const UiIcon icon = secure ? line_icons::drawn(paintLock) : UiIcon(Glyph::warningAmber);
    // Forty pixels at a ratio of 2 make a 20 by 20 picture, the fixed size of the label, with
    // enough detail for dense displays.
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        icon.paint(painter, QRectF(0, 0, 20, 20), secure ? green : amber);
        // A small dot in the upper right corner marks a WalletConnect session. The two flags are
        // not set together, because the badge refresh derives one from the other.
        if (m_wcActive || m_wcExpired) {
            painter.setPen(QPen(QColor::fromRgba(WalletUiColors::pageBackground), 1.2));
            painter.setBrush(m_wcExpired ? amber : QColor::fromRgba(browser_sheets::kConnectedGreen));
            painter.drawEllipse(QRectF(13, 0, 7, 7));
        }
    }
    m_securityIcon->setPixmap(pixmap);
    if (m_wcExpired) m_securityIcon->setToolTip(QStringLiteral("Session expired — reconnect via WalletConnect"));
    else if (m_wcActive) m_securityIcon->setToolTip(QStringLiteral("WalletConnect session active"));
    else m_securityIcon->setToolTip(secure ? QStringLiteral("Secure") : QStringLiteral("Not secure"));
    updateToolbar();
}

void BrowserScreen::updateToolbar()
{
    if (!m_badge) return;
    QPointer<BrowserScreen> self(this);
    WcBadgeButton::Injected injected;
    injected.connected = m_evmConnected;
    injected.site = m_connectedHost ? *m_connectedHost : m_currentHost;
    // The unfiltered state is right here because the address goes to the wallet's own badge and
    // status strip, not to the page.
    const PageWalletState state = unfilteredState();
    QString address;
    if (state.address) {
        try {
            address = evm::checksummedAddress(*state.address);
        } catch (const AppError&) {
            // An address that cannot be given a checksum is shown as it was stored, so the bar
            // still has something to display.
            address = *state.address;
        }
    }
    injected.address = address;
    injected.networkName = m_wallet ? m_wallet->currentChain().name : QString();
    m_badge->setInjected(injected);

    m_connectButton->setToolTip(m_connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    m_connectButton->setAccessibleName(m_connectButton->toolTip());
    // The button has three states: no action without a site, disconnect when either kind of wallet
    // access is held, and connect otherwise. The action is replaced along with the tooltip, so the
    // two stay in step.
    if (m_currentHost.isEmpty()) {
        m_connectButton->setOnPressed({});
    } else if (m_connected) {
        m_connectButton->setOnPressed([self] {
            if (self) self->m_sheets->quickDisconnectCurrentHost();
        });
    } else {
        m_connectButton->setOnPressed([self] {
            if (self) self->m_sheets->quickConnectCurrentHost();
        });
    }
    m_connectButton->update();

    m_statusBar->setConnection(injected.networkName, address);
    // The strip follows the EVM connection alone. A site connected only through Solana shows as
    // connected in the pill but does not open the strip.
    setStatusBarShown(m_evmConnected);
}

void BrowserScreen::setStatusBarShown(bool shown)
{
    // Toolbar updates are frequent, and without this check each of them would restart the
    // animation.
    if (m_statusBarShown == shown) return;
    m_statusBarShown = shown;
    m_statusBarAnimation->stop();
    if (shown) m_statusBar->setVisible(true);
    // Starting from the present height lets a strip that is half open turn back smoothly.
    m_statusBarAnimation->setStartValue(m_statusBar->maximumHeight());
    m_statusBarAnimation->setEndValue(shown ? ConnectionStatusBar::kHeight : 0);
    m_statusBarAnimation->start();
}

// Builds pairs of a visible label and a fixed value; the value is what runMenuEntry acts on, so
// labels can change freely. Connect and disconnect exclude each other, and without a host and a
// connection neither is offered.
QList<std::pair<QString, QString>> BrowserScreen::menuEntries() const
{
    bool bookmarked = false;
    for (const DappSessionModel& bookmark : m_bookmarks) bookmarked = bookmarked || bookmark.host.toLower() == m_currentHost.toLower();
    QList<std::pair<QString, QString>> entries{
        {QStringLiteral("Search dApps"), QStringLiteral("search")},
        {bookmarked ? QStringLiteral("Remove bookmark") : QStringLiteral("Bookmark this site"), QStringLiteral("bookmark")},
        {QStringLiteral("Recent dApps"), QStringLiteral("recent")},
    };
    if (!m_connected && !m_currentHost.isEmpty())
        entries.append({QStringLiteral("Connect wallet to this dApp"), QStringLiteral("connect")});
    if (m_connected) entries.append({QStringLiteral("Disconnect current dApp"), QStringLiteral("disconnect")});
    entries.append({QStringLiteral("WalletConnect sessions"), QStringLiteral("walletconnect")});
    return entries;
}

// The values must match those in menuEntries. An unknown one does nothing.
void BrowserScreen::runMenuEntry(const QString& value)
{
    if (value == QLatin1String("search")) m_sheets->openDappSearchSheet();
    else if (value == QLatin1String("bookmark")) m_sheets->toggleBookmark();
    else if (value == QLatin1String("recent")) m_sheets->openRecentDappsSheet();
    else if (value == QLatin1String("connect")) m_sheets->quickConnectCurrentHost();
    else if (value == QLatin1String("disconnect")) m_sheets->quickDisconnectCurrentHost();
    else if (value == QLatin1String("walletconnect")) m_sheets->openWalletConnectSessions();
}

void BrowserScreen::openMenu()
{
    if (m_menu) m_menu->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("browserMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& [label, value] : menuEntries()) {
        QAction* action = menu->addAction(label);
        action->setData(value);
    }
    QPointer<BrowserScreen> self(this);
    connect(menu, &QMenu::triggered, this, [self](QAction* action) {
        if (self) self->runMenuEntry(action->data().toString());
    });
    m_menu = menu;
    // This returns at once, and the choice arrives later through the triggered signal. The menu
    // deletes itself when it closes.
    menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
}

// The wallet's live chain wins over the one passed to the constructor, which serves when there is
// no wallet.
qint64 BrowserScreen::selectedChainId() const { return m_wallet ? m_wallet->currentChain().chainId : m_chainId; }

void BrowserScreen::setOperatorDappsSource(std::function<std::optional<QList<AdminDAppConfig>>()> source)
{
    m_operatorDapps = std::move(source);
}

// No value means that no source was set or that the source had none to give, which a caller can
// tell apart from an empty list.
std::optional<QList<AdminDAppConfig>> BrowserScreen::operatorDapps() const
{
    return m_operatorDapps ? m_operatorDapps() : std::nullopt;
}

void BrowserScreen::setWalletConnectSources(BrowserWalletConnectSources sources)
{
    // The old connection is cut before the sources are replaced; otherwise the previous object
    // would go on triggering refreshes.
    if (m_wcConnection) disconnect(m_wcConnection);
    m_wcConnection = {};
    m_wc = std::move(sources);
    // The state object is known here only as a QObject, so its signal is looked up by name at run
    // time. An object without the signal is accepted, and the badge timer then does the
    // refreshing.
    if (m_wc.state && m_wc.state->metaObject()->indexOfSignal("changed()") >= 0)
        m_wcConnection = connect(m_wc.state.data(), SIGNAL(changed()), this, SLOT(onWalletConnectChanged()));
    m_badge->setWalletConnect(m_wc);
    refreshWalletConnectBadgeState();
}

void BrowserScreen::onWalletConnectChanged() { refreshWalletConnectBadgeState(); }

// Looks up the session for the current host and sorts it into active, expired or none. A hidden
// screen is skipped, and the next tick after it is shown again catches up.
void BrowserScreen::refreshWalletConnectBadgeState()
{
    if (!isShown()) return;
    const QString host = m_currentHost.trimmed();
    bool active = false;
    bool expired = false;
    if (!host.isEmpty() && m_wc.sessionForDomain) {
        if (const std::optional<WcSession> session = m_wc.sessionForDomain(host)) {
            // Expiry is compared in seconds and the clock gives milliseconds. With an expiry of
            // 1000, a clock at 999999 ms yields 999 and the session is active; at 1000000 ms it
            // has expired.
            const qint64 now = Clock::instance().nowMs() / 1000;
            expired = now >= session->expiry;
            active = !expired;
        }
    }
    if (active == m_wcActive && expired == m_wcExpired) return;
    m_wcActive = active;
    m_wcExpired = expired;
    updateBar();
}

void BrowserScreen::onWalletUpdated()
{
    // One push for a burst of changes, a quarter second after its first.
    if (m_walletPushScheduled) return;
    m_walletPushScheduled = true;
    m_walletTimer.start(250ms);
}

void BrowserScreen::openWalletConnect(const QString& link) { openWalletConnectScreen(link, true); }

void BrowserScreen::openWalletConnectFromPage(const QString& link)
{
    // A page that navigates to pairing links in a loop would reopen the screen each time it
    // is closed: once per window per site, as on the page's own channel.
    const QString origin = currentOrigin();
    const qint64 now = Clock::instance().monotonicMs();
    const auto last = m_lastPairingNavigation.constFind(origin);
    if (last != m_lastPairingNavigation.constEnd() && now - *last < EthRequestDispatcher::kRateWindowMs) return;
    // Only an accepted link moves the start of the window. Refused ones leave it alone, so a
    // looping page is let through again once the window since its last accepted link has passed.
    m_lastPairingNavigation.insert(origin, now);
    openWalletConnect(link);
}

// Announces the opening at once and pushes the screen from the event loop. The navigator and the
// opener are held weakly, because either may be gone by then.
void BrowserScreen::openWalletConnectScreen(std::optional<QString> link, bool autoConnect)
{
    if (!isShown()) return;
    Q_EMIT walletConnectOpening(link.value_or(QString()));
    QPointer<Navigator> navigator(Navigator::of(this));
    QPointer<QWidget> opener(this);
    const auto& entry = ScreenRegistry::instance().walletConnectScreen;
    // Deferred: a navigation decision must not wait, nor push a page from inside the engine.
    QTimer::singleShot(0, this, [&entry, navigator, opener, link, autoConnect] {
        openScreen(entry, navigator, opener, link, autoConnect);
    });
}

// Collects what the wallet knows without asking for permission, so it is meant for the wallet's
// own display. State bound for a page goes through walletStateForPage instead.
PageWalletState BrowserScreen::unfilteredState() const
{
    PageWalletState state;
    if (m_wallet) {
        state.address = m_wallet->address();
        state.chainId = m_wallet->currentChain().chainId;
    } else {
        state.address = m_evmAddress;
        state.chainId = m_chainId;
    }
    // A blank address is treated as no address, so callers can test for presence alone.
    if (state.address && state.address->trimmed().isEmpty()) state.address.reset();
    state.solanaAddress = m_solanaAddress;
    return state;
}

// Before the first commit the origin is derived from the start address, so early lookups already
// ask about the right site.
QString BrowserScreen::currentOrigin() const { return m_currentOrigin.isEmpty() ? dappOrigin(QUrl(m_currentAddress)) : m_currentOrigin; }

// Reduces the wallet state to what the origin may see. Each address needs its own grant, and an
// empty origin or a failed lookup counts as no grant. The chain id is passed on in either case.
QCoro::Task<PageWalletState> BrowserScreen::walletStateForPage(QString origin)
{
    PageWalletState state = unfilteredState();
    bool allowed = false;
    if (!origin.isEmpty()) {
        try {
            auto lookup = m_sessions.hasPermission(origin, kEthAccounts);
            allowed = co_await std::move(lookup);
        } catch (...) {
            allowed = false;
        }
    }
    if (!allowed) state.address.reset();
    bool solanaAllowed = false;
    if (!origin.isEmpty()) {
        try {
            auto lookup = m_solanaSessions.hasPermission(origin, kSolanaConnect);
            solanaAllowed = co_await std::move(lookup);
        } catch (...) {
            solanaAllowed = false;
        }
    }
    if (!solanaAllowed) state.solanaAddress.reset();
    co_return state;
}

// Runs the page scripts again in the current document and then pushes the state. The view is
// checked before each script, since it may be released while the previous one is still running.
QCoro::Task<void> BrowserScreen::injectWalletShims()
{
    QPointer<BrowserScreen> self(this);
    if (!m_view) co_return;
    // The document scripts are already in every new document; running them again reaches a
    // document made before they were added, and their guards make a repeat a no-op.
    const QStringList scripts{browser::ethereumProviderScript(), browser::solanaProviderScript(std::nullopt),
                              browser::walletConnectInterceptorScript()};
    for (const QString& script : scripts) {
        if (!self || !self->m_view) co_return;
        auto run = m_view->runScript(script);
        co_await std::move(run);
    }
    if (!self) co_return;
    auto push = syncWalletStateToWeb();
    co_await std::move(push);
}

QCoro::Task<void> BrowserScreen::syncWalletStateToWeb()
{
    QPointer<BrowserScreen> self(this);
    if (!m_view) co_return;
    // The record is meant for the document that is current now; a newer one gets its own.
    const QString documentId = m_view->currentDocumentId();
    const QString origin = m_documentOrigins.value(documentId);
    if (documentId.isEmpty() || origin.isEmpty()) co_return;
    auto lookup = walletStateForPage(origin);
    const PageWalletState state = co_await std::move(lookup);
    if (!self || !self->m_view) co_return;
    // The record travels as text inside a one-element array, so the page function receives a
    // single string argument.
    const QString record = jsonText(browser::walletStatePayload(state));
    m_view->callInDocument(documentId, QStringLiteral("__walletBridgeApplyState"), QJsonArray{record});
    auto sync = syncEthereumStateToPage(documentId, state);
    co_await std::move(sync);
    if (self) Q_EMIT self->walletStatePushed();
}

// Sends wallet events only where the state differs from what this document was last told. After a
// push with an account, a second push with the same chain and account sends nothing, while a
// changed account brings accountsChanged followed by connect.
QCoro::Task<void> BrowserScreen::syncEthereumStateToPage(QString documentId, PageWalletState state)
{
    // Pages expect the chain in hexadecimal: 137 becomes 0x89. A negative id is raised to 0 first,
    // as the cast to unsigned would turn it into a huge number.
    const QString chain = browser::toHex(static_cast<quint64>(std::max<qint64>(state.chainId, 0)));
    std::optional<QString> account;
    if (state.address && !state.address->trimmed().isEmpty()) account = state.address->trimmed();
    EmittedState& emitted = m_emitted[documentId];
    if (emitted.chain != chain) {
        // The record is updated before the event goes out, so it already matches what the page is
        // being told.
        emitted.chain = chain;
        emitToPage(documentId, QStringLiteral("chainChanged"), chain);
    }
    if (!emitted.account || *emitted.account != account) {
        emitted.account = account;
        emitToPage(documentId, QStringLiteral("accountsChanged"), account ? QJsonArray{*account} : QJsonArray());
        if (account) emitToPage(documentId, QStringLiteral("connect"), QJsonObject{{QStringLiteral("chainId"), chain}});
        else emitToPage(documentId, QStringLiteral("disconnect"), QJsonValue(QJsonValue::Null));
    }
    co_return;
}

// The event name and its data are handed over as JSON arguments and not pasted into script text,
// so quotes in the data need no escaping here.
void BrowserScreen::emitToPage(const QString& documentId, const QString& event, const QJsonValue& data)
{
    if (!m_view) return;
    m_view->callInDocument(documentId, QStringLiteral("__flutterEthEmit"), QJsonArray{event, data});
}

QCoro::Task<QString> BrowserScreen::extractCurrentPageTitle()
{
    if (!m_view) co_return QString();
    auto evaluation = m_view->evaluate(QStringLiteral("document.title"));
    const QJsonValue value = co_await std::move(evaluation);
    if (!value.isString()) co_return QString();
    QString title = value.toString().trimmed();
    // A title that comes back as a quoted JSON string is decoded: "A \"B\"" turns into A "B". The
    // brackets are added because the parser needs an array or object at the top level. If decoding
    // fails, the text is kept as it was.
    if (title.size() >= 2 && title.startsWith(u'"') && title.endsWith(u'"')) {
        const QJsonDocument decoded = QJsonDocument::fromJson(QByteArray("[") + title.toUtf8() + QByteArray("]"));
        if (decoded.isArray() && decoded.array().at(0).isString()) title = decoded.array().at(0).toString().trimmed();
    }
    co_return title;
}

// Records the current page as a recent visit. Addresses that are not http or https, such as
// about:blank, are left out.
QCoro::Task<void> BrowserScreen::persistCurrentSession()
{
    QPointer<BrowserScreen> self(this);
    // Copied before the title is read, so the visit keeps its own address even if the page moves
    // on during the wait.
    const QString address = m_currentAddress.trimmed();
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) co_return;
    auto reading = extractCurrentPageTitle();
    const QString title = co_await std::move(reading);
    if (!self) co_return;
    const qint64 chainId = m_wallet ? m_wallet->currentChain().chainId : m_chainId;
    try {
        SaveRecentDappVisitUseCase save(std::make_shared<ProviderBrowserRepository>(m_sessions));
        auto saving = save.execute(chainId, title, address);
        co_await std::move(saving);
    } catch (...) {
        // A failure to store is dropped quietly and the list is not reloaded, so browsing goes on
        // as before.
        co_return;
    }
    if (!self) co_return;
    auto reload = loadRecentSessions();
    co_await std::move(reload);
}

// Reloads the list behind the tabs pill and the recent sheet. On failure the previous list stays,
// and the loading flag is cleared on that path too.
QCoro::Task<void> BrowserScreen::loadRecentSessions()
{
    QPointer<BrowserScreen> self(this);
    m_recentLoading = true;
    QList<DappSessionModel> sessions;
    try {
        LoadRecentDappsUseCase load(std::make_shared<ProviderBrowserRepository>(m_sessions));
        auto loading = load.execute();
        sessions = co_await std::move(loading);
    } catch (...) {
        if (self) self->m_recentLoading = false;
        co_return;
    }
    if (!self) co_return;
    m_recentLoading = false;
    m_recentSessions = sessions;
    updateBar();
}

// Works out whether the current site is connected, from the stored grants and from the addresses
// the wallet can offer. The signal marks a finished answer; an answer dropped because the page
// changed in the meantime sends none.
QCoro::Task<void> BrowserScreen::refreshHostConnection()
{
    QPointer<BrowserScreen> self(this);
    const QString origin = currentOrigin();
    if (m_currentHost.isEmpty() || origin.isEmpty()) {
        m_connected = false;
        m_evmConnected = false;
        m_connectedHost.reset();
        updateBar();
        Q_EMIT hostConnectionRefreshed();
        co_return;
    }
    bool held = false;
    bool solanaHeld = false;
    try {
        auto lookup = m_sessions.hasPermission(origin, kEthAccounts);
        held = co_await std::move(lookup);
        auto solanaLookup = m_solanaSessions.hasPermission(origin, kSolanaConnect);
        solanaHeld = co_await std::move(solanaLookup);
    } catch (...) {
        // Both lookups share one try block, so if the second fails, a grant already read by the
        // first is given up as well.
        held = false;
        solanaHeld = false;
    }
    if (!self) co_return;
    // A grant alone does not make a connection, as there must also be an address to offer. If the
    // Solana address is not known yet, the bridge is asked to resolve it, but only for a site that
    // holds the grant.
    bool solanaUsable = m_solanaAddress && !m_solanaAddress->isEmpty();
    bool resolvedNow = false;
    if (solanaHeld && !solanaUsable) {
        try {
            auto resolving = m_bridge->resolveSolanaAccount();
            std::optional<WalletBridgeHandler::SolanaSigner> signer = co_await std::move(resolving);
            solanaUsable = signer && !signer->address.isEmpty();
            resolvedNow = solanaUsable;
        } catch (...) {
            solanaUsable = false;
        }
        if (!self) co_return;
    }
    // The answer is for the site asked about; a newer page asks for itself.
    if (currentOrigin() != origin) co_return;
    const bool usable = unfilteredState().address.has_value();
    // With the EVM grant held but no wallet address, the site is not EVM connected. It can still
    // count as connected through Solana, since m_connected takes either side.
    m_evmConnected = held && usable;
    m_connectedHost = m_evmConnected ? std::optional<QString>(m_currentHost) : std::nullopt;
    m_connected = m_evmConnected || (solanaHeld && solanaUsable);
    updateBar();
    refreshWalletConnectBadgeState();
    Q_EMIT hostConnectionRefreshed();
    // A Solana address learnt only now reaches the page that may know it.
    if (resolvedNow) syncWalletStateToWeb();
}

QCoro::Task<void> BrowserScreen::loadBookmarks()
{
    QPointer<BrowserScreen> self(this);
    QList<DappSessionModel> bookmarks;
    try {
        LoadBookmarksUseCase load(std::make_shared<ProviderBrowserRepository>(m_sessions));
        auto loading = load.execute();
        bookmarks = co_await std::move(loading);
    } catch (...) {
        co_return;
    }
    if (!self) co_return;
    // Reached only after a successful load, so a failed one leaves the earlier bookmarks in place.
    m_bookmarks = bookmarks;
    updateBar();
}

// Asks one of the two stores about the current origin. Unlike walletStateForPage, it does not
// catch a failed lookup, so the error reaches whoever awaits it.
QCoro::Task<bool> BrowserScreen::hasCurrentHostPermission(QString permission, bool solana)
{
    if (m_currentHost.isEmpty()) co_return false;
    const QString origin = currentOrigin();
    if (solana) {
        auto lookup = m_solanaSessions.hasPermission(origin, permission);
        const bool held = co_await std::move(lookup);
        co_return held;
    }
    auto lookup = m_sessions.hasPermission(origin, permission);
    const bool held = co_await std::move(lookup);
    co_return held;
}

QCoro::Task<void> BrowserScreen::setCurrentHostPermission(bool allowed, QString permission, bool solana)
{
    if (m_currentHost.isEmpty()) co_return;
    // The origin is taken now and passed on, so a navigation during the save cannot move the grant
    // to another site.
    auto storing = setPermissionFor(currentOrigin(), allowed, permission, solana);
    co_await std::move(storing);
}

// Stores or withdraws a grant for the given origin, which need not be the page on show. An origin
// without a host is ignored. If storing throws, the refresh below is skipped and the caller gets
// the error.
QCoro::Task<void> BrowserScreen::setPermissionFor(QString origin, bool allowed, QString permission, bool solana)
{
    QPointer<BrowserScreen> self(this);
    if (origin.isEmpty() || hostForUrl(origin).isEmpty()) co_return;
    if (solana) {
        auto storing = m_solanaSessions.setPermission(allowed, origin, permission);
        co_await std::move(storing);
    } else {
        auto storing = m_sessions.setPermission(allowed, origin, permission);
        co_await std::move(storing);
    }
    if (!self) co_return;
    // The refresh reads the stores again and does not assume the new value, so the bar shows what
    // was really saved.
    auto refreshing = refreshHostConnection();
    co_await std::move(refreshing);
}

QCoro::Task<void> BrowserScreen::refreshSolanaAddressCacheAndSync()
{
    QPointer<BrowserScreen> self(this);
    try {
        auto resolving = m_bridge->resolveSolanaAccount();
        std::optional<WalletBridgeHandler::SolanaSigner> signer = co_await std::move(resolving);
        // Only the resolving is wanted here, so the key that comes with the answer is cleared at
        // once.
        if (signer) signer->key.clear();
    } catch (...) {
        // The page keeps what it was told; the next change tries again.
    }
    if (!self || !isShown()) co_return;
    // Reached after a failed resolve too, because the EVM account or the chain may have changed as
    // well.
    auto syncing = syncWalletStateToWeb();
    co_await std::move(syncing);
}

// Routes a page message by its channel, and a message on another channel is ignored. The two
// request handlers get the whole message, while the WalletConnect channel passes on just its text.
void BrowserScreen::handleMessage(const WebChannelMessage& message)
{
    if (message.channel == browser::kEthereumChannel) {
        m_dispatcher->handleEthereumRequest(message);
    } else if (message.channel == browser::kWalletBridgeChannel) {
        m_bridge->handleBridgeMessage(message);
    } else if (message.channel == browser::kWalletConnectChannel) {
        m_dispatcher->handleWalletConnectUri(message.text);
    }
}

} // namespace corvane
