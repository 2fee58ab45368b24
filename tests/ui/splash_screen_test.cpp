// The splash screen behind the gate: what it draws while it animates, and the first screen it
// chooses from the vault and the tour flag.
#include "features/onboarding/onboarding_tour_screen.h"
#include "features/security/app_lock_screen.h"
#include "features/security/app_lock_wrapper.h"
#include "screens/hand_over_route.h"
#include "screens/splash_screen.h"
#include "startup_fixture.h"
#include "ui_kit/pressable.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Scans row by row and stops at the first pixel within 25 of white. QRect::right() and bottom()
// name the last column and row inside the rectangle, so the bounds are inclusive. The rectangle
// must lie inside the image, because pixelColor() has no valid colour to give outside it.
bool hasNearWhite(const QImage& image, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (colourDistance(image.pixelColor(x, y), QColor(Qt::white)) <= 25) return true;
    return false;
}

// Every test begins with startToSplash() and then moves the fake clock, since the splash measures
// its showing time on that clock and not in real time. A hand-over replaces the gate's route, so
// handOver() turns from null to a route at the moment the splash is done.
class SplashScreenTest : public StartupTest {
protected:
    void TearDown() override
    {
        // The icon path is static and outlives a test's window. Putting it back here keeps one
        // test's picture path from reaching the next test.
        SplashScreen::setIconPathForTesting(QString());
        StartupTest::TearDown();
    }

    /// Starts the program and waits until the gate shows its splash screen.
    SplashScreen* startToSplash(int width = 900)
    {
        startApp(width);
        // The gate creates its splash some time after it is pushed, so the event loop has to run
        // first. A null return lets the caller's ASSERT_NE end the test.
        if (!spinUntil([&] { return gate->splash() != nullptr; })) return nullptr;
        QCoreApplication::processEvents();
        return gate->splash();
    }

    /// The hand-over route now on top, or null while the gate is still shown.
    HandOverRoute* handOver() const { return qobject_cast<HandOverRoute*>(host->navigator()->currentRoute()); }
};

