#include "ui_kit/components/chart_widget.h"

#include "ui_kit/theme.h"
#include "utils/number_format.h"
#include "utils/wallet_ui_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr qreal glowWidth = 7.5;
constexpr qreal glowSmoothness = 0.28;
constexpr qreal lineWidth = 2.45;
constexpr qreal lineSmoothness = 0.32;
constexpr qreal extentPadding = 0.14;

std::vector<double> resample(const std::vector<double>& values, std::size_t count)
{
    std::vector<double> out(count, 0.0);
    if (values.empty() || count == 0) return out;
    if (values.size() == 1 || count == 1) {
        std::fill(out.begin(), out.end(), values.front());
        return out;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const double pos = static_cast<double>(i) * static_cast<double>(values.size() - 1) / static_cast<double>(count - 1);
        const auto lo = static_cast<std::size_t>(std::floor(pos));
        const std::size_t hi = std::min(lo + 1, values.size() - 1);
        out[i] = values[lo] + (values[hi] - values[lo]) * (pos - static_cast<double>(lo));
    }
    return out;
}

ChartExtent lerp(const ChartExtent& a, const ChartExtent& b, double t)
{
    return {a.minY + (b.minY - a.minY) * t, a.maxY + (b.maxY - a.maxY) * t, a.base + (b.base - a.base) * t,
            a.referenceY + (b.referenceY - a.referenceY) * t};
}

} // namespace

QPainterPath chartCurveThrough(const std::vector<QPointF>& pts, qreal smoothness)
{
    QPainterPath path;
    if (pts.empty()) return path;
    path.moveTo(pts.front());
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const QPointF& prev = pts[i == 0 ? 0 : i - 1];
        const QPointF& from = pts[i];
        const QPointF& to = pts[i + 1];
        const QPointF& next = pts[std::min(i + 2, n - 1)];
        // Tangents from the neighbours; half the smoothness keeps the handles inside the
        // segment for evenly spaced points.
        const QPointF c1 = from + (to - prev) * (smoothness / 2);
        const QPointF c2 = to - (next - from) * (smoothness / 2);
        path.cubicTo(c1, c2, to);
    }
    return path;
}


ChartWidget::ChartWidget(QVector<double> points, QColor color, std::chrono::milliseconds duration, bool showGrid,
                         QString valuePrefix, QWidget* parent)
    : QWidget(parent), m_color(std::move(color)), m_showGrid(showGrid), m_prefix(std::move(valuePrefix))
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(static_cast<int>(duration.count()));
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        update();
    });
    m_points = std::move(points);
    m_to = cleanPoints(m_points);
    if (!m_to.empty()) m_toExtent = extentFor(m_to);
}

void ChartWidget::setPoints(QVector<double> points)
{
    const std::vector<double> previous = displayed();
    const ChartExtent previousExtent = displayedExtent();
    const bool couldAnimate = m_to.size() >= 2;
    m_points = std::move(points);
    m_to = cleanPoints(m_points);
    m_toExtent = m_to.empty() ? ChartExtent{} : extentFor(m_to);
    m_marked.reset();
    m_animation.stop();
    if (couldAnimate && m_to.size() >= 2 && m_animation.duration() > 0) {
        m_from = resample(previous, m_to.size());
        m_fromExtent = previousExtent;
        m_progress = 0;
        m_animation.start();
    } else {
        m_progress = 1;
    }
    update();
}

std::vector<double> ChartWidget::cleanPoints(const QVector<double>& points)
{
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(points.size()));
    double lastFinite = 0;
    for (double v : points) {
        if (std::isfinite(v)) lastFinite = v;
        out.push_back(lastFinite);
    }
    return out;
}

ChartExtent ChartWidget::extentFor(const std::vector<double>& cleaned)
{
    const auto [minIt, maxIt] = std::minmax_element(cleaned.begin(), cleaned.end());
    const double minV = *minIt;
    const double maxV = *maxIt;
    const double range = maxV - minV;
    const double base = (std::isfinite(range) && range >= 0.000001) ? range : std::clamp(std::fabs(minV) * 0.02, 0.1, 3.0);
    return {minV - extentPadding * base, maxV + extentPadding * base, base, minV + base / 2};
}

QString ChartWidget::tooltipText(double value, const QString& prefix)
{
    int decimals = value > 100 ? 2 : 4;
    const double magnitude = std::fabs(value);
    if (std::isfinite(value) && magnitude > 0 && magnitude < 0.01) {
        // Decimal exponent of the leading digit, corrected where log10 lands just off a power.
        int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
        if (magnitude < std::pow(10.0, exponent)) --exponent;
        if (magnitude >= std::pow(10.0, exponent + 1)) ++exponent;
        decimals = std::clamp(3 - exponent, 4, 30);
    }
    return prefix + formatFixed(value, decimals);
}

QStringList ChartWidget::tooltipLines() const
{
    if (!m_marked || showsEmptyState()) return {};
    const QString text = tooltipText(m_to[static_cast<std::size_t>(*m_marked)], m_prefix);
    return {text, text};
}

