#include "ui_kit/components/chart_widget.h"
#include "ui_kit/components/segment_tabs.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/token_list_skeleton.h"
#include "ui_test_support.h"

#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ChartMath, NonFiniteValuesTakeTheLastFiniteOneOrZero)
{
    EXPECT_EQ(ChartWidget::cleanPoints({1, nan, 3}), (std::vector<double>{1, 1, 3}));
    EXPECT_EQ(ChartWidget::cleanPoints({nan, 2}), (std::vector<double>{0, 2}));
    EXPECT_EQ(ChartWidget::cleanPoints({inf, -inf, 5, nan}), (std::vector<double>{0, 0, 5, 5}));
}

TEST(ChartMath, ExtentsAndReferenceLine)
{
    struct Case {
        std::vector<double> points;
        double base, minY, maxY, reference;
    };
    const Case cases[] = {
        {{5, 5, 5}, 0.1, 4.986, 5.014, 5.05},
        {{0, 0}, 0.1, -0.014, 0.014, 0.05},
        {{1000, 1000}, 3, 999.58, 1000.42, 1001.5},
        {{10, 20}, 10, 8.6, 21.4, 15},
        {{-50, -50}, 1, -50.14, -49.86, -49.5},
        {{1, 1.0000001}, 0.1, 0.986, 1.0140001, 1.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points.front());
        const ChartExtent e = ChartWidget::extentFor(c.points);
        EXPECT_NEAR(e.base, c.base, 1e-9);
        EXPECT_NEAR(e.minY, c.minY, 1e-9);
        EXPECT_NEAR(e.maxY, c.maxY, 1e-9);
        EXPECT_NEAR(e.referenceY, c.reference, 1e-9);
    }
}

TEST(ChartMath, TooltipTexts)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {150.5, "$150.50"},   {0.5, "$0.5000"},        {100, "$100.0000"},     {100.004, "$100.00"},
        {0.0123, "$0.0123"},  {0.00001234, "$0.00001234"}, {0.001, "$0.001000"}, {0.009999, "$0.009999"},
        {0, "$0.0000"},       {-150, "$-150.0000"},    {1.2e-12, "$0.000000000001200"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChartWidget::tooltipText(c.value, QStringLiteral("$")), c.text) << c.value;
}

class Chart : public UiTest {};

TEST_F(Chart, FewerThanTwoPointsShowNoChartData)
{
    EXPECT_TRUE(ChartWidget({}, Qt::green).showsEmptyState());
    EXPECT_TRUE(ChartWidget({4.2}, Qt::green).showsEmptyState());
    ChartWidget chart({1, 2}, Qt::green);
    EXPECT_FALSE(chart.showsEmptyState());
    chart.setPoints({3});
    EXPECT_TRUE(chart.showsEmptyState());
}

TEST_F(Chart, PointerMarksTheNearestPointWithinTenPixels)
{
    ChartWidget chart({1.5, 0.00001234, 250, 3}, Qt::green, ChartWidget::defaultDuration, false, QStringLiteral("$"));
    chart.resize(301, 200);
    chart.show();
    // Points stand at x = 0, 100, 200 and 300.
    QTest::mouseMove(&chart, QPoint(106, 50));
    ASSERT_EQ(chart.markedIndex(), std::optional<int>(1));
    EXPECT_EQ(chart.tooltipLines(), QStringList({"$0.00001234", "$0.00001234"}));
    QTest::mouseMove(&chart, QPoint(193, 50));
    EXPECT_EQ(chart.markedIndex(), std::optional<int>(2));
    EXPECT_EQ(chart.tooltipLines().first(), "$250.00");
    QTest::mouseMove(&chart, QPoint(150, 50));
    EXPECT_FALSE(chart.markedIndex().has_value());
    EXPECT_TRUE(chart.tooltipLines().isEmpty());

    chart.markNear(300);
    chart.setPoints({1, 2});
    EXPECT_FALSE(chart.markedIndex().has_value()) << "a new series drops the old mark";
}

