// The home shell's line chart and its change pill, as drawn.
#include "features/home/portfolio_chart.h"

#include "ui_test_support.h"

#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <numbers>

using namespace corvane;
using namespace corvane::test;

namespace {

// Checks the chart as numbers, through the static prepare(), and as pixels, by reading colours
// from a grabbed picture. prepare() gives the values to draw and their vertical range, and dotAt()
// turns the same result into the place where the end dot must be, so calculation and drawing are
// held against each other. Scrubbing is followed through the callbacks handed to the constructor.
// The change pill is a widget of its own, checked by text, look and strongest colour.
class PortfolioChartTest : public UiTest {
protected:
    // Where the last value is drawn: 5 points in from the edges (half the line and the dot).
    static QPoint dotAt(const PortfolioChart& chart, int width, int height)
    {
        // Dereferenced without a check, so the chart must hold at least two values.
        const auto drawn = PortfolioChart::prepare(chart.values());
        const double v = drawn->values.last();
        // Larger values sit higher. For 10, 12, 11, 15, 18 at height 160 the range is 9.36 to
        // 18.64, so 18 lands at 5 + 150 * 0.069, which rounds to 15.
        const double y = 5 + (height - 10) * (1 - (v - drawn->minY) / (drawn->maxY - drawn->minY));
        return QPoint(width - 5, static_cast<int>(std::lround(y)));
    }
};

TEST_F(PortfolioChartTest, WhatIsDrawnForASeries)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(PortfolioChart::prepare({}).has_value());
    EXPECT_FALSE(PortfolioChart::prepare({5}).has_value());
    // A value that is not a number is drawn as 0 rather than dropped, so the count stays the same.
    EXPECT_EQ(PortfolioChart::prepare({nan, nan, 3})->values, (QList<double>{0, 0, 3}));
    EXPECT_FALSE(PortfolioChart::prepare({std::numeric_limits<double>::infinity(), 1})->values.isEmpty());

    const auto two = PortfolioChart::prepare({1, 2});
    // The range is widened by 8% of the span at each end: 1 - 0.08 and 2 + 0.08.
    EXPECT_NEAR(two->minY, 0.92, 1e-12);
    EXPECT_NEAR(two->maxY, 2.08, 1e-12);

    // A flat series becomes a gentle wave around its level.
    const auto flat = PortfolioChart::prepare({100, 100, 100, 100});
    ASSERT_EQ(flat->values.size(), 4);
    double lo = 1e9;
    double hi = -1e9;
    for (int i = 0; i < 4; ++i) {
        // The wave makes one and a quarter turns over the series: the four values are about 100,
        // 100.205, 99.645 and 100.41.
        const double expected = 100 + std::sin(i / 3.0 * 2.5 * std::numbers::pi) * 0.41;
        EXPECT_NEAR(flat->values[i], expected, 1e-12);
        lo = std::min(lo, expected);
        hi = std::max(hi, expected);
    }
    EXPECT_NEAR(flat->minY, lo - 0.08 * (hi - lo), 1e-12);
    EXPECT_NEAR(flat->maxY, hi + 0.08 * (hi - lo), 1e-12);
}

