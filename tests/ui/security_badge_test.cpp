// The token security badge and its detail sheet, read back from what is drawn: the pill's
// states beside a chain label, the sheet's place and drag limits in the window, its sections
// and their texts and colours.
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_test_support.h"
#include "widgets/security_badge_widget.h"
#include "widgets/security_detail_sheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QColor pageColour = QColor::fromRgba(WalletUiColors::pageBackground);
const QColor green = QColor::fromRgba(0xFF00D98B);
const QColor amber = QColor::fromRgba(0xFFF5A623);
const QColor red = QColor::fromRgba(0xFFFF4D6A);
const QColor panelColour = QColor::fromRgba(0xFF111B2E);

class Page : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), pageColour); }
};

TokenSecurityReport reportFor(SecurityRiskLevel level)
{
    TokenSecurityReport r;
    r.contractAddress = QStringLiteral("0x6b175474e89094c44da98b954eedeac495271d0f");
    r.tokenName = QStringLiteral("Sample Token");
    r.tokenSymbol = QStringLiteral("SMPL");
    r.isOpenSource = true;
    r.holderCount = 48213;
    r.lpHolderCount = 12;
    if (level == SecurityRiskLevel::caution) r.isOpenSource = false;
    if (level == SecurityRiskLevel::danger) {
        r.isHoneypot = true;
        r.isOpenSource = false;
        r.isMintable = true;
        r.isBlacklisted = true;
        r.sellTax = 0.35;
    }
    return r;
}

/// A chain label, the badge and a trailing label in a row with the usual spacing.
struct BadgeRow {
    std::unique_ptr<Page> page = std::make_unique<Page>();
    QWidget* chain = nullptr;
    SecurityBadgeWidget* badge = nullptr;
    QWidget* after = nullptr;

    BadgeRow(std::optional<TokenSecurityReport> report, bool loading)
    {
        auto* row = new QHBoxLayout(page.get());
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(8);
        chain = new StyledLabel(QStringLiteral("Ethereum"), TextStyle{13, 500, 0, 0, Qt::white});
        badge = new SecurityBadgeWidget(std::move(report), loading);
        after = new StyledLabel(QStringLiteral("ERC-20"), TextStyle{13, 500, 0, 0, Qt::white});
        row->addWidget(chain);
        row->addWidget(badge);
        row->addWidget(after);
        row->addStretch();
        page->resize(360, 48);
        page->show();
        QApplication::processEvents();
    }
};

/// A window-sized host whose page shows a badge for `report`; the pill is tapped.
struct OpenSheet {
    std::unique_ptr<OverlayHost> host = std::make_unique<OverlayHost>();
    SecurityBadgePill* pill = nullptr;
    Overlay* overlay = nullptr;
    SecurityDetailSheet* sheet = nullptr;

    OpenSheet(const TokenSecurityReport& report, QSize size)
    {
        host->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        host->navigator()->push(new WalletPageRoute(
            [report] {
                auto* page = new QWidget;
                auto* column = new QVBoxLayout(page);
                column->addWidget(new SecurityBadgeWidget(report, false), 0, Qt::AlignLeft);
                column->addStretch();
                return page;
            },
            QStringLiteral("token")));
        QApplication::processEvents();
        pill = host->findChild<SecurityBadgePill*>();
        if (!pill) return;
        QTest::mouseClick(pill, Qt::LeftButton);
        QApplication::processEvents();
        overlay = pill->openSheet();
        if (overlay) sheet = qobject_cast<SecurityDetailSheet*>(overlay->content());
    }
};

