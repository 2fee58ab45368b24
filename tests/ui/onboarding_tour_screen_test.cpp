// The onboarding tour through its widgets: pages, buttons, swiping and the stored flag.
#include "features/onboarding/onboarding_tour_screen.h"

#include "support/await.h"
#include "ui_kit/pressable.h"
#include "ui_test_support.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class OnboardingTourTest : public UiTest {
protected:
    int completions = 0;

    // The completion callback counts into the fixture, so the fixture must outlive the tour.
    // Showing the tour and processing events lets the layout settle, which the geometry checks
    // need.
    std::unique_ptr<OnboardingTourScreen> makeTour(int width = 900)
    {
        auto tour = std::make_unique<OnboardingTourScreen>([this] { ++completions; });
        tour->resize(width, 760);
        tour->show();
        QCoreApplication::processEvents();
        return tour;
    }

    static bool seen() { return await(OnboardingTourScreen::hasBeenSeen()); }

    // The page whose view sits at the pager's left edge.
    static int shownPage(const OnboardingTourScreen& tour)
    {
        // Index 1 stands for the second page, as titles are taken in page order. A title's parent
        // is its page's view, whose x() is relative to its own parent, so 0 means fully in place.
        // During a move no view may sit at 0, and the result is -1.
        const auto titles = tour.pageView()->findChildren<QWidget*>(QStringLiteral("tourTitle"));
        for (int i = 0; i < titles.size(); ++i) {
            if (titles[i]->parentWidget()->x() == 0) return i;
        }
        return -1;
    }
};

TEST_F(OnboardingTourTest, SkipStoresTheFlagAndHandsOver)
{
    EXPECT_FALSE(seen());
    auto tour = makeTour();
    QTest::mouseClick(tour->skipButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(seen());
    EXPECT_EQ(haptics->played, QStringList{QStringLiteral("light")});
}

TEST_F(OnboardingTourTest, NextMovesToTheLastPageWhereGetStartedFinishes)
{
    // Two widths show that the button stretches with the window while its margins and height hold.
    // The resets undo what the previous pass left: a stored flag would break EXPECT_FALSE(seen())
    // below, and old haptics would lengthen the final list.
    for (const int width : {720, 1100}) {
        SCOPED_TRACE(width);
        prefs->clear();
        haptics->played.clear();
        completions = 0;
        auto tour = makeTour(width);
        const auto& pages = OnboardingTourScreen::pages();
        QImage image = savePicture(*tour, QStringLiteral("tour_page1_%1").arg(width));
        const QRect button = rectIn(tour->mainButton(), tour.get());
        EXPECT_EQ(button.left(), 24);
        // QRect::right() is left + width - 1, so a 24 pixel margin puts it at width - 25: 695 for
        // a 720 pixel window.
        EXPECT_EQ(button.right(), width - 25);
        EXPECT_EQ(button.height(), 56);
        // The sampled area is inset by 20 and 8 pixels to keep the button's edges out of the
        // colour count.
        EXPECT_LE(colourDistance(dominantColour(image, button.adjusted(20, 8, -20, -8)), pages[0].accent), 2);
        EXPECT_EQ(tour->mainButtonLabel(), QStringLiteral("Next"));
        EXPECT_EQ(shownPage(*tour), 0);

        QTest::mouseClick(tour->mainButton(), Qt::LeftButton);
        // The page number and the label change with the click itself. The view arrives only after
        // the animation, so shownPage() is checked after the wait.
        EXPECT_EQ(tour->currentPage(), 1);
        EXPECT_EQ(tour->mainButtonLabel(), QStringLiteral("Get Started"));
        QTest::qWait(OnboardingTourScreen::pageMoveMs + 150);
        EXPECT_EQ(shownPage(*tour), 1);
        image = savePicture(*tour, QStringLiteral("tour_page2_%1").arg(width));
        EXPECT_LE(colourDistance(dominantColour(image, button.adjusted(20, 8, -20, -8)), pages[1].accent), 2);
        // The glow at the top middle is the second page's accent over the background.
        const QColor glow = image.pixelColor(width / 2, 2);
        EXPECT_LE(colourDistance(glow, blended(QColor::fromRgba(WalletUiColors::pageBackground), pages[1].accent, 0.07)), 3);
        EXPECT_FALSE(seen());

        QTest::mouseClick(tour->mainButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(seen());
        EXPECT_EQ(haptics->played, (QStringList{QStringLiteral("selection"), QStringLiteral("medium")}));
    }
}

TEST_F(OnboardingTourTest, DraggingToTheLastPageOffersGetStartedAndBackAgain)
{
    auto tour = makeTour();
    QWidget* pager = tour->pageView();
    const int y = pager->height() / 2;
    // Moves in ten equal steps: 700 to 200 goes 650, 600 and so on, 50 pixels at a time. On a 900
    // pixel wide tour that 500 pixel drag passes the halfway point of 450, while 300 to 400 does
    // not. The final wait leaves time for the page to settle.
    auto drag = [&](int fromX, int toX) {
        QTest::mousePress(pager, Qt::LeftButton, {}, QPoint(fromX, y));
        // Slow steps: a release after a slow drag settles on the nearer page.
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(pager, QPoint(fromX + (toX - fromX) * step / 10, y), 30);
        }
        QTest::mouseRelease(pager, Qt::LeftButton, {}, QPoint(toX, y), 30);
        QTest::qWait(400);
    };
    drag(700, 200);
    EXPECT_EQ(tour->currentPage(), 1);
    EXPECT_EQ(tour->mainButtonLabel(), QStringLiteral("Get Started"));
    EXPECT_EQ(shownPage(*tour), 1);
    EXPECT_EQ(completions, 0);

    drag(300, 400);  // less than half a page: it springs back
    EXPECT_EQ(tour->currentPage(), 1);
    EXPECT_EQ(shownPage(*tour), 1);

    drag(200, 700);
    EXPECT_EQ(tour->currentPage(), 0);
    EXPECT_EQ(tour->mainButtonLabel(), QStringLiteral("Next"));
    EXPECT_EQ(shownPage(*tour), 0);
}

TEST_F(OnboardingTourTest, AStoreThatRefusesTheFlagStillLetsTheUserOn)
{
    auto tour = makeTour();
    // Writes fail only around the click. The tour must still complete once, and seen() then reads
    // false because nothing was stored.
    prefs->failWrites = true;
    QTest::mouseClick(tour->skipButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    prefs->failWrites = false;
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(seen());
}

} // namespace