// A wallet entry outweighs the tour flag: the three cases with an entry have an unseen tour and
// still open the app shell. Only an empty vault lets the flag choose between chooser and tour. An
// entry that fails to decrypt or to be read counts as a wallet, so its owner is not sent to
// onboarding.
TEST_F(SplashScreenTest, DecisionFollowsTheVaultAndTheTourFlagAfterAtLeast80ms)
{
    enum class Vault { none, stored, undecryptable, unreadable };
    struct Case {
        const char* name;
        Vault vault;
        bool tourSeen;
        const char* page;
    };
    const Case cases[] = {
        {"stored wallet, tour never seen", Vault::stored, false, "appShellStandIn"},
        {"stored wallet, tour seen", Vault::stored, true, "appShellStandIn"},
        {"entry that does not decrypt", Vault::undecryptable, false, "appShellStandIn"},
        {"keyring that cannot be read", Vault::unreadable, false, "appShellStandIn"},
        {"no wallet, tour seen", Vault::none, true, "onboardStandIn"},
        {"no wallet, tour not seen", Vault::none, false, "onboardingTour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // startApp() keeps the stores, so without this the wallet or flag of the case before would
        // decide this one.
        resetStores();
        secureStore->failReads = false;
        if (c.vault != Vault::none) storeWallet();
        if (c.vault == Vault::undecryptable) {
            // Same length, other bytes: the authentication tag no longer matches.
            QString& stored = secureStore->items()[VaultService::kMnemonicKey];
            // The replacement is still valid Base64 of the right decoded length, so the failure
            // comes from decryption and not from parsing.
            stored = QString::fromLatin1(QByteArray(QByteArray::fromBase64(stored.toLatin1()).size(), '\x5a').toBase64());
        }
        if (c.tourSeen) prefs->setBool(kTourSeenKey, true);
        // Reads start failing last, so that storing the wallet above still works on a store that
        // answers.
        if (c.vault == Vault::unreadable) secureStore->failReads = true;

        ASSERT_NE(startToSplash(), nullptr);
        // The vault work and the tour read end long before the shortest showing does.
        spinFor(150ms);
        // One millisecond short of the shortest showing, the gate must still be on top and no
        // destination published, although the reads have had 150 ms of real time to finish.
        advance(SplashScreen::minimumShownMs - 1);
        EXPECT_EQ(topPage(), gate.data());
        EXPECT_FALSE(gate->splash()->destination().has_value());

        // This last millisecond makes the total exactly minimumShownMs, so the limit itself counts
        // as long enough.
        advance(1);
        ASSERT_TRUE(spinUntil([&] { return handOver() != nullptr; }));
        EXPECT_EQ(handOver()->fadeMs(), SplashScreen::handOverFadeMs);
        const RouteTransition fade = handOver()->transition();
        // The route only fades: no slide, and halfway through its 260 ms, at 130 ms, the entering
        // page has opacity 0.5.
        EXPECT_EQ(fade.enterMs, 260);
        EXPECT_EQ(fade.slideFraction, 0);
        EXPECT_DOUBLE_EQ(fade.frameAt(130, true).opacity, 0.5);
        // A depth of 1 shows that the gate was replaced and not covered, so going back cannot
        // return to it.
        EXPECT_EQ(host->navigator()->depth(), 1);

        const QString page = QString::fromLatin1(c.page);
        if (page == QStringLiteral("onboardingTour")) {
            EXPECT_NE(qobject_cast<OnboardingTourScreen*>(topPage()), nullptr);
        } else {
            EXPECT_TRUE(shows(page)) << topPageName().toStdString();
        }
        if (page == QStringLiteral("appShellStandIn")) {
            auto* wrapper = qobject_cast<AppLockWrapper*>(topPage());
            ASSERT_NE(wrapper, nullptr);
            EXPECT_EQ(wrapper->child()->objectName(), page);
        }
        // The gate is held by a QPointer, which turns null when the page is destroyed. This proves
        // that the replaced gate is freed and not just hidden.
        EXPECT_TRUE(spinUntil([&] { return gate.isNull(); }));
        secureStore->failReads = false;
    }
}

TEST_F(SplashScreenTest, TourSkipStoresTheFlagAndFadesTheChooserInAndTheNextStartSkipsTheTour)
{
    ASSERT_NE(startToSplash(), nullptr);
    advance(SplashScreen::minimumShownMs);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<OnboardingTourScreen*>(topPage()) != nullptr; }));
    auto* tour = qobject_cast<OnboardingTourScreen*>(topPage());
    // Lets the new page be laid out, so that the click lands on the button's final place.
    QCoreApplication::processEvents();
    QTest::mouseClick(tour->skipButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return shows(QStringLiteral("onboardStandIn")); }));
    EXPECT_EQ(prefs->getBool(kTourSeenKey), true);
    ASSERT_NE(handOver(), nullptr);
    // The two fades tell the paths apart: chooserFadeMs when the tour leads to the chooser,
    // handOverFadeMs when the splash does.
    EXPECT_EQ(handOver()->fadeMs(), SplashScreen::chooserFadeMs);
    EXPECT_EQ(host->navigator()->depth(), 1);

    // A second start without resetStores() keeps the preferences, so the flag stored by Skip now
    // decides.
    ASSERT_NE(startToSplash(), nullptr);
    advance(SplashScreen::minimumShownMs);
    ASSERT_TRUE(spinUntil([&] { return shows(QStringLiteral("onboardStandIn")); }));
    EXPECT_EQ(handOver()->fadeMs(), SplashScreen::handOverFadeMs);
}

