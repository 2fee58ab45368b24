// The security center over real wallet state, with a stand-in WalletConnect state in its slot:
// the score, tiles, alerts and cards it draws, its three views, overlapping loads, the pull,
// the disconnect action and where its cards lead.
#include "features/settings/security_center_screen.h"

#include "core/dapp_session_service.h"
#include "features/settings/settings_screens_registration.h"
#include "state/wallet_connect_session_source.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/pull_to_refresh.h"
#include "utils/errors.h"

#include "support/drawn_layout_check.h"
#include "support/wallet_provider_lifecycle_test_access.h"
#include "ui/home_shell_fixture.h"

#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

namespace corvane::test {
namespace {

// Opens the real SecurityCenterScreen in an overlay host and checks what its labels, tiles and
// pixels show after each change of state. Tests set up wallet state or sessions first, call
// open(), then wait in settled(), because open() returns while the first load may still be
// running. Later state changes become visible through reload(), a pull or an action card, and
// endedLoads() is the counter that shows whether a load took place. Two tests replace the overview
// loader through the screen's options, to make a load fail or to decide the order in which loads
// end.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

/// The WalletConnect state as the settings screens read it: sessions set by the test. A
/// disconnection of a topic in `refuse` fails as a relay that refused it; the others land.
class StandInSessions : public WalletConnectSessionSource {
public:
    // Tests write this list directly. Readers get a copy from sessionSnapshots(), so a caller that
    // is looping over its copy is not disturbed when a disconnection removes an entry here.
    QList<WalletConnectSessionSnapshot> sessions;
    QStringList refuse;
    // Topics in the order they were requested, refused ones included, so a test can see where a
    // run of disconnections stopped.
    QStringList asked;

    QList<WalletConnectSessionSnapshot> sessionSnapshots() const override { return sessions; }
    // The topic is taken by value, so it lives in the coroutine frame and stays valid while
    // removeIf destroys the snapshot it may have come from.
    QCoro::Task<void> disconnectSession(QString topic) override
    {
        asked.append(topic);
        // Thrown inside a coroutine, so the exception is kept in the task and reaches the caller
        // when it awaits. The session stays in the list and changed() is not emitted.
        if (refuse.contains(topic)) throw SocketException(QStringLiteral("The relay refused the request"));
        sessions.removeIf([&](const WalletConnectSessionSnapshot& s) { return s.topic == topic; });
        // Emitted after the removal, so a listener that reads the snapshots at once no longer
        // finds the topic.
        Q_EMIT changed();
        co_return;
    }
};

class SecurityCenterTest : public HomeShellTest {
protected:
    void SetUp() override
    {
        // Has to come first: the lines after it dereference the wallet that the base fixture
        // provides.
        HomeShellTest::SetUp();
        // A quiet starting point: auto-lock at 5 minutes; wallet state has turned biometric
        // protection off, and a wallet without accounts owes no backup.
        WalletProviderLifecycleTestAccess{*wallet}.setAutoLockMinutesValue(5);
    }
    void TearDown() override
    {
        // The screen was built on a reference to the graph, so it goes before the base fixture
        // tears down. The short spin lets queued work run while that state is still in place.
        host.reset();
        spinFor(10ms);
        HomeShellTest::TearDown();
    }

    // Ages are relative to the fixture's clock. Mind the units: connectedAtMs is in milliseconds,
    // expiry in seconds. With expiresInDays = -1 the expiry is now - 86400 seconds, a session that
    // ran out a day ago.
    WalletConnectSessionSnapshot session(const QString& topic, qint64 connectedDaysAgo, qint64 expiresInDays = 7)
    {
        WalletConnectSessionSnapshot s;
        s.topic = topic;
        s.name = topic;
        s.url = QStringLiteral("https://") + topic + QStringLiteral(".example");
        s.connectedAtMs = clock->nowMs() - connectedDaysAgo * kDayMs;
        s.expiry = clock->nowMs() / 1000 + expiresInDays * 86400;
        return s;
    }
    StandInSessions& withSessions()
    {
        if (!sessions) {
            sessions = std::make_unique<StandInSessions>();
            graph->fillExisting(ProviderGraph::Slot::walletConnect, sessions.get());
        }
        return *sessions;
    }

