#include "features/premium/widgets/insight_visuals.h"

#include "platform/clock.h"

#include <QConicalGradient>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {

namespace insight_visuals {

QColor scoreColor(int score)
{
    if (score < 50) return QColor::fromRgba(kRed);
    if (score < 75) return QColor::fromRgba(kAmber);
    return QColor::fromRgba(kGreen);
}

QString riskWord(PortfolioRiskLevel level) { return portfolioRiskLevelLabel(level); }

QString severityLabel(SmartAlertSeverity severity)
{
    switch (severity) {
    case SmartAlertSeverity::critical: return QStringLiteral("Critical");
    case SmartAlertSeverity::warning: return QStringLiteral("Watch");
    case SmartAlertSeverity::info: break;
    }
    return QStringLiteral("Signal");
}

QColor severityColor(SmartAlertSeverity severity)
{
    switch (severity) {
    case SmartAlertSeverity::critical: return QColor::fromRgba(kRed);
    case SmartAlertSeverity::warning: return QColor::fromRgba(kAmber);
    case SmartAlertSeverity::info: break;
    }
    return QColor::fromRgba(kBlue);
}

QString impactLabel(WhaleActivityImpact impact)
{
    switch (impact) {
    case WhaleActivityImpact::bullish: return QStringLiteral("Bullish");
    case WhaleActivityImpact::bearish: return QStringLiteral("Bearish");
    case WhaleActivityImpact::neutral: break;
    }
    return QStringLiteral("Monitor");
}

QColor impactColor(WhaleActivityImpact impact)
{
    switch (impact) {
    case WhaleActivityImpact::bullish: return QColor::fromRgba(kGreen);
    case WhaleActivityImpact::bearish: return QColor::fromRgba(kRed);
    case WhaleActivityImpact::neutral: break;
    }
    return QColor::fromRgba(kGrey);
}

QColor sparklineColor(WhaleActivityImpact impact)
{
    if (impact == WhaleActivityImpact::neutral) return QColor::fromRgba(kDarkBlue);
    return impactColor(impact);
}

QString timeAgo(const QDateTime& moment)
{
    const qint64 ageMs = moment.msecsTo(Clock::instance().now());
    const qint64 minutes = ageMs / 60'000;
    if (minutes < 60) return QString::number(minutes) + QStringLiteral("m ago");
    const qint64 hours = ageMs / 3'600'000;
    if (hours < 24) return QString::number(hours) + QStringLiteral("h ago");
    return QString::number(ageMs / 86'400'000) + QStringLiteral("d ago");
}

QList<double> sparklineBars(const WhaleActivityItem& item)
{
    // Fixed algorithms on both ends: a per-process seeded hash or a library's distribution
    // would draw another line for the same item in the next run or on another system.
    quint64 state = 0xcbf29ce484222325ULL;
    for (const char byte : item.id.toUtf8()) {
        state ^= static_cast<unsigned char>(byte);
        state *= 0x100000001b3ULL;
    }
    auto next = [&state] {
        state += 0x9e3779b97f4a7c15ULL;
        quint64 z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    };
    const double base = item.impact == WhaleActivityImpact::bearish ? 0.5 : 0.4;
    const double slope = item.impact == WhaleActivityImpact::bullish   ? 0.06
                         : item.impact == WhaleActivityImpact::bearish ? -0.06
                                                                       : 0.0;
    QList<double> values;
    values.reserve(7);
    for (int i = 0; i < 7; ++i) values.append(std::clamp(base + i * slope + (next() - 0.5) * 0.35, 0.1, 1.0));
    return values;
}

} // namespace insight_visuals

namespace {

QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

/// A disc of `radius` blurred with a normal blur of `sigma`, made once per colour and size.
const QPixmap& glow(const QColor& color, double radius, double sigma)
{
    static QHash<QString, QPixmap> cache;
    const QString key = color.name(QColor::HexArgb) + u'/' + QString::number(radius) + u'/' + QString::number(sigma);
    auto it = cache.find(key);
    if (it != cache.end()) return *it;
    const int half = static_cast<int>(std::ceil(radius + 3 * sigma));
    QImage image(2 * half, 2 * half, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double d = std::hypot(x + 0.5 - half, y + 0.5 - half);
            // The blurred edge of a disc: the normal distribution's tail beyond the rim.
            const double coverage = 0.5 * std::erfc((d - radius) / (sigma * std::numbers::sqrt2));
            QColor c = color;
            c.setAlphaF(static_cast<float>(color.alphaF() * coverage));
            image.setPixelColor(x, y, c);
        }
    }
    return *cache.insert(key, QPixmap::fromImage(image));
}