TEST_F(SplashScreenTest, TourNextThenGetStartedLeadsToTheChooser)
{
    ASSERT_NE(startToSplash(), nullptr);
    advance(SplashScreen::minimumShownMs);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<OnboardingTourScreen*>(topPage()) != nullptr; }));
    auto* tour = qobject_cast<OnboardingTourScreen*>(topPage());
    QCoreApplication::processEvents();
    QTest::mouseClick(tour->mainButton(), Qt::LeftButton);
    // Next and Get Started are the same button. Waiting for the new label makes sure the second
    // click finishes the tour and does not act on the first page.
    ASSERT_TRUE(spinUntil([&] { return tour->mainButtonLabel() == QStringLiteral("Get Started"); }));
    QTest::mouseClick(tour->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return shows(QStringLiteral("onboardStandIn")); }));
    EXPECT_EQ(prefs->getBool(kTourSeenKey), true);
}

TEST_F(SplashScreenTest, UnregisteredScreensGetAPlainPageInsteadOfAHang)
{
    prefs->setBool(kTourSeenKey, true);
    ASSERT_NE(startToSplash(), nullptr);
    // The chooser's area has not landed in this build.
    ScreenRegistry::instance().onboardScreen.registerScreen({});
    // The destination is looked up only after this, when the registration is already empty. The
    // hand-over still takes place, with a plain page as its target.
    advance(SplashScreen::minimumShownMs);
    ASSERT_TRUE(spinUntil([&] { return handOver() != nullptr; }));
    EXPECT_EQ(topPageName(), QStringLiteral("unavailableScreen"));
    const auto* label = topPage()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("This screen is unavailable."));
}