    // Builds a fresh host with animations off and waits only until the screen exists, not until
    // its load has ended. The wait is an EXPECT because gtest's ASSERT macros need a function
    // returning void; on failure the result is null.
    SecurityCenterScreen* open(SecurityCenterScreen::Options options = {}, QSize size = {900, 1000})
    {
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        // A blank page at the bottom of the stack, so the screen is a pushed page as it would be
        // in use.
        host->navigator()->push(new Route([] { return new QWidget; }));
        // The options are captured by value because the route keeps the builder. The name given
        // here is what the navigation test compares to tell that a pop has led back to this
        // screen.
        host->navigator()->push(new WalletPageRoute([this, options] { return new SecurityCenterScreen(*graph, options); },
                                                    QStringLiteral("SecurityCenterScreen")));
        EXPECT_TRUE(spinUntil([&] { return screen() != nullptr; }));
        return screen();
    }
    // Searched anew on each call, so no pointer is kept to a widget the host owns. Null before
    // open() and after the host is reset; most helpers dereference it unchecked and so need an
    // open screen.
    SecurityCenterScreen* screen() const { return host ? host->findChild<SecurityCenterScreen*>() : nullptr; }
    /// Waits until the content is shown and its fade has ended.
    bool settled(SecurityCenterScreen::View view = SecurityCenterScreen::View::content)
    {
        return spinUntil([&] { return screen()->view() == view && !screen()->isFading(); });
    }
    void reload()
    {
        // Read before load() is called, so a load that ends at once is counted too.
        const int ended = screen()->endedLoads();
        screen()->load();
        ASSERT_TRUE(spinUntil([&] { return screen()->endedLoads() > ended; }));
        // Passes the view the load ended in, so this waits for the fade alone and serves a failed
        // load, which ends in the error view, as well as a successful one. A failed ASSERT leaves
        // only this helper, not the calling test.
        ASSERT_TRUE(settled(screen()->view()));
    }

    // Finds the tile by its accessible name, which has to equal the label exactly. Gives null when
    // no tile matches, which the caller must rule out before using it.
    StyledLabel* tileValue(const QString& label) const
    {
        for (AppCard* tile : screen()->findChildren<AppCard*>(QStringLiteral("securityStatusTile")))
            if (tile->accessibleName() == label) return tile->findChild<StyledLabel*>(QStringLiteral("securityTileValue"));
        return nullptr;
    }
    QString subtitleOf(const QString& card) const
    {
        auto* c = screen()->findChild<QWidget*>(card);
        auto* l = c ? c->findChild<QLabel*>(QStringLiteral("securityActionSubtitle")) : nullptr;
        // The marker keeps a missing card or label apart from a subtitle that is present but
        // empty.
        return l ? l->text() : QStringLiteral("<none>");
    }
    /// The texts drawn now: shown, with a size.
    QStringList shownTexts(const QString& objectName = {}) const
    {
        QStringList out;
        // Without a name every label is examined. isVisible() is false under a hidden parent, so
        // texts of a view that is not showing are left out even though their widgets exist; labels
        // merely scrolled out of sight still count.
        for (QLabel* l : screen()->findChildren<QLabel*>(objectName))
            if (l->isVisible() && l->width() > 0 && l->height() > 0) out.append(l->text());
        return out;
    }
    QStringList alertTitles() const { return shownTexts(QStringLiteral("securityAlertTitle")); }
    QString scoreText() const { return screen()->findChild<QLabel*>(QStringLiteral("securityScoreText"))->text(); }
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        // Cards low on the page can lie outside the viewport, so the target is scrolled into view
        // and the loop given time to settle before the click position is used.
        if (auto* scroll = screen()->findChild<QScrollArea*>(QStringLiteral("securityCenterScroll"))) {
            scroll->ensureWidgetVisible(w);
            spinFor(10ms);
        }
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        // Lets handlers queued by the click run. Longer work, such as a load or a disconnection,
        // has to be awaited by the test itself.
        spinFor(15ms);
    }
    /// The colour the label's glyphs are drawn in, read from the window's pixels.
    QColor inkOf(QWidget* label)
    {
        const QImage image = host->grab().toImage();
        // The whole host is grabbed, so the label's rectangle is converted to the host's
        // coordinates first.
        return strongestInk(image, rectIn(label, host.get()));
    }
    // Checks the layout and saves a picture at three widths, then restores 900 by 1000, the
    // default size of open(), so that steps after it run at the size they started with.
    void pictures(const QString& name)
    {
        for (const int width : {720, 900, 1280}) {
            host->resize(width, 1000);
            spinFor(20ms);
            const QStringList problems = drawnLayoutProblems(host.get());
            EXPECT_TRUE(problems.isEmpty()) << name.toStdString() << " " << width << ": " << problems.join(u'\n').toStdString();
            savePicture(*host, QStringLiteral("%1_%2").arg(name).arg(width));
        }
        host->resize(900, 1000);
        spinFor(10ms);
    }

