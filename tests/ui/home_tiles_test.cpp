// The home shell's pressable tiles: press mechanic on the animation clock, haptics, looks and
// accessibility.
#include "features/redesign/home_tiles.h"

#include "state/settings_provider.h"
#include "utils/wallet_ui_colors.h"

#include "ui/ui_test_support.h"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QHBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Events spaced as a hand would make them, so two presses are never taken for a double click.
constexpr int kHandDelayMs = 600;
// QTest waits out the delay with the event loop running before it sends the event, so a running
// animation would move on 600 ms during each press or release.
void press(QWidget* w, QPoint at) { QTest::mousePress(w, Qt::LeftButton, {}, at, kHandDelayMs); }
void release(QWidget* w, QPoint at) { QTest::mouseRelease(w, Qt::LeftButton, {}, at, kHandDelayMs); }

/// Holds the press controller's current run and sets its time: the animation clock.
void stepPress(ShellPressable& w, int ms)
{
    // The pause keeps real time from moving the run while a later press or release waits. Times
    // past the end are held to it: 80 on a 40 ms run lands on 40. Only a running animation is
    // paused, since Qt warns about pausing a stopped one.
    QVariantAnimation& a = w.pressAnimation();
    if (a.state() == QAbstractAnimation::Running) a.pause();
    a.setCurrentTime(std::min(a.duration(), ms));
}

// One holding worth $2,469.12. Only the day's change and whether a price is known vary between
// callers; tests that need more edit their copy.
ShellAsset asset(double change = 2.5, bool priced = true)
{
    ShellAsset a;
    a.symbol = QStringLiteral("ETH");
    a.name = QStringLiteral("Ethereum");
    a.chainKey = QStringLiteral("eth");
    a.glyph = QStringLiteral("⬡");
    a.color = QColor::fromRgba(0xFF627EEA);
    a.amount = 1.23456;
    a.fiatValue = 2469.12;
    a.change24h = change;
    a.hasPrice = priced;
    a.isNative = true;
    return a;
}

// Takes the list by value, so the coroutine frame owns it and a caller may pass a temporary.
QCoro::Task<QList<double>> points(QList<double> values) { co_return values; }

class HomeTilesTest : public UiTest {
protected:

    /// Shows `w` alone at `size` and paints it once.
    void show(QWidget& w, QSize size)
    {
        // The size is set before showing, so the first layout already has it. The grab then paints
        // synchronously, which gives callers a settled content draw count to compare with.
        w.resize(size);
        w.show();
        QApplication::processEvents();
        w.grab();
    }
};

