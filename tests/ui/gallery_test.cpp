// Renders every design block offscreen to a PNG under build/test-output/ui/ for review.
#include "support/build_paths.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/chart_widget.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/section_header.h"
#include "ui_kit/components/segment_tabs.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/stat_grid_card.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/token_list_skeleton.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/wallet_snack_bar.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

/// A piece of page (background 0xFF070B14) with the blocks in a column.
class Frame : public QWidget {
public:
    // The colour is set on the palette's Window role, and autoFillBackground makes Qt paint that
    // role behind the blocks. The margins take 20 pixels from each side, so a frame 520 wide
    // leaves 480 for its blocks. The size is a starting value: as a top-level window the frame
    // still grows if its layout's minimum size is larger.
    explicit Frame(QSize size)
    {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor::fromRgba(WalletUiColors::pageBackground));
        setPalette(pal);
        column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(14);
        resize(size);
    }
    // Adding to the layout makes the frame the parent of `w`, so blocks created with a bare new
    // are deleted with the frame. Blocks stack from top to bottom in call order.
    void add(QWidget* w) { column->addWidget(w); }
    // Public so that a test can end the column with a stretch. The layout belongs to the frame and
    // must not be deleted separately.
    QVBoxLayout* column;
};

class Gallery : public UiTest {
protected:
    // Shows the widget, lets Qt lay it out, then writes the picture and checks that the image and
    // its file both exist. `name` becomes the file name, so two renders with one name would write
    // to the same PNG.
    void render(QWidget& widget, const QString& name)
    {
        widget.show();
        // Layout requests and first paints are posted events. Without this pass the picture could
        // be taken before the blocks have their final geometry.
        QApplication::processEvents();
        const QImage image = savePicture(widget, name);
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        // The path is built here a second time, so it has to stay in step with the folder and
        // suffix that savePicture uses.
        EXPECT_TRUE(QFileInfo::exists((corvane::test::testOutputDir() + QStringLiteral("/ui/")) + name + ".png"));
    }
};

// Returns a label without a parent; the caller must hand it to a card or layout that takes it
// over. Word wrap lets long text grow downwards instead of forcing the frame wider.
QWidget* label(const QString& text, const TextStyle& style)
{
    auto* l = new StyledLabel(text, style);
    l->setWordWrap(true);
    return l;
}

TEST_F(Gallery, CardsAndButtons)
{
    const AppTheme& t = Theme::current();
    Frame frame({520, 700});
    frame.add(new AppCard(label(QStringLiteral("A plain card with its outline"), t.bodyMedium)));
    // Params carries the optional looks of a card. The plain card above leaves it out, so the two
    // samples show the defaults beside a gradient with a tap handler.
    AppCard::Params gradient;
    gradient.gradient = LinearGradientSpec::between(WalletUiColors::primary(), WalletUiColors::primaryStrong());
    gradient.onTap = [] {};
    frame.add(new AppCard(label(QStringLiteral("A tappable gradient card"), t.titleMedium), gradient));
    frame.add(new WalletPrimaryButton(Glyph::send, QStringLiteral("Send"), [] {}));
    frame.add(new WalletTonalButton(Glyph::receive, QStringLiteral("Receive"), [] {}));
    // Frame::add takes one widget, so buttons that sit side by side need a holder. Its margins are
    // zeroed to keep the row flush with the full-width blocks above and below.
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new WalletPrimaryButton(Glyph::swap, QStringLiteral("Swap"), [] {}, true));
    h->addWidget(new WalletTonalButton(Glyph::add, QStringLiteral("Buy"), [] {}, true));
    frame.add(row);
    // The disabled samples pass nullptr as the callback. The others pass an empty lambda, which is
    // still a callable and so counts as an action.
    frame.add(new WalletPrimaryButton(Glyph::send, QStringLiteral("Send (disabled)"), nullptr));
    frame.add(new WalletTonalButton(Glyph::copy, QStringLiteral("Copy (disabled)"), nullptr));
    auto* buttons = new QWidget;
    auto* hb = new QHBoxLayout(buttons);
    hb->setContentsMargins(0, 0, 0, 0);
    hb->addWidget(new FilledButton(QStringLiteral("Continue"), [] {}));
    hb->addWidget(new FilledButton(QStringLiteral("Cancel"), [] {}, FilledButton::Variant::outlined));
    hb->addWidget(new FilledButton(QStringLiteral("Disabled"), nullptr));
    // The stretch takes the spare width, so the three buttons stay near their natural size at the
    // left.
    hb->addStretch();
    frame.add(buttons);
    // Spare height goes to the stretch; without it the layout would spread that height among the
    // blocks and distort them.
    frame.column->addStretch();
    render(frame, QStringLiteral("cards_and_buttons"));
}

