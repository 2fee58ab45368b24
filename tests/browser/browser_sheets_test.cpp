// The browser's own actions over a stand-in page: the toolbar's badge, connect button and
// menu, the recent and search sheets, bookmarks, quick connect and disconnect, the connection
// details, the WalletConnect badge with its sheet and site flags, and the status bar.
#include "core/dapp_session_service.h"
#include "core/evm/evm_private_key.h"
#include "core/solana/solana_dapp_session_service.h"
#include "core/solana/solana_pda.h"
#include "core/solana/solana_wallet_service.h"
#include "core/vault_service.h"
#include "features/browser/browser_screen.h"
#include "features/browser/browser_sheets.h"
#include "features/browser/connection_status_bar.h"
#include "features/browser/wc_badge_button.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "screens/screen_registry.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/snack_bar_host.h"

#include "support/await.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fake_web_view.h"
#include "support/ui_test.h"
#include "support/wallet_provider_test_access.h"
#include "support/wallet_provider_transfers_test_access.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// unlock() loads the wallet with this key, and the status bar test derives its expected address
// from the same constant, so the two sides agree without a literal address.
const char* kKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
// Thirty-two bytes of value 5. The quick connect test encodes them in base58 before storing them
// as a Solana private key.
const QByteArray kSolanaSeed(32, '\x05');

/// A WalletConnect state as the browser sees one: sessions and a change notice.
class FakeWalletConnectState : public QObject {
    Q_OBJECT
public:
    // The closures from sources() read this list at call time, so a test edits it in place. An
    // edit alone tells the browser nothing until notify() emits the signal.
    QList<WcSession> sessions;
    // Topics passed to disconnectSession, in call order, including a topic that matched no
    // session.
    QStringList disconnected;
    void notify() { Q_EMIT changed(); }

    // Bundles closures over this object in the form the browser takes. They hold it through a
    // QPointer, so after its destruction they answer with an empty list, no session, or no action.
    BrowserWalletConnectSources sources()
    {
        BrowserWalletConnectSources s;
        s.state = this;
        // The tests keep the state as a local variable, which dies at the end of the test body,
        // while the screen holding these closures lives on until TearDown destroys the host. A raw
        // pointer would dangle in between.
        QPointer<FakeWalletConnectState> self(this);
        s.sessions = [self] { return self ? self->sessions : QList<WcSession>(); };
        // Returns the first match in list order. Hosts match when equal or when either is a
        // subdomain of the other: for the page app.example.org, a peer at example.org matches
        // because the page's host ends with ".example.org". The leading dot keeps a host such as
        // badexample.org from matching example.org.
        s.sessionForDomain = [self](QString domain) -> std::optional<WcSession> {
            if (!self) return std::nullopt;
            for (const WcSession& session : self->sessions) {
                const QString host = QUrl(session.peer.url).host();
                if (host == domain || host.endsWith(u'.' + domain) || domain.endsWith(u'.' + host)) return session;
            }
            return std::nullopt;
        };
        // A QCoro task starts running when it is called, and this body has no co_await before its
        // end, so the removal and the notice are done when the call returns. The capture lives in
        // the lambda object and not in the coroutine frame, which matters if a suspension point is
        // ever added.
        s.disconnectSession = [self](QString topic) -> QCoro::Task<void> {
            if (self) {
                self->disconnected.append(topic);
                // The session goes before the notice, so a listener that reads the list again in
                // response already sees it shortened.
                self->sessions.removeIf([&](const WcSession& session) { return session.topic == topic; });
                self->notify();
            }
            co_return;
        };
        return s;
    }

Q_SIGNALS:
    void changed();
};

// `expiry` is in whole seconds, while the fake clock counts milliseconds; callers pass nowMs() /
// 1000 plus an offset. The topic doubles as the end of the peer's name, so "t1" gives "Peer t1".
WcSession sessionOf(const QString& topic, const QString& url, qint64 expiry)
{
    WcSession session;
    session.topic = topic;
    session.peer.name = QStringLiteral("Peer ") + topic;
    session.peer.url = url;
    session.expiry = expiry;
    return session;
}