// Runs one press cycle over a table of controls: down, half-way, fully shrunk, release, back to
// full size. The content draw count from before the press must still hold at the end.
TEST_F(HomeTilesTest, EachMemberShrinksToItsScalePlaysItsHapticAndRedrawsOnlyItsPicture)
{
    // `make` is a factory rather than a finished widget, because the action has to capture the tap
    // counter of its own round. An empty `haptics` list means the control must play nothing, as
    // for the small button.
    struct Member {
        const char* name;
        std::function<ShellPressable*(std::function<void()> action)> make;
        qreal pressedScale;
        QStringList haptics;
        QSize size;
    };
    const Member members[] = {
        {"action tile",
         [](std::function<void()> a) {
             return new ActionTile({QStringLiteral("Send"), shellIcon(UiIcon(Glyph::send)), Qt::green, std::move(a)});
         },
         0.94, {QStringLiteral("medium")}, {90, 84}},
        {"secondary tile",
         [](std::function<void()> a) {
             return new SecondaryActionTile(QStringLiteral("Buy"), shellIcon(UiIcon(Glyph::add)), Qt::cyan, std::move(a));
         },
         0.94, {QStringLiteral("selection")}, {140, 44}},
        {"asset row", [](std::function<void()> a) { return new AssetListTile(asset(), std::nullopt, std::move(a), nullptr); },
         0.97, {QStringLiteral("selection")}, {380, 72}},
        {"icon button",
         [](std::function<void()> a) {
             return new PressableIconButton(shellIcon(ShellGlyph::sort), QStringLiteral("Sort assets"), std::move(a));
         },
         0.88, {QStringLiteral("light")}, {36, 36}},
        {"small button", [](std::function<void()> a) { return new SmallActionButton(QStringLiteral("Receive"), std::move(a)); },
         0.96, {}, {140, 40}},
    };
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        // The record outlives a round, so without this the haptics of the previous member would
        // count for the next one.
        haptics->played.clear();
        int taps = 0;
        // Declared after `taps`, so the widget and the action holding a reference to the counter
        // are destroyed first. The unique_ptr owns what the factory returned.
        std::unique_ptr<ShellPressable> w(m.make([&] { ++taps; }));
        show(*w, m.size);
        // Read after show() has painted, so the first drawing of the content is not counted
        // against the press.
        const int draws = w->contentDrawCount();
        press(w.get(), w->rect().center());
        EXPECT_EQ(w->pressAnimation().duration(), 80);
        stepPress(*w, 40);
        // Paints at a scale between the two ends; a control that redrew its content for every
        // scale would raise the draw count checked at the end.
        w->grab();
        EXPECT_GT(w->pressScale(), m.pressedScale);
        EXPECT_LT(w->pressScale(), 1.0);
        stepPress(*w, 80);
        EXPECT_DOUBLE_EQ(w->pressScale(), m.pressedScale);  // fully shrunk in 80 ms, and stays
        w->grab();
        EXPECT_EQ(taps, 0);  // a tap completes on release, not before
        release(w.get(), w->rect().center());
        EXPECT_EQ(taps, 1);  // at once, not after the spring
        EXPECT_EQ(haptics->played, m.haptics);
        // The tile was fully shrunk, so the way back takes the full 80 ms. A release part of the
        // way down gets a shorter run.
        EXPECT_EQ(w->pressAnimation().duration(), 80);
        stepPress(*w, 80);
        w->grab();
        EXPECT_DOUBLE_EQ(w->pressScale(), 1.0);
        EXPECT_EQ(w->contentDrawCount(), draws);  // the press redrew the picture, never the content
        EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
    }
}

// The run back lasts in proportion to the distance the press has covered on its clock: 40 of 80 ms
// down gives 40 ms back.
TEST_F(HomeTilesTest, AReleaseHalfwaySpringsBackInAbout40Ms)
{
    AssetListTile tile(asset(), std::nullopt, [] {}, nullptr);
    show(tile, {380, 72});
    press(&tile, tile.rect().center());
    // Leaves the run paused at 40 ms, so the 600 ms wait inside release() cannot finish the shrink
    // first.
    stepPress(tile, 40);
    const qreal halfway = tile.pressScale();
    // OutCubic at 0.5 is 1 - 0.5³ = 0.875, so the scale is 0.97 + 0.03 × 0.875 = 0.99625. Half the
    // time has done only an eighth of the shrink.
    EXPECT_NEAR(halfway, 0.97 + 0.03 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.5), 1e-9);
    release(&tile, tile.rect().center());
    EXPECT_EQ(tile.pressAnimation().duration(), 40);  // half the way back, half the time
    // 30 of the 40 ms: still short of full size, which shows the spring runs its whole length and
    // does not jump back on release.
    stepPress(tile, 30);
    EXPECT_LT(tile.pressScale(), 1.0);
    stepPress(tile, 40);
    EXPECT_DOUBLE_EQ(tile.pressScale(), 1.0);
}

// Leaving the control with the button held drops the tap, its action and its haptic, yet the tile
// must still return to full size.
TEST_F(HomeTilesTest, ADragThatLeavesTheControlCancelsTheTap)
{
    int taps = 0;
    ActionTile tile({QStringLiteral("Swap"), shellIcon(UiIcon(Glyph::swap)), Qt::yellow, [&] { ++taps; }});
    show(tile, {90, 84});
    press(&tile, tile.rect().center());
    stepPress(tile, 80);
    // A move names no button as its cause but lists the left one as held, which makes it a drag.
    // The point (300, 300) lies well outside the 90 x 84 tile.
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 300), tile.mapToGlobal(QPointF(300, 300)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // Sent straight to the tile, so it arrives before the release whatever lies under that point
    // on the screen.
    QApplication::sendEvent(&tile, &move);
    release(&tile, QPoint(300, 300));
    // 80 ms is enough for any run back, since stepPress() stops at the run's own duration.
    stepPress(tile, 80);
    EXPECT_EQ(taps, 0);
    EXPECT_TRUE(haptics->played.isEmpty());
    EXPECT_DOUBLE_EQ(tile.pressScale(), 1.0);
}