std::vector<double> ChartWidget::displayed() const
{
    if (m_progress >= 1 || m_from.size() != m_to.size()) return m_to;
    std::vector<double> out(m_to.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = m_from[i] + (m_to[i] - m_from[i]) * m_progress;
    return out;
}

ChartExtent ChartWidget::displayedExtent() const
{
    if (m_progress >= 1 || m_from.size() != m_to.size()) return m_toExtent;
    return lerp(m_fromExtent, m_toExtent, m_progress);
}

QPointF ChartWidget::toPixel(int index, double value, const ChartExtent& extent, int count) const
{
    const double span = extent.maxY - extent.minY;
    const double x = count > 1 ? static_cast<double>(index) * (width() - 1) / (count - 1) : 0;
    const double y = span > 0 ? (extent.maxY - value) / span * (height() - 1) : height() / 2.0;
    return {x, y};
}

void ChartWidget::markNear(qreal x)
{
    std::optional<int> marked;
    const int n = static_cast<int>(m_to.size());
    if (n >= 2) {
        qreal best = touchThreshold + 1;
        for (int i = 0; i < n; ++i) {
            const qreal d = std::fabs(toPixel(i, 0, m_toExtent, n).x() - x);
            if (d < best) {
                best = d;
                marked = i;
            }
        }
        if (best > touchThreshold) marked.reset();
    }
    if (marked != m_marked) {
        m_marked = marked;
        update();
    }
}

void ChartWidget::clearMark()
{
    if (!m_marked) return;
    m_marked.reset();
    update();
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) { markNear(event->position().x()); }
void ChartWidget::mousePressEvent(QMouseEvent* event) { markNear(event->position().x()); }
void ChartWidget::leaveEvent(QEvent*) { clearMark(); }

void ChartWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = Theme::current();
    if (showsEmptyState()) {
        p.setFont(theme.font(theme.bodySmall));
        p.setPen(QColor::fromRgba(WalletUiColors::muted));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No chart data"));
        return;
    }

    const std::vector<double> values = displayed();
    const ChartExtent extent = displayedExtent();
    const int n = static_cast<int>(values.size());
    std::vector<QPointF> pts;
    pts.reserve(values.size());
    for (int i = 0; i < n; ++i) pts.push_back(toPixel(i, values[static_cast<std::size_t>(i)], extent, n));
    const auto yFor = [&](double v) { return toPixel(0, v, extent, n).y(); };

    if (m_showGrid && extent.base > 0) {
        p.setPen(QPen(QColor(255, 255, 255, 15), 1));
        const double step = extent.base / 4;
        for (double v = std::ceil(extent.minY / step) * step; v <= extent.maxY; v += step) {
            p.drawLine(QPointF(0, yFor(v)), QPointF(width(), yFor(v)));
        }
    }

    const QPainterPath glow = chartCurveThrough(pts, glowSmoothness);
    p.strokePath(glow, QPen(WalletUiColors::at(m_color, 0.22), glowWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));

    const QPainterPath line = chartCurveThrough(pts, lineSmoothness);
    QPainterPath area = line;
    area.lineTo(pts.back().x(), height());
    area.lineTo(pts.front().x(), height());
    area.closeSubpath();
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, WalletUiColors::at(m_color, 0.26));
    fill.setColorAt(1, WalletUiColors::at(m_color, 0.02));
    p.fillPath(area, fill);
    p.strokePath(line, QPen(m_color, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));

    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    p.drawLine(QPointF(0, yFor(extent.referenceY)), QPointF(width(), yFor(extent.referenceY)));

    if (!m_marked || *m_marked >= n) return;
    const QPointF at = pts[static_cast<std::size_t>(*m_marked)];
    p.setPen(QPen(QColor(255, 255, 255, 87), 1.4));
    p.drawLine(QPointF(at.x(), height()), at);
    p.setPen(QPen(m_color, 2.2));
    p.setBrush(QColor::fromRgba(WalletUiColors::pageBackground));
    p.drawEllipse(at, 4.2, 4.2);

    QFont font = theme.font(TextStyle{12, 700});
    p.setFont(font);
    const QFontMetricsF fm(font);
    const QStringList lines = tooltipLines();
    qreal textWidth = 0;
    for (const QString& l : lines) textWidth = std::max(textWidth, fm.horizontalAdvance(l));
    const qreal boxW = std::min<qreal>(120, textWidth + 20);
    const qreal boxH = fm.height() * lines.size() + 12;
    qreal left = at.x() - boxW / 2;
    qreal top = at.y() - 16 - boxH;
    left = std::clamp(left, 0.0, std::max(0.0, width() - boxW));
    top = std::clamp(top, 0.0, std::max(0.0, height() - boxH));
    const QRectF box(left, top, boxW, boxH);
    p.setPen(Qt::NoPen);
    p.setBrush(WalletUiColors::at(0xFFF7F8FB, 0.98));
    p.drawRoundedRect(box, 4, 4);
    p.setPen(QColor::fromRgba(0xFF0B0C10));
    for (int i = 0; i < lines.size(); ++i) {
        const QRectF lineRect(box.left() + 10, box.top() + 6 + i * fm.height(), box.width() - 20, fm.height());
        p.drawText(lineRect, Qt::AlignCenter, fm.elidedText(lines[i], Qt::ElideRight, lineRect.width()));
    }
}

} // namespace corvane