    // Owned by the fixture, while the graph's slot holds only the raw pointer. It lives until the
    // fixture is destroyed, after TearDown has removed the screen.
    std::unique_ptr<StandInSessions> sessions;
};

TEST_F(SecurityCenterTest, WithoutWalletConnectStateNoSessionIsStale)
{
    open();
    ASSERT_TRUE(settled());
    ASSERT_NE(tileValue(QStringLiteral("Stale sessions")), nullptr);
    EXPECT_EQ(tileValue(QStringLiteral("Stale sessions"))->text(), QStringLiteral("0"));
    // The distance leaves room for blended glyph edges. A count of zero stays white; the next test
    // expects amber for a count of one.
    EXPECT_LT(colourDistance(inkOf(tileValue(QStringLiteral("Stale sessions"))), Qt::white), 40) << "drawn in the normal colour";
    EXPECT_FALSE(screen()->findChild<QWidget*>(QStringLiteral("securityActionDisconnect"))->isVisible());
    EXPECT_EQ(scoreText(), QStringLiteral("85/100 \u2022 Good")) << "biometric protection is off on this platform";

    // What the tiles read from wallet state.
    QStringList values;
    // These six and Stale sessions, read above, make up the seven tiles counted below.
    for (const QString& label : {QStringLiteral("Wallet lock"), QStringLiteral("Biometrics"), QStringLiteral("Auto-lock"),
                                 QStringLiteral("Connected dApps"), QStringLiteral("Risky approvals"), QStringLiteral("Spam hidden")})
        values.append(tileValue(label)->text());
    EXPECT_EQ(values, (QStringList{QStringLiteral("Locked"), QStringLiteral("Disabled"), QStringLiteral("5 min"), QStringLiteral("0"),
                                   QStringLiteral("0"), QStringLiteral("0")}));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("Using default safe endpoints")));
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Biometrics disabled")});
    // Two columns of tiles 1.85 times as wide as high, 8 apart.
    QList<AppCard*> tiles = screen()->findChildren<AppCard*>(QStringLiteral("securityStatusTile"));
    ASSERT_EQ(tiles.size(), 7);
    // QRect::right() is x + width - 1, hence the extra 1. A tile at x = 0 and 100 wide has right()
    // 99; a neighbour at 108 gives 108 - 99 - 1 = 8. bottom() works the same way for the row
    // below.
    EXPECT_EQ(tiles[1]->x() - tiles[0]->geometry().right() - 1, 8);
    EXPECT_NEAR(double(tiles[0]->width()) / tiles[0]->height(), 1.85, 0.02);
    EXPECT_EQ(tiles[2]->y() - tiles[0]->geometry().bottom() - 1, 8);
    pictures(QStringLiteral("security_center_content"));
}

