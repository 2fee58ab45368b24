// What the shared blocks draw, read back from rendered pixels: colours that hold inside
// cards and buttons, the tonal button, the app bar's one height, the share glyph, the
// scroll area that lets the tint through, and the keyed list that keeps its rows.
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/ui_icon.h"
#include "state/theme_provider.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The wallet's own look, whichever test ran before.
class DrawnBlocksTest : public UiTest {
protected:
    // The theme is applied after the base set-up, so it has the last word and widgets built in a
    // test body read this one.
    void SetUp() override
    {
        UiTest::SetUp();
        Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
    }
};

TEST_F(DrawnBlocksTest, LabelColoursHoldInsideCardsAndButtons)
{
    const AppTheme& t = Theme::current();
    const struct {
        QRgb colour;
        const char* name;
    } colours[] = {{WalletUiColors::muted, "muted"}, {WalletUiColors::success, "green"}, {WalletUiColors::error, "red"}};
    // Six renders in all: three colours, each in a card without and with a tap handler. The
    // handler is the only thing that differs between the two cards of a colour.
    for (const auto& c : colours) {
        for (const bool tappable : {false, true}) {
            AppCard::Params params;
            if (tappable) params.onTap = [] {};
            // Heavy, large letters made mostly of straight strokes leave pixels fully covered by
            // the text colour. Thin text would offer only antialiased edges mixed with the card,
            // and the tight limit below could not hold.
            auto* label =
                new StyledLabel(QStringLiteral("HIMLTE"), t.headlineMedium.withWeight(800).withColor(QColor::fromRgba(c.colour)));
            AppCard card(label, params);
            card.resize(240, 80);
            card.show();
            // Layout and polish events have to run before the grab, or the label may not have its
            // final place and style yet.
            QApplication::processEvents();
            const QImage image = card.grab().toImage();
            // Only the label's own rectangle is searched, so a border or other ink of the card
            // cannot pass for the text.
            const QColor ink = strongestInk(image, rectIn(label, &card));
            EXPECT_LE(colourDistance(ink, QColor::fromRgba(c.colour)), 2)
                << c.name << (tappable ? " in a tappable card: " : " in a card: ") << ink.name().toStdString();
        }
    }

    // Inside any button-based block, too (its children take the button's text role).
    class Plain : public Pressable {
    protected:
        // Painting nothing here keeps the label the only content this block adds, so the ink found
        // is the label's.
        void paintContent(QPainter&) override {}
    };
    Plain button;
    // The layout makes the label a child of the button. That parentage lets the button restyle it,
    // and it also deletes both with the button at the end of the test.
    auto* column = new QVBoxLayout(&button);
    auto* label = new StyledLabel(QStringLiteral("HIMLTE"), t.headlineMedium.withWeight(800).withColor(QColor::fromRgba(WalletUiColors::muted)));
    column->addWidget(label);
    button.resize(240, 80);
    button.show();
    QApplication::processEvents();
    EXPECT_LE(colourDistance(strongestInk(button.grab().toImage(), rectIn(label, &button)),
                             QColor::fromRgba(WalletUiColors::muted)),
              2);
}

TEST_F(DrawnBlocksTest, TonalButtonPaintsTonalNotFilled)
{
    FilledButton tonal(QStringLiteral("Receive"), [] {}, FilledButton::Variant::tonal);
    // No variant is given, so this one shows the default look and is the reference the tonal
    // button must differ from.
    FilledButton filled(QStringLiteral("Receive"), [] {});
    for (FilledButton* b : {&tonal, &filled}) {
        // Away from the pointer, so neither shows its hover ink.
        b->setGeometry(400, 400, 160, 44);
        b->show();
    }
    QApplication::processEvents();
    const QImage tonalImage = tonal.grab().toImage();
    // What lies behind the button: its corner, outside the rounded shape.
    const QColor page = QColor::fromRgb(tonalImage.pixel(0, 0));
    const QImage filledImage = filled.grab().toImage();
    // Half of the 44 pixel height is 22, and x = 8 is short of the label area below, which starts
    // at 16. The image is read in device pixels, so these points fit a pixel ratio of 1.
    const QPoint fill(8, 22);  // inside the shape, left of the label
    const QColor tonalFill = QColor::fromRgb(tonalImage.pixel(fill));
    // The expected colour is worked out as the theme's primary laid over the page with the tonal
    // fill's alpha. Only the alpha comes from the button class, so a fill of another hue would
    // fail even if the class named it.
    EXPECT_LE(colourDistance(tonalFill, blended(page, Theme::current().primary, FilledButton::tonalFill().alphaF())), 3)
        << tonalFill.name().toStdString() << " over " << page.name().toStdString();
    // A tonal button that fell back to the filled look would give a distance near 0 here.
    EXPECT_GE(colourDistance(tonalFill, QColor::fromRgb(filledImage.pixel(fill))), 60);
    // The label is in the light brand tone, not the filled button's white.
    const QRect labelArea(16, 4, 128, 36);
    // The search area leaves 16 pixels at each side and 4 above and below, which keeps the
    // button's edge and corners out of it.
    const QColor ink = strongestInk(tonalImage, labelArea);
    // White has equal channels, so blue minus red would be 0 and fail. The looser limit of 60 on
    // the next check leaves room for thin strokes that antialiasing mixes with the fill.
    EXPECT_GT(ink.blue() - ink.red(), 30) << ink.name().toStdString();
    EXPECT_LE(colourDistance(ink, FilledButton::tonalText()), 60) << ink.name().toStdString();
}