// The two kinds treat a missing action differently: the small button becomes disabled and
// see-through, while the secondary tile keeps its press and its haptic.
TEST_F(HomeTilesTest, WithoutAnActionSmallButtonsAreDisabledAndTransparentButTheSecondaryTileStillClicks)
{
    QWidget row;
    // The row fills itself with black, so a button that paints no fill shows a known colour in the
    // grabbed picture.
    row.setAutoFillBackground(true);
    QPalette palette = row.palette();
    palette.setColor(QPalette::Window, Qt::black);
    row.setPalette(palette);
    auto* layout = new QHBoxLayout(&row);
    auto* active = new SmallActionButton(QStringLiteral("Show All"), [] {});
    auto* idle = new SmallActionButton(QStringLiteral("Receive"), {});
    // Equal stretch factors share the width evenly, so the buttons' different label lengths must
    // not show in their widths.
    layout->addWidget(active, 1);
    layout->addWidget(idle, 1);
    show(row, {320, 60});
    EXPECT_EQ(active->width(), idle->width());  // equal shares of the row

    press(idle, idle->rect().center());
    // The press must not even start a run; the scale is checked next without stepping the clock,
    // as there is nothing to step.
    EXPECT_NE(idle->pressAnimation().state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(idle->pressScale(), 1.0);
    release(idle, idle->rect().center());
    EXPECT_EQ(idle->cursor().shape(), Qt::ArrowCursor);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(idle);
    ASSERT_NE(a11y, nullptr);
    EXPECT_TRUE(a11y->state().disabled);
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Receive"));
    QAccessibleInterface* activeA11y = QAccessible::queryAccessibleInterface(active);
    EXPECT_EQ(activeA11y->role(), QAccessible::Button);
    EXPECT_FALSE(activeA11y->state().disabled);

    // Fill: the dark card colour with an action, the row's black through a button without.
    const QImage image = row.grab().toImage();
    // geometry() is in the row's coordinates, like the picture grabbed from it, so adding the
    // offset gives a point 6 pixels inside the button's left edge, half-way down.
    const QPoint inActive = active->geometry().topLeft() + QPoint(6, active->height() / 2);
    const QPoint inIdle = idle->geometry().topLeft() + QPoint(6, idle->height() / 2);
    EXPECT_LE(colourDistance(image.pixelColor(inActive), QColor::fromRgba(0xFF111B2E)), 12);
    EXPECT_LE(colourDistance(image.pixelColor(inIdle), Qt::black), 12);
    savePicture(row, QStringLiteral("home_small_buttons"));

    // Drops whatever was recorded above, so the list compared at the end holds only the haptics of
    // the tile that follows.
    haptics->played.clear();
    SecondaryActionTile tile(QStringLiteral("More"), shellIcon(UiIcon(Glyph::add)), Qt::cyan);
    show(tile, {140, 44});
    press(&tile, tile.rect().center());
    stepPress(tile, 80);
    EXPECT_DOUBLE_EQ(tile.pressScale(), 0.94);
    release(&tile, tile.rect().center());
    EXPECT_EQ(haptics->played, QStringList{QStringLiteral("selection")});
}

// Each case builds a tile from one asset and one setting and checks both texts with their colours.
// The price and the change are masked separately: hiding fiat leaves the change readable, while a
// missing price turns both into a dash.
TEST_F(HomeTilesTest, AssetRowTextsAndColoursFollowPriceChangeAndTheShowFiatSwitch)
{
    const QColor grey = QColor::fromRgba(WalletUiColors::muted);
    // Texts are kept as UTF-8 literals and decoded with fromUtf8 when compared, because the dash
    // and the bullets are not ASCII.
    struct Case {
        const char* what;
        ShellAsset row;
        bool showFiat;
        const char* value;
        QColor valueColour;
        const char* change;
        QColor changeColour;
    };
    // An estimate is marked by a leading "~" and grey text even though it has a price; 12.3 is
    // padded to two decimals, "~$12.30".
    ShellAsset estimate = asset(0.4);
    estimate.isStablecoinEstimate = true;
    estimate.fiatValue = 12.3;
    // The colour gets stronger with the size of the change: 0 and 0.4 give opacity 0.4, then 2.5,
    // 3 and -1.2 give 0.6, and -7 gives the full error colour. Zero falls on the gain side.
    const Case cases[] = {
        {"priced, +2.5", asset(2.5), true, "$2,469.12", Qt::white, "+2.50%", WalletUiColors::at(WalletUiColors::success, 0.6)},
        {"exactly 0 counts as a gain", asset(0), true, "$2,469.12", Qt::white, "+0.00%",
         WalletUiColors::at(WalletUiColors::success, 0.4)},
        {"minus 1.2", asset(-1.2), true, "$2,469.12", Qt::white, "-1.20%", WalletUiColors::at(WalletUiColors::error, 0.6)},
        {"a big fall", asset(-7), true, "$2,469.12", Qt::white, "-7.00%", QColor::fromRgba(WalletUiColors::error)},
        {"no price", asset(3, false), true, "–", grey, "–", grey},
        {"show-fiat off hides any price", asset(3), false, "••••", grey, "+3.00%",
         WalletUiColors::at(WalletUiColors::success, 0.6)},
        {"stablecoin estimate", estimate, true, "~$12.30", grey, "+0.40%", WalletUiColors::at(WalletUiColors::success, 0.4)},
    };
    SettingsProvider settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes the wanted value rather than flipping the current one, so consecutive cases with
        // `true` all show fiat. It is awaited so that the setting holds before the tile is built.
        await(settings.toggleShowFiat(c.showFiat));
        AssetListTile tile(c.row, std::nullopt, [] {}, &settings);
        EXPECT_EQ(tile.valueText(), QString::fromUtf8(c.value));
        EXPECT_EQ(tile.valueColor(), c.valueColour);
        EXPECT_EQ(tile.changeText(), QString::fromUtf8(c.change));
        EXPECT_EQ(tile.changeColor(), c.changeColour);
        EXPECT_EQ(tile.accessibleName(), QStringLiteral("Ethereum token"));
    }
}