TEST_F(SecurityCenterTest, OneStaleSessionIsCountedInAmberWithItsCard)
{
    StandInSessions& wc = withSessions();
    // Only "old" counts: "fresh" is 2 days old, "old" at 31 is just past the 30-day limit, and
    // "oldExpired" is older still but its expiry has passed, so it is left out.
    wc.sessions = {session(QStringLiteral("fresh"), 2), session(QStringLiteral("old"), 31),
                   session(QStringLiteral("oldExpired"), 40, -1)};
    open();
    ASSERT_TRUE(settled());
    StyledLabel* stale = tileValue(QStringLiteral("Stale sessions"));
    EXPECT_EQ(stale->text(), QStringLiteral("1"));
    EXPECT_LT(colourDistance(inkOf(stale), QColor::fromRgba(WalletUiColors::warning)), 40);
    QWidget* card = screen()->findChild<QWidget*>(QStringLiteral("securityActionDisconnect"));
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(subtitleOf(QStringLiteral("securityActionDisconnect")), QStringLiteral("1 session(s) inactive for >30 days"));
    // Biometric protection being off costs 15 and the stale session 5, so the risk is 20 and the
    // score 100 - 20 = 80.
    EXPECT_EQ(scoreText(), QStringLiteral("80/100 \u2022 Good")) << "the stale session adds 5";
    EXPECT_EQ(screen()->snapshot()->riskScore(), 20);
}

