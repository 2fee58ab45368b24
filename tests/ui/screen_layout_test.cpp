// The landed screens as a user sees them at a wide, a middle and the minimum window width,
// each with more content than fits: nothing cut, the page tint behind the content, themed
// scroll bars. Each rendering is kept as a picture under build/test-output/ui/.
#include "core/notifications/notification_center_service.h"
#include "features/notifications/notifications_screen.h"
#include "features/premium/screens/notification_preferences_screen.h"
#include "features/referral/referral_screen.h"
#include "state/notification_provider.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Opens each of three app screens inside an offscreen-sized host window and judges the result from
// widget geometry and from the pixels of one saved picture. The fixture owns the window and the
// notification provider; open() fills in data, pushes the screen's route and returns its page once
// pending events have run. The parameterised test runs for each pairing of screen and width, while
// the tests of the derived fixture choose their own screen and size. Pictures are taken of the
// whole host, so positions inside a page are mapped to host coordinates before a pixel is read.
enum class Screen { notifications, preferences, referral };

// Height is left out because open() uses the minimum window height for each case.
struct Case {
    Screen screen;
    int width;
};

// The result becomes part of picture names and of test names. GoogleTest accepts only letters,
// digits and underscores there, so a new name must keep to those and differ from the others.
QString nameOf(Screen screen)
{
    switch (screen) {
    case Screen::notifications:
        return QStringLiteral("notifications");
    case Screen::preferences:
        return QStringLiteral("notification_preferences");
    case Screen::referral:
        return QStringLiteral("referral");
    }
    return {};
}

const QByteArray kAddress = QByteArray::fromHex("5a3f9c00000000000000000000000000000000ab");

class ScreenLayoutTest : public UiTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        host = std::make_unique<OverlayHost>();
        // With animations off, a pushed page does not have to travel to its place before it is
        // measured and pictured.
        host->setAnimationsEnabled(false);
        provider = std::make_unique<NotificationProvider>();
        // A plain page lies at the bottom of the stack, so the screen under test is pushed over an
        // existing route and is not the first one.
        host->navigator()->push(new WalletPageRoute([] { return new QWidget; }, QStringLiteral("settings")));
    }
    void TearDown() override
    {
        // The host goes first because its pages were built with a reference to the provider; the
        // base fixture is torn down after both.
        host.reset();
        provider.reset();
        UiTest::TearDown();
    }

    /// Opens the screen with more than a window of content, laid out at `width` × the minimum
    /// height, and gives its page.
    QWidget* open(Screen screen, int width)
    {
        host->resize(width, OverlayHost::minimumWindowSize.height());
        host->show();
        switch (screen) {
        case Screen::notifications:
            // The thirty entries vary by index: types cycle through the values 0 to 11, every
            // third title is long, and odd entries are read. Times step back ten minutes each, so
            // entry 29 lies 290 minutes before the test clock.
            for (int i = 0; i < 30; ++i) {
                AppNotificationModel model;
                model.id = QStringLiteral("n%1").arg(i);
                model.type = static_cast<AppNotificationType>(i % 12);
                model.title = i % 3 == 0 ? QStringLiteral("A notification title long enough to need a second line "
                                                          "when the window is at its narrowest width %1")
                                               .arg(i)
                                         : QStringLiteral("Notification %1").arg(i);
                model.body = QStringLiteral("What happened, in a sentence or two that wraps onto more lines.");
                model.createdAt = QDateTime::fromMSecsSinceEpoch(clock->nowMs() - i * 600'000);
                model.isRead = i % 2 == 1;
                await(NotificationCenterService().push(model));
            }
            // The refresh comes after the last push has been awaited and before the screen opens,
            // so the screen is built on a provider that has already been asked for the new
            // entries.
            await(provider->refresh());
            host->navigator()->push(NotificationsScreen::route(*provider));
            break;
        case Screen::preferences:
            host->navigator()->push(NotificationPreferencesScreen::route(*provider));
            break;
        case Screen::referral: {
            host->navigator()->push(ReferralScreen::route([] { return std::optional<QByteArray>(kAddress); }));
            auto* referral = qobject_cast<ReferralScreen*>(host->navigator()->currentRoute()->page());
            // Without this wait the page would still be in its loading state, which a separate
            // test covers.
            if (referral) await(referral->loaded());
            break;
        }
        }
        // Lets posted layout and show events run, so that callers measure settled geometry.
        QApplication::processEvents();
        return host->navigator()->currentRoute()->page();
    }

    std::unique_ptr<OverlayHost> host;
    std::unique_ptr<NotificationProvider> provider;
};