TEST_F(PortfolioChartTest, DrawsTheLineTheEndDotAndScrubs)
{
    QList<double> scrubbed;
    int ends = 0;
    const QColor rise = QColor::fromRgba(WalletUiColors::success);
    PortfolioChart chart({10, 12, 11, 15, 18}, {rise, true, 2, [&](double v) { scrubbed.append(v); }, [&] { ++ends; }});
    chart.resize(480, 160);
    chart.show();
    QCoreApplication::processEvents();
    const QImage image = savePicture(chart, QStringLiteral("portfolio_chart_rise"));
    // The end dot sits at the right edge on the last value.
    EXPECT_LE(colourDistance(image.pixelColor(dotAt(chart, 480, 160)), rise), 30);

    // Four gaps share the 470 between the margins; whole-number division gives 117, less than a
    // pixel short of the true spacing.
    const int step = (480 - 10) / 4;
    QTest::mouseMove(&chart, QPoint(5 + step, 80));
    ASSERT_EQ(scrubbed.size(), 1);
    EXPECT_EQ(scrubbed.last(), 12);
    EXPECT_EQ(chart.touchedIndex(), 1);
    QTest::mouseMove(&chart, QPoint(5 + step + step / 2, 80));  // between points: nothing new
    EXPECT_EQ(scrubbed.size(), 1);
    // x = 360 is a few pixels past the fourth point at 357.5, so a point need not be hit exactly.
    QTest::mouseMove(&chart, QPoint(5 + 3 * step + 4, 80));
    EXPECT_EQ(scrubbed.last(), 15);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&chart, &leave);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(chart.touchedIndex().has_value());

    PortfolioChart sparkline({1, 3, 2}, {QColor::fromRgba(WalletUiColors::error), false, 1.5, {}, {}});
    EXPECT_FALSE(sparkline.acceptsScrub());
    // The mouse passes through to whatever lies beneath the small chart.
    EXPECT_TRUE(sparkline.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(PortfolioChartTest, ANewSeriesMovesOverOneHundredFiftyMilliseconds)
{
    PortfolioChart chart({1, 2, 3}, {QColor::fromRgba(WalletUiColors::success), true, 2, {}, {}});
    chart.resize(300, 120);
    chart.show();
    QCoreApplication::processEvents();
    chart.setValues({3, 2, 1});
    // Taken right after the new values are set. If the chart jumped to them at once, this picture
    // would equal the later one.
    const QImage start = chart.grab().toImage();
    QTest::qWait(PortfolioChart::kChangeMs + 100);
    const QImage end = chart.grab().toImage();
    // Settled: the end dot moved from the top right to the bottom right.
    EXPECT_NE(start, end);
    EXPECT_LE(colourDistance(end.pixelColor(dotAt(chart, 300, 120)), QColor::fromRgba(WalletUiColors::success)), 30);
}

TEST_F(PortfolioChartTest, ChangePillTextsAndLooks)
{
    struct Case {
        const char* symbol;
        double change;
        double percent;
        DeltaPill::Look look;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The amount decides look and sign, and the percentage follows: -0.01 with +0.5 reads
    // "-0.50%". An amount that rounds to 0.00, or is not a number, is neutral and hides the given
    // percentage.
    const Case cases[] = {
        {"$", 12.3, 1.5, DeltaPill::Look::rising, "+$12.30 +1.50%"},
        {"CHF ", -1234.5, -2, DeltaPill::Look::falling, "-CHF 1,234.50 -2.00%"},
        {"$", 0.004, 3, DeltaPill::Look::neutral, "0.00%"},
        {"$", -0.01, 0.5, DeltaPill::Look::falling, "-$0.01 -0.50%"},
        {"$", nan, 4, DeltaPill::Look::neutral, "0.00%"},
        {"€", 5, nan, DeltaPill::Look::rising, "+€5.00 +0.00%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DeltaPill pill(QString::fromUtf8(c.symbol), c.change, c.percent);
        EXPECT_EQ(pill.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(pill.look(), c.look);
        pill.resize(pill.sizeHint());
        pill.show();
        QCoreApplication::processEvents();
        // Named by look, so cases with the same look share one picture name.
        const QImage image = savePicture(pill, QStringLiteral("delta_pill_%1").arg(static_cast<int>(c.look)));
        const QColor expected = c.look == DeltaPill::Look::rising    ? QColor::fromRgba(WalletUiColors::success)
                                : c.look == DeltaPill::Look::falling ? QColor::fromRgba(WalletUiColors::error)
                                                                     : QColor::fromRgba(WalletUiColors::muted);
        EXPECT_LE(colourDistance(strongestInk(image, image.rect().adjusted(4, 2, -4, -2)), expected), 40);
    }
}

} // namespace
