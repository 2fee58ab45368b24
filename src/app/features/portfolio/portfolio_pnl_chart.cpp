#include "features/portfolio/portfolio_pnl_chart.h"

#include "features/redesign/home_format.h"
#include "platform/clock.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/chart_widget.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "utils/number_format.h"
#include "utils/wallet_ui_colors.h"

#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr PnlRange kRanges[] = {PnlRange::oneDay, PnlRange::oneWeek, PnlRange::oneMonth, PnlRange::threeMonths,
                                PnlRange::oneYear};
constexpr qint64 kLiveReplaceMinutes = 6;
constexpr qreal kDotRadius = 5;
constexpr qreal kInset = kDotRadius + 2;

QString formatted(const QDateTime& time, const QString& pattern)
{
    // English month names whatever the process locale: the labels are fixed texts.
    return QLocale::c().toString(time.toLocalTime(), pattern);
}

struct Extent {
    double lo = 0;
    double hi = 1;
};

Extent extentOf(const std::vector<double>& values)
{
    if (values.empty()) return {};
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double margin = *hi == *lo ? 100.0 : (*hi - *lo) * 0.15;
    return {*lo - margin, *hi + margin};
}

std::vector<double> resample(const std::vector<double>& values, std::size_t count)
{
    std::vector<double> out(count, 0.0);
    if (values.empty() || count == 0) return out;
    if (values.size() == 1 || count == 1) {
        std::fill(out.begin(), out.end(), values.back());
        return out;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const double pos = double(i) * double(values.size() - 1) / double(count - 1);
        const auto lo = static_cast<std::size_t>(std::floor(pos));
        const std::size_t hi = std::min(lo + 1, values.size() - 1);
        out[i] = values[lo] + (values[hi] - values[lo]) * (pos - double(lo));
    }
    return out;
}

} // namespace

// ---- the line -----------------------------------------------------------------------------