class Tabs : public UiTest {};

TEST_F(Tabs, TapsReportTheIndexAndTheScreenMovesTheSelection)
{
    QList<int> changes;
    SegmentTabs tabs({QStringLiteral("1D"), QStringLiteral("1W"), QStringLiteral("1M")}, 1,
                     [&](int i) { changes.append(i); });
    ASSERT_EQ(tabs.tabs().size(), 3u);
    QTest::mouseClick(tabs.tabs()[1], Qt::LeftButton);
    QTest::mouseClick(tabs.tabs()[2], Qt::LeftButton);
    EXPECT_EQ(changes, QList<int>({1, 2}));
    EXPECT_TRUE(tabs.tabs()[1]->isSelected()) << "the block does not select by itself";
    EXPECT_FALSE(tabs.tabs()[2]->isSelected());

    tabs.setSelectedIndex(2);
    EXPECT_FALSE(tabs.tabs()[1]->isSelected());
    EXPECT_TRUE(tabs.tabs()[2]->isSelected());
    ASSERT_TRUE(spinUntil([&] { return tabs.tabs()[2]->currentFill().rgba() == SegmentTab::fillFor(true).rgba(); }));
    EXPECT_EQ(tabs.tabs()[2]->currentFill().alpha(), qRound(0.96 * 255));

    tabs.setSelectedIndex(7);
    for (SegmentTab* tab : tabs.tabs()) EXPECT_FALSE(tab->isSelected());
}

TEST_F(Tabs, OneLabelIsOneTabWithNoGapAfterIt)
{
    SegmentTabs tabs({QStringLiteral("All")}, 0, [](int) {});
    ASSERT_EQ(tabs.tabs().size(), 1u);
    EXPECT_EQ(tabs.widget()->sizeHint().width(), tabs.tabs()[0]->sizeHint().width() + 8);
}

class Skeletons : public UiTest {};

TEST_F(Skeletons, TokenListIsRowsOf84EachFollowedBy12)
{
    TokenListSkeleton none(0);
    EXPECT_TRUE(none.findChildren<ShimmerSkeleton*>().isEmpty());
    EXPECT_EQ(none.sizeHint().height(), 0);

    TokenListSkeleton five(5);
    const auto blocks = five.findChildren<ShimmerSkeleton*>();
    ASSERT_EQ(blocks.size(), 5);
    for (ShimmerSkeleton* b : blocks) EXPECT_EQ(b->sizeHint().height(), 84);
    EXPECT_EQ(five.sizeHint().height(), 5 * (84 + 12));
}

TEST_F(Skeletons, SweepRunsOnlyWhileShownAndStartsFromTheMiddle)
{
    const QLinearGradient start = ShimmerSkeleton::gradientAt(0, QRectF(0, 0, 200, 100), Qt::white);
    EXPECT_EQ(start.start(), QPointF(0, 35));
    EXPECT_EQ(start.finalStop(), QPointF(200, 65));
    const QLinearGradient end = ShimmerSkeleton::gradientAt(1, QRectF(0, 0, 200, 100), Qt::white);
    EXPECT_EQ(end.start(), QPointF(200, 35));
    EXPECT_EQ(end.stops().at(1).second.alpha(), qRound(0.54 * 255));

    auto skeleton = std::make_unique<ShimmerSkeleton>(ShimmerSkeleton::fill);
    EXPECT_FALSE(skeleton->isAnimating());
    skeleton->show();
    EXPECT_TRUE(skeleton->isAnimating());
    ASSERT_TRUE(spinUntil([&] { return skeleton->phase() > 0; }));
    skeleton->hide();
    EXPECT_FALSE(skeleton->isAnimating());
    skeleton.reset();
    ShimmerSkeleton fresh(40);
    EXPECT_EQ(fresh.phase(), 0);
    EXPECT_EQ(fresh.radii(), CornerRadii::all(12));
}

} // namespace