TEST_P(ScreenLayoutTest, NothingCutTintBehindContentAndThemedScrollBars)
{
    const Case c = GetParam();
    QWidget* page = open(c.screen, c.width);
    ASSERT_NE(page, nullptr);
    const QString name = nameOf(c.screen) + QStringLiteral("_at_") + QString::number(c.width);
    const QImage image = savePicture(*host, name);
    // Later checks use host coordinates directly as image coordinates. That works only while the
    // picture has one pixel per widget unit, which this width comparison confirms.
    ASSERT_EQ(image.width(), c.width);

    // Searches from the host, not just the page, so anything else the window shows is covered too.
    const QStringList problems = clippingProblems(host.get());
    EXPECT_TRUE(problems.isEmpty()) << name.toStdString() << ":\n" << problems.join(u'\n').toStdString();

    auto* scroll = page->findChild<WalletScrollArea*>();
    ASSERT_NE(scroll, nullptr) << "every page body scrolls through the shared block";
    // The list screen is filled past the window; the others scroll when their content does.
    if (c.screen == Screen::notifications) {
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << name.toStdString() << ": the content overflows";
    }

    // The tint: at the content's left margin, near the top, the page shows the brand wash of
    // WalletAppBackground over the page colour, not the flat page colour.
    auto* background = page->findChild<WalletAppBackground*>();
    ASSERT_NE(background, nullptr);
    const QPoint sample = scroll->viewport()->mapTo(host.get(), QPoint(6, 6));
    // The wash fades over the background's own height, so the sample's y is needed in that
    // widget's coordinates and not in the host's.
    const double y = background->mapFrom(host.get(), sample).y();
    const QColor flat = QColor::fromRgba(WalletUiColors::pageBackground);
    // The strength 0.08 is first rounded to an 8-bit alpha: 0.08 × 255 = 20.4 becomes 20, or about
    // 0.078. It then falls linearly to zero at the bottom; a tenth of the way down, about 0.071 is
    // left.
    const double wash = std::round(0.08 * 255) / 255 * (1.0 - y / background->height());
    const QColor expected = blended(flat, WalletUiColors::primary(), wash);
    const QColor seen = QColor::fromRgb(image.pixel(sample));
    EXPECT_LE(colourDistance(seen, expected), 3) << name.toStdString() << ": " << seen.name().toStdString() << " vs "
                                                 << expected.name().toStdString();
    // The closeness check alone could pass on a flat page if the expected wash were faint, so a
    // minimum distance from the flat colour is required as well.
    EXPECT_GE(colourDistance(seen, flat), 8) << name.toStdString() << ": the flat page colour covers the tint";

    // Scroll bars: all of the themed kind; the one shown draws only its dark, quiet thumb.
    for (QScrollBar* bar : page->findChildren<QScrollBar*>()) {
        // inherits() compares the meta-object's class name, so the namespace has to be part of the
        // string.
        if (bar->parentWidget() && bar->parentWidget()->inherits("corvane::SegmentTabs")) continue;
        EXPECT_NE(qobject_cast<WalletScrollBar*>(bar), nullptr) << name.toStdString() << ": a stock scroll bar";
    }
    QScrollBar* bar = scroll->scrollBar();
    // The two other screens may fit without scrolling, and then there is no thumb to measure. The
    // notification list was filled to overflow, so a hidden bar there is a failure.
    if (!bar->isVisibleTo(host.get())) {
        EXPECT_NE(c.screen, Screen::notifications);
        return;
    }
    EXPECT_LE(bar->width(), WalletScrollBar::thickness);
    const QRect barRect = rectIn(bar, host.get());
    const QColor stock = QApplication::palette().color(QPalette::Button);
    // The highest single red, green or blue value found in the bar, so one strongly coloured pixel
    // counts as much as a light grey one.
    int brightest = 0;
    int nearStock = 0;
    // The bottom and right edges of a QRect are inclusive, hence the <= in both loops.
    for (int py = barRect.top(); py <= barRect.bottom(); ++py) {
        for (int px = barRect.left(); px <= barRect.right(); ++px) {
            const QColor p = QColor::fromRgb(image.pixel(px, py));
            brightest = std::max({brightest, p.red(), p.green(), p.blue()});
            if (colourDistance(p, stock) < 40) ++nearStock;
        }
    }
    EXPECT_LT(brightest, 120) << name.toStdString() << ": a light stock scroll bar";
    EXPECT_EQ(nearStock, 0) << name.toStdString();
    // The thumb is there: the top of the bar is lighter than the page beside it.
    EXPECT_GT(colourDistance(QColor::fromRgb(image.pixel(barRect.center().x(), barRect.top() + 12)),
                             QColor::fromRgb(image.pixel(barRect.left() - 3, barRect.top() + 12))),
              10)
        << name.toStdString();
}