TEST_F(DrawnBlocksTest, AppBarHasOneHeightWithOrWithoutBack)
{
    OverlayHost host;
    host.setAnimationsEnabled(false);
    host.resize(OverlayHost::minimumWindowSize);
    host.show();
    // Each call builds a fresh page, one for each route. The margins are zero and the stretch
    // takes the spare height, so the page itself does not alter the bar's height.
    auto pageWithBar = [] {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new PageAppBar(QStringLiteral("Title")));
        column->addStretch();
        return page;
    };
    host.navigator()->push(new WalletPageRoute(pageWithBar, QStringLiteral("first")));
    QApplication::processEvents();
    // Looked up before the second push, while the first route is still the current one. The
    // pointer is read again at the end, so the test needs the covered page to stay alive under the
    // second.
    auto* first = host.navigator()->currentRoute()->page()->findChild<PageAppBar*>();
    host.navigator()->push(new WalletPageRoute(pageWithBar, QStringLiteral("second")));
    QApplication::processEvents();
    auto* second = host.navigator()->currentRoute()->page()->findChild<PageAppBar*>();
    ASSERT_TRUE(first && second);
    bool backShown = false;
    // The question is whether a button would show inside its bar, whatever the state of the
    // windows above it. One such button is enough.
    for (IconButton* b : second->findChildren<IconButton*>()) backShown |= b->isVisibleTo(second);
    EXPECT_TRUE(backShown);
    EXPECT_EQ(first->height(), PageAppBar::barHeight);
    EXPECT_EQ(second->height(), PageAppBar::barHeight);
}

TEST_F(DrawnBlocksTest, ShareHasAGlyphOfItsOwn)
{
    // The canvas starts transparent, so any alpha in the result was put there by the glyph.
    auto draw = [](Glyph glyph) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        UiIcon(glyph).paint(p, QRectF(0, 0, 48, 48), Qt::white);
        return image;
    };
    const QImage share = draw(Glyph::share);
    // Counts pixels more than half opaque. Of the 48 x 48 = 2304 pixels over 60 must be inked,
    // which a blank drawing or a few stray dots would not reach.
    int inked = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) inked += qAlpha(share.pixel(x, y)) > 128;
    EXPECT_GT(inked, 60);
    // Compares the pixels of two drawings, so a share icon that merely reused the send shape would
    // be caught.
    EXPECT_NE(share, draw(Glyph::send));
}