/// The line, its fill, the bottom labels and, for the touched point, the dot and tooltip.
class PortfolioPnlChart::Canvas : public QWidget {
public:
    Canvas(PortfolioPnlChart* chart, QWidget* parent) : QWidget(parent), m_chart(chart)
    {
        setObjectName(QStringLiteral("pnlCanvas"));
        setMouseTracking(true);
        setFixedHeight(chartHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_animation.setStartValue(0.0);
        m_animation.setEndValue(1.0);
        m_animation.setDuration(changeMs);
        m_animation.setEasingCurve(QEasingCurve::OutCubic);
        connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_progress = v.toReal();
            update();
        });
    }

    void setSeries(const QList<PortfolioSnapshot>& points, bool animate)
    {
        const std::vector<double> before = shown();
        const Extent beforeExtent = shownExtent();
        std::vector<double> values;
        values.reserve(std::size_t(points.size()));
        for (const PortfolioSnapshot& point : points) values.push_back(std::isfinite(point.v) ? point.v : 0.0);
        m_times.clear();
        for (const PortfolioSnapshot& point : points) m_times.append(point.ts);
        m_to = std::move(values);
        m_toExtent = extentOf(m_to);
        m_animation.stop();
        if (animate && !before.empty() && m_to.size() >= 2) {
            m_from = resample(before, m_to.size());
            m_fromExtent = beforeExtent;
            m_progress = 0;
            m_animation.start();
        } else {
            m_progress = 1;
        }
        update();
    }

    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }
    /// The point's place in widget pixels (as drawn once the change has ended).
    QPointF pointAt(int index) const { return toPixel(index, m_to.at(std::size_t(index)), m_toExtent); }
    /// The index nearest across to `x`.
    int indexNear(qreal x) const
    {
        const int n = int(m_to.size());
        if (n <= 1) return n - 1;
        const qreal w = width() - 2 * kInset;
        return std::clamp(int(std::lround((x - kInset) / w * (n - 1))), 0, n - 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_to.empty() || width() <= 2 * kInset) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = m_chart->accentColor();
        const std::vector<double> values = shown();
        const Extent extent = shownExtent();
        std::vector<QPointF> pts;
        pts.reserve(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) pts.push_back(toPixel(int(i), values[i], extent));
        const qreal plotBottom = height() - axisHeight;

        if (pts.size() >= 2) {
            const QPainterPath line = chartCurveThrough(pts, smoothness);
            QPainterPath area = line;
            area.lineTo(pts.back().x(), plotBottom);
            area.lineTo(pts.front().x(), plotBottom);
            area.closeSubpath();
            QLinearGradient fill(0, 0, 0, plotBottom);
            fill.setColorAt(0, WalletUiColors::at(accent, 0.25));
            fill.setColorAt(1, WalletUiColors::at(accent, 0.0));
            p.fillPath(area, fill);
            p.strokePath(line, QPen(accent, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        } else if (m_chart->touchedIndex() != 0) {
            // One point makes no line; its dot still says where the value stands.
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(pts.front(), lineWidth + 0.5, lineWidth + 0.5);
        }

        // Bottom labels, one every `labelStep` points.
        const AppTheme& t = Theme::current();
        QFont small = t.font(t.labelSmall);
        p.setFont(small);
        p.setPen(QColor::fromRgba(WalletUiColors::muted));
        const int step = labelStep(int(pts.size()));
        const QFontMetricsF fm(small);
        for (int i = 0; i < int(pts.size()); i += step) {
            const QString label = axisLabel(m_times.value(i), m_chart->range());
            const qreal labelWidth = fm.horizontalAdvance(label);
            const qreal x = std::clamp(pts[std::size_t(i)].x() - labelWidth / 2, 0.0, width() - labelWidth);
            p.drawText(QRectF(x, plotBottom + 4, labelWidth + 1, axisHeight - 4), Qt::AlignLeft | Qt::AlignTop, label);
        }

        const int touched = m_chart->touchedIndex();
        if (touched < 0 || touched >= int(pts.size())) return;
        const QPointF at = pts[std::size_t(touched)];
        p.setPen(QPen(QColor::fromRgba(WalletUiColors::pageBackground), 2));
        p.setBrush(accent);
        p.drawEllipse(at, kDotRadius, kDotRadius);

        const QString valueLine = formatValue(m_chart->symbol(), values[std::size_t(touched)]);
        const QString dateLine = formatted(m_times.value(touched), QStringLiteral("MMM d"));
        QFont bold = t.font(t.labelMedium.withWeight(700));
        const QFontMetricsF boldFm(bold);
        const qreal boxWidth = std::max(boldFm.horizontalAdvance(valueLine), fm.horizontalAdvance(dateLine)) + 20;
        const qreal boxHeight = boldFm.height() + fm.height() + 12;
        QRectF box(at.x() - boxWidth / 2, at.y() - kDotRadius - 8 - boxHeight, boxWidth, boxHeight);
        // Kept inside the canvas: below the point when there is no room above it.
        if (box.top() < 0) box.moveTop(at.y() + kDotRadius + 8);
        box.moveLeft(std::clamp(box.left(), 0.0, std::max(0.0, width() - boxWidth)));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(WalletUiColors::statTile));
        p.drawRoundedRect(box, 8, 8);
        p.setFont(bold);
        p.setPen(t.onSurface);
        p.drawText(QRectF(box.left(), box.top() + 5, boxWidth, boldFm.height()), Qt::AlignHCenter | Qt::AlignTop, valueLine);
        p.setFont(small);
        p.setPen(QColor::fromRgba(WalletUiColors::muted));
        p.drawText(QRectF(box.left(), box.top() + 6 + boldFm.height(), boxWidth, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   dateLine);
    }

    void mouseMoveEvent(QMouseEvent* event) override { m_chart->setTouchedIndex(indexNear(event->position().x())); }
    void mousePressEvent(QMouseEvent* event) override { m_chart->setTouchedIndex(indexNear(event->position().x())); }
    void mouseReleaseEvent(QMouseEvent*) override { m_chart->setTouchedIndex(-1); }
    void leaveEvent(QEvent*) override { m_chart->setTouchedIndex(-1); }

private:
    std::vector<double> shown() const
    {
        if (m_progress >= 1 || m_from.size() != m_to.size()) return m_to;
        std::vector<double> mixed(m_to.size());
        for (std::size_t i = 0; i < m_to.size(); ++i) mixed[i] = m_from[i] + (m_to[i] - m_from[i]) * m_progress;
        return mixed;
    }
    Extent shownExtent() const
    {
        if (m_progress >= 1) return m_toExtent;
        return {m_fromExtent.lo + (m_toExtent.lo - m_fromExtent.lo) * m_progress,
                m_fromExtent.hi + (m_toExtent.hi - m_fromExtent.hi) * m_progress};
    }
    QPointF toPixel(int index, double value, const Extent& extent) const
    {
        const int n = int(m_to.size());
        const qreal w = width() - 2 * kInset;
        const qreal x = n <= 1 ? width() / 2.0 : kInset + w * index / (n - 1);
        const qreal plotHeight = height() - axisHeight - 2 * kInset;
        const qreal y = kInset + plotHeight * (1 - (value - extent.lo) / (extent.hi - extent.lo));
        return {x, y};
    }

    PortfolioPnlChart* m_chart;
    std::vector<double> m_from;
    std::vector<double> m_to;
    QList<QDateTime> m_times;
    Extent m_fromExtent;
    Extent m_toExtent;
    qreal m_progress = 1;
    QVariantAnimation m_animation;
};

// ---- the range tabs -----------------------------------------------------------------------

/// Five equal tabs; the highlight slides to the chosen one.
class PortfolioPnlChart::RangeTabs : public QWidget {
public:
    RangeTabs(PortfolioPnlChart* chart, QWidget* parent) : QWidget(parent), m_chart(chart)
    {
        setObjectName(QStringLiteral("pnlRangeTabs"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_slide.setDuration(tabMs);
        m_slide.setEasingCurve(QEasingCurve::OutCubic);
        connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_position = v.toReal();
            update();
        });
        m_position = index(chart->range());
    }

    static int index(PnlRange range) { return int(range); }
    void moveTo(PnlRange range)
    {
        m_slide.stop();
        m_slide.setStartValue(m_position);
        m_slide.setEndValue(qreal(index(range)));
        m_slide.start();
    }
    /// The tab's box in widget pixels.
    QRectF tabRect(int i) const
    {
        const qreal cell = width() / 5.0;
        return {cell * i, 0, cell, qreal(height())};
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().font(Theme::current().labelMedium.withWeight(700)));
        return {5 * (fm.horizontalAdvance(QStringLiteral("3M")) + 24), fm.height() + 16};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = Theme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(t.surfaceContainerHighest, 0.35));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        const qreal cell = width() / 5.0;
        p.setBrush(WalletUiColors::primary());
        p.drawRoundedRect(QRectF(cell * m_position + 2, 2, cell - 4, height() - 4), 8, 8);
        const int selected = index(m_chart->range());
        for (int i = 0; i < 5; ++i) {
            const bool on = i == selected;
            p.setFont(t.font(on ? t.labelMedium.withWeight(700) : t.labelMedium));
            p.setPen(on ? QColor(Qt::white) : t.onSurfaceVariant);
            p.drawText(tabRect(i), Qt::AlignCenter, rangeLabel(kRanges[i]));
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        const int i = std::clamp(int(event->position().x() / (width() / 5.0)), 0, 4);
        m_chart->setRange(kRanges[i]);
    }

private:
    PortfolioPnlChart* m_chart;
    QVariantAnimation m_slide;
    qreal m_position = 0;
};