TEST_F(SecurityCenterTest, CardsAndAlertsFollowTheSnapshot)
{
    WalletProviderTestAccess access{*wallet};
    WalletProviderLifecycleTestAccess security{*wallet};
    TokenModel spam;
    spam.symbol = QStringLiteral("FREE");
    QList<TokenModel> rows;
    for (const char* a : {"0x00000000000000000000000000000000000000c1", "0x00000000000000000000000000000000000000c2",
                          "0x00000000000000000000000000000000000000c3"}) {
        // Only the address differs between the rows; append() copies the model, so one object can
        // be reused.
        spam.address = QString::fromLatin1(a);
        rows.append(spam);
    }
    security.setSpamTokens(rows);
    open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(subtitleOf(QStringLiteral("securityActionSpam")), QStringLiteral("3 hidden spam token(s), 3 suspicious asset(s)"));
    EXPECT_EQ(tileValue(QStringLiteral("Spam hidden"))->text(), QStringLiteral("3"));
    EXPECT_EQ(alertTitles(), (QStringList{QStringLiteral("Biometrics disabled"), QStringLiteral("Suspicious assets")}));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("3 token(s) flagged. Hide or mark spam.")));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("Live security alerts")));

    // Nothing to warn about: only the healthy message, without the heading.
    security.setSpamTokens({});
    // With protection on, the 15 points seen in the first test are gone, and the score rises from
    // 85 to 100.
    security.setBiometricProtection(true);
    reload();
    EXPECT_TRUE(alertTitles().isEmpty());
    EXPECT_FALSE(shownTexts().contains(QStringLiteral("Live security alerts")));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("No critical alerts. Wallet security posture is healthy.")));
    EXPECT_EQ(scoreText(), QStringLiteral("100/100 \u2022 Excellent"));
    EXPECT_EQ(subtitleOf(QStringLiteral("securityActionBackup")), QStringLiteral("Recovery phrase confirmed"));

    // The same posture with allowances that could not be read: not Excellent, and the label and
    // an alert say what was not checked.
    security.setTokenApprovals({}, true);
    reload();
    EXPECT_EQ(scoreText(), QStringLiteral("100/100 \u2022 Approvals unchecked"));
    EXPECT_EQ(screen()->findChild<QWidget*>(QStringLiteral("securityScoreChip"))->accessibleName(),
              QStringLiteral("Approvals unchecked"));
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Approvals not checked")});
    EXPECT_FALSE(shownTexts().contains(QStringLiteral("No critical alerts. Wallet security posture is healthy.")));
    // Cleared so that the next reload shows the auto-lock alert alone.
    security.setTokenApprovals({}, false);

    // Six minutes is too relaxed; the alert says so.
    security.setAutoLockMinutesValue(6);
    reload();
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Auto-lock too relaxed")});
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("Current timeout is 6 min. Set 1-5 min for better safety.")));

    // An HD wallet without a confirmed backup, custom networks, and the approvals of a scan that
    // missed some: the count reads as unknown and the score takes the known ones.
    access.setHdWallet(true);
    // The account matters: a wallet with none owes no backup, and the backup alert below would not
    // appear.
    access.setAccounts({QStringLiteral("0x1111111111111111111111111111111111111111")});
    access.setBackupConfirmed(false);
    TokenApprovalModel approval;
    approval.token.address = QStringLiteral("0x00000000000000000000000000000000000000b1");
    approval.spenderAddress = QStringLiteral("0x00000000000000000000000000000000000000aa");
    // The largest unsigned 256-bit value, which token contracts conventionally treat as an
    // unlimited allowance.
    approval.allowance = (BigInt(1) << 256) - 1;
    security.setTokenApprovals({approval}, true);
    ChainModel custom;
    custom.chainId = 1;
    custom.name = QStringLiteral("My node");
    custom.rpcUrl = QStringLiteral("http://node.example:8545");
    custom.isCustom = true;
    security.setCustomNetworks({custom});
    reload();
    EXPECT_EQ(tileValue(QStringLiteral("Risky approvals"))->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(subtitleOf(QStringLiteral("securityActionApprovals")), QStringLiteral("\u2014 risky approval(s) detected"));
    // The terms add up to 53.
    EXPECT_EQ(screen()->snapshot()->riskScore(), 40 - 15 + 15 + 3 + 10) << "the known approval counts";
    // The comparison includes order. Biometric protection is still on from the earlier step, so
    // its alert is absent, and auto-lock is still at 6 minutes. The RPC warning is checked
    // separately because it is not among the alert titles.
    EXPECT_EQ(alertTitles(), (QStringList{QStringLiteral("Backup required"), QStringLiteral("Risky approvals detected"),
                                          QStringLiteral("Approvals not checked"),
                                          QStringLiteral("Auto-lock too relaxed")}));
    EXPECT_EQ(subtitleOf(QStringLiteral("securityActionBackup")), QStringLiteral("Backup required. Verify recovery words now."));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("Insecure RPC endpoint detected")));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("A mainnet custom RPC is using HTTP. Switch to HTTPS or WSS.")));
    pictures(QStringLiteral("security_center_alerts"));

    // The same custom network over HTTPS turns the insecure-endpoint message into a plain
    // reminder, and the completed scan lets the tile show a number instead of a dash.
    custom.rpcUrl = QStringLiteral("https://node.example");
    security.setCustomNetworks({custom});
    security.setTokenApprovals({approval}, false);
    reload();
    EXPECT_EQ(tileValue(QStringLiteral("Risky approvals"))->text(), QStringLiteral("1"));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("Custom RPCs configured")));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("1 custom RPC endpoint(s) configured. Verify you trust them.")));
}

TEST_F(SecurityCenterTest, AFailedLoadShowsTheErrorViewUntilRetrySucceeds)
{
    int calls = 0;
    SecurityCenterScreen::Options options;
    // Call 1 is the load from open(), call 2 the reload that fails, call 3 the retry. The lambda
    // is not a coroutine, so call 2 throws from the call itself, before there is a task to await;
    // the screen has to turn that into its error view too.
    options.loadOverview = [&calls](ProviderGraph& graph) -> QCoro::Task<SecurityCenterSnapshot> {
        ++calls;
        if (calls == 2) throw StorageError(QStringLiteral("custom networks unreadable"));
        return SecurityCenterScreen::loadOverview(graph);
    };
    open(options);
    ASSERT_TRUE(settled());
    reload();
    EXPECT_EQ(screen()->view(), SecurityCenterScreen::View::error);
    // The snapshot of call 1 survives the failure, so having a value does not mean that the
    // content view is showing.
    EXPECT_TRUE(screen()->snapshot().has_value()) << "kept, but not shown";
    EXPECT_FALSE(screen()->findChild<QWidget*>(QStringLiteral("securityCenterContent"))->isVisible());
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("Could not load security overview. Tap to retry.")));
    pictures(QStringLiteral("security_center_error"));

    click(screen()->findChild<QWidget*>(QStringLiteral("securityCenterRetry")));
    ASSERT_TRUE(settled());
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(screen()->findChild<QWidget*>(QStringLiteral("securityCenterContent"))->isVisible());
    EXPECT_FALSE(screen()->findChild<QWidget*>(QStringLiteral("securityCenterError"))->isVisible());
}

