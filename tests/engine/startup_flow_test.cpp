// Start-up end to end on the memory stores.
#include "support/startup_flow_fixture.h"

#include "core/vault_service.h"
#include "screens/deep_link_handling.h"
#include "screens/splash_screen.h"
#include "support/coro.h"
#include "support/slow_peers.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "core/crypto/secret_bytes.h"

using namespace corvane::test;

namespace {

// The steps sit in the shared fixture, which is used here directly, without the stored wallet that
// StoredWalletStartupTest adds further down.
TEST_F(StartupFlowTest, AFreshProfileGoesThroughTheTourToTheChooserAndTheNextStartStraightThere)
{
    checkFreshProfileReachesTheChooser();
}

TEST_F(StartupFlowTest, AWalletCreatedThroughTheScreensIsFoundAfterARestartAndAStoredPinComesFirst)
{
    checkCreatedWalletIsFoundAfterARestart();
}

} // namespace

namespace {

using namespace corvane;
using namespace std::chrono_literals;

// A widely published BIP-39 test phrase. Its last word carries the checksum, so the words can't be
// swapped freely.
const QString kStoredPhrase = QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow");

/// Start-up on a device that holds a wallet, with the outside endpoints silent.
class StoredWalletStartupTest : public StartupFlowTest {
protected:
    // Prepares the device but does not start the app. Each test calls start() itself, after it has
    // added its PIN, slow store or wallet options.
    void SetUp() override
    {
        StartupFlowTest::SetUp();
        http = std::make_shared<SilentHttpClient>();
        // Installed before the app starts, so its first requests already meet the silent client.
        HttpClient::install(http);
        VaultService vault;
        // Waits until the phrase is stored, since start-up decides by what the store holds.
        await(vault.storeMnemonic(SecretBytes::adopt(kStoredPhrase.toUtf8())));
    }
    void TearDown() override
    {
        http->release();
        // A slow store's calls end on this test's clock; one left waiting would hold the
        // vault's queue into the next test. Vault calls queue one behind the other, so the
        // store is idle for a moment between two of them: it has answered everything once it
        // stays idle for longer than one answer takes.
        if (slowStore) {
            // With a 1500 ms delay, idleness first noted at time T ends the loop at T + 1600, the
            // first 100 ms step beyond the delay. A call seen waiting in between starts the count
            // again. The 2000 steps limit the wait to 200 s of test time.
            std::optional<qint64> idleSince;
            for (int step = 0; step < 2000; ++step) {
                if (slowStore->waiting() > 0) idleSince.reset();
                else if (!idleSince) idleSince = clock->monotonicMs();
                else if (clock->monotonicMs() - *idleSince > slowStore->delay().count()) break;
                clock->advance(100);
                // Moving the clock is not enough: the event loop must run for an answered call to
                // resume its caller and for the next queued call to reach the store.
                spinFor(2ms);
            }
            // The two checks tell the ways of running out of steps apart: a call still waiting, or
            // idle moments that were all too short.
            EXPECT_EQ(slowStore->waiting(), 0) << "the slow store still answers calls at the end of the test";
            EXPECT_TRUE(idleSince && clock->monotonicMs() - *idleSince > slowStore->delay().count())
                << "calls kept coming to the slow store";
        }
        // The app stops while the silent client is still installed, so requests made on the way
        // down don't meet an empty slot.
        stop();
        HttpClient::install(nullptr);
        StartupFlowTest::TearDown();
    }
    // Writes the stored PIN state directly instead of going through the app's screens, so it has
    // to run before start(). The secret that is seeded is the hash, not the digits.
    void setPin(const QString& pin)
    {
        prefs->setBool(QStringLiteral("app_lock.has_pin"), true);
        prefs->setBool(QStringLiteral("app_lock.secure_migrated_v1"), true);
        seedSecret(QStringLiteral("app_lock.pin_hash"), pinHash(pin));
    }
    // Returns the lock screen only while it is visible inside the topmost AppLockWrapper, and null
    // otherwise. It does not wait, so callers that expect a change poll it through runUntil.
    AppLockScreen* cover() const
    {
        auto* wrapper = qobject_cast<AppLockWrapper*>(top());
        AppLockScreen* screen = wrapper ? wrapper->lockScreen() : nullptr;
        return screen && screen->isVisible() ? screen : nullptr;
    }
    // Presses the on-screen keys one by one, finding each by its accessible name. The ASSERT
    // macros leave this helper but not the calling test, which carries on with the failure
    // recorded.
    void typePin(const QString& pin)
    {
        AppLockScreen* screen = cover();
        ASSERT_NE(screen, nullptr);
        for (QChar digit : pin) {
            QAbstractButton* key = nullptr;
            for (auto* b : screen->findChildren<QAbstractButton*>())
                if (b->accessibleName() == QString(digit)) key = b;
            ASSERT_NE(key, nullptr);
            QTest::mouseClick(key, Qt::LeftButton);
        }
    }
    /// What the window draws now, where `widget` sits.
    QImage windowPixels(const QWidget* widget) const
    {
        // The grab is taken from the window, so it includes whatever is drawn over the widget.
        return window->grab(QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size())).toImage();
    }