// ---- the card -------------------------------------------------------------------------------

PortfolioPnlChart::PortfolioPnlChart(QList<PortfolioSnapshot> history, double currentValue, QString currency, QWidget* parent)
    : QWidget(parent), m_history(std::move(history)), m_currentValue(currentValue), m_currency(std::move(currency))
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_value = new StyledLabel(QString(), t.headlineMedium.withWeight(700), body);
    m_value->setObjectName(QStringLiteral("pnlValue"));
    column->addWidget(m_value);
    m_detail = new StyledLabel(QString(), t.bodyMedium.withWeight(600), body);
    m_detail->setObjectName(QStringLiteral("pnlDetail"));
    column->addWidget(m_detail);
    m_tabs = new RangeTabs(this, body);
    column->addWidget(m_tabs);
    m_canvas = new Canvas(this, body);
    column->addWidget(m_canvas);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppCard(body, this));
    rebuild(false);
}

void PortfolioPnlChart::setData(QList<PortfolioSnapshot> history, double currentValue, QString currency)
{
    m_history = std::move(history);
    m_currentValue = currentValue;
    m_currency = std::move(currency);
    rebuild(true);
}

void PortfolioPnlChart::setRange(PnlRange range)
{
    const bool moved = range != m_range;
    m_range = range;
    if (moved) m_tabs->moveTo(range);
    m_touched = -1;
    rebuild(true);
    Q_EMIT touchedChanged(-1);
}