void drawGlow(QPainter& painter, QPointF at, const QColor& color, double radius, double sigma)
{
    const QPixmap& pixmap = glow(color, radius, sigma);
    painter.drawPixmap(QPointF(at.x() - pixmap.width() / 2.0, at.y() - pixmap.height() / 2.0), pixmap);
}

void drawDisc(QPainter& painter, QPointF at, double radius, const QColor& color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(at, radius, radius);
}

} // namespace

GradientArcGauge::GradientArcGauge(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMinimumSize(48, 48);
}

void GradientArcGauge::setValue(double progress, const QColor& color)
{
    if (progress == m_progress && color == m_color) return;
    m_progress = progress;
    m_color = color;
    update();
}

void GradientArcGauge::paintEvent(QPaintEvent*)
{
    ++m_paints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const QPointF centre(w / 2, h / 2);
    const double radius = (std::min(w, h) - kStrokeWidth) / 2;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Screen angles run clockwise from 3 o'clock; Qt's arcs run the other way. The arc starts
    // at the lower left and sweeps over the top to the lower right, open at the bottom.
    constexpr double startDegrees = 135.0;
    constexpr double sweepDegrees = 270.0;

    auto arc = [&](double sweep) {
        QPainterPath path;
        path.arcMoveTo(box, -startDegrees);
        path.arcTo(box, -startDegrees, -sweep);
        return path;
    };
    QPen pen(withAlpha(m_color, 0.12), kStrokeWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arc(sweepDegrees));
    if (m_progress <= 0) return;

    const double sweep = m_progress * sweepDegrees;
    // The conical gradient runs counter-clockwise from its angle: the arc's start is at 1 and
    // its end, `sweep` degrees clockwise, at 1 - sweep / 360.
    QConicalGradient gradient(centre, -startDegrees);
    const double endAt = std::clamp(1.0 - sweep / 360.0, 0.0, 1.0);
    gradient.setColorAt(0.0, m_color);
    gradient.setColorAt(endAt, m_color);
    gradient.setColorAt(1.0, withAlpha(m_color, 0.4));
    pen.setBrush(gradient);
    painter.setPen(pen);
    painter.drawPath(arc(sweep));

    const double end = (startDegrees + sweep) * std::numbers::pi / 180.0;
    const QPointF marker(centre.x() + radius * std::cos(end), centre.y() + radius * std::sin(end));
    drawGlow(painter, marker, withAlpha(m_color, 0.45), 5, 5);
    drawDisc(painter, marker, 3, m_color);
    drawDisc(painter, marker, 1.5, withAlpha(Qt::white, 0.95));
}

Sparkline::Sparkline(QWidget* parent) : QWidget(parent) { setMinimumSize(24, 12); }

void Sparkline::setValues(const QList<double>& values, const QColor& color)
{
    if (values == m_values && color == m_color) return;
    m_values = values;
    m_color = color;
    update();
}

void Sparkline::paintEvent(QPaintEvent*)
{
    ++m_paints;
    const qsizetype n = m_values.size();
    if (n < 2) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const auto [lowest, highest] = std::minmax_element(m_values.begin(), m_values.end());
    const double lo = *lowest;
    const double range = std::max(*highest - lo, 0.001);
    QList<QPointF> points;
    points.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        points.append(QPointF(static_cast<double>(i) * w / static_cast<double>(n - 1), h - (m_values[i] - lo) / range * h));

    QPainterPath line(points.first());
    for (qsizetype i = 1; i < n; ++i) {
        const QPointF& a = points[i - 1];
        const QPointF& b = points[i];
        const double mid = (a.x() + b.x()) / 2;
        line.cubicTo(QPointF(mid, a.y()), QPointF(mid, b.y()), b);
    }
    QPainterPath area(QPointF(0, h));
    area.lineTo(points.first());
    area.connectPath(line);
    area.lineTo(QPointF(w, h));
    area.closeSubpath();
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, withAlpha(m_color, 0.28));
    fill.setColorAt(1, withAlpha(m_color, 0.0));
    painter.fillPath(area, fill);

    painter.setPen(QPen(m_color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);

    drawGlow(painter, points.last(), withAlpha(m_color, 0.35), 3, 3);
    drawDisc(painter, points.last(), 2.2, m_color);
}

} // namespace corvane