// The line takes its colour from the day's change, with 0.0 counting as a gain. A single point and
// a missing series must both leave the area free of either line colour.
TEST_F(HomeTilesTest, TheSparklineDrawsTwoOrMorePointsInTheChangeColourAndNothingElse)
{
    // An empty `values` means the tile gets no future at all, unlike a future that yields one
    // point. An empty `colour` means no line is expected.
    struct Case {
        const char* what;
        std::optional<QList<double>> values;
        double change;
        std::optional<QRgb> colour;
    };
    const Case cases[] = {
        {"rising", QList<double>{1, 3, 2, 5, 4, 6}, 0.0, WalletUiColors::success},
        {"falling", QList<double>{6, 4, 5, 2, 3, 1}, -2.0, WalletUiColors::error},
        {"one point", QList<double>{4}, 1.0, std::nullopt},
        {"no series yet", std::nullopt, 1.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<SharedResult<QList<double>>> future;
        if (c.values) future = SharedResult<QList<double>>::start(points(*c.values));
        AssetListTile tile(asset(c.change), future, [] {}, nullptr);
        show(tile, {380, 72});
        // Runs the event loop so a finished series can reach the tile before it is grabbed.
        spinFor(5ms);
        const QImage image = tile.grab().toImage();
        const QRect spark = tile.sparklineRect().toRect();
        const QColor ink = strongestInk(image, spark);
        if (c.colour) {
            EXPECT_LE(colourDistance(ink, QColor::fromRgba(*c.colour)), 60) << ink.name().toStdString();
        } else {
            // With no line expected, the strongest colour in the area must be far from both
            // candidates, not just from the one this change would choose.
            EXPECT_GT(colourDistance(ink, QColor::fromRgba(WalletUiColors::success)), 60);
            EXPECT_GT(colourDistance(ink, QColor::fromRgba(WalletUiColors::error)), 60);
        }
        // Wrapped for comparison by content; comparing the two char pointers directly would
        // compare addresses.
        if (QLatin1String(c.what) == QLatin1String("rising")) savePicture(tile, QStringLiteral("home_asset_tile_idle"));
    }
}

// Hovering must leave the edge without the accent colour, while focus reached with the Tab key
// must bring it in.
TEST_F(HomeTilesTest, IconButtonOutlinesOnlyForKeyboardFocus)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* first = new PressableIconButton(shellIcon(ShellGlyph::eye), QStringLiteral("Showing all tokens"), [] {});
    auto* button = new PressableIconButton(shellIcon(ShellGlyph::sort), QStringLiteral("Sort assets"), [] {});
    layout->addWidget(first);
    layout->addWidget(button);
    show(window, {120, 60});
    // A widget has focus only while its window is active, so hasFocus() below depends on this.
    QApplication::setActiveWindow(&window);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Sort assets"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QStringLiteral("Sort assets"));
    const QColor accent = WalletUiColors::accentGlow();
    // The outline's pixel on the left edge, half-way down.
    auto edgeInk = [&] { return button->grab().toImage().pixelColor(1, button->height() / 2); };

    QTest::mouseMove(button, button->rect().center());
    // Longer than the 200 ms change of the outline, so an outline wrongly started by hovering
    // would be fully visible by now.
    spinFor(250ms);
    EXPECT_FALSE(button->hasKeyboardFocus());
    EXPECT_GT(colourDistance(edgeInk(), accent), 90) << edgeInk().name().toStdString();

    // Focus starts on the first button and a real Tab key press moves it on, so the second one
    // gets it the way a keyboard user would give it.
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_TRUE(button->hasKeyboardFocus());
    spinFor(250ms);  // the outline's 200 ms change
    EXPECT_LE(colourDistance(edgeInk(), accent), 70) << edgeInk().name().toStdString();
    savePicture(*button, QStringLiteral("home_icon_button_focused"));

    // A press and release of a focused button still taps, with the light impact.
    haptics->played.clear();
    press(button, button->rect().center());
    stepPress(*button, 40);
    savePicture(*button, QStringLiteral("home_icon_button_pressed"));
    release(button, button->rect().center());
    EXPECT_EQ(haptics->played, QStringList{QStringLiteral("light")});
}