// Runs a real BrowserScreen in an overlay host over a fake clock and a fake web view. A test
// usually calls unlock(), then open(), drives the screen's sheets, and finds widgets by object
// name. Most results arrive through the event loop, so checks poll with spinUntil, and a check
// that nothing happened spins briefly first.
class BrowserSheetsTest : public UiTest {
protected:
    // The order matters: the clock and the web view factory are in place before the wallet and the
    // screens that come after them.
    void SetUp() override
    {
        UiTest::SetUp();
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        ClockTimer::setPollStepForTests(2ms);
        FakeWebView::installFactory();
        wallet = std::make_unique<WalletProvider>();
        // A timeout here is fatal, so gtest skips the test body but still runs TearDown. `host` is
        // then still null, and resetting it does nothing.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        host = std::make_unique<OverlayHost>();
        // With animations off, overlays and routes need no transition time before the tests
        // measure or click them.
        host->setAnimationsEnabled(false);
        host->resize(900, 800);
        host->show();
        // The snack bar host is also the connection's context object, so the connection ends with
        // it and cannot reach the fixture afterwards.
        QObject::connect(host->snackBars(), &SnackBarHost::shown, host->snackBars(), [this](const QString& text) { snackTexts.append(text); });
    }
    // The host goes first because its BrowserScreen was given a raw pointer to the wallet. The
    // short spin lets queued work run while the wallet, the fake clock and the web view factory
    // are still there; only then are the globals put back.
    void TearDown() override
    {
        host.reset();
        spinFor(20ms);
        keepUntilExit(wallet);
        ScreenRegistry::resetForTesting();
        FakeWebView::removeFactory();
        ClockTimer::setPollStepForTests(0ms);
        Clock::reset();
        UiTest::TearDown();
    }
    // Gives the wallet a single imported key and marks it as not an HD wallet. It is called before
    // open() where a test needs an EVM account, since the quick connect sheet offers the accounts
    // it finds.
    void unlock()
    {
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(EvmPrivateKey(SecretBytes(QByteArray::fromHex(kKeyHex))));
        WalletProviderTestAccess{*wallet}.setHdWallet(false);
    }
    /// Opens the browser on `start`; with `withWallet` false the screen has no wallet state.
    void open(const QString& start = QStringLiteral("https://a.example/"), bool withWallet = true)
    {
        // The route builds its page through this closure, which also records the screen in the
        // fixture. `start` and `withWallet` are captured by value, so it does not matter when the
        // navigator calls it.
        host->navigator()->push(new Route([this, start, withWallet] {
            auto* made = new BrowserScreen(start, std::nullopt, 1, withWallet ? wallet.get() : nullptr);
            screen = made;
            return made;
        }, QStringLiteral("browser")));
        ASSERT_TRUE(spinUntil([&] { return screen && screen->isVisible(); }));
        // Read only after the screen is visible, because the newest fake view is the one this
        // screen created.
        page = FakeWebView::last();
        // The fake view is told which document is showing, and this is what gives the screen its
        // current host. An empty `start` leaves the page without a document. Tests that move on to
        // another page commit it under the id "d2".
        if (!start.isEmpty()) page->commitDocument(QUrl(start), QStringLiteral("d1"));
        spinFor(20ms);
    }
    // The host lists overlays from bottom to top, so the last one is the sheet opened most
    // recently. The result is null when there is none.
    Overlay* topOverlay() const
    {
        const auto overlays = host->overlays();
        return overlays.empty() ? nullptr : overlays.back();
    }
    // Waits until the topmost overlay contains a widget with this name, then returns the overlay's
    // whole content and not the named widget. The timeout is a non-fatal failure, since gtest's
    // fatal assertions need a void function, so the result may be null or belong to another
    // overlay.
    QWidget* waitSheet(const QString& name)
    {
        auto shows = [&] { return topOverlay() && topOverlay()->content()->findChild<QWidget*>(name); };
        EXPECT_TRUE(spinUntil(shows, 5000ms)) << "no " << name.toStdString();
        return topOverlay() ? topOverlay()->content() : nullptr;
    }
    // Collects the texts of the matching labels at any depth below `sheet`. A null sheet gives an
    // empty list, so the caller's comparison fails instead of crashing.
    QStringList labels(QWidget* sheet, const QString& name) const
    {
        QStringList out;
        if (!sheet) return out;
        for (QLabel* label : sheet->findChildren<QLabel*>(name)) out.append(label->text());
        return out;
    }
    // The fatal check ends only this helper. A null widget marks the test as failed, but the
    // caller carries on with its next line.
    void tap(QWidget* widget)
    {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // Searches the texts gathered since SetUp, so a message shown earlier in the same test
    // satisfies it at once. Tests wait for distinct texts for that reason.
    bool waitSnack(const QString& text) { return spinUntil([&] { return snackTexts.contains(text); }, 5000ms); }
    /// The box of `widget` inside the window, or empty when it is not shown.
    QRect drawnBox(QWidget* widget) const
    {
        // isVisibleTo also takes hidden parents up to the host into account. The empty box
        // returned here makes later size checks fail for a widget that is not shown.
        if (!widget || !widget->isVisibleTo(host.get())) return {};
        return QRect(widget->mapTo(host.get(), QPoint(0, 0)), widget->size());
    }

    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<WalletProvider> wallet;
    // Declared after the wallet, so even without TearDown's explicit reset it would be destroyed
    // before it.
    std::unique_ptr<OverlayHost> host;
    // The navigator's route owns the screen. This pointer turns null when the screen is destroyed,
    // which is why open() tests it before use.
    QPointer<BrowserScreen> screen;
    QPointer<FakeWebView> page;
    QStringList snackTexts;
};

// Checks the pure helpers without a window: they need neither the wallet nor the event loop.
TEST(BrowserSheetRules, ShortAddressesCategoriesAndTheBuiltInList)
{
    EXPECT_EQ(BrowserSheets::shortAddress(QStringLiteral("123456789012")), QStringLiteral("123456789012"));
    // Twelve characters stay whole. The thirteenth triggers shortening to the first eight, three
    // dots and the last four.
    EXPECT_EQ(BrowserSheets::shortAddress(QStringLiteral("1234567890123")), QStringLiteral("12345678...0123"));
    EXPECT_EQ(WcBadgeButton::shortAddress(QStringLiteral(" 123456789012 ")), QStringLiteral("123456789012"));
    // The badge's form is different: it trims spaces first, keeps six leading characters, and uses
    // the single ellipsis character. The status bar must give the same result as the badge.
    EXPECT_EQ(WcBadgeButton::shortAddress(QStringLiteral("1234567890123")), QStringLiteral("123456") + QChar(0x2026) + QStringLiteral("0123"));
    EXPECT_EQ(ConnectionStatusBar::shortAddress(QStringLiteral("1234567890123")), WcBadgeButton::shortAddress(QStringLiteral("1234567890123")));
    EXPECT_EQ(WcBadgeButton::badgeText(0), QString());
    EXPECT_EQ(WcBadgeButton::badgeText(9), QStringLiteral("9"));
    // The limit is nine: 9 prints as "9", and from 10 on the text is "9+". Zero gives no text at
    // all.
    EXPECT_EQ(WcBadgeButton::badgeText(10), QStringLiteral("9+"));

    // One host for each category the helper is expected to know, with example.org last to show the
    // fallback, "dApp".
    const struct {
        const char* host;
        const char* category;
    } cases[] = {{"app.uniswap.org", "Swap"}, {"jup.ag", "Swap"},        {"app.across.to", "Bridge"}, {"magiceden.io", "NFT"},
                 {"app.aave.com", "DeFi"},   {"defillama.com", "Analytics"}, {"buy.moonpay.com", "Payments"}, {"example.org", "dApp"}};
    for (const auto& c : cases) {
        DappSessionModel record;
        record.host = QString::fromLatin1(c.host);
        EXPECT_EQ(BrowserSheets::fallbackDappCategory(record), QString::fromLatin1(c.category)) << c.host;
    }
    QStringList titles;
    for (const DappSessionModel& record : BrowserSheets::builtInDefaultDapps()) titles.append(record.title + u':' + QString::number(record.chainId));
    // Order matters here as well as content. Magic Eden is the one entry with chain id 101, which
    // the search test relies on when it looks for "sol".
    EXPECT_EQ(titles, (QStringList{"Uniswap:1", "Aave:1", "OpenSea:1", "1inch:1", "Across:1", "Magic Eden:101", "DefiLlama:1", "Transak:1"}));

    // One record per host: a bookmark hides the visit and the catalogue entry of its host.
    auto record = [](const char* title, const char* host, qint64 chain = 1) {
        DappSessionModel r;
        r.title = QString::fromLatin1(title);
        r.host = QString::fromLatin1(host);
        r.url = QStringLiteral("https://") + r.host;
        r.chainId = chain;
        return r;
    };
    // Bookmarks come first, then visits, then the catalogue, and the earlier list wins. R falls to
    // B because hosts compare without case (X.io and x.io), C falls to R2 on y.io, and C2 stays
    // because z.io is new.
    const QList<DappSessionModel> merged = BrowserSheets::searchableList({record("B", "x.io")}, {record("R", "X.io"), record("R2", "y.io")},
                                                                         {record("C", "y.io"), record("C2", "z.io")});
    QStringList mergedTitles;
    for (const auto& r : merged) mergedTitles.append(r.title);
    EXPECT_EQ(mergedTitles, (QStringList{"B", "R2", "C2"}));
    // Title, host and category are the same in both calls, so only the chain id can make "sol"
    // match: 103 does and 1 does not.
    EXPECT_TRUE(BrowserSheets::matches(record("Magic", "m.io", 103), QStringLiteral("NFT"), QStringLiteral("sol")));
    EXPECT_FALSE(BrowserSheets::matches(record("Magic", "m.io", 1), QStringLiteral("NFT"), QStringLiteral("sol")));
}

TEST_F(BrowserSheetsTest, TheToolbarShowsTheBadgeConnectButtonAndMenuAtEveryWidth)
{
    unlock();
    open();
    // The narrowest width is the hard case, where the toolbar could squeeze or push out its
    // actions.
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 800);
        // The resize only takes full effect once the event loop has delivered the layout events,
        // so boxes are read after this.
        spinFor(20ms);
        for (QWidget* widget : {static_cast<QWidget*>(screen->walletConnectBadge()), static_cast<QWidget*>(screen->connectButton()),
                                static_cast<QWidget*>(screen->menuButton())}) {
            const QRect box = drawnBox(widget);
            // A hidden widget yields an empty box, so this also proves that the button is shown.
            EXPECT_EQ(box.size(), QSize(40, 40)) << widget->objectName().toStdString() << " at " << width;
            EXPECT_TRUE(host->rect().contains(box)) << widget->objectName().toStdString() << " at " << width;
        }
        savePicture(*host, QStringLiteral("browser_toolbar_%1").arg(width));
    }
    EXPECT_EQ(screen->walletConnectBadge()->toolTip(), QStringLiteral("Connections"));
    EXPECT_EQ(screen->connectButton()->toolTip(), QStringLiteral("Connect"));
    EXPECT_TRUE(screen->connectButton()->isEnabled());
    QStringList values;
    for (const auto& [label, value] : screen->menuEntries()) values.append(label + u'=' + value);
    EXPECT_EQ(values, (QStringList{"Search dApps=search", "Bookmark this site=bookmark", "Recent dApps=recent",
                                   "Connect wallet to this dApp=connect", "WalletConnect sessions=walletconnect"}));
    tap(screen->menuButton());
    // The menu is found by polling, because it may appear only after the click has been processed.
    // Its five actions must agree with the five entries checked above.
    ASSERT_TRUE(spinUntil([&] { return screen->shownMenu() && screen->shownMenu()->isVisible(); }));
    EXPECT_EQ(screen->shownMenu()->actions().size(), 5);
    screen->shownMenu()->close();

    // Without a site the connect button is off and the menu has no connect entry.
    page->commitDocument(QUrl(QStringLiteral("about:blank")), QStringLiteral("d2"));
    // The screen learns of the new document through the event loop, so the menu is read only after
    // the button has turned off.
    ASSERT_TRUE(spinUntil([&] { return !screen->connectButton()->isEnabled(); }));
    values.clear();
    for (const auto& [label, value] : screen->menuEntries()) values.append(value);
    EXPECT_EQ(values, (QStringList{"search", "bookmark", "recent", "walletconnect"}));
    // Quick disconnect and the bookmark toggle do nothing there, silently.
    await(screen->sheets().quickDisconnectCurrentHost());
    await(screen->sheets().toggleBookmark());
    spinFor(20ms);
    // This list covers the whole test so far, so it also shows that nothing above raised a
    // message. The spin before it gives a late one time to arrive.
    EXPECT_TRUE(snackTexts.isEmpty());
    EXPECT_TRUE(screen->bookmarks().isEmpty());
}