/// Presses at `from` in the host, moves by `dy` in steps, and releases, as a pointer held
/// on the sheet's list does.
void dragIn(QWidget* host, QPoint from, int dy)
{
    auto* sheet = host->findChild<SecurityDetailSheet*>();
    if (!sheet) return;
    QWidget* view = sheet->list()->viewport();
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF global = host->mapToGlobal(QPointF(at));
        QMouseEvent event(type, view->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    const int steps = std::max(1, std::abs(dy) / 20);
    for (int i = 1; i <= steps; ++i) send(QEvent::MouseMove, from + QPoint(0, dy * i / steps), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPoint(0, dy), Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
}

QPoint centreIn(const QWidget* widget, const QWidget* window) { return rectIn(widget, window).center(); }

class SecurityBadgeTest : public UiTest {};

// Without a report the badge is either the placeholder or nothing at all; with one it is the
// verdict, whatever `loading` says. Nothing at all means no room and no spacing in the row.
TEST_F(SecurityBadgeTest, StatesBesideTheChainLabel)
{
    const struct {
        const char* name;
        std::optional<TokenSecurityReport> report;
        bool loading;
        bool shimmer;
        bool pill;
    } cases[] = {
        {"nothing", std::nullopt, false, false, false},
        {"loading", std::nullopt, true, true, false},
        {"report while loading", reportFor(SecurityRiskLevel::safe), true, false, true},
        {"report", reportFor(SecurityRiskLevel::caution), false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BadgeRow row(c.report, c.loading);
        EXPECT_EQ(row.badge->shimmer() != nullptr, c.shimmer);
        EXPECT_EQ(row.badge->pill() != nullptr, c.pill);
        const QRect chain = rectIn(row.chain, row.page.get());
        const QRect after = rectIn(row.after, row.page.get());
        const QImage image = row.page->grab().toImage();
        if (!c.shimmer && !c.pill) {
            EXPECT_FALSE(row.badge->isVisible());
            row.badge->show(); // whoever asks
            QApplication::processEvents();
            EXPECT_FALSE(row.badge->isVisible());
            EXPECT_EQ(after.left(), chain.right() + 1 + 8);
            const QRect gap(chain.right() + 1, 0, after.left() - chain.right() - 1, row.page->height());
            EXPECT_LE(colourDistance(strongestInk(image, gap), pageColour), 0);
            continue;
        }
        const QRect badge = rectIn(row.badge, row.page.get());
        EXPECT_EQ(badge.left(), chain.right() + 1 + 8);
        EXPECT_EQ(after.left(), badge.right() + 1 + 8);
        if (c.shimmer) {
            EXPECT_EQ(badge.size(), QSize(80, 24));
            EXPECT_TRUE(row.badge->shimmer()->isAnimating());
            // A pill: its middle is filled, its corners are the page.
            EXPECT_GE(colourDistance(QColor::fromRgb(image.pixel(badge.center())), pageColour), 2);
            EXPECT_EQ(QColor::fromRgb(image.pixel(badge.topLeft())), pageColour);
            EXPECT_EQ(QColor::fromRgb(image.pixel(badge.bottomRight())), pageColour);
        } else {
            EXPECT_LE(colourDistance(strongestInk(image, badge), row.badge->pill()->color()), 40);
        }
    }
}

TEST_F(SecurityBadgeTest, VerdictPillByLevel)
{
    const struct {
        SecurityRiskLevel level;
        QString text;
        QColor colour;
    } levels[] = {
        {SecurityRiskLevel::safe, QStringLiteral("Safe"), green},
        {SecurityRiskLevel::caution, QStringLiteral("Caution"), amber},
        {SecurityRiskLevel::danger, QStringLiteral("DANGER"), red},
    };
    Page strip;
    auto* row = new QHBoxLayout(&strip);
    row->setSpacing(12);
    row->addWidget(new SecurityBadgeWidget(std::nullopt, true));
    QList<SecurityBadgeWidget*> badges;
    for (const auto& l : levels) {
        badges.append(new SecurityBadgeWidget(reportFor(l.level), false));
        row->addWidget(badges.last());
    }
    row->addStretch();
    strip.resize(420, 48);
    strip.show();
    QApplication::processEvents();
    const QImage image = savePicture(strip, QStringLiteral("security_badge_states"));

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(levels[i].text.toStdString());
        SecurityBadgePill* pill = badges[i]->pill();
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->level(), levels[i].level);
        EXPECT_EQ(pill->text(), levels[i].text);
        EXPECT_EQ(pill->color(), levels[i].colour);
        // As narrow as its content: the size it asks for, fixed.
        EXPECT_EQ(pill->size(), pill->sizeHint());
        EXPECT_LT(pill->width(), 110);
        const QPoint origin = pill->mapTo(&strip, QPoint(0, 0));
        const QRect box(origin, pill->size());
        const QColor fill = dominantColour(image, box.adjusted(2, 2, -2, -2));
        EXPECT_LE(colourDistance(fill, blended(pageColour, levels[i].colour, 0.14)), 4) << fill.name().toStdString();
        for (const QRectF part : {pill->iconRect(), pill->textRect()}) {
            const QColor ink = strongestInk(image, part.toAlignedRect().translated(origin));
            EXPECT_LE(colourDistance(ink, levels[i].colour), 40) << ink.name().toStdString();
        }
        // Rounded ends: the corners are the page.
        EXPECT_EQ(QColor::fromRgb(image.pixel(box.topLeft())), pageColour);
    }
    EXPECT_LT(badges[0]->width(), badges[1]->width()); // "Safe" is shorter than "Caution"

    // The shield is solid in the middle; the octagon has its cross cut out there, through to
    // the pill's fill.
    const auto iconMiddle = [&](int i) {
        const QPointF c = badges[i]->pill()->iconRect().center();
        return QColor::fromRgb(image.pixel(badges[i]->pill()->mapTo(&strip, c.toPoint())));
    };
    EXPECT_LE(colourDistance(iconMiddle(0), green), 40);
    EXPECT_GE(colourDistance(iconMiddle(2), red), 60);
}

// Opens at 55 % of the window's height, as wide as a sheet may be and centred, and a drag
// anywhere on its list moves it between 35 % and 90 %, at every window size.
TEST_F(SecurityBadgeTest, SheetOpensAtFiftyFivePercentAndDragsBetweenItsLimits)
{
    for (const QSize size : {QSize(720, 720), QSize(1100, 780), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        OpenSheet open(reportFor(SecurityRiskLevel::danger), size);
        ASSERT_NE(open.sheet, nullptr);
        EXPECT_EQ(open.host->overlays().size(), 1u);
        const auto placed = [&](qreal share) {
            const QRect r = rectIn(open.sheet, open.host.get());
            EXPECT_EQ(r.width(), std::min(640, size.width()));
            EXPECT_EQ(r.left(), (size.width() - r.width()) / 2);
            EXPECT_EQ(r.bottom(), size.height() - 1);
            EXPECT_NEAR(r.height(), share * size.height(), 1.0);
        };
        placed(0.55);
        EXPECT_DOUBLE_EQ(open.sheet->extent(), 0.55);

        const QImage image = open.host->grab().toImage();
        const QRect panel = rectIn(open.sheet, open.host.get());
        EXPECT_LE(colourDistance(QColor::fromRgb(image.pixel(panel.left() + 8, panel.bottom() - 4)), panelColour), 1);
        // Rounded top corners.
        EXPECT_GE(colourDistance(QColor::fromRgb(image.pixel(panel.left() + 1, panel.top() + 1)), panelColour), 6);
        if (size == QSize(1100, 780)) savePicture(*open.host, QStringLiteral("security_detail_sheet"));

        // Up past the top limit, then down past the bottom one, grabbing the title.
        dragIn(open.host.get(), centreIn(open.sheet->titleLabel(), open.host.get()), -size.height());
        placed(0.90);
        EXPECT_DOUBLE_EQ(open.sheet->extent(), 0.90);
        dragIn(open.host.get(), centreIn(open.sheet->titleLabel(), open.host.get()), 2 * size.height());
        placed(0.35);
        EXPECT_DOUBLE_EQ(open.sheet->extent(), 0.35);
        EXPECT_EQ(open.sheet->list()->verticalScrollBar()->value(), 0);

        // A press above the panel is on the scrim: it closes the sheet.
        QTest::mouseClick(open.overlay, Qt::LeftButton, {},
                          QPoint(size.width() / 2, rectIn(open.sheet, open.overlay).top() - 20));
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(open.host->overlays().empty());
        EXPECT_EQ(open.pill->openSheet(), nullptr);
    }
}

// A drag moves the sheet until it is at a limit and scrolls the list with the rest; downwards
// the list goes back to its top before the sheet shrinks.
TEST_F(SecurityBadgeTest, DragScrollsTheListWithTheSheet)
{
    OpenSheet open(reportFor(SecurityRiskLevel::danger), QSize(720, 720));
    ASSERT_NE(open.sheet, nullptr);
    SecurityDetailSheet* sheet = open.sheet;
    QScrollBar* bar = sheet->list()->verticalScrollBar();
    const auto handleTop = [&] { return sheet->dragHandle()->mapTo(sheet->list()->viewport(), QPoint(0, 0)).y(); };
    const int restingHandle = handleTop();

    sheet->setExtent(SecurityDetailSheet::minExtent);
    QApplication::processEvents();
    ASSERT_GT(bar->maximum(), 100) << "the report's list overflows the smallest sheet";
    bar->setValue(100);
    EXPECT_EQ(handleTop(), restingHandle - 100);

    const QPoint grip = centreIn(sheet->taxRow(), open.host.get());
    dragIn(open.host.get(), grip, 40);
    EXPECT_EQ(bar->value(), 60);
    EXPECT_DOUBLE_EQ(sheet->extent(), SecurityDetailSheet::minExtent);

    dragIn(open.host.get(), centreIn(sheet->taxRow(), open.host.get()), -72);
    EXPECT_NEAR(sheet->extent(), SecurityDetailSheet::minExtent + 0.1, 1e-9);
    EXPECT_EQ(bar->value(), 60);

    // Past the top limit the rest of the drag scrolls.
    const qreal room = (SecurityDetailSheet::maxExtent - sheet->extent()) * 720;
    dragIn(open.host.get(), centreIn(sheet->taxRow(), open.host.get()), -qRound(room) - 30);
    EXPECT_DOUBLE_EQ(sheet->extent(), SecurityDetailSheet::maxExtent);
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), 90));

    // Down: the list returns to its top first, then the sheet shrinks.
    dragIn(open.host.get(), centreIn(sheet->taxRow(), open.host.get()), bar->value() + 72);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_NEAR(sheet->extent(), SecurityDetailSheet::maxExtent - 0.1, 1e-9);
    EXPECT_EQ(handleTop(), restingHandle);
}

