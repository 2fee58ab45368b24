#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QVector>
#include <QPainterPath>
#include <QWidget>
#include <chrono>
#include <optional>
#include <vector>

namespace corvane {

/// A smooth curve through `pts` (left to right): each segment a cubic whose handles follow the
/// neighbouring points, scaled by `smoothness` (0: straight lines).
QPainterPath chartCurveThrough(const std::vector<QPointF>& pts, qreal smoothness);

/// The vertical range of a chart and its reference line.
struct ChartExtent {
    double minY = 0;
    double maxY = 0;
    /// The padding base: the value range, or a share of the level for a flat series.
    double base = 0;
    double referenceY = 0;
};

/// The line chart of a series (oldest first): a soft wide glow under a curved main line with
/// a fading area fill, one faint reference line, and — under the pointer — a mark on the
/// nearest point with a tooltip of its value. Changing the points animates to the new ones.
/// With fewer than two points it shows "No chart data".
class ChartWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{420};
    /// How far, in pixels across, the pointer may be from a point to mark it.
    static constexpr qreal touchThreshold = 10;

    ChartWidget(QVector<double> points, QColor color, std::chrono::milliseconds duration = defaultDuration,
                bool showGrid = false, QString valuePrefix = {}, QWidget* parent = nullptr);

    /// Changes to `points` over the duration (ease-out-cubic).
    void setPoints(QVector<double> points);
    QVector<double> points() const { return m_points; }
    bool showsEmptyState() const { return m_to.size() < 2; }

    /// Each value that is not finite becomes the last finite value before it, or 0.
    static std::vector<double> cleanPoints(const QVector<double>& points);
    /// Range of cleaned points: min and max widened by 0.14 of the base, the base being the
    /// value range when it is finite and at least 0.000001, else |min| × 0.02 clamped to
    /// 0.1..3; the reference line at min + base / 2. Needs at least one point.
    static ChartExtent extentFor(const std::vector<double>& cleaned);
    /// The tooltip's text: the prefix and the value with 2 decimals above 100, else 4 — or, for
    /// a non-zero value below 0.01, as many as 4 significant digits need (at most 30), so
    /// that a small price never reads as zero.
    static QString tooltipText(double value, const QString& prefix);

    /// The point marked under the pointer, if any, and what its tooltip says (one line per
    /// series, so the same text twice).
    std::optional<int> markedIndex() const { return m_marked; }
    QStringList tooltipLines() const;
    /// Marks the point nearest across to `x` (widget pixels), as the pointer does.
    void markNear(qreal x);
    void clearMark();

    QSize sizeHint() const override { return {320, 180}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::vector<double> displayed() const;
    ChartExtent displayedExtent() const;
    QPointF toPixel(int index, double value, const ChartExtent& extent, int count) const;

    QVector<double> m_points;
    QColor m_color;
    bool m_showGrid;
    QString m_prefix;
    std::vector<double> m_from;
    std::vector<double> m_to;
    ChartExtent m_fromExtent;
    ChartExtent m_toExtent;
    qreal m_progress = 1;
    std::optional<int> m_marked;
    QVariantAnimation m_animation;
};

} // namespace corvane