TEST_F(BrowserSheetsTest, QuickConnectOffersTheAccountsThereAreAndGrantsTheChosenOne)
{
    // No EVM address and no Solana key: a message and no sheet.
    open(QStringLiteral("https://a.example/"), false);
    // Awaited to its end, which works because the flow stops at the message and waits for no
    // choice.
    await(screen->sheets().quickConnectCurrentHost());
    EXPECT_TRUE(waitSnack(QStringLiteral("Wallet address is unavailable. Unlock wallet and try again.")));
    EXPECT_TRUE(host->overlays().empty());

    // Only a Solana account: only its row.
    const QString seed = SolanaPda::encodeBase58(kSolanaSeed);
    // The store takes the key as base58 text and not as raw bytes, hence the encoded seed.
    await(VaultService().storeSolanaPrivateKey(SecretBytes(QByteArrayView(seed.toLatin1()))));
    // The expected address comes from importing the same seed, so no literal has to be kept in
    // step with kSolanaSeed.
    const QString solana = SolanaWalletService().importFromPrivateKeyBase58(seed).publicKey;
    // Started without await: the flow finishes only after the row is tapped further down, so
    // awaiting it here would block.
    screen->sheets().quickConnectCurrentHost();
    QWidget* sheet = waitSheet(QStringLiteral("quickConnectSheet"));
    ASSERT_TRUE(sheet);
    // The screen was opened without wallet state, so there is no EVM address to offer.
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("quickConnectEvm")));
    QWidget* row = sheet->findChild<QWidget*>(QStringLiteral("quickConnectSolana"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(labels(row, QStringLiteral("rowSubtitle")).contains(BrowserSheets::shortAddress(solana)));
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 800);
        spinFor(20ms);
        savePicture(*host, QStringLiteral("browser_quick_connect_%1").arg(width));
    }
    tap(row);
    EXPECT_TRUE(waitSnack(QStringLiteral("Connected a.example")));
    // Permissions are stored under the origin, without the page URL's trailing slash. The next
    // check shows that choosing the Solana row grants nothing on the EVM side.
    EXPECT_TRUE(await(SolanaDappSessionService().hasPermission(QStringLiteral("https://a.example"), QStringLiteral("solana_connect"))));
    EXPECT_FALSE(await(DappSessionService().hasPermission(QStringLiteral("https://a.example"), QStringLiteral("eth_accounts"))));
    EXPECT_TRUE(spinUntil([&] { return screen->isConnected(); }));
    // Solana alone connects the site but shows no status bar, which is the EVM connection's.
    EXPECT_FALSE(screen->isEvmConnected());
    EXPECT_EQ(screen->connectButton()->toolTip(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(screen->connectionStatusBar()->isVisible());
}

TEST_F(BrowserSheetsTest, TheStatusBarFollowsTheEvmConnectionAndOpensItsDetails)
{
    unlock();
    open();
    EXPECT_FALSE(screen->connectionStatusBar()->isVisible());
    screen->sheets().quickConnectCurrentHost();
    QWidget* sheet = waitSheet(QStringLiteral("quickConnectSheet"));
    ASSERT_TRUE(sheet);
    tap(sheet->findChild<QWidget*>(QStringLiteral("quickConnectEvm")));
    EXPECT_TRUE(waitSnack(QStringLiteral("Connected a.example")));
    // Waits for the full height and not just for visibility, so the boxes and pixels below are
    // measured on the bar in its final size.
    ASSERT_TRUE(spinUntil([&] { return screen->connectionStatusBar()->height() == ConnectionStatusBar::kHeight; }, 3000ms));
    ConnectionStatusBar* bar = screen->connectionStatusBar();
    EXPECT_EQ(bar->label(), QStringLiteral("Connected · ") + wallet->currentChain().name);
    const QString address = EvmPrivateKey(SecretBytes(QByteArray::fromHex(kKeyHex))).address();
    // Compared in lower case, because the mixed case of an EVM address is only a checksum and does
    // not change the account.
    EXPECT_EQ(bar->address().toLower(), address.toLower());
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 800);
        spinFor(20ms);
        const QRect box = drawnBox(bar);
        EXPECT_EQ(box.height(), 32);
        EXPECT_EQ(box.width(), width) << width;
        // The green dot is drawn at the bar's start.
        const QImage picture = savePicture(*host, QStringLiteral("browser_status_bar_%1").arg(width));
        // Sixteen pixels in and sixteen down is the vertical middle of the 32-pixel bar. The loose
        // limits on green and red accept small differences in shade.
        const QColor dot = picture.pixelColor(box.left() + 16, box.top() + 16);
        EXPECT_GT(dot.green(), 180) << width;
        EXPECT_LT(dot.red(), 60) << width;
    }
    // The badge shows the injected connection's dot at its top left.
    const QImage badge = screen->walletConnectBadge()->grab().toImage();
    // grab() returns physical pixels, so the logical point is scaled: at a ratio of 2, (9, 9)
    // becomes (18, 18).
    EXPECT_GT(badge.pixelColor(QPoint(9, 9) * badge.devicePixelRatio()).green(), 180);

    tap(bar);
    sheet = waitSheet(QStringLiteral("connectionDetailsSheet"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(labels(sheet, QStringLiteral("connectionSite")), QStringList{QStringLiteral("a.example")});
    // value(0) gives an empty string when the label is missing, so the comparison fails instead of
    // reading past the end.
    EXPECT_EQ(labels(sheet, QStringLiteral("connectionAddress")).value(0).toLower(), address.toLower());
    EXPECT_EQ(labels(sheet, QStringLiteral("connectionNetwork")),
              QStringList{wallet->currentChain().name + QStringLiteral(" · chainId ") + QString::number(wallet->currentChain().chainId)});
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 800);
        spinFor(20ms);
        savePicture(*host, QStringLiteral("browser_connection_details_%1").arg(width));
    }
    // Copying leaves the sheet open; the disconnect button is then looked up in the same sheet.
    tap(sheet->findChild<QWidget*>(QStringLiteral("connectionCopy")));
    EXPECT_TRUE(waitSnack(QStringLiteral("Address copied")));
    tap(sheet->findChild<QWidget*>(QStringLiteral("connectionDisconnect")));
    EXPECT_TRUE(waitSnack(QStringLiteral("Disconnected a.example")));
    // Asks the store directly, so a screen that merely looks disconnected would not pass.
    EXPECT_FALSE(await(DappSessionService().hasPermission(QStringLiteral("https://a.example"), QStringLiteral("eth_accounts"))));
    EXPECT_TRUE(spinUntil([&] { return !screen->connectionStatusBar()->isVisible(); }, 3000ms));
}