// The sections in their order; a report without warnings has no Warnings section and goes
// from the first divider straight to Tax.
TEST_F(SecurityBadgeTest, SectionsInOrderAndWarningsOnlyWhenThereAreAny)
{
    const struct {
        SecurityRiskLevel level;
        QStringList sections;
    } cases[] = {
        {SecurityRiskLevel::safe, {QStringLiteral("Tax"), QStringLiteral("Holders")}},
        {SecurityRiskLevel::caution, {QStringLiteral("Warnings"), QStringLiteral("Tax"), QStringLiteral("Holders")}},
        {SecurityRiskLevel::danger, {QStringLiteral("Warnings"), QStringLiteral("Tax"), QStringLiteral("Holders")}},
    };
    for (const auto& c : cases) {
        const TokenSecurityReport report = reportFor(c.level);
        SCOPED_TRACE(report.riskBadgeText().toStdString());
        OpenSheet open(report, QSize(1100, 1000));
        ASSERT_NE(open.sheet, nullptr);
        SecurityDetailSheet* sheet = open.sheet;
        sheet->setExtent(SecurityDetailSheet::maxExtent);
        QApplication::processEvents();
        if (c.level == SecurityRiskLevel::safe) savePicture(*open.host, QStringLiteral("security_detail_sheet_safe"));

        QStringList sections;
        for (StyledLabel* l : sheet->sectionLabels()) sections.append(l->text());
        EXPECT_EQ(sections, c.sections);
        EXPECT_EQ(sheet->warningRows().size(), report.summaryWarnings().size());

        // Everything top to bottom in the list's order, all of it inside the panel.
        QList<QWidget*> order{sheet->dragHandle(), sheet->titleLabel(), sheet->symbolLabel()};
        const QList<StyledLabel*> labels = sheet->sectionLabels();
        if (!sheet->warningRows().isEmpty()) {
            order.append(labels.first());
            for (SecurityWarningRow* row : sheet->warningRows()) order.append(row);
        }
        order << labels[labels.size() - 2] << sheet->taxRow() << labels.last() << sheet->holdersRow()
              << sheet->lpHoldersRow() << sheet->sourceLabel();
        int previousBottom = -1;
        for (QWidget* w : order) {
            const QRect r = rectIn(w, sheet);
            EXPECT_GT(r.top(), previousBottom) << w->metaObject()->className();
            EXPECT_TRUE(QRect(QPoint(0, 0), sheet->size()).contains(r)) << w->metaObject()->className();
            previousBottom = r.bottom();
        }
        EXPECT_TRUE(clippingProblems(sheet).isEmpty()) << clippingProblems(sheet).join(u'\n').toStdString();

        // The chip: the report's own text, in the level colour.
        const QImage image = sheet->grab().toImage();
        EXPECT_EQ(sheet->riskChip()->accessibleName(), report.riskBadgeText());
        const QColor chipInk = strongestInk(image, rectIn(sheet->riskChip(), sheet));
        EXPECT_LE(colourDistance(chipInk, securityRiskColor(c.level)), 40) << chipInk.name().toStdString();
        EXPECT_GT(rectIn(sheet->riskChip(), sheet).left(), rectIn(sheet->titleLabel(), sheet).right());

        // The source line is centred under everything.
        const QRect source = rectIn(sheet->sourceLabel(), sheet);
        int firstInk = source.right(), lastInk = source.left();
        for (int x = source.left(); x <= source.right(); ++x) {
            for (int y = source.top(); y <= source.bottom(); ++y) {
                if (colourDistance(QColor::fromRgb(image.pixel(x, y)), panelColour) > 20) {
                    firstInk = std::min(firstInk, x);
                    lastInk = std::max(lastInk, x);
                }
            }
        }
        EXPECT_NEAR((firstInk + lastInk) / 2.0, sheet->width() / 2.0, 3.0);
    }
}