// Three screens at three widths give nine cases. The minimum width must differ from 1200 and 960,
// as two equal cases would get the same test name, which GoogleTest rejects.
std::vector<Case> cases()
{
    std::vector<Case> all;
    for (Screen s : {Screen::notifications, Screen::preferences, Screen::referral}) {
        for (int width : {1200, 960, OverlayHost::minimumWindowSize.width()}) all.push_back({s, width});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(LandedScreens, ScreenLayoutTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Gives suffixes such as referral_960, so a single case can be picked
                             // with a test filter.
                             return nameOf(info.param.screen).toStdString() + "_" + std::to_string(info.param.width);
                         });

// Reuses the set-up and open() for tests without parameters. GetParam() must not be called in
// them, because TEST_F supplies no value.
class ScreenLayoutExtras : public ScreenLayoutTest {};

TEST_F(ScreenLayoutExtras, WrappedTitlesBesideAStretchKeepTheirWholeLine)
{
    QWidget* page = open(Screen::preferences, 1200);
    for (const char* title : {"Promotional announcements", "Security and system alerts", "Notification policy"}) {
        const QLabel* found = nullptr;
        for (const QLabel* l : page->findChildren<QLabel*>()) {
            // Matches the whole text exactly; a changed title leaves the pointer null and stops
            // the test at the assertion below.
            if (l->text() == QString::fromUtf8(title)) found = l;
        }
        ASSERT_NE(found, nullptr) << title;
        // The label must be at least as wide as its text on one line and lower than two lines.
        // With a line spacing of 20, for example, a height of 39 passes and 40 fails.
        EXPECT_GE(found->width(), found->fontMetrics().horizontalAdvance(found->text())) << title;
        EXPECT_LT(found->height(), found->fontMetrics().lineSpacing() * 2) << title << " wraps with room to spare";
    }
}

TEST_F(ScreenLayoutExtras, ScreensBuiltNarrowerThanTheWindowStillCutNothing)
{
    // Below the window's minimum (a split view, a sheet): the preferences switches stay
    // reachable and the texts wrap.
    NotificationPreferencesScreen screen(*provider);
    // The screen is shown as a window of its own, outside the host, so the host's minimum size
    // does not hold it at a larger width.
    screen.resize(400, 720);
    screen.show();
    QApplication::processEvents();
    const QStringList problems = clippingProblems(&screen);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    savePicture(screen, QStringLiteral("notification_preferences_at_400"));
}

TEST_F(ScreenLayoutExtras, ReferralLoadingIsACentredRingUnderTheTitle)
{
    host->resize(OverlayHost::minimumWindowSize);
    host->show();
    // Pushed directly because open() waits for loaded(), and the loading state would be over by
    // the time it returned.
    host->navigator()->push(ReferralScreen::route([] { return std::optional<QByteArray>(kAddress); }));
    auto* screen = qobject_cast<ReferralScreen*>(host->navigator()->currentRoute()->page());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->isLoading());
    const QImage image = savePicture(*host, QStringLiteral("referral_screen_loading"));
    ProgressRing* ring = screen->progressRing();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisibleTo(host.get()));
    auto* bar = screen->findChild<PageAppBar*>();
    ASSERT_NE(bar, nullptr);
    const QRect ringRect = rectIn(ring, host.get());
    const QRect barRect = rectIn(bar, host.get());
    // The middle of the area from the first row under the bar to the host's last row. With a host
    // 720 high and a bar ending at row 55, y is (56 + 719) / 2 = 387. Integer division can shift
    // it slightly, which the tolerance of two pixels absorbs.
    const QPoint below((host->width() - 1) / 2, (barRect.bottom() + 1 + host->height() - 1) / 2);
    EXPECT_LE(std::abs(ringRect.center().x() - below.x()), 2);
    EXPECT_LE(std::abs(ringRect.center().y() - below.y()), 2);
    // Drawn in the brand colour.
    EXPECT_LE(colourDistance(strongestInk(image, ringRect), WalletUiColors::primary()), 40);
    // The ring is still used after loading ends, so the screen has to hide and stop it and keep
    // the object alive.
    await(screen->loaded());
    EXPECT_FALSE(ring->isVisibleTo(host.get()));
    EXPECT_FALSE(ring->isSpinning());
}

} // namespace