TEST_F(Gallery, HeadersStatsBadgesAndEmptyState)
{
    Frame frame({520, 560});
    frame.add(new SectionHeader(QStringLiteral("Portfolio"), QStringLiteral("Across 5 networks")));
    auto* grid = new QWidget;
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    // The three cards cover a change with the default direction, a negative change with `false`
    // passed, and a long value without a change text. The long one has to fit in one of three
    // columns.
    g->addWidget(new StatGridCard(QStringLiteral("Total value"), QStringLiteral("$12,480.22"), QStringLiteral("+3.12%")), 0, 0);
    g->addWidget(new StatGridCard(QStringLiteral("24h change"), QStringLiteral("-$140.10"), QStringLiteral("-1.10%"), false), 0, 1);
    g->addWidget(new StatGridCard(QStringLiteral("Largest holding"), QStringLiteral("Ethereum with a very long name")), 0, 2);
    frame.add(grid);
    auto* badges = new QWidget;
    auto* hb = new QHBoxLayout(badges);
    hb->setContentsMargins(0, 0, 0, 0);
    // "btc" is in lower case on purpose beside the upper-case symbols, so the picture shows how
    // the badge treats case. ETH appears again below with the flag set to true, for comparison.
    for (const char* s : {"btc", "ETH", "SOL", "SUI", "TRX", "ARB"}) hb->addWidget(new ChainBadge(QString::fromLatin1(s), false));
    hb->addWidget(new ChainBadge(QStringLiteral("ETH"), true));
    hb->addStretch();
    frame.add(badges);
    frame.add(new EmptyState(Glyph::inbox, QStringLiteral("No activity yet"),
                             QStringLiteral("Transactions you send or receive show up here."), QStringLiteral("Receive"),
                             [] {}));
    frame.column->addStretch();
    render(frame, QStringLiteral("headers_stats_badges_empty"));
}

TEST_F(Gallery, SkeletonsTabsAndChart)
{
    Frame frame({520, 700});
    frame.add(new SegmentTabs({QStringLiteral("1D"), QStringLiteral("1W"), QStringLiteral("1M"), QStringLiteral("1Y"),
                               QStringLiteral("All")},
                              1, [](int) {}));
    // Ten values make nine intervals, which the marker position further down relies on.
    auto* chart = new ChartWidget({3.1, 3.4, 3.2, 3.9, 4.4, 4.1, 4.8, 5.2, 4.9, 5.6}, QColor::fromRgba(WalletUiColors::success),
                                  ChartWidget::defaultDuration, false, QStringLiteral("$"));
    chart->setFixedHeight(200);
    frame.add(chart);
    // A chart without data has to draw too. The fixed height keeps its place visible in the
    // picture.
    auto* empty = new ChartWidget({}, WalletUiColors::primary());
    empty->setFixedHeight(60);
    frame.add(empty);
    frame.add(new ShimmerSkeleton(40));
    frame.add(new TokenListSkeleton(2));
    frame.column->addStretch();
    // The frame is shown before render() does so because the marker needs the chart's real width,
    // which is known only after layout.
    frame.show();
    QApplication::processEvents();
    // Six ninths of the width is the seventh of ten evenly spaced points, the value 4.8. For a
    // chart 480 wide that is x = 320. Changing the number of values means changing the 9 as well.
    chart->markNear(chart->width() * 6.0 / 9.0);
    render(frame, QStringLiteral("skeletons_tabs_chart"));
}

TEST_F(Gallery, PageSheetAndSnackBars)
{
    OverlayHost host;
    // With animations off, a picture taken after one round of events shows the final state, not a
    // page or sheet halfway in.
    host.setAnimationsEnabled(false);
    host.resize(720, 720);
    // The route is given a builder, not a finished page, and the builder returns the whole tree:
    // background, responsive body, then content.
    host.navigator()->push(new WalletPageRoute([] {
        auto* inner = new QWidget;
        auto* column = new QVBoxLayout(inner);
        column->addWidget(new SectionHeader(QStringLiteral("Wallet"), QStringLiteral("Page on its background")));
        column->addWidget(new WalletPrimaryButton(Glyph::send, QStringLiteral("Send"), [] {}));
        column->addStretch();
        return new WalletAppBackground(new ResponsiveScaffoldBody(inner));
    }));
    host.show();
    QApplication::processEvents();
    QWidget* page = host.navigator()->currentRoute()->page();
    host.snackBars()->enqueue(WalletSnackBar::specFor(WalletSnackBar::Style::success, QStringLiteral("Address copied")));
    render(host, QStringLiteral("page_with_snack_bar"));

    // Clears the message from the first picture, so the second shows the sheet alone over the
    // page.
    host.snackBars()->clear();
    host.showSheet(new BottomSheetCard(label(QStringLiteral("A bottom sheet over the page"), Theme::current().titleMedium)));
    render(host, QStringLiteral("page_with_sheet"));

    Frame frame({520, 420});
    // One bar for each style listed, all with the same long text, so only the styling differs
    // between them.
    for (auto style : {WalletSnackBar::Style::success, WalletSnackBar::Style::error, WalletSnackBar::Style::warning,
                       WalletSnackBar::Style::info, WalletSnackBar::Style::neutral}) {
        frame.add(new SnackBarView(WalletSnackBar::specFor(style, QStringLiteral("A message that may be long enough to wrap onto a second line of text"))));
    }
    frame.column->addStretch();
    render(frame, QStringLiteral("snack_bar_styles"));
    EXPECT_NE(page, nullptr);
}

} // namespace