// One colour for every row: red in a danger report (also for rows that alone would only be
// caution), amber otherwise.
TEST_F(SecurityBadgeTest, WarningRowsTakeTheReportsColour)
{
    for (const SecurityRiskLevel level : {SecurityRiskLevel::caution, SecurityRiskLevel::danger}) {
        const TokenSecurityReport report = reportFor(level);
        SCOPED_TRACE(report.riskBadgeText().toStdString());
        OpenSheet open(report, QSize(1100, 1000));
        ASSERT_NE(open.sheet, nullptr);
        open.sheet->setExtent(SecurityDetailSheet::maxExtent);
        QApplication::processEvents();
        const QColor expected = level == SecurityRiskLevel::danger ? red : amber;
        const QImage image = open.sheet->grab().toImage();
        QStringList texts;
        for (SecurityWarningRow* row : open.sheet->warningRows()) {
            SCOPED_TRACE(row->text().toStdString());
            texts.append(row->text());
            EXPECT_EQ(row->color(), expected);
            const QPoint origin = row->mapTo(open.sheet, QPoint(0, 0));
            const QColor dot = QColor::fromRgb(image.pixel((row->dotRect().center() + origin).toPoint()));
            EXPECT_LE(colourDistance(dot, expected), 12) << dot.name().toStdString();
            const QColor ink = strongestInk(image, rectIn(row->label(), open.sheet));
            EXPECT_LE(colourDistance(ink, expected), 40) << ink.name().toStdString();
        }
        EXPECT_EQ(texts, report.summaryWarnings());
        EXPECT_TRUE(texts.contains(QStringLiteral("Contract is not open source")));
    }
}