void PortfolioPnlChart::setTouchedIndex(int index)
{
    if (index >= m_points.size()) index = -1;
    if (index < -1) index = -1;
    if (index == m_touched) return;
    m_touched = index;
    syncHeader();
    m_canvas->update();
    Q_EMIT touchedChanged(index);
}

void PortfolioPnlChart::rebuild(bool animate)
{
    QList<PortfolioSnapshot> next = filtered(m_history, m_currentValue, m_currency, m_range, Clock::instance().now().toLocalTime());
    // The live point's time moves on every build; only a change of the values is a change.
    bool sameValues = next.size() == m_points.size();
    for (qsizetype i = 0; sameValues && i < next.size(); ++i) sameValues = next.at(i).v == m_points.at(i).v;
    m_points = std::move(next);
    if (m_touched >= m_points.size()) m_touched = -1;
    m_canvas->setSeries(m_points, animate && !sameValues);
    syncHeader();
    m_tabs->update();
}

void PortfolioPnlChart::syncHeader()
{
    m_value->setText(headerValueText());
    m_detail->setText(headerDetailText());
    const bool touched = m_touched >= 0 && m_touched < m_points.size();
    m_detail->setTextStyle(Theme::current().bodyMedium.withWeight(600).withColor(
        touched ? QColor::fromRgba(WalletUiColors::muted) : accentColor()));
}

QString PortfolioPnlChart::symbol() const
{
    return HomeFormat::fiatSymbol(m_currency);
}

QString PortfolioPnlChart::headerValueText() const
{
    const bool touched = m_touched >= 0 && m_touched < m_points.size();
    return formatValue(symbol(), touched ? m_points.at(m_touched).v : m_currentValue);
}

QString PortfolioPnlChart::headerDetailText() const
{
    if (m_touched >= 0 && m_touched < m_points.size())
        return formatted(m_points.at(m_touched).ts, QStringLiteral("MMM d, yyyy  HH:mm"));
    return pnlText(symbol(), pnl(m_points));
}

QColor PortfolioPnlChart::accentColor() const
{
    return QColor::fromRgba(pnl(m_points).positive() ? gainColor : lossColor);
}

bool PortfolioPnlChart::isAnimating() const
{
    return m_canvas->isAnimating();
}

QString PortfolioPnlChart::rangeLabel(PnlRange range)
{
    switch (range) {
    case PnlRange::oneDay: return QStringLiteral("1D");
    case PnlRange::oneWeek: return QStringLiteral("1W");
    case PnlRange::oneMonth: return QStringLiteral("1M");
    case PnlRange::threeMonths: return QStringLiteral("3M");
    case PnlRange::oneYear: return QStringLiteral("1Y");
    }
    return {};
}