TEST_F(BrowserSheetsTest, TheBadgeCountsSessionsAndFlagsTheSitesSessionAsItsExpiryPasses)
{
    unlock();
    open(QStringLiteral("https://app.example.org/"));
    FakeWalletConnectState state;
    const qint64 now = clock->nowMs() / 1000;
    // Nine sessions on unrelated hosts (other0.io to other8.io) raise the count without touching
    // the flags of app.example.org. They expire 40 seconds after the site's own session added
    // below.
    for (int i = 0; i < 9; ++i) state.sessions.append(sessionOf(QString::number(i), QStringLiteral("https://other%1.io").arg(i), now + 100));
    screen->setWalletConnectSources(state.sources());
    // Checked without spinning, so handing over the sources must refresh the badge at once.
    EXPECT_EQ(screen->walletConnectBadge()->sessionCount(), 9);
    EXPECT_FALSE(screen->isWalletConnectSessionActive());
    // The badge's count is drawn in green at its top right.
    QImage badge = screen->walletConnectBadge()->grab().toImage();
    // The point is in logical pixels and is scaled by the device ratio, as for the connection dot.
    EXPECT_GT(badge.pixelColor(QPoint(26, 5) * badge.devicePixelRatio()).green(), 180);

    // A session of the parent domain counts for the site; its flags follow the state's notices.
    state.sessions.append(sessionOf(QStringLiteral("site"), QStringLiteral("https://example.org"), now + 60));
    // This makes ten sessions, which is where the badge text changes from "9" to "9+".
    state.notify();
    EXPECT_TRUE(screen->isWalletConnectSessionActive());
    EXPECT_FALSE(screen->isWalletConnectSessionExpired());
    EXPECT_EQ(WcBadgeButton::badgeText(screen->walletConnectBadge()->sessionCount()), QStringLiteral("9+"));
    // The second of its expiry counts as expired; the periodic refresh sees it.
    clock->advance(60000);
    // The clock moved 60,000 ms and the session was added with now + 60 seconds, so the two are
    // exactly equal here. No notify() is called, which leaves the screen's own timer to notice.
    ASSERT_TRUE(spinUntil([&] { return screen->isWalletConnectSessionExpired(); }, 3000ms));
    EXPECT_FALSE(screen->isWalletConnectSessionActive());
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 800);
        spinFor(20ms);
        savePicture(*host, QStringLiteral("browser_badge_%1").arg(width));
    }
    // A page without a host turns both off.
    page->commitDocument(QUrl(QStringLiteral("about:blank")), QStringLiteral("d2"));
    // The notice makes the screen work out its flags again for the page without a host, and the
    // checks follow at once.
    state.notify();
    EXPECT_FALSE(screen->isWalletConnectSessionExpired());
    EXPECT_FALSE(screen->isWalletConnectSessionActive());

    // Without a WalletConnect state there are no sessions and no flags.
    screen->setWalletConnectSources({});
    // The fake still holds ten sessions, so the zero shows that the browser let go of the old
    // sources.
    EXPECT_EQ(screen->walletConnectBadge()->sessionCount(), 0);
}