    std::shared_ptr<SilentHttpClient> http;
    std::shared_ptr<SlowSecureStore> slowStore;
};

/// Mouse presses that reached a widget inside the app shell.
class ShellInputCounter : public QObject {
public:
    int presses = 0;
    // Installed on the application, it sees events before their receivers do. The walk starts at
    // the receiver itself, so a press on the shell counts as well as one on its descendants. An
    // unaccepted press is offered to parent widgets in turn and may count more than once, so only
    // zero against non-zero is meaningful. Returning false lets the event continue.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            for (QObject* o = watched; o; o = o->parent())
                if (qobject_cast<AppShell*>(o)) ++presses;
        }
        return false;
    }
};

TEST_F(StoredWalletStartupTest, TheShellFollowsTheSplashDecisionWithItsLoadingStatesWhileNoEndpointAnswers)
{
    // Wallet state's own passes run, so its first balance load waits on a silent node.
    walletOptions = WalletProviderOptions{};
    start();
    QPointer<SplashScreen> splash;
    std::optional<qint64> decidedAt;
    std::optional<SplashScreen::Destination> decided;
    ASSERT_TRUE(runUntil([&] {
        // The splash screen appears some time after start(), so the search repeats until it is
        // found, and the signal is connected once at that point.
        if (!splash && (splash = app->findChild<SplashScreen*>())) {
            // Time and destination are read inside the signal, because the splash screen may be
            // gone by the next poll.
            QObject::connect(splash, &SplashScreen::handingOver, splash, [&] {
                decidedAt = clock->monotonicMs();
                decided = splash->destination();
            });
        }
        return decidedAt.has_value();
    })) << "the splash screen never decided";
    EXPECT_EQ(decided, SplashScreen::Destination::appShell);

    // Within a second of the decision the shell is on screen and draws that it is loading,
    // while every outside request is still unanswered.
    QWidget* loading = nullptr;
    const bool shown = runUntil(
        [&] {
            // The explicit this-> is needed: the bool being initialised is also called shown and
            // hides the fixture's member template.
            AppShell* shell = this->shown<AppShell>();
            loading = nullptr;
            if (!shell) return false;
            for (QWidget* w : shell->findChildren<QWidget*>()) {
                if (!qobject_cast<ProgressRing*>(w) && !qobject_cast<ShimmerSkeleton*>(w)) continue;
                if (!w->isVisible() || w->size().isEmpty()) continue;
                const QRect inWindow(w->mapTo(window.get(), QPoint(0, 0)), w->size());
                // An indicator counts only when it lies wholly inside the window, so one scrolled
                // out of view or cut off at an edge is not accepted.
                if (window->rect().contains(inWindow)) loading = w;
            }
            return loading != nullptr;
        },
        1000);
    ASSERT_TRUE(shown) << "no loading state of the shell within 1 s of the decision";
    // The limit above runs from the start of that wait; this check measures from the moment of the
    // decision itself.
    EXPECT_LE(clock->monotonicMs() - *decidedAt, 1000);
    EXPECT_GT(http->waiting(), 0) << "the shell came only after the requests ended";
    EXPECT_FALSE(http->asked.isEmpty());
    EXPECT_EQ(graph->walletProvider().hasWalletMaterial(), true);
}