TEST_F(DrawnBlocksTest, ScrollAreaContentStaysClearWhateverWayItCameIn)
{
    WalletScrollArea area;
    auto* content = new QWidget;
    area.setContent(content);
    EXPECT_FALSE(content->autoFillBackground());
    auto* replaced = new QWidget;
    area.setWidget(replaced);  // the stock way turns the fill on
    area.resize(200, 200);
    area.show();
    QApplication::processEvents();
    // Read after the events have run, so the area may clear the flag during the call or on a later
    // event.
    EXPECT_FALSE(replaced->autoFillBackground());
    EXPECT_NE(qobject_cast<WalletScrollBar*>(area.verticalScrollBar()), nullptr);
    EXPECT_NE(qobject_cast<WalletScrollBar*>(area.horizontalScrollBar()), nullptr);
    EXPECT_FALSE(area.scrollBar()->isVisible()) << "nothing to scroll";

    // Overflowing: the bar floats over the view's trailing edge and takes no width from the
    // content; the two bars move together.
    replaced->setMinimumHeight(1000);
    QApplication::processEvents();
    ASSERT_TRUE(area.scrollBar()->isVisible());
    EXPECT_EQ(replaced->width(), area.viewport()->width());
    EXPECT_EQ(area.viewport()->width(), area.width());
    // QRect::right() is the last column inside the rectangle, so in an area 200 wide the bar must
    // end at 199.
    EXPECT_EQ(area.scrollBar()->geometry().right(), area.width() - 1);
    EXPECT_EQ(area.scrollBar()->maximum(), area.verticalScrollBar()->maximum());
    // Content 1000 high in an area 200 high leaves at least 800 to scroll, so 120 and 40 are both
    // reached without clamping. Each bar is moved once and the other read, which proves the link
    // in both directions.
    area.scrollBar()->setValue(120);
    EXPECT_EQ(area.verticalScrollBar()->value(), 120);
    area.verticalScrollBar()->setValue(40);
    EXPECT_EQ(area.scrollBar()->value(), 40);
}

TEST_F(DrawnBlocksTest, KeyedListKeepsRowsOfKeysThatStay)
{
    // These three are captured by reference in the list's callbacks, so they are declared before
    // the list and outlive it.
    QStringList shown;
    int made = 0;
    int updates = 0;
    KeyedWidgetList list(
        [&](int index) {
            ++made;
            auto* row = new QWidget;
            row->setObjectName(shown.at(index));
            return row;
        },
        [&](QWidget*, int) { ++updates; });
    // The keys are stored before setKeys is called, because the row maker runs inside that call
    // and looks up its name in them by index.
    auto follow = [&](const QStringList& keys) {
        shown = keys;
        list.setKeys(keys);
    };

    follow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    ASSERT_EQ(list.count(), 3);
    // A QPointer turns null when its widget is destroyed, so the later checks can see a deletion
    // without touching a dead row.
    QPointer<QWidget> a = list.rowFor(QStringLiteral("a"));
    QPointer<QWidget> b = list.rowFor(QStringLiteral("b"));
    QPointer<QWidget> c = list.rowFor(QStringLiteral("c"));
    EXPECT_EQ(made, 3);

    // Cleared so that any updates made during the first fill do not count. The same three keys
    // then give one update for each kept row.
    updates = 0;
    follow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(made, 3) << "the same keys make nothing";
    EXPECT_EQ(updates, 3);

    // Moved, removed, added, and a key shown twice.
    follow({QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("a")});
    QApplication::processEvents();
    // The rows of c and a are reused, while d and the second a need new ones: 3 + 2 = 5.
    EXPECT_EQ(made, 5);
    EXPECT_TRUE(b.isNull()) << "the row of a key that left is deleted";
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.rowAt(0), c.data());
    EXPECT_EQ(list.rowAt(1)->objectName(), QStringLiteral("d"));
    EXPECT_EQ(list.rowAt(2), a.data());
    // A row can stand in only one place, so the second a gets a widget of its own and the first
    // keeps the old one.
    EXPECT_NE(list.rowAt(3), a.data());
    EXPECT_EQ(list.rowAt(3)->objectName(), QStringLiteral("a"));
    // Layout order is the key order.
    list.resize(100, 400);
    // Bare widgets have no size hint. A minimum height keeps every row from being flat, so each
    // must start strictly below the one before.
    for (QWidget* row : {list.rowAt(0), list.rowAt(1), list.rowAt(2), list.rowAt(3)}) row->setMinimumHeight(10);
    list.show();
    QApplication::processEvents();
    for (int i = 1; i < list.count(); ++i) EXPECT_GT(list.rowAt(i)->y(), list.rowAt(i - 1)->y());

    follow({QStringLiteral("a")});
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.rowAt(0), a.data()) << "the first of the repeated rows stays";
    follow({});
    EXPECT_EQ(list.count(), 0);
    // Row c left in the step before and a in this one. No events run in between, so the row of a
    // must be gone when setKeys returns.
    EXPECT_TRUE(a.isNull() && c.isNull());
}

} // namespace