TEST_F(BrowserSheetsTest, TheBadgeSheetListsTheConnectionAndSessionsAndDisconnectsOne)
{
    unlock();
    open();
    ScreenRegistry::resetForTesting();
    QList<std::pair<std::optional<QString>, bool>> opened;
    // The builder writes to a local list by reference. TearDown resets the registry, so it does
    // not stay registered for the next test.
    ScreenRegistry::instance().walletConnectScreen.registerScreen([&opened](std::optional<QString> link, bool pair) -> QWidget* {
        opened.append({link, pair});
        return new QWidget;
    });
    FakeWalletConnectState state;
    screen->setWalletConnectSources(state.sources());
    screen->walletConnectBadge()->showOptions();
    QWidget* sheet = waitSheet(QStringLiteral("wcOptionsSheet"));
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("wcInjectedCard")));
    EXPECT_EQ(labels(sheet, QStringLiteral("sheetEmptyHintText")), QStringList{QStringLiteral("No WalletConnect sessions connected.")});
    tap(sheet->findChild<QWidget*>(QStringLiteral("wcManageButton")));
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    // Managing sessions opens the WalletConnect screen with no link and without asking it to pair.
    EXPECT_EQ(opened.at(0), std::make_pair(std::optional<QString>(), false));
    host->navigator()->pop();
    // The browser must be back on top before the badge can show its options a second time.
    ASSERT_TRUE(spinUntil([&] { return screen->isVisible(); }));

    // With a blank site and network the card says so.
    auto* badge = screen->walletConnectBadge();
    // Sets the badge's connection directly, bypassing the screen. The blank site falls back to
    // "Connected" and the empty network to "Network", while the address is cut to 0x5290…9EE7.
    badge->setInjected({true, QStringLiteral("  "), QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7"), QString()});
    // Assigned without notify(), so the two rows expected below must come from a read of the list
    // made after this point.
    state.sessions = {sessionOf(QStringLiteral("t1"), QStringLiteral("https://dapp.one"), clock->nowMs() / 1000 + 600),
                      sessionOf(QStringLiteral("t2"), QStringLiteral("https://dapp.two"), clock->nowMs() / 1000 + 600)};
    badge->showOptions();
    sheet = waitSheet(QStringLiteral("wcOptionsSheet"));
    EXPECT_EQ(labels(sheet, QStringLiteral("wcInjectedSite")), QStringList{QStringLiteral("Connected")});
    EXPECT_EQ(labels(sheet, QStringLiteral("wcInjectedDetail")),
              QStringList{QStringLiteral("Network · 0x5290") + QChar(0x2026) + QStringLiteral("9EE7")});
    EXPECT_EQ(sheet->findChildren<QWidget*>(QStringLiteral("wcSessionRow")).size(), 2);
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 800);
        spinFor(20ms);
        savePicture(*host, QStringLiteral("browser_badge_sheet_%1").arg(width));
    }
    // Index 1 is the second row's button, which belongs to t2. If it were missing, value(1) would
    // give null and tap() would report it.
    tap(sheet->findChildren<QWidget*>(QStringLiteral("wcSessionDisconnect")).value(1));
    EXPECT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
    EXPECT_EQ(state.disconnected, QStringList{QStringLiteral("t2")});
    // The count falls from two to one through the notice that disconnectSession sends after
    // removing the session.
    EXPECT_EQ(badge->sessionCount(), 1);
}