// Compares a resting and a fully pressed picture of the same tile, so the shrink is proved by
// pixels and not only by the reported scale.
TEST_F(HomeTilesTest, PressedTilesArePicturedShrunk)
{
    AssetListTile tile(asset(), SharedResult<QList<double>>::start(points({1, 2, 1.5, 3})), [] {}, nullptr);
    show(tile, {380, 72});
    spinFor(5ms);
    // Taken before the press, and after the series had time to arrive, so the two pictures differ
    // by the press alone.
    const QImage idle = tile.grab().toImage();
    press(&tile, tile.rect().center());
    stepPress(tile, 80);
    const QImage pressed = savePicture(tile, QStringLiteral("home_asset_tile_pressed"));
    release(&tile, tile.rect().center());
    // Shrunk about the centre: the card's top-left corner moved in, so the corner pixel is bare.
    const QPoint corner(6, 4);
    // Scaling 380 x 72 by 0.97 about its centre moves the left edge in by 190 × 0.03 = 5.7 pixels
    // and the top by 36 × 0.03 = 1.08.
    EXPECT_GT(colourDistance(idle.pixelColor(corner), pressed.pixelColor(corner)), 3);

    ActionTile action({QStringLiteral("Send"), shellIcon(UiIcon(Glyph::send)), QColor::fromRgba(0xFF00D98B), [] {}});
    show(action, {90, 84});
    savePicture(action, QStringLiteral("home_action_tile_idle"));
}

} // namespace
} // namespace corvane::test