qint64 PortfolioPnlChart::rangeWindowSeconds(PnlRange range)
{
    switch (range) {
    case PnlRange::oneDay: return 86400;
    case PnlRange::oneWeek: return 604800;
    case PnlRange::oneMonth: return 2592000;
    case PnlRange::threeMonths: return 7776000;
    case PnlRange::oneYear: return 31536000;
    }
    return 2592000;
}

QList<PortfolioSnapshot> PortfolioPnlChart::filtered(const QList<PortfolioSnapshot>& history, double currentValue,
                                                     const QString& currency, PnlRange range, const QDateTime& now)
{
    const QString code = currency.trimmed().toUpper();
    const QDateTime from = now.addSecs(-rangeWindowSeconds(range));
    QList<PortfolioSnapshot> points;
    for (const PortfolioSnapshot& snapshot : history) {
        // A value of another currency, or of one not recorded, cannot share the line.
        if (!snapshot.currency || snapshot.currency->trimmed().toUpper() != code) continue;
        if (snapshot.ts < from) continue;
        points.append(snapshot);
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const PortfolioSnapshot& a, const PortfolioSnapshot& b) { return a.ts < b.ts; });
    const PortfolioSnapshot live{now, currentValue, code};
    if (!points.isEmpty() && points.last().ts.secsTo(now) / 60 < kLiveReplaceMinutes) {
        points.last() = live;
    } else {
        points.append(live);
    }
    return points;
}

PortfolioPnlChart::Pnl PortfolioPnlChart::pnl(const QList<PortfolioSnapshot>& points)
{
    if (points.size() < 2) return {};
    const double first = points.first().v;
    const double change = points.last().v - first;
    return {change, first != 0 ? change / first * 100 : 0};
}

QString PortfolioPnlChart::groupDigits(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out.append(u',');
        out.append(digits.at(i));
    }
    return out;
}

QString PortfolioPnlChart::formatValue(const QString& symbol, double value)
{
    if (!std::isfinite(value)) return symbol + QStringLiteral("0.00");
    if (value >= 1'000'000) return symbol + formatFixed(value / 1'000'000, 2) + u'M';
    if (value < 1000) return symbol + formatFixed(value, 2);
    const QString fixed = formatFixed(value, 2);
    const qsizetype dot = fixed.indexOf(u'.');
    const QString whole = dot < 0 ? fixed : fixed.left(dot);
    const QString decimals = dot < 0 ? QStringLiteral("00") : fixed.mid(dot + 1);
    return symbol + groupDigits(whole) + u'.' + decimals;
}

QString PortfolioPnlChart::pnlText(const QString& symbol, const Pnl& pnl)
{
    const QString sign = pnl.positive() ? QStringLiteral("+") : QString();
    const QString change = std::isfinite(pnl.change) ? formatFixed(std::fabs(pnl.change), 2) : QStringLiteral("0.00");
    const QString percent = std::isfinite(pnl.percent) ? formatFixed(std::fabs(pnl.percent), 2) : QStringLiteral("0.00");
    return sign + symbol + change + QStringLiteral("  (") + sign + percent + QStringLiteral("%)");
}

int PortfolioPnlChart::labelStep(int pointCount)
{
    if (pointCount <= 4) return 1;
    if (pointCount <= 10) return (pointCount + 3) / 4;
    return (pointCount + 4) / 5;
}

QString PortfolioPnlChart::axisLabel(const QDateTime& time, PnlRange range)
{
    switch (range) {
    case PnlRange::oneDay: return formatted(time, QStringLiteral("HH:mm"));
    case PnlRange::oneYear: return formatted(time, QStringLiteral("MMM"));
    default: break;
    }
    return formatted(time, QStringLiteral("MMM d"));
}

} // namespace corvane