TEST_F(BrowserSheetsTest, TheQrScanPairsOnlyAWalletConnectText)
{
    unlock();
    open();
    ScreenRegistry::resetForTesting();
    QList<std::optional<QString>> opened;
    ScreenRegistry::instance().walletConnectScreen.registerScreen([&opened](std::optional<QString> link, bool) -> QWidget* {
        opened.append(link);
        return new QWidget;
    });
    QPointer<QWidget> scanner;
    // Stands in for the camera screen. The QPointer follows the widget most recently built and
    // turns null when that page is destroyed.
    ScreenRegistry::instance().qrScannerScreen.registerScreen([&scanner]() -> QWidget* {
        scanner = new QWidget;
        return scanner.data();
    });
    auto scanReturning = [&](const QString& text) {
        screen->sheets().scanWalletConnectQr();
        ASSERT_TRUE(spinUntil([&] { return scanner && scanner->isVisible(); }));
        // Popping with a value is how the scanner route hands its text back to the waiting scan.
        host->navigator()->pop(text);
    };
    scanReturning(QStringLiteral("bitcoin:bc1qexample"));
    EXPECT_TRUE(waitSnack(QStringLiteral("This code is not a WalletConnect pairing URI.")));
    scanReturning(QStringLiteral("  WC:abc@2?relay-protocol=irn&symKey=00  "));
    // Exactly one opening after two scans also proves that the bitcoin text opened nothing.
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    // The surrounding spaces are trimmed and the scheme is recognised in upper case, but the text
    // is passed on with its case unchanged.
    EXPECT_EQ(opened.at(0), std::optional<QString>(QStringLiteral("WC:abc@2?relay-protocol=irn&symKey=00")));
}

