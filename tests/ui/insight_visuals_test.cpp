// The insight screens' shared visuals, judged by the pixels they draw.
#include "features/premium/widgets/insight_visuals.h"

#include "support/coro.h"
#include "support/platform_fixture.h"
#include "support/ui_test.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace corvane::test {
namespace {

using namespace insight_visuals;

/// What the widget paints by itself, on a transparent image.
QImage drawn(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

int maxAlpha(const QImage& image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
    return most;
}

/// Hue distance in degrees of an opaque-enough pixel to `colour`.
int hueOff(QColor pixel, QColor colour) { return std::abs(pixel.hsvHue() - colour.hsvHue()) % 360; }

class InsightVisualsTest : public UiTest {};

TEST_F(InsightVisualsTest, WordsColoursAndTimes)
{
    for (auto [score, colour] : {std::pair{49, kRed}, {50, kAmber}, {74, kAmber}, {75, kGreen}})
        EXPECT_EQ(scoreColor(score), QColor::fromRgba(colour)) << score;
    EXPECT_EQ(severityLabel(SmartAlertSeverity::warning), "Watch");
    EXPECT_EQ(severityColor(SmartAlertSeverity::info), QColor::fromRgba(kBlue));
    EXPECT_EQ(impactLabel(WhaleActivityImpact::neutral), "Monitor");
    EXPECT_EQ(sparklineColor(WhaleActivityImpact::neutral), QColor::fromRgba(kDarkBlue));
    EXPECT_EQ(riskWord(PortfolioRiskLevel::medium), "Medium");

    const QDateTime now = clock->now();
    const struct {
        qint64 ageSeconds;
        const char* label;
    } ages[] = {{30, "0m ago"},          {59 * 60 + 59, "59m ago"}, {60 * 60, "1h ago"},
                {23 * 3600 + 59 * 60, "23h ago"}, {24 * 3600, "1d ago"}, {3 * 86400 + 23 * 3600, "3d ago"}};
    for (const auto& a : ages) EXPECT_EQ(timeAgo(now.addSecs(-a.ageSeconds).toLocalTime()), a.label) << a.ageSeconds;
}

TEST_F(InsightVisualsTest, SparklineValuesAreStableAndFollowTheImpact)
{
    WhaleActivityItem item{.id = QStringLiteral("spike-ETH")};
    for (auto impact : {WhaleActivityImpact::bullish, WhaleActivityImpact::bearish, WhaleActivityImpact::neutral}) {
        item.impact = impact;
        const QList<double> values = sparklineBars(item);
        ASSERT_EQ(values.size(), 7);
        EXPECT_EQ(sparklineBars(item), values);
        for (double v : values) {
            EXPECT_GE(v, 0.1);
            EXPECT_LE(v, 1.0);
        }
        // The fitted slope of seven points with this much noise still shows the drift.
        double sx = 0, sy = 0, sxy = 0, sxx = 0;
        for (int i = 0; i < 7; ++i) {
            sx += i;
            sy += values[i];
            sxy += i * values[i];
            sxx += i * i;
        }
        const double slope = (7 * sxy - sx * sy) / (7 * sxx - sx * sx);
        if (impact == WhaleActivityImpact::bullish) {
            EXPECT_GT(slope, 0.02);
        }
        if (impact == WhaleActivityImpact::bearish) {
            EXPECT_LT(slope, -0.02);
        }
    }
    // A fixed hash, not a per-process seed: these are the values of every run.
    item.impact = WhaleActivityImpact::neutral;
    const QList<double> first = sparklineBars(item);
    item.id = QStringLiteral("spike-SOL");
    EXPECT_NE(sparklineBars(item), first);
}

TEST_F(InsightVisualsTest, TheGaugeDrawsItsTrackThenTheArcToTheMarker)
{
    GradientArcGauge gauge;
    gauge.resize(120, 120);
    const double radius = (120 - GradientArcGauge::kStrokeWidth) / 2;
    auto onArc = [&](double screenDegrees) {
        const double a = screenDegrees * std::numbers::pi / 180;
        return QPoint(int(std::lround(60 + radius * std::cos(a))), int(std::lround(60 + radius * std::sin(a))));
    };

    gauge.setValue(0, scoreColor(0));
    QImage image = drawn(gauge);
    // Only the faint track: 12 % of the red band, nothing stronger anywhere.
    EXPECT_LE(maxAlpha(image), 40);
    EXPECT_GE(qAlpha(image.pixel(onArc(270))), 20);                // top of the track
    EXPECT_EQ(qAlpha(image.pixel(onArc(90))), 0);                  // the opening at the bottom

    gauge.setValue(0.62, scoreColor(62));
    image = drawn(gauge);
    const double endDegrees = 135 + 0.62 * 270;
    const QColor marker = image.pixelColor(onArc(endDegrees));
    EXPECT_GE(marker.alpha(), 240);
    // Inside the marker's core disc: near white.
    EXPECT_GE(marker.lightness(), 200);
    const QColor nearEnd = image.pixelColor(onArc(endDegrees - 12));
    EXPECT_GE(nearEnd.alpha(), 200);
    EXPECT_LE(hueOff(nearEnd, QColor::fromRgba(kAmber)), 6);
    // Past the end only the track remains.
    EXPECT_LE(qAlpha(image.pixel(onArc(endDegrees + 40))), 40);
    // The start is fainter than the end (the sweep gradient).
    EXPECT_LT(qAlpha(image.pixel(onArc(140))), nearEnd.alpha());
    savePicture(gauge, QStringLiteral("insight_gauge_62"));
}

TEST_F(InsightVisualsTest, SparklinesDrawTheirValuesAndNothingForOne)
{
    Sparkline line;
    line.resize(140, 40);
    line.setValues({0.5, 0.5, 0.5}, QColor::fromRgba(kGreen));
    QImage image = drawn(line);
    // Flat values lie on the bottom edge, with the end marker at the bottom right.
    EXPECT_GE(qAlpha(image.pixel(70, 39)), 120);
    EXPECT_GE(qAlpha(image.pixel(139, 39)), 200);
    EXPECT_EQ(qAlpha(image.pixel(70, 10)), 0);

    line.setValues({0.1, 1.0}, QColor::fromRgba(kRed));
    image = drawn(line);
    EXPECT_GE(qAlpha(image.pixel(1, 39)), 120);   // the lowest value at the bottom
    EXPECT_GE(qAlpha(image.pixel(138, 1)), 120);  // the highest at the top
    savePicture(line, QStringLiteral("insight_sparkline"));

    line.setValues({0.7}, QColor::fromRgba(kRed));
    EXPECT_EQ(maxAlpha(drawn(line)), 0);
}

TEST_F(InsightVisualsTest, APainterRunsAgainOnlyForNewInputs)
{
    QWidget window;
    window.resize(200, 200);
    auto* gauge = new GradientArcGauge(&window);
    gauge->setGeometry(0, 0, 100, 100);
    auto* line = new Sparkline(&window);
    line->setGeometry(0, 120, 140, 40);
    gauge->setValue(0.5, scoreColor(50));
    line->setValues({0.2, 0.4}, QColor::fromRgba(kGreen));
    window.show();
    ASSERT_TRUE(spinUntil([&] { return gauge->paintCount() > 0 && line->paintCount() > 0; }));
    drainEvents();
    const int gaugePaints = gauge->paintCount();
    const int linePaints = line->paintCount();

    gauge->setValue(0.5, scoreColor(50));
    line->setValues({0.2, 0.4}, QColor::fromRgba(kGreen));
    drainEvents();
    EXPECT_EQ(gauge->paintCount(), gaugePaints);
    EXPECT_EQ(line->paintCount(), linePaints);

    gauge->setValue(0.51, scoreColor(51));
    drainEvents();
    EXPECT_GT(gauge->paintCount(), gaugePaints);
    EXPECT_EQ(line->paintCount(), linePaints);
}

} // namespace
} // namespace corvane::test
