/*
 * Drives the application lock through its screen and its service, with a clock, stores, haptics
 * and authentication that the tests control. A typical test writes PIN data into the stores, opens
 * or restarts a window, types on the keypad, moves the clock, and then compares what the screen
 * shows with what the service and the stores hold. The service, its hashing rounds, the timer step
 * and the lifecycle state are shared by the whole process, so the fixture sets them before a test
 * and puts them back after it. Much of the service's work ends on a later turn of the event loop,
 * so results are waited for with spinUntil() before they are checked.
 */
#include "support/app_lock_driver.h"
#include "ui_test_support.h"

#include "platform/app_lifecycle_state.h"
#include "platform/clock_timer.h"
#include "core/security/secure_clipboard_service.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Both PINs have the full six digits, so typing the last one starts the check; there is no confirm
// key to press.
const QString kPin = QStringLiteral("123456");
const QString kWrong = QStringLiteral("111111");

// Holds at most one window at a time. The stores belong to the base fixture and outlive both the
// window and the service, which is what lets restart() act as a new run of the program over old
// data.
class AppLockTest : public UiTest {
protected:
    void SetUp() override
    {
        // The base comes first here and last in TearDown, so the clock and the stores are there
        // for as long as the service is.
        UiTest::SetUp();
        AppLockService::resetInstanceForTests();
        // Fewer rounds keep the many PIN checks of these tests quick. The value is static and
        // outlives the test, so TearDown has to restore the default.
        AppLockService::pinHashRounds = 10'000;
        // Timers look at the test clock every 5 ms of real time. Moving the clock is therefore
        // noticed only while the event loop runs; spinFor(20ms) leaves room for several looks.
        ClockTimer::setPollStepForTests(5ms);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
    }
    void TearDown() override
    {
        // The window goes before the service, because its lock screen works with the instance that
        // the next line drops.
        window.reset();
        AppLockService::resetInstanceForTests();
        AppLockService::pinHashRounds = AppLockService::defaultPinHashRounds;
        ClockTimer::setPollStepForTests(0ms);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        UiTest::TearDown();
    }
    // Writes the state of an already set PIN straight into the stores, without going through the
    // service. The hash has the old unsalted form, so the first right PIN replaces it. Call it
    // before open() or restart(), so that the service starts with this data.
    void seedPin(const QString& pin = QStringLiteral("123456"))
    {
        prefs->setBool(QStringLiteral("app_lock.has_pin"), true);
        // With the marker set, the start does not look for a hash to move out of the preferences.
        prefs->setBool(QStringLiteral("app_lock.secure_migrated_v1"), true);
        secureStore->items().insert(QStringLiteral("app_lock.pin_hash"), pinHash(pin));
    }
    // The reference is good only until the next open(), restart() or TearDown. The new window is
    // built before the assignment frees the old one, so close an open window first, as restart()
    // does.
    LockedWindow& open()
    {
        window = std::make_unique<LockedWindow>();
        return *window;
    }
    /// Closes the window and drops the service, as quitting does; the stores stay.
    LockedWindow& restart()
    {
        // Same order as in TearDown: the window lets go of the service before the service is
        // dropped, and the new window then meets a fresh instance.
        window.reset();
        AppLockService::resetInstanceForTests();
        return open();
    }
    // QStringList::filter matches substrings, so every played entry containing `kind` counts.
    QStringList played(const QString& kind) const { return haptics->played.filter(kind); }
    // False without a screen. Geometry is relative to the parent, so comparing it with the host's
    // rect means full cover only together with the check that the host is the direct parent.
    static bool covers(const LockedWindow& w)
    {
        return w.screen() && w.screen()->isVisible() && w.screen()->geometry() == w.host->rect() &&
               w.screen()->parentWidget() == w.host.get();
    }

    std::unique_ptr<LockedWindow> window;
};