TEST_F(BrowserSheetsTest, RecentAndSearchSheetsListWhatIsStoredOncePerHost)
{
    unlock();
    // The records are written before open(), so the screen starts with them already stored.
    const DappSessionService store;
    await(store.saveVisit(1, QStringLiteral("Uni visit"), QStringLiteral("https://app.uniswap.org/swap")));
    // Puts a second between the two visits so that their times differ and mine.example is the
    // newer.
    clock->advance(1000);
    await(store.saveVisit(1, QStringLiteral("Mine"), QStringLiteral("https://mine.example/")));
    await(store.addBookmark(1, QStringLiteral("mine.example"), QStringLiteral("https://mine.example/")));
    open();

    screen->sheets().openDappSearchSheet();
    QWidget* sheet = waitSheet(QStringLiteral("dappSearchSheet"));
    ASSERT_TRUE(sheet);
    // Empty query: the sections as they are, not merged; the built-in catalogue is featured.
    EXPECT_EQ(labels(sheet, QStringLiteral("sheetSectionTitle")), (QStringList{"Featured dApps", "Favorites", "Recent"}));
    int tiles = sheet->findChildren<QWidget*>(QStringLiteral("dappListTile")).size();
    // Eight catalogue entries, one bookmark and two visits make 11. Uniswap and mine.example each
    // appear twice, because sections are merged only once there is a query.
    EXPECT_EQ(tiles, 8 + 1 + 2);
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 800);
        spinFor(20ms);
        savePicture(*host, QStringLiteral("browser_search_sheet_%1").arg(width));
    }
    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("dappSearchField"));
    ASSERT_TRUE(field);
    // The leading space and the capitals must not matter. Magic Eden matches through its chain id,
    // since "sol" is in neither its title nor its host.
    field->setText(QStringLiteral(" SOL"));
    spinFor(10ms);
    QStringList hosts;
    for (QWidget* tile : sheet->findChildren<QWidget*>(QStringLiteral("dappListTile"))) hosts.append(tile->property("dappHost").toString());
    EXPECT_EQ(hosts, QStringList{QStringLiteral("magiceden.io")});
    field->setText(QStringLiteral("uniswap"));
    spinFor(10ms);
    hosts.clear();
    for (QWidget* tile : sheet->findChildren<QWidget*>(QStringLiteral("dappListTile"))) hosts.append(tile->property("dappHost").toString());
    // The visit hides the catalogue entry of its host.
    EXPECT_EQ(hosts, QStringList{QStringLiteral("app.uniswap.org")});
    field->setText(QStringLiteral("zzz"));
    spinFor(10ms);
    EXPECT_EQ(labels(sheet, QStringLiteral("dappSearchEmpty")), QStringList{QStringLiteral("No dApps found")});
    host->overlays().back()->close();
    // The search sheet has to be gone first, because waitSheet() looks only at the topmost
    // overlay.
    ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));

    screen->sheets().openRecentDappsSheet();
    sheet = waitSheet(QStringLiteral("recentDappsSheet"));
    ASSERT_TRUE(sheet);
    // Two rows for two visits: the bookmark of mine.example adds no third one.
    ASSERT_TRUE(spinUntil([&] { return sheet->findChildren<QWidget*>(QStringLiteral("recentRow")).size() == 2; }));
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 800);
        spinFor(20ms);
        savePicture(*host, QStringLiteral("browser_recent_sheet_%1").arg(width));
    }
    auto* clear = sheet->findChild<QAbstractButton*>(QStringLiteral("recentClearButton"));
    EXPECT_TRUE(clear->isEnabled());
    QWidget* mine = nullptr;
    for (QWidget* row : sheet->findChildren<QWidget*>(QStringLiteral("recentRow")))
        if (row->property("dappHost").toString() == QLatin1String("mine.example")) mine = row;
    ASSERT_TRUE(mine);
    tap(mine->findChild<QWidget*>(QStringLiteral("recentRemove")));
    ASSERT_TRUE(spinUntil([&] { return screen->recentSessions().size() == 1; }));
    // The button is looked up again instead of reusing `clear`, so the tap does not depend on the
    // old button surviving the row's removal.
    tap(sheet->findChild<QAbstractButton*>(QStringLiteral("recentClearButton")));
    // Once cleared, neither visits nor bookmarks remain on the screen. The last check of the test
    // confirms the bookmarks in the store too.
    ASSERT_TRUE(spinUntil([&] { return screen->recentSessions().isEmpty() && screen->bookmarks().isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return labels(sheet, QStringLiteral("recentEmpty")) == QStringList{QStringLiteral("No recent dApps yet")}; }));
    EXPECT_FALSE(sheet->findChild<QAbstractButton*>(QStringLiteral("recentClearButton"))->isEnabled());
    EXPECT_TRUE(await(store.loadBookmarks()).isEmpty());
}

TEST_F(BrowserSheetsTest, TheBookmarkToggleAddsTheSiteUnderItsHostAndRemovesIt)
{
    unlock();
    open(QStringLiteral("https://b.example/path"));
    await(screen->sheets().toggleBookmark());
    // Fatal, because first() on an empty list is not allowed.
    ASSERT_EQ(screen->bookmarks().size(), 1);
    // The title is the host alone, without the "/path" the page was opened with.
    EXPECT_EQ(screen->bookmarks().first().title, QStringLiteral("b.example"));
    // Entry 1 is the bookmark item, second in the menu after the search. Its label changes with
    // the state, so it doubles as a check on the toggle.
    EXPECT_EQ(screen->menuEntries().at(1).first, QStringLiteral("Remove bookmark"));
    await(screen->sheets().toggleBookmark());
    EXPECT_TRUE(screen->bookmarks().isEmpty());
    EXPECT_EQ(screen->menuEntries().at(1).first, QStringLiteral("Bookmark this site"));
}

} // namespace
} // namespace corvane::test

#include "browser_sheets_test.moc"
