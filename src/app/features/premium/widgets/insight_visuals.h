#pragma once

#include "models/portfolio_insight.h"
#include "models/smart_alert_item.h"
#include "models/whale_activity_item.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

namespace corvane {

/// The small visual vocabulary the insight screens share: score bands, risk, severity and
/// impact words and colours, relative times and the sparkline values.
namespace insight_visuals {

inline constexpr QRgb kRed = 0xFFFF4D6A;
inline constexpr QRgb kAmber = 0xFFF5A623;
inline constexpr QRgb kGreen = 0xFF00D98B;
inline constexpr QRgb kBlue = 0xFF4F7EFF;
inline constexpr QRgb kGrey = 0xFF8B9BB4;
inline constexpr QRgb kDarkBlue = 0xFF243858;

/// Red below 50, amber from 50 to 74, green from 75.
QColor scoreColor(int score);
/// "Low", "Medium", "High".
QString riskWord(PortfolioRiskLevel level);
/// "Critical", "Watch", "Signal".
QString severityLabel(SmartAlertSeverity severity);
QColor severityColor(SmartAlertSeverity severity);
/// "Bullish", "Bearish", "Monitor".
QString impactLabel(WhaleActivityImpact impact);
QColor impactColor(WhaleActivityImpact impact);
QColor sparklineColor(WhaleActivityImpact impact);

/// "12m ago" below an hour, "5h ago" below a day, else "3d ago" (each truncated), by the
/// installed clock.
QString timeAgo(const QDateTime& moment);

/// Seven values within 0.1..1.0 whose slope follows the item's impact; the same item gives
/// the same values in every run (FNV-1a of the id's UTF-8 seeds SplitMix64).
QList<double> sparklineBars(const WhaleActivityItem& item);

} // namespace insight_visuals

/// The health-score gauge: a 270° track open at the bottom, the progress arc with a sweep
/// gradient and a glowing end marker. Repaints only when its progress or colour changes.
class GradientArcGauge : public QWidget {
    Q_OBJECT
public:
    explicit GradientArcGauge(QWidget* parent = nullptr);
    /// `progress` is the score divided by 100; not clamped.
    void setValue(double progress, const QColor& color);
    double progress() const { return m_progress; }
    QColor color() const { return m_color; }
    int paintCount() const { return m_paints; }

    static constexpr double kStrokeWidth = 7.5;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress = 0;
    QColor m_color = QColor::fromRgba(insight_visuals::kRed);
    int m_paints = 0;
};

/// A seven-point sparkline: a smoothed line over a fading area, with a glowing end point.
/// Draws nothing for fewer than two values. Repaints only when its values or colour change.
class Sparkline : public QWidget {
    Q_OBJECT
public:
    explicit Sparkline(QWidget* parent = nullptr);
    void setValues(const QList<double>& values, const QColor& color);
    const QList<double>& values() const { return m_values; }
    int paintCount() const { return m_paints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> m_values;
    QColor m_color = QColor::fromRgba(insight_visuals::kGrey);
    int m_paints = 0;
};

} // namespace corvane