TEST_F(StoredWalletStartupTest, UnderASlowSecureStoreThePinCoverHidesTheShellFromItsFirstFrameAndTakesEveryClick)
{
    setPin(QStringLiteral("123456"));
    // Wraps the fixture's store, which already holds the wallet and the PIN hash, and is installed
    // before start() so that the app's first reads are slow too.
    slowStore = std::make_shared<SlowSecureStore>(secureStore, 1500ms);
    SecureStore::install(slowStore);
    ShellInputCounter input;
    qApp->installEventFilter(&input);
    start();

    int framesChecked = 0;
    int clicksTried = 0;
    // Checks one moment of start-up. Without a visible shell there is nothing to cover and it
    // returns true, so framesChecked is what proves that real checks took place. A violation is
    // recorded at once and returns false.
    auto coveredNow = [&]() -> bool {
        AppShell* shell = app->findChild<AppShell*>();
        if (!shell || !shell->isVisible()) return true;
        AppLockScreen* screen = cover();
        if (!screen) {
            ADD_FAILURE() << "the shell is on screen without the PIN cover";
            return false;
        }
        ++framesChecked;
        // Drawn: the window shows exactly the cover, everywhere.
        const QRect coverRect(screen->mapTo(window.get(), QPoint(0, 0)), screen->size());
        if (!coverRect.contains(window->rect())) {
            ADD_FAILURE() << "the cover leaves part of the window open";
            return false;
        }
        const QImage drawn = windowPixels(window.get());
        // Both images are taken without returning to the event loop, so the cover has no chance to
        // change state between them.
        const QImage own = screen->grab().toImage();
        int differing = 0;
        // Samples every ninth pixel in both directions, so a 90 by 90 image gives 10 x 10 = 100
        // comparisons. Window coordinates are shifted by the cover's origin to address the same
        // spot in its own image.
        for (int y = 0; y < drawn.height(); y += 9)
            for (int x = 0; x < drawn.width(); x += 9)
                differing += drawn.pixel(x, y) != own.pixel(x - coverRect.x(), y - coverRect.y());
        if (differing > 0) {
            ADD_FAILURE() << differing << " sampled pixels of the window are not the cover's";
            return false;
        }
        // Clicks where the window is and where the shell's own controls are go to the cover.
        QList<QPoint> table = {{20, 20}, {window->width() - 20, 20}, {20, window->height() - 20},
                               {window->width() - 20, window->height() - 20}, {window->width() / 2, 12}};
        // Five fixed points plus at most seven visible shell controls, since the size is tested
        // before each append and stops the loop at 12.
        for (QWidget* control : shell->findChildren<QWidget*>()) {
            if (table.size() >= 12) break;
            if ((qobject_cast<QAbstractButton*>(control) || qobject_cast<Pressable*>(control)) && control->isVisible())
                table.append(control->mapTo(window.get(), control->rect().center()));
        }
        for (const QPoint& at : table) {
            // Asks which widget is topmost at the point before clicking, so a failure can name the
            // widget that would have been hit.
            QWidget* hit = window->childAt(at);
            if (!hit || (hit != screen && !screen->isAncestorOf(hit))) {
                ADD_FAILURE() << "a click at " << at.x() << "," << at.y() << " would reach "
                              << (hit ? hit->metaObject()->className() : "nothing");
                return false;
            }
            // Sent to the native window rather than to a widget, so Qt's own hit testing picks the
            // receiver. A click aimed straight at a widget would bypass the cover.
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
            ++clicksTried;
        }
        return true;
    };
    const bool loaded = runUntil(
        [&] {
            // A violation also ends the wait with true, so loaded alone does not mean success; the
            // checks after the wait examine the cover and the frame count again.
            if (!coveredNow()) return true;
            return AppLockService::instance().isLoaded() && framesChecked > 3;
        },
        30'000);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(coveredNow());
    ASSERT_GT(framesChecked, 3);
    EXPECT_GT(clicksTried, 0);
    EXPECT_EQ(input.presses, 0) << "a click reached the covered shell";
    // Depth 1 shows that none of the clicks opened a screen over the shell.
    EXPECT_EQ(app->navigator().depth(), 1);

    // Stray taps may have typed digits; the right PIN still unlocks, after the store's answer.
    AppLockScreen* screen = cover();
    ASSERT_NE(screen, nullptr);
    // Six stray digits form a complete PIN, which is then compared through the slow store. Waiting
    // until fewer than six remain lets that attempt finish first.
    ASSERT_TRUE(runUntil([&] { return screen->enteredDigits() < 6; }));
    // At most five digits are left by now, so six presses of Backspace empty the entry.
    for (QAbstractButton* b : screen->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QLatin1String("Backspace"))
            for (int i = 0; i < 6; ++i) QTest::mouseClick(b, Qt::LeftButton);
    typePin(QStringLiteral("123456"));
    // The limit leaves room for the store's 1500 ms delay before the PIN can be confirmed.
    ASSERT_TRUE(runUntil([&] { return cover() == nullptr; }, 10'000));
    EXPECT_FALSE(AppLockService::instance().isLocked());
    AppShell* shell = shown<AppShell>();
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(shell->isVisible());
    qApp->removeEventFilter(&input);
}

TEST_F(StoredWalletStartupTest, AfterAWalletIsReplacedInTheProgramTheLockStillCoversAndUnlockLetsAPaymentLinkOpen)
{
    setPin(QStringLiteral("123456"));
    start();
    ASSERT_TRUE(runUntil([&] { return cover() != nullptr; }));
    typePin(QStringLiteral("123456"));
    ASSERT_TRUE(runUntil([&] { return cover() == nullptr && shown<AppShell>() != nullptr; }));
    // Kept to prove later that the wallet was really replaced, not merely shown again.
    const QString before = graph->walletProvider().address().value_or(QString());

    // The add-wallet sheet's "Create new wallet": the creation screen over the shell, then
    // the question whether to replace the stored wallet.
    app->navigator().push(new WalletPageRoute(ScreenRegistry::instance().createWalletScreen.pageBuilder(),
                                              ScreenRegistry::instance().createWalletScreen.name()));
    CreateWalletScreen* create = nullptr;
    // The words can be read only once the screen has stopped loading.
    ASSERT_TRUE(runUntil([&] { return (create = shown<CreateWalletScreen>()) && !create->isLoading(); }));
    QStringList words;
    for (QWidget* cell : create->gridCells()) words.append(cell->property("word").toString());
    click(create->continueButton());
    const QRegularExpressionMatch asked = QRegularExpression(QStringLiteral("Select words (\\d+), (\\d+), and (\\d+) in order"))
                                              .match(create->instructionLabel()->text());
    ASSERT_TRUE(asked.hasMatch());
    for (int i = 1; i <= 3; ++i) {
        // The prompt counts from 1 and the list from 0: a prompt asking for word 3 reads index 2.
        // value() gives an empty string for an index outside the list instead of failing.
        const QString word = words.value(asked.captured(i).toInt() - 1);
        for (Pressable* chip : create->chips()) {
            // Takes an enabled chip, and the break limits each asked word to a single click.
            if (chip->text() == word && chip->isEnabled()) {
                click(chip);
                break;
            }
        }
    }
    click(create->confirmButton());
    QWidget* replace = nullptr;
    ASSERT_TRUE(runUntil([&] { return (replace = app->findChild<QWidget*>(QStringLiteral("walletReplaceConfirm"))) && replace->isVisible(); }));
    click(replace);
    AppLockWrapper* wrapper = nullptr;
    // All three conditions must hold together: the lock wrapper is topmost, the creation screen
    // has left the navigator and a shell is on screen.
    ASSERT_TRUE(runUntil([&] {
        wrapper = qobject_cast<AppLockWrapper*>(top());
        return wrapper && app->navigator().depth() == 1 && shown<AppShell>() != nullptr;
    })) << "the new wallet's shell is not behind the lock";
    EXPECT_NE(graph->walletProvider().address().value_or(QString()), before);

    // Ctrl+L covers the new shell, and a payment link waits under it.
    auto* links = app->findChild<DeepLinkHandling*>();
    ASSERT_NE(links, nullptr);
    // Confirms the unlocked state first, so that the locked state after Ctrl+L is known to come
    // from the shortcut.
    EXPECT_FALSE(links->isLocked());
    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return cover() != nullptr; })) << "Ctrl+L left the window uncovered";
    EXPECT_TRUE(links->isLocked());
    const QRect coverRect(cover()->mapTo(window.get(), QPoint(0, 0)), cover()->size());
    EXPECT_TRUE(coverRect.contains(window->rect()));
    links->handleIncomingUri(QUrl(QStringLiteral("ethereum:0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed@1?value=1e15")));
    // Gives a link that ignored the lock time to open its screen before the depth is checked.
    spinFor(30ms);
    EXPECT_EQ(app->navigator().depth(), 1) << "the payment link opened under the lock";

    typePin(QStringLiteral("123456"));
    ASSERT_TRUE(runUntil([&] { return cover() == nullptr; }));
    // Wallet state, held locked under the cover, unlocks once the PIN is right.
    ASSERT_TRUE(runUntil([&] { return !links->isLocked(); }));
    // The lock on wallet state has to be gone as well as the cover, since the send screen depends
    // on that state.
    EXPECT_FALSE(graph->walletProvider().isLockHeld());
    // The link is not handed over a second time, so reaching the send screen proves that it was
    // kept while locked. The route is recognised by its registered name.
    ASSERT_TRUE(runUntil([&] {
        Route* route = app->navigator().currentRoute();
        return route && route->name() == ScreenRegistry::instance().unifiedSendWizardScreen.name();
    })) << "the payment link did not open after unlocking";
}

} // namespace