// Follows one lockout from the first wrong PIN to the unlock after it. Failure 1 is watched
// closely for its shake, failures 2 to 5 bring the lockout, the clock then runs through 30
// seconds, and a second round shows that the count began again at zero.
TEST_F(AppLockTest, FiveWrongPinsShakeClearThenLockOutWithACountdownAndDeadKeys)
{
    seedPin();
    LockedWindow& w = open();
    ASSERT_TRUE(covers(w));
    EXPECT_TRUE(w.texts().contains(QStringLiteral("Enter your PIN")));

    // The first failure shakes slowly enough to watch: the dots swing both ways and come back.
    w.screen()->setShakeDuration(1500ms);
    auto* dots = w.screen()->findChild<QWidget*>(QStringLiteral("pinDots"));
    ASSERT_TRUE(dots);
    // Taken before typing, while the dots stand still; the swing below is measured against it.
    const int rest = dots->x();
    w.type(kWrong);
    int left = rest, right = rest;
    // The condition also samples: each turn of the loop widens the range the dots have reached.
    // The digits are cleared when the shake is over, so the loop sees the whole movement.
    spinUntil([&] {
        left = std::min(left, dots->x());
        right = std::max(right, dots->x());
        return w.screen()->enteredDigits() == 0;
    });
    // The dots must have gone at least 4 pixels to each side, then come back exactly to where they
    // began.
    EXPECT_LE(left, rest - 4);
    EXPECT_GE(right, rest + 4);
    EXPECT_EQ(dots->x(), rest);
    // One light tick for each of the six digits and one heavy one for the failure.
    EXPECT_EQ(played(QStringLiteral("light")).size(), 6);
    EXPECT_EQ(played(QStringLiteral("heavy")).size(), 1);
    // The remaining shakes need not be watched, so they may be short.
    w.screen()->setShakeDuration(20ms);

    // Starts at 2 because the first failure happened above. The lockout is checked before each
    // attempt, so it must still be off ahead of the fifth and on only after it.
    for (int i = 2; i <= 5; ++i) {
        EXPECT_FALSE(w.screen()->isLockedOut()) << i;
        w.enterPin(kWrong);
    }
    EXPECT_EQ(played(QStringLiteral("heavy")).size(), 5);
    EXPECT_EQ(w.screen()->enteredDigits(), 0);
    EXPECT_TRUE(w.screen()->isLockedOut());
    EXPECT_TRUE(w.texts().contains(QStringLiteral("Too many attempts")));
    EXPECT_TRUE(w.texts().contains(QStringLiteral("Wait 30s before trying again")));
    EXPECT_FALSE(w.texts().contains(QStringLiteral("Enter your PIN")));
    // The text and the keys are checked apart: a screen that showed the countdown but still took
    // digits would fail here.
    EXPECT_TRUE(w.keysDead());
    savePicture(*w.host, QStringLiteral("app_lock_screen_lockout"));

    // Dead keys: no digit, no haptic, not even the right PIN.
    haptics->played.clear();
    w.type(kPin);
    w.tap(QStringLiteral("Backspace"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.screen()->enteredDigits(), 0);
    EXPECT_TRUE(haptics->played.isEmpty());
    EXPECT_TRUE(AppLockService::instance().isLocked());

    // `advanceMs` is added to the steps before it, not counted from the start of the lockout.
    struct Step {
        qint64 advanceMs;
        QString shown;
    };
    // The countdown rounds up. After 1,000 ms, 29 s are left; after 1,500 ms, 28.5 s are left and
    // still show as 29; after 29,000 ms, 1 s is left. It therefore never shows 0 while the keys
    // are dead.
    for (const Step& step : {Step{1000, QStringLiteral("Wait 29s before trying again")},
                             Step{500, QStringLiteral("Wait 29s before trying again")},
                             Step{27'500, QStringLiteral("Wait 1s before trying again")}}) {
        clock->advance(step.advanceMs);
        EXPECT_TRUE(spinUntil([&] { return w.texts().contains(step.shown); })) << step.shown.toStdString();
        EXPECT_TRUE(w.keysDead());
    }
    // This makes exactly 30,000 ms in all, so the lockout ends at its full length and not a tick
    // later.
    clock->advance(1000);
    ASSERT_TRUE(spinUntil([&] { return !w.screen()->isLockedOut(); }));
    EXPECT_TRUE(w.texts().contains(QStringLiteral("Enter your PIN")));
    EXPECT_FALSE(w.keysDead());
    // The stored end of the lockout goes with it, so a later start finds nothing to resume.
    EXPECT_FALSE(prefs->contains(QStringLiteral("app_lock.lockout_until_ms")));

    // Counting starts again: four failures do not lock out, the right PIN still opens.
    for (int i = 0; i < 4; ++i) w.enterPin(kWrong);
    EXPECT_FALSE(w.screen()->isLockedOut());
    // The count is written to the preferences as it grows, not kept only in memory.
    EXPECT_EQ(prefs->getInt(QStringLiteral("app_lock.failed_attempts")), 4);
    w.enterPin(kPin);
    // The screen is removed on a later turn of the event loop, so its absence has to be waited
    // for.
    EXPECT_TRUE(spinUntil([&] { return !w.screen(); }));
    EXPECT_FALSE(AppLockService::instance().isLocked());
    EXPECT_FALSE(prefs->contains(QStringLiteral("app_lock.failed_attempts")));
}

// Restarts during a lockout with the clocks moved in between. The time left may shrink while the
// program is closed, but moving the wall clock back must not stretch it past the 30 seconds of a
// first lockout.
TEST_F(AppLockTest, ALockoutSurvivesARestartButIsNeverTrustedBeyondThirtySeconds)
{
    struct Case {
        const char* name;
        qint64 awayMs;      // all clocks move before the restart
        qint64 wallShiftMs; // then the wall clock alone
        // The text expected after the restart; without a value the lockout is over and counting
        // starts from zero.
        std::optional<QString> countdown;
    };
    // With the wall clock an hour back, the stored end lies 3,630 s ahead, yet 30 s are shown. In
    // the case of a day, 5 s had already been served, but the limit applies again and the full 30
    // s start over.
    const Case cases[] = {
        {"at once", 0, 0, QStringLiteral("Wait 30s before trying again")},
        {"ten seconds on", 10'000, 0, QStringLiteral("Wait 20s before trying again")},
        {"wall clock set back an hour", 0, -3'600'000, QStringLiteral("Wait 30s before trying again")},
        {"wall clock set back a day", 5'000, -86'400'000, QStringLiteral("Wait 30s before trying again")},
        {"run out while closed", 30'000, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the failures and the lockout of the case before. It has to come before seedPin(),
        // whose flags live in the same preferences.
        prefs->clear();
        seedPin();
        // A pointer rather than a reference, because the second restart() below replaces the
        // window.
        LockedWindow* w = &restart();
        for (int i = 0; i < 5; ++i) w->enterPin(kWrong);
        ASSERT_TRUE(w->screen()->isLockedOut());

        clock->advance(c.awayMs);
        // The shift is added to the time after the advance, so both moves add up; a shift of 0
        // changes nothing.
        clock->setWall(clock->nowMs() + c.wallShiftMs);
        // The clocks move before the restart, so the new service has only the stored values from
        // which to work out the time left.
        w = &restart();
        ASSERT_TRUE(covers(*w));
        if (c.countdown) {
            EXPECT_TRUE(w->screen()->isLockedOut());
            EXPECT_TRUE(w->texts().contains(*c.countdown)) << w->texts().join(u'|').toStdString();
            EXPECT_TRUE(w->keysDead());
            // The right PIN is used on purpose: with a wrong one the service would stay locked
            // even if the keys were alive.
            w->type(kPin);
            QCoreApplication::processEvents();
            EXPECT_TRUE(AppLockService::instance().isLocked());
        } else {
            EXPECT_FALSE(w->screen()->isLockedOut());
            // Four failures are one short of a lockout, so they cause one only if some of the five
            // from before the restart still counted.
            for (int i = 0; i < 4; ++i) w->enterPin(kWrong);
            EXPECT_FALSE(w->screen()->isLockedOut()) << "the old count carried on";
        }
    }
}

// Talks to the service without a window. Five rounds of five wrong PINs walk through the growing
// lengths, with a restart in the third round, and a right PIN at the end takes the length back to
// the first one.
TEST_F(AppLockTest, EachLockoutLastsLongerUntilTheRightPinAndItsLengthSurvivesARestart)
{
    seedPin();
    AppLockService* lock = &AppLockService::instance();
    // There is no window here, so the test loads the stored state itself, after the restart below
    // as well.
    lock->loadKnownState();
    // Half a minute, 2, 10 and 30 minutes. The fifth entry repeats the fourth: from there on the
    // length no longer grows.
    const qint64 lengths[] = {30'000, 120'000, 600'000, 1'800'000, 1'800'000};
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(await(lock->unlock(kWrong)));
        EXPECT_EQ(lock->lockoutRemaining().count(), lengths[run]);
        EXPECT_EQ(prefs->getInt(QStringLiteral("app_lock.lockout_count")), run + 1);
        // The third lockout lasts 600,000 ms, so a flat limit of 30 s on stored lockouts would cut
        // it short. The limit after a restart has to follow the length that belongs to the lockout
        // count.
        if (run == 2) {
            AppLockService::resetInstanceForTests();
            lock = &AppLockService::instance();
            lock->loadKnownState();
            EXPECT_EQ(lock->lockoutRemaining().count(), lengths[run]) << "the restart kept the length";
        }
        // The refused attempt must not clear the lockout count either; the next round expects it
        // to be one higher.
        EXPECT_FALSE(await(lock->unlock(kPin))) << "not even the right PIN during a lockout";
        // Checks both sides of the end: 1 ms before it some time is left, and at the exact length
        // none is.
        clock->advance(lengths[run] - 1);
        EXPECT_GT(lock->lockoutRemaining().count(), 0);
        clock->advance(1);
        EXPECT_EQ(lock->lockoutRemaining().count(), 0);
    }
    // The fifth lockout has run out by now, so the right PIN is accepted, and with it the lockout
    // count is removed.
    EXPECT_TRUE(await(lock->unlock(kPin)));
    EXPECT_FALSE(prefs->contains(QStringLiteral("app_lock.lockout_count")));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(await(lock->unlock(kWrong)));
    EXPECT_EQ(lock->lockoutRemaining().count(), 30'000) << "a right PIN starts again from 30 s";
}

// Checks the idle lock on both sides of one minute, first without a PIN and then with one, and
// what locking does to the clipboard.
TEST_F(AppLockTest, IdleMinutesLockOnlyWithAPinAndEveryLockEmptiesASensitiveClipboard)
{
    AppLockService& lock = AppLockService::instance();
    lock.loadKnownState();
    lock.setIdleLockAfter(std::chrono::minutes(1));
    // One second past the idle time, so only the missing PIN keeps the service open.
    clock->advance(61'000);
    spinFor(20ms);
    EXPECT_FALSE(lock.isLocked()) << "without a PIN nothing locks";

    await(lock.setPin(kPin));
    // The 61 s that passed before the PIN was set do not count; otherwise it would lock at once.
    clock->advance(59'000);
    spinFor(20ms);
    EXPECT_FALSE(lock.isLocked());
    lock.noteActivity();  // a key press starts the minute again
    // 118 s have passed since the PIN was set, but only 59 s since the noted activity, so it stays
    // open.
    clock->advance(59'000);
    spinFor(20ms);
    EXPECT_FALSE(lock.isLocked());
    // Copying is not activity: the lock still falls one second later, 60 s after noteActivity().
    await(SecureClipboardService::copySensitiveText(QStringLiteral("secret words")));
    // Shows that there was something to remove; without it the empty clipboard below would prove
    // nothing.
    ASSERT_EQ(clipboard->text(), QStringLiteral("secret words"));
    clock->advance(1'000);
    ASSERT_TRUE(spinUntil([&] { return lock.isLocked(); }));
    EXPECT_EQ(clipboard->text(), QString()) << "the lock emptied the clipboard";

    // A plain copy is not the lock's to empty.
    ASSERT_TRUE(await(lock.unlock(kPin)));
    await(SecureClipboardService::copyText(QStringLiteral("an address")));
    lock.lock();
    EXPECT_EQ(clipboard->text(), QStringLiteral("an address"));
    SecureClipboardService::resetForTests();
}

// The shell stays alive under the cover instead of being rebuilt at unlock, so the text in its
// field survives a failure and an unlock.
TEST_F(AppLockTest, AWrongPinThenTheRightOneUnlocksAndTheShellKeepsItsState)
{
    seedPin();
    LockedWindow& w = open();
    ASSERT_TRUE(covers(w));
    w.shell->field->setText(QStringLiteral("typed before"));
    w.enterPin(kWrong);
    EXPECT_TRUE(AppLockService::instance().isLocked());
    w.enterPin(kPin);
    ASSERT_TRUE(spinUntil([&] { return !w.screen(); }));
    EXPECT_FALSE(AppLockService::instance().isLocked());
    // The layer must be gone from the host as well as the screen, or the host would go on treating
    // the shell as covered.
    EXPECT_FALSE(w.host->isCoveredByWindowLayer());
    EXPECT_TRUE(w.shell->isVisible());
    EXPECT_EQ(w.shell->field->text(), QStringLiteral("typed before"));
    EXPECT_FALSE(prefs->contains(QStringLiteral("app_lock.failed_attempts")));
}

// Covers the edges of the entry: nothing to delete, one digit too many, and keys pressed while a
// check is running.
TEST_F(AppLockTest, BackspaceOnEmptyPlaysNothingAndASeventhDigitIsIgnored)
{
    seedPin();
    LockedWindow& w = open();
    w.tap(QStringLiteral("Backspace"));
    EXPECT_TRUE(haptics->played.isEmpty());
    EXPECT_EQ(w.screen()->enteredDigits(), 0);

    w.type(QStringLiteral("12"));
    savePicture(*w.host, QStringLiteral("app_lock_screen_two_digits"));
    w.tap(QStringLiteral("Backspace"));
    EXPECT_EQ(w.screen()->enteredDigits(), 1);
    // Two digits and one Backspace that removed something. The earlier Backspace on the empty
    // entry added none.
    EXPECT_EQ(played(QStringLiteral("light")).size(), 3);
    w.tap(QStringLiteral("Backspace"));
    EXPECT_EQ(w.screen()->enteredDigits(), 0);

    // The store answers on a later turn, so the seventh tap lands while the check runs.
    haptics->played.clear();
    w.type(kWrong + QStringLiteral("7"));
    EXPECT_EQ(w.screen()->enteredDigits(), 6);
    w.tap(QStringLiteral("Backspace"));
    // Backspace is ignored during the check too, so the entry cannot change under the PIN being
    // checked.
    EXPECT_EQ(w.screen()->enteredDigits(), 6);
    EXPECT_EQ(played(QStringLiteral("light")).size(), 6);
    ASSERT_TRUE(spinUntil([&] { return w.screen()->enteredDigits() == 0; }));
    // One failure: the seventh digit neither began a new entry nor started a second check.
    EXPECT_EQ(prefs->getInt(QStringLiteral("app_lock.failed_attempts")), 1);
}

TEST_F(AppLockTest, PinScreenPictures)
{
    seedPin();
    LockedWindow& w = open();
    savePicture(*w.host, QStringLiteral("app_lock_screen_empty"));
    w.type(QStringLiteral("1234"));
    const QImage four = savePicture(*w.host, QStringLiteral("app_lock_screen_four_digits"));
    // Four dots in the brand colour, two hollow.
    auto* dots = w.screen()->findChild<QWidget*>(QStringLiteral("pinDots"));
    ASSERT_TRUE(dots);
    // In the host's coordinates, because the picture was taken of the host.
    const QRect d = rectIn(dots, w.host.get());
    for (int i = 0; i < AppLockScreen::pinLength; ++i) {
        // The dots stand 30 pixels apart with their centres 15 pixels in: the third one (i = 2) is
        // read at d.left() + 75. A hollow dot shows the page background at its centre.
        const QColor centre = four.pixelColor(d.left() + i * 30 + 15, d.top() + 7);
        const QColor expected = i < 4 ? WalletUiColors::primary() : QColor::fromRgba(WalletUiColors::pageBackground);
        EXPECT_LE(colourDistance(centre, expected), 8) << i;
    }
    EXPECT_TRUE(clippingProblems(w.host.get()).isEmpty()) << clippingProblems(w.host.get()).join(u'\n').toStdString();
    // The smallest window still holds every key.
    w.host->resize(OverlayHost::minimumWindowSize);
    // The new layout is worked out from events, so they have to run before positions are checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(clippingProblems(w.host.get()).isEmpty()) << clippingProblems(w.host.get()).join(u'\n').toStdString();
    EXPECT_TRUE(w.host->rect().contains(rectIn(w.key(QStringLiteral("0")), w.host.get())));
}

// Unlocks first to put a page and a sheet over the shell, then locks and adds a dialog and a snack
// bar under the cover. None of their colours may show, nothing may be closed or focused from
// outside, and all of it must be there again after the unlock.
TEST_F(AppLockTest, TheCoverHidesPagesSheetsAndSnackBarsAboveTheShellAndTakesEscape)
{
    seedPin();
    LockedWindow& w = open();
    w.enterPin(kPin);
    ASSERT_TRUE(spinUntil([&] { return !w.screen(); }));
    w.shell->field->setText(QStringLiteral("kept"));

    const QColor pageRed(220, 0, 0), sheetYellow(240, 220, 0);
    // Makes a widget in one plain colour that is easy to find in the picture. Without
    // autoFillBackground the palette colour would not be painted.
    auto solid = [](QColor colour) {
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        QPalette p = page->palette();
        p.setColor(QPalette::Window, colour);
        page->setPalette(p);
        page->setMinimumSize(400, 300);
        return page;
    };
    w.host->navigator()->push(new WalletPageRoute([&] { return solid(pageRed); }));
    w.host->showSheet(solid(sheetYellow));
    QCoreApplication::processEvents();

    AppLockService::instance().lock();
    QCoreApplication::processEvents();
    ASSERT_TRUE(covers(w));
    // Opened while locked: under the cover too.
    w.host->showDialog(solid(sheetYellow));
    SnackBarSpec notice;
    notice.background = QColor(240, 220, 0);
    notice.accent = QColor(240, 220, 0);
    notice.message = QStringLiteral("Under the lock");
    // Long enough for the notice to be still open when the picture is taken; an expired one would
    // make the check empty.
    notice.duration = 60s;
    w.host->snackBars()->enqueue(notice);
    QCoreApplication::processEvents();

    const QImage shot = w.host->grab().toImage();
    // Every seventh pixel in both directions is enough: a widget of at least 400 by 300 pixels
    // holds about 57 by 42 such points, so one that showed through could not be missed.
    int foreign = 0;
    for (int y = 0; y < shot.height(); y += 7) {
        for (int x = 0; x < shot.width(); x += 7) {
            const QColor c = shot.pixelColor(x, y);
            if (colourDistance(c, pageRed) < 40 || colourDistance(c, sheetYellow) < 40 ||
                colourDistance(c, QColor(0, 200, 0)) < 40)
                ++foreign;
        }
    }
    EXPECT_EQ(foreign, 0);
    // The absence of the other colours is not enough; most of the picture must really be the
    // lock's own background.
    EXPECT_LE(colourDistance(dominantColour(shot, shot.rect()), QColor::fromRgba(WalletUiColors::pageBackground)), 4);
    EXPECT_EQ(w.screen()->geometry(), w.host->rect());

    // Escape reaches nothing under the lock; focus cannot be moved under it.
    const int pages = w.host->navigator()->depth();
    const size_t overlays = w.host->overlays().size();
    EXPECT_FALSE(w.host->popTop());
    EXPECT_EQ(w.host->navigator()->depth(), pages);
    EXPECT_EQ(w.host->overlays().size(), overlays);
    // Focus matters as much as sight: a focused field under the cover would receive the typed
    // keys.
    w.shell->field->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.shell->field->hasFocus());

    w.enterPin(kPin);
    ASSERT_TRUE(spinUntil([&] { return !w.screen(); }));
    EXPECT_EQ(w.host->overlays().size(), overlays);
    EXPECT_EQ(w.host->navigator()->depth(), pages);
    EXPECT_EQ(w.shell->field->text(), QStringLiteral("kept"));
    // The same call that was refused under the lock now closes something, so the refusal came from
    // the lock and not from an empty stack.
    EXPECT_TRUE(w.host->popTop());
}

// Each case unlocks, plays a list of lifecycle changes with clock moves between them, and looks at
// whether the return locked. Time away is measured on the boot clock, which runs on during suspend
// and does not follow changes to the wall clock.
TEST_F(AppLockTest, AutoLockFollowsTheLifecycleOnTheBootClock)
{
    using S = AppLifecycleState;
    // The clocks move first and the state changes last, so the service meets the new state at the
    // new time.
    struct Move {
        S state;
        qint64 advanceMs = 0; // all clocks, before the state
        qint64 suspendMs = 0; // wall and boot time only
        qint64 wallShiftMs = 0;
    };
    struct Case {
        const char* name;
        bool pin;
        // The stored setting is a code, not a number of minutes: 0 locks on any return, 1 after
        // one minute, and 5 never. Nothing stored, or an unknown value such as 7, means five
        // minutes.
        std::optional<qint64> storedInterval;
        std::vector<Move> moves;
        bool locks;
    };
    // With the wall clock an hour back, wall time away would be 300 - 3,600 = -3,300 s, yet it
    // locks. In the last case 300 s have passed since hidden but only 100 s since paused, so the
    // count must run from the first of the two.
    const Case cases[] = {
        {"no PIN never locks", false, 0, {{S::paused}, {S::resumed, 3'600'000}}, false},
        {"immediately: any return", true, 0, {{S::paused}, {S::resumed}}, true},
        {"never", true, 5, {{S::paused}, {S::resumed, 86'400'000}}, false},
        {"five minutes by default: 299.999 s", true, std::nullopt, {{S::hidden}, {S::resumed, 299'999}}, false},
        {"five minutes by default: exactly 300 s", true, std::nullopt, {{S::hidden}, {S::resumed, 300'000}}, true},
        {"stored 7 keeps five minutes: 299 s", true, 7, {{S::paused}, {S::resumed, 299'000}}, false},
        {"stored 7 keeps five minutes: 300 s", true, 7, {{S::paused}, {S::resumed, 300'000}}, true},
        {"one minute", true, 1, {{S::detached}, {S::resumed, 60'000}}, true},
        {"inactive is not away", true, 0, {{S::inactive}, {S::resumed, 600'000}}, false},
        {"wall clock set back an hour", true, 2, {{S::paused}, {S::resumed, 300'000, 0, -3'600'000}}, true},
        {"suspended: boot time moves, monotonic stands", true, 2, {{S::paused, 0}, {S::resumed, 0, 300'000}}, true},
        {"first moment kept: hidden, then paused", true, 2,
         {{S::hidden}, {S::paused, 200'000}, {S::resumed, 100'000}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs->clear();
        secureStore->items().clear();
        if (c.pin) seedPin();
        // Stored before the restart, so that the new service starts with it.
        if (c.storedInterval) prefs->setInt(QStringLiteral("app_lock.auto_lock_interval"), *c.storedInterval);
        LockedWindow& w = restart();
        // A start with a PIN begins locked. Without this unlock the cases that expect a lock would
        // pass whatever the moves did.
        if (c.pin) {
            w.enterPin(kPin);
            ASSERT_TRUE(spinUntil([&] { return !w.screen(); }));
        }
        for (const Move& m : c.moves) {
            clock->advance(m.advanceMs);
            clock->suspend(m.suspendMs);
            clock->setWall(clock->nowMs() + m.wallShiftMs);
            AppLifecycle::instance().setState(m.state);
        }
        QCoreApplication::processEvents();
        // Service and screen must agree: a locked service without its cover would show the wallet.
        EXPECT_EQ(AppLockService::instance().isLocked(), c.locks);
        EXPECT_EQ(covers(w), c.locks);
        AppLifecycle::instance().setState(S::resumed);
    }
}

// Two rules of lock(): it does nothing without a PIN, and it still works when the setting turns
// automatic locking off.
TEST_F(AppLockTest, LockNeedsAPinAndNeverStillLocksByHand)
{
    LockedWindow& w = open();
    AppLockService::instance().lock();
    QCoreApplication::processEvents();
    EXPECT_FALSE(AppLockService::instance().isLocked());
    EXPECT_FALSE(w.screen());

    seedPin();
    // 5 is the setting that never locks on a return.
    prefs->setInt(QStringLiteral("app_lock.auto_lock_interval"), 5);
    LockedWindow& again = restart();
    again.enterPin(kPin);
    ASSERT_TRUE(spinUntil([&] { return !again.screen(); }));
    AppLockService::instance().lock();
    QCoreApplication::processEvents();
    EXPECT_TRUE(covers(again));
}

// Goes through the lives of a stored hash: a move out of the preferences that fails, the salted
// hash written at the unlock, later starts that write nothing, an unsalted hash in the secure
// store, and a hash left behind without a PIN.
TEST_F(AppLockTest, TheHashMovesOutOfThePreferencesOnceAndAFailedMoveStillLocksAndUnlocks)
{
    const QString hashKey = QStringLiteral("app_lock.pin_hash");
    const QString marker = QStringLiteral("app_lock.secure_migrated_v1");
    prefs->setBool(QStringLiteral("app_lock.has_pin"), true);
    // The old layout: a PIN flag and an unsalted hash in the preferences, with no marker yet.
    prefs->setString(hashKey, pinHash(kPin));

    // The keyring refuses the move: still locked, the hash stays where it was, and it opens.
    secureStore->writeFailures = {0, 1, MemorySecureStore::FailureMode::refuse};
    LockedWindow* w = &open();
    ASSERT_TRUE(covers(*w));
    EXPECT_EQ(prefs->getString(hashKey), pinHash(kPin));
    // A marker set in spite of the failure would stop later starts from trying the move again.
    EXPECT_FALSE(prefs->contains(marker));
    w->enterPin(kPin);
    ASSERT_TRUE(spinUntil([&] { return !w->screen(); }));

    // That unlock replaced the old unsalted hash: a salted one in the secure store, nothing
    // left in the preferences.
    ASSERT_TRUE(spinUntil([&] { return prefs->getBool(marker) == true; }));
    const QString salted = secureStore->items().value(hashKey);
    EXPECT_TRUE(salted.startsWith(QLatin1String("pbkdf2-sha256$"))) << salted.toStdString();
    EXPECT_FALSE(prefs->contains(hashKey));

    // The starts after move nothing, and the salted hash opens without being rewritten.
    secureStore->writeFailures = {};
    // Reset before the restart, so that a write during the start itself would be counted as well.
    secureStore->resetCounts();
    w = &restart();
    EXPECT_EQ(secureStore->writeCount(), 0);
    // A wrong PIN must fail against the salted form too; the right one alone would not show that
    // the hash is compared.
    w->enterPin(kWrong);
    EXPECT_TRUE(AppLockService::instance().isLocked());
    w->enterPin(kPin);
    EXPECT_TRUE(spinUntil([&] { return !w->screen(); }));
    EXPECT_EQ(secureStore->items().value(hashKey), salted);
    EXPECT_EQ(secureStore->writeCount(), 0);

    // An old hash already in the secure store is replaced at the first unlock too.
    seedPin();
    w = &restart();
    w->enterPin(kPin);
    EXPECT_TRUE(spinUntil([&] { return !w->screen(); }));
    EXPECT_TRUE(spinUntil([&] { return secureStore->items().value(hashKey).startsWith(QLatin1String("pbkdf2-sha256$")); }));

    // No PIN: nothing moved, no marker.
    prefs->clear();
    secureStore->items().clear();
    // A hash without the PIN flag: the flag alone decides whether there is a lock, so this
    // leftover is neither moved nor used.
    prefs->setString(hashKey, pinHash(kPin));
    restart();
    EXPECT_FALSE(prefs->contains(marker));
    EXPECT_TRUE(prefs->contains(hashKey));
    EXPECT_FALSE(AppLockService::instance().isLocked());
}

// With the PIN flag set but no usable hash, no digits may open the lock. The way out is the device
// password, offered only where the device supports it.
TEST_F(AppLockTest, MissingOrUnreadablePinDataFailsClosedAndOffersTheDevicePassword)
{
    struct Case {
        const char* name;
        bool hashStored;
        bool readsFail;
        bool deviceSupported;
        // Missing and unreadable data are told apart: when reads fail, the hash may still exist,
        // so the screen must not say it is gone.
        bool missingShown;
        bool passwordOffered;
    };
    const Case cases[] = {
        {"no hash anywhere", false, false, true, true, true},
        {"no hash, no device password", false, false, false, true, false},
        {"keyring cannot be read", true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs->clear();
        secureStore->items().clear();
        // Reads work again while the next case is prepared; the setting of the previous case would
        // otherwise carry over.
        secureStore->failReads = false;
        prefs->setBool(QStringLiteral("app_lock.has_pin"), true);
        prefs->setBool(QStringLiteral("app_lock.secure_migrated_v1"), true);
        if (c.hashStored) secureStore->items().insert(QStringLiteral("app_lock.pin_hash"), pinHash(kPin));
        localAuth->deviceSupported = c.deviceSupported;
        LockedWindow& w = restart();
        // Switched on only once the window has been opened, so the failure meets the PIN checks
        // below.
        secureStore->failReads = c.readsFail;
        ASSERT_TRUE(covers(w));

        // Any six digits used to open it: now none does.
        for (const QString& pin : {kPin, QStringLiteral("000000")}) {
            w.enterPin(pin);
            EXPECT_TRUE(AppLockService::instance().isLocked()) << pin.toStdString();
        }
        // Also ends when there is no such key at all; the assertion on the pointer below then
        // reports that, instead of a wait that runs out.
        ASSERT_TRUE(spinUntil([&] {
            return !w.key(QStringLiteral("Unlock with device password")) ||
                   w.key(QStringLiteral("Unlock with device password"))->isVisible() == c.passwordOffered;
        }));
        EXPECT_EQ(w.texts().contains(QStringLiteral("PIN data is missing on this device")), c.missingShown);
        QAbstractButton* password = w.key(QStringLiteral("Unlock with device password"));
        ASSERT_TRUE(password);
        EXPECT_EQ(password->isVisible(), c.passwordOffered);
        if (std::string(c.name) == "no hash anywhere") savePicture(*w.host, QStringLiteral("app_lock_screen_missing_data"));
        if (!c.passwordOffered) continue;

        // First a refusal, then a success on the same button: a refused prompt must leave the lock
        // closed and the button usable.
        localAuth->queue(ScriptedLocalAuthentication::Answer::rejection);
        QTest::mouseClick(password, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return localAuth->pending() == 0; }));
        // The answer has been taken at this point, but the service may still have to act on it, so
        // the events run before the lock is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(AppLockService::instance().isLocked());
        localAuth->queue(ScriptedLocalAuthentication::Answer::success);
        QTest::mouseClick(password, Qt::LeftButton);
        EXPECT_TRUE(spinUntil([&] { return !w.screen(); }));
        EXPECT_EQ(localAuth->reasons.last(), QStringLiteral("Authenticate to unlock your wallet"));
    }
}

// The prompt appears by itself at the start when biometrics are allowed and present, and a key on
// the screen repeats it. Whatever comes of it, the keypad must go on working.
TEST_F(AppLockTest, BiometricUnlockThroughTheLocalAuthenticationFacility)
{
    using A = ScriptedLocalAuthentication::Answer;
    struct Case {
        const char* name;
        bool allowed;
        bool deviceHasBiometrics;
        std::vector<A> answers; // the automatic prompt, then a tap on the key
        bool offered;
        bool unlocks;
    };
    const Case cases[] = {
        {"prompted at once and accepted", true, true, {A::success}, true, true},
        {"refused, then the key", true, true, {A::rejection, A::success}, true, true},
        {"prompt fails: keypad stays", true, true, {A::error}, true, false},
        {"allowed but no biometrics", true, false, {}, false, false},
        {"not allowed", false, true, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs->clear();
        seedPin();
        prefs->setBool(QStringLiteral("app_lock.biometric_enabled"), c.allowed);
        localAuth->biometricsCheckable = c.deviceHasBiometrics;
        localAuth->reasons.clear();
        localAuth->questionsAsked = 0;
        // Queued before the restart, because the automatic prompt asks as soon as the screen is
        // there.
        for (A a : c.answers) localAuth->queue(a);
        LockedWindow& w = restart();
        // Waits for the device questions and, where answers are queued, for the first of them to
        // be used. The result is not checked: a case that does not get there runs to the time
        // limit and is judged below.
        spinUntil([&] {
            return localAuth->questionsAsked >= 2 &&
                   (c.answers.empty() || localAuth->pending() < static_cast<int>(c.answers.size()));
        });
        QCoreApplication::processEvents();
        // Holds only for the case with a refusal and a second answer, which is meant for the tap
        // on the key.
        if (w.screen() && c.answers.size() > 1) {
            EXPECT_TRUE(w.screen()->offersBiometric());
            savePicture(*w.host, QStringLiteral("app_lock_screen_biometric"));
            w.tap(QStringLiteral("Unlock with biometrics"));
        }
        spinUntil([&] { return !w.screen() || localAuth->pending() == 0; }, 2000ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(!AppLockService::instance().isLocked(), c.unlocks);
        // One prompt for each answer, so no prompt at all where biometrics are not allowed or not
        // present.
        EXPECT_EQ(localAuth->reasons.size(), static_cast<qsizetype>(c.answers.size()));
        // What follows is about the cases that stayed locked.
        if (!w.screen()) continue;
        EXPECT_EQ(w.screen()->offersBiometric(), c.offered);
        QAbstractButton* face = w.key(QStringLiteral("Use Face ID / Touch ID"));
        ASSERT_TRUE(face);
        EXPECT_EQ(face->isVisible(), c.offered);
        EXPECT_EQ(w.key(QStringLiteral("Unlock with biometrics"))->isVisible(), c.offered);
        w.enterPin(kPin);
        EXPECT_TRUE(spinUntil([&] { return !w.screen(); })) << "the keypad still works";
    }
}

// Tests the host alone, with a plain widget as the window layer. Overlays normally go below a
// layer, even those opened after it; only those opened while setOverlaysAboveLayers is on go
// above.
TEST_F(AppLockTest, PromptsOfTheLockOpenAboveItAndEscapeClosesOnlyThem)
{
    OverlayHost host;
    host.setAnimationsEnabled(false);
    host.resize(720, 900);
    host.show();
    Overlay* under = host.showSheet(new QWidget);
    auto* layer = new QWidget;
    host.addWindowLayer(layer);
    Overlay* later = host.showSheet(new QWidget);
    // The switch works on what is opened while it is on, so it encloses this one call. Left on, it
    // would lift later overlays above the lock too.
    host.setOverlaysAboveLayers(true);
    Overlay* prompt = host.showDialog(new QWidget);
    host.setOverlaysAboveLayers(false);

    // Qt keeps sibling widgets in stacking order, so a higher index is nearer to the viewer.
    const QObjectList order = host.children();
    EXPECT_LT(order.indexOf(under), order.indexOf(layer));
    EXPECT_LT(order.indexOf(later), order.indexOf(layer));
    EXPECT_LT(order.indexOf(host.snackBars()), order.indexOf(layer));
    EXPECT_GT(order.indexOf(prompt), order.indexOf(layer));

    EXPECT_TRUE(host.popTop());
    EXPECT_TRUE(prompt->isClosing());
    // The sheets are still open, but they lie under the layer, so there is nothing left that may
    // be closed.
    EXPECT_FALSE(host.popTop());
    EXPECT_FALSE(later->isClosing());

    delete layer;
    EXPECT_FALSE(host.isCoveredByWindowLayer());
    // With the layer gone, the same call reaches the sheet opened last.
    EXPECT_TRUE(host.popTop());
    EXPECT_TRUE(later->isClosing());
}

} // namespace