TEST_F(SecurityCenterTest, TheLoadStartedLastIsShownWhicheverEndsLast)
{
    QList<Gate> gates{Gate{}, Gate{}, Gate{}};
    int calls = 0;
    SecurityCenterScreen::Options options;
    // Each load waits at its own gate, so the test picks the order in which they end. This lambda
    // is a coroutine and its captures belong to the closure, not the frame; they are read before
    // the co_await, and only locals are used after it.
    options.loadOverview = [&gates, &calls](ProviderGraph&) -> QCoro::Task<SecurityCenterSnapshot> {
        const int call = calls++;
        Gate gate = gates[call];
        auto waiting = gate.wait();
        co_await std::move(waiting);
        SecurityCenterSnapshot s;
        // Tags each snapshot with its call: 10, 11 and 12 for calls 0, 1 and 2.
        s.autoLockMinutes = 10 + call;
        co_return s;
    };
    open(options);
    // Gate 0 is still closed, so the first load cannot have ended and the skeleton stays up for
    // the checks and pictures.
    EXPECT_EQ(screen()->view(), SecurityCenterScreen::View::skeleton);
    ShimmerSkeleton* block = screen()->findChild<ShimmerSkeleton*>();
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->isVisible());
    EXPECT_EQ(block->height(), 96);
    pictures(QStringLiteral("security_center_skeleton"));

    gates[0].open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(screen()->snapshot()->autoLockMinutes, 10);

    screen()->load();  // the older one
    screen()->load();  // the newer one
    // A new load brings the skeleton back even though a snapshot is already held.
    EXPECT_EQ(screen()->view(), SecurityCenterScreen::View::skeleton);
    // The newer load ends first. Together with the initial one that makes two ended loads, and its
    // 12 is shown while the older load is still waiting.
    gates[2].open();
    ASSERT_TRUE(spinUntil([&] { return screen()->endedLoads() == 2; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(screen()->snapshot()->autoLockMinutes, 12);
    gates[1].open();
    // Superseded loads are counted as well. Waiting for the third proves that the older one has
    // really ended, so the check for 12 rather than 11 is not made too early.
    ASSERT_TRUE(spinUntil([&] { return screen()->endedLoads() == 3; }));
    EXPECT_EQ(screen()->snapshot()->autoLockMinutes, 12) << "an older load never replaces a newer one";
    EXPECT_EQ(tileValue(QStringLiteral("Auto-lock"))->text(), QStringLiteral("12 min"));
    EXPECT_EQ(screen()->view(), SecurityCenterScreen::View::content);
}

TEST_F(SecurityCenterTest, APullWhileOfflineStillRecomputes)
{
    open();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(alertTitles().size() == 1);
    WalletProviderLifecycleTestAccess{*wallet}.setAutoLockMinutesValue(30);
    const int ended = screen()->endedLoads();
    await(screen()->pull()->trigger());
    // Checked right after the await: the pull's task finishes only once its load has ended, and it
    // starts exactly one.
    EXPECT_EQ(screen()->endedLoads(), ended + 1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(tileValue(QStringLiteral("Auto-lock"))->text(), QStringLiteral("30 min"));
    EXPECT_TRUE(alertTitles().contains(QStringLiteral("Auto-lock too relaxed")));
}

TEST_F(SecurityCenterTest, DisconnectingStopsAtTheFirstFailureWithoutAReload)
{
    StandInSessions& wc = withSessions();
    // "a", "b" and "c" are past 30 days and "fresh" is not. The refusal falls on the middle one,
    // so the test can tell stopping from carrying on: "a" lands, "b" fails and "c" must not be
    // asked.
    wc.sessions = {session(QStringLiteral("a"), 40), session(QStringLiteral("fresh"), 1), session(QStringLiteral("b"), 35),
                   session(QStringLiteral("c"), 31)};
    wc.refuse = {QStringLiteral("b")};
    open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(subtitleOf(QStringLiteral("securityActionDisconnect")), QStringLiteral("3 session(s) inactive for >30 days"));
    const int ended = screen()->endedLoads();
    // Set up before the click so that an early signal is not missed. The signal is expected after
    // a failed run as well as a successful one.
    QSignalSpy done(screen(), &SecurityCenterScreen::disconnectEnded);
    click(screen()->findChild<QWidget*>(QStringLiteral("securityActionDisconnect")));
    ASSERT_TRUE(spinUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(wc.asked, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(screen()->endedLoads(), ended) << "no reload after a failure";
    EXPECT_EQ(tileValue(QStringLiteral("Stale sessions"))->text(), QStringLiteral("3"));

    // Once the relay takes them, the rest go and the overview is reloaded.
    wc.refuse.clear();
    wc.asked.clear();
    click(screen()->findChild<QWidget*>(QStringLiteral("securityActionDisconnect")));
    ASSERT_TRUE(spinUntil([&] { return done.count() == 2; }));
    // "a" is not asked again although the tile still said 3, so the topics come from the current
    // sessions and not from the snapshot on display.
    EXPECT_EQ(wc.asked, (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    // No further wait after the signal: the reload has to have ended by the time the run reports
    // its end.
    EXPECT_EQ(screen()->endedLoads(), ended + 1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(tileValue(QStringLiteral("Stale sessions"))->text(), QStringLiteral("0"));
    EXPECT_FALSE(screen()->findChild<QWidget*>(QStringLiteral("securityActionDisconnect"))->isVisible());
}

TEST_F(SecurityCenterTest, EachActionCardOpensItsEntryAndComingBackDoesNotReload)
{
    ScreenRegistry& registry = ScreenRegistry::instance();
    registerSettingsScreens(registry, *graph);
    QList<bool> tokenOpens;
    // Records the argument that the spam card passes and returns a simple label in place of the
    // real page.
    registry.tokenManagementScreen.registerScreen([&tokenOpens](bool addByContract) -> QWidget* {
        tokenOpens.append(addByContract);
        return new QLabel(QStringLiteral("tokens"));
    });
    withSessions().sessions = {session(QStringLiteral("old"), 60)};
    open();
    ASSERT_TRUE(settled());
    const int ended = screen()->endedLoads();
    // Pairs each card with the name of the route it should push. The disconnect card is left out
    // because it acts in place.
    const QList<std::pair<QString, QString>> cards{
        {QStringLiteral("securityActionControls"), registry.securitySettingsScreen.name()},
        {QStringLiteral("securityActionBackup"), registry.backupRecoveryScreen.name()},
        {QStringLiteral("securityActionApprovals"), registry.tokenApprovalManagerScreen.name()},
        {QStringLiteral("securityActionDapps"), registry.connectedDappsScreen.name()},
        {QStringLiteral("securityActionSpam"), registry.tokenManagementScreen.name()},
    };
    for (const auto& [card, route] : cards) {
        SCOPED_TRACE(card.toStdString());
        click(screen()->findChild<QWidget*>(card));
        // The name of the top route shows which page was opened; after the pop the screen's own
        // name must be on top again before the next card is clicked.
        ASSERT_TRUE(spinUntil([&] { return host->navigator()->routes().back()->name() == route; }));
        host->navigator()->pop();
        ASSERT_TRUE(spinUntil([&] { return host->navigator()->routes().back()->name() == QStringLiteral("SecurityCenterScreen"); }));
        spinFor(10ms);
    }
    // One entry, so the page was opened exactly once, by the spam card.
    EXPECT_EQ(tokenOpens, QList<bool>{false}) << "without its add-token sheet";
    EXPECT_EQ(screen()->endedLoads(), ended);
}

} // namespace
} // namespace corvane::test