// Taxes arrive as fractions and are shown in percent through the same conversion as the risk
// rules, so the Tax row and a tax warning agree and nothing is scaled twice.
TEST_F(SecurityBadgeTest, TaxesInPercent)
{
    const struct {
        double buy, sell;
        QString shown;
        QString warning;
    } cases[] = {
        {0.05, 0.05, QStringLiteral("5% / 5%"), QStringLiteral("High sell tax: 5%")},
        {0.075, 0.0704, QStringLiteral("7.5% / 7.0%"), QStringLiteral("High sell tax: 7.0%")},
        // 0.07 × 100 is 7.000000000000001 in binary; it is still whole.
        {0.07, 0.1, QStringLiteral("7% / 10%"), QStringLiteral("High sell tax: 10%")},
        {0, 0.35, QStringLiteral("0% / 35%"), QStringLiteral("Extremely high sell tax: 35%")},
        {0.001, 0, QStringLiteral("0.1% / 0%"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        TokenSecurityReport report = reportFor(SecurityRiskLevel::safe);
        report.buyTax = c.buy;
        report.sellTax = c.sell;
        SecurityDetailSheet sheet(report);
        EXPECT_EQ(sheet.taxRow()->label()->text(), QStringLiteral("Buy / Sell"));
        EXPECT_EQ(sheet.taxRow()->value()->text(), c.shown);
        const QStringList warnings = report.summaryWarnings();
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(warnings.filter(QStringLiteral("sell tax")).isEmpty());
        } else {
            EXPECT_TRUE(warnings.contains(c.warning)) << warnings.join(u'|').toStdString();
        }
    }

    const struct {
        double percent;
        const char* text;
    } formats[] = {{5, "5%"}, {7.5, "7.5%"}, {7.04, "7.0%"}, {7.96, "8.0%"}, {100, "100%"}, {-0.0, "0%"}};
    for (const auto& f : formats) EXPECT_EQ(SecurityDetailSheet::formatPercent(f.percent), QLatin1String(f.text));
}

TEST_F(SecurityBadgeTest, HolderCountsAndTitle)
{
    const struct {
        qint64 count;
        QString shown;
    } counts[] = {{0, QStringLiteral("\u2014")}, {1, QStringLiteral("1")}, {-4, QStringLiteral("\u2014")},
                  {1234567, QStringLiteral("1234567")}};
    for (const auto& c : counts) {
        TokenSecurityReport report = reportFor(SecurityRiskLevel::safe);
        report.holderCount = c.count;
        report.lpHolderCount = c.count;
        SecurityDetailSheet sheet(report);
        EXPECT_EQ(sheet.holdersRow()->label()->text(), QStringLiteral("Token holders"));
        EXPECT_EQ(sheet.holdersRow()->value()->text(), c.shown);
        EXPECT_EQ(sheet.lpHoldersRow()->label()->text(), QStringLiteral("LP holders"));
        EXPECT_EQ(sheet.lpHoldersRow()->value()->text(), c.shown);
    }

    // Without a name the contract address is the title; without a symbol there is no line
    // for it.
    TokenSecurityReport anonymous = reportFor(SecurityRiskLevel::caution);
    anonymous.tokenName.clear();
    anonymous.tokenSymbol.clear();
    {
        OpenSheet open(anonymous, QSize(720, 720));
        ASSERT_NE(open.sheet, nullptr);
        EXPECT_EQ(open.sheet->titleLabel()->text(), anonymous.contractAddress);
        EXPECT_EQ(open.sheet->symbolLabel(), nullptr);
        const QColor ink = strongestInk(open.sheet->grab().toImage(), rectIn(open.sheet->titleLabel(), open.sheet));
        EXPECT_LE(colourDistance(ink, Qt::white), 40);
    }

    // A long name keeps to one line, cut before the chip.
    TokenSecurityReport longName = reportFor(SecurityRiskLevel::safe);
    longName.tokenName = QStringLiteral("Extraordinarily Long Token Name ").repeated(4).trimmed();
    OpenSheet open(longName, QSize(1600, 1000));
    ASSERT_NE(open.sheet, nullptr);
    StyledLabel* title = open.sheet->titleLabel();
    EXPECT_TRUE(title->displayedText().endsWith(QChar(0x2026)));
    EXPECT_LT(rectIn(title, open.sheet).right(), rectIn(open.sheet->riskChip(), open.sheet).left());
    EXPECT_LE(title->height(), title->fontMetrics().height() + 2);
}

} // namespace