TEST_F(SplashScreenTest, DrawsTheScaledGroupTheTextsAndTheIconTile)
{
    // Without the shipped icon the splash draws its own tile.
    SplashScreen::setIconPathForTesting(QStringLiteral(":/no/such/icon.png"));
    prefs->setBool(kTourSeenKey, true);
    for (const int width : {720, 1100}) {
        SCOPED_TRACE(width);
        // Each width gets a new start, so the animation begins again at zero. Below, the clock is
        // moved directly, because the fixture's advance() would also run the event loop and its
        // timers.
        SplashScreen* splash = startToSplash(width);
        ASSERT_NE(splash, nullptr);
        EXPECT_FALSE(splash->hasIconImage());
        EXPECT_EQ(splash->accessibleName(), QStringLiteral("Corvane"));
        EXPECT_EQ(SplashScreen::kTagline, QStringLiteral("Your keys. Your crypto."));
        EXPECT_EQ(SplashScreen::kFooter, QStringLiteral("v1.0.0 \u00B7 256-bit encrypted"));
        const QColor background = QColor::fromRgba(WalletUiColors::pageBackground);

        // At the start the group is invisible and small.
        EXPECT_NEAR(splash->groupScale(), 0.75, 1e-6);
        EXPECT_NEAR(splash->groupOpacity(), 0.0, 1e-6);
        // Taken while the group is at scale 0.75 and used again for the settled picture, so
        // iconRect() has to give the full-size place whatever the current scale is.
        const QRectF icon = splash->iconRect();
        EXPECT_NEAR(icon.center().x(), width / 2.0, 0.5);
        EXPECT_NEAR(splash->groupRect().center().y(), splash->height() / 2.0, 0.5);
        QImage image = splash->grab().toImage();
        EXPECT_LE(colourDistance(strongestInk(image, splash->groupRect().toRect()), background), 1);

        // Mid-animation: growing with a slight overshoot later, still fading in.
        clock->advance(300);
        EXPECT_GT(splash->groupScale(), 0.9);
        EXPECT_GT(splash->groupOpacity(), 0.1);
        EXPECT_LT(splash->groupOpacity(), 0.5);
        image = savePicture(*splash, QStringLiteral("splash_mid_%1").arg(width));
        // The point lies 30 to the left of and above the centre, outside the glyph's half size of
        // 24, so it samples the tile alone. Its colour must differ from the background yet stay
        // far from the full blue.
        const QColor faint = image.pixelColor(icon.center().toPoint() - QPoint(30, 30));
        EXPECT_GT(colourDistance(faint, background), 3);
        EXPECT_GT(colourDistance(faint, QColor::fromRgba(0xFF4F7EFF)), 60);
        // Now 700 ms in, the scale is past 1.0 while the fade is complete. At 900 ms the overshoot
        // has gone.
        clock->advance(400);
        EXPECT_GT(splash->groupScale(), 1.0);
        EXPECT_NEAR(splash->groupOpacity(), 1.0, 1e-6);

        // Settled: full size; the tile runs from blue at the top left to violet at the bottom right.
        clock->advance(200);
        EXPECT_NEAR(splash->groupScale(), 1.0, 1e-6);
        image = savePicture(*splash, QStringLiteral("splash_settled_%1").arg(width));
        // Moving 14 inwards clears the rounded corners and still stays near the two ends of the
        // gradient.
        const QPoint topLeft = (icon.topLeft() + QPointF(14, 14)).toPoint();
        const QPoint bottomRight = (icon.bottomRight() - QPointF(14, 14)).toPoint();
        EXPECT_LE(colourDistance(image.pixelColor(topLeft), QColor::fromRgba(0xFF4F7EFF)), 30);
        EXPECT_LE(colourDistance(image.pixelColor(bottomRight), QColor::fromRgba(0xFF9945FF)), 30);
        // Rounded corners: the very corner stays background.
        EXPECT_LE(colourDistance(image.pixelColor(icon.topLeft().toPoint() + QPoint(1, 1)), background), 8);
        // The white wallet glyph in the middle of the tile.
        const QRect glyph = QRectF(icon.center() - QPointF(24, 24), QSizeF(48, 48)).toRect();
        EXPECT_TRUE(hasNearWhite(image, glyph));
        // The product name in near-white below the icon, the footer 40 points above the edge.
        const QRect name(0, qRound(icon.bottom()) + 24, width, 40);
        EXPECT_LE(colourDistance(strongestInk(image, name), QColor::fromRgba(0xFFF0F4FF)), 40);
        // The band is 18 high and ends 40 above the edge: rows 702 to 719 in a splash 760 high.
        // The check after it requires the lowest 39 rows, 721 to 759, to be empty.
        const QRect footer(0, splash->height() - 40 - 18, width, 18);
        EXPECT_LE(colourDistance(strongestInk(image, footer), QColor::fromRgba(0xFF3D4F72)), 35);
        EXPECT_LE(colourDistance(strongestInk(image, QRect(0, splash->height() - 39, width, 39)), background), 1);
    }
}

TEST_F(SplashScreenTest, DrawsTheApplicationIconWhenItIsThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage art(1024, 1024, QImage::Format_ARGB32);
    // One flat colour makes the expected pixel the same however far the picture is scaled down.
    art.fill(QColor(0, 200, 120));
    const QString path = dir.filePath(QStringLiteral("app_icon_1024.png"));
    ASSERT_TRUE(art.save(path));
    SplashScreen::setIconPathForTesting(path);
    prefs->setBool(kTourSeenKey, true);

    SplashScreen* splash = startToSplash();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->hasIconImage());
    // At the end of the animation the group is opaque, so the icon's colour can be compared
    // without any background mixed in.
    clock->advance(SplashScreen::animationMs);
    const QImage image = savePicture(*splash, QStringLiteral("splash_with_icon"));
    const QRectF icon = splash->iconRect();
    EXPECT_LE(colourDistance(image.pixelColor(icon.center().toPoint()), QColor(0, 200, 120)), 3);
    // The picture is filled right into its corners, so background here shows that the splash
    // rounds the icon itself.
    EXPECT_LE(colourDistance(image.pixelColor(icon.topLeft().toPoint() + QPoint(1, 1)),
                             QColor::fromRgba(WalletUiColors::pageBackground)), 8);
}

} // namespace
