/*
 * Draws a value series as a smooth, optionally scrubbable line and a price change as a small pill.
 * A new series is first cleaned and given a vertical range; the chart then keeps the state it
 * comes from, the state it goes to and a progress between them, and painting blends the two.
 * Pointer events are mapped to an index in the target series and reported through the owner's
 * callbacks. The pill settles its look and text at construction, and its size hint and painting
 * share the same font and spacing.
 */
#include "features/home/portfolio_chart.h"

#include "features/redesign/home_format.h"
#include "ui_kit/components/chart_widget.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/number_format.h"
#include "utils/wallet_ui_colors.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {

constexpr double kFlatSpan = 0.001;
constexpr double kRangePadding = 0.08;

// The list must not be empty, because the iterators are dereferenced unchecked; the caller has
// already required two values.
std::pair<double, double> extent(const QList<double>& values)
{
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return {*lo, *hi};
}

} // namespace

// Non-finite values are replaced by the last finite one before them, or by 0 at the start: NaN, 5,
// inf, 7 becomes 0, 5, 5, 7. The length is kept, which matters because an animation pairs old and
// new points by index.
std::optional<PortfolioChart::Drawn> PortfolioChart::prepare(const QList<double>& values)
{
    if (values.size() < 2) return std::nullopt;
    QList<double> cleaned;
    cleaned.reserve(values.size());
    double lastFinite = 0;
    for (const double v : values) {
        if (std::isfinite(v)) lastFinite = v;
        cleaned.append(std::isfinite(v) ? v : lastFinite);
    }
    auto [lo, hi] = extent(cleaned);
    if (!std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
    if (hi - lo < kFlatSpan) {
        // A flat line reads as a broken chart; a slight wave around the level does not.
        const double first = cleaned.first();
        const auto n = static_cast<double>(cleaned.size());
        for (qsizetype i = 0; i < cleaned.size(); ++i) {
            // One and a quarter sine cycles, starting on the level itself. For a level of 100 the
            // amplitude is 100 * 0.004 + 0.01 = 0.41; the added 0.01 keeps the wave visible when
            // the level is 0. The extent must be taken again afterwards, as the old one has almost
            // no height.
            cleaned[i] = first + std::sin(static_cast<double>(i) / (n - 1) * 2.5 * std::numbers::pi) *
                                     (std::fabs(first) * 0.004 + 0.01);
        }
        std::tie(lo, hi) = extent(cleaned);
    }
    double span = hi - lo;
    if (span < kFlatSpan) span = 1;
    // The padding leaves room above and below the line: values from 100 to 200 get a range of 92
    // to 208. It also keeps the range above zero, which painting divides by.
    return Drawn{cleaned, lo - kRangePadding * span, hi + kRangePadding * span};
}

PortfolioChart::PortfolioChart(QList<double> values, Options options, QWidget* parent)
    : QWidget(parent), m_values(std::move(values)), m_options(std::move(options))
{
    m_to = prepare(m_values);
    // With tracking on, moves arrive without a pressed button, so hovering is enough to scrub. A
    // chart without callbacks lets mouse events through to the widget beneath it. The callbacks
    // have no setter, so deciding this once is enough.
    setMouseTracking(acceptsScrub());
    setAttribute(Qt::WA_TransparentForMouseEvents, !acceptsScrub());
    m_change.setDuration(kChangeMs);
    m_change.setEasingCurve(QEasingCurve::Linear);
    m_change.setStartValue(0.0);
    m_change.setEndValue(1.0);
    connect(&m_change, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });
    // Dropping the old state at the end makes painting use the target series directly.
    connect(&m_change, &QVariantAnimation::finished, this, [this] {
        m_from.reset();
        m_progress = 1;
        update();
    });
}

void PortfolioChart::setValues(QList<double> values)
{
    if (values == m_values) return;
    m_values = std::move(values);
    std::optional<Drawn> next = prepare(m_values);
    // Only a move between two drawn series of one length animates; anything else switches.
    if (m_to && next && m_to->values.size() == next->values.size() && isVisible()) {
        // Captures what is on screen at this moment, so a change during an animation continues
        // from there: halfway from 10 to 20, a new target of 30 starts at 15. This must be read
        // before the two states and the progress are overwritten.
        Drawn current;
        current.values = shownValues();
        current.minY = m_from ? m_from->minY + (m_to->minY - m_from->minY) * m_progress : m_to->minY;
        current.maxY = m_from ? m_from->maxY + (m_to->maxY - m_from->maxY) * m_progress : m_to->maxY;
        m_from = current;
        m_to = std::move(next);
        m_progress = 0;
        // Starting a running animation does nothing, so it has to be stopped first to run from the
        // beginning.
        m_change.stop();
        m_change.start();
    } else {
        // Stopping early does not emit finished, so the resting state is set by hand here.
        m_change.stop();
        m_from.reset();
        m_to = std::move(next);
        m_progress = 1;
    }
    // Drops a marker whose index no longer exists in the new series.
    if (m_touched && (!m_to || *m_touched >= m_to->values.size())) m_touched.reset();
    update();
}

void PortfolioChart::setColor(const QColor& color)
{
    m_options.color = color;
    update();
}

// Blends point by point: from 10 to 20 at progress 0.25 gives 12.5. Indexing both lists together
// relies on setValues starting an animation just between series of equal length.
QList<double> PortfolioChart::shownValues() const
{
    if (!m_to) return {};
    if (!m_from || m_progress >= 1) return m_to->values;
    QList<double> mixed = m_to->values;
    for (qsizetype i = 0; i < mixed.size(); ++i) {
        mixed[i] = m_from->values[i] + (m_to->values[i] - m_from->values[i]) * m_progress;
    }
    return mixed;
}

void PortfolioChart::paintEvent(QPaintEvent*)
{
    if (!m_to || width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<double> values = shownValues();
    // The range is blended with the same progress as the values, so line and scale arrive
    // together.
    const double minY = m_from ? m_from->minY + (m_to->minY - m_from->minY) * m_progress : m_to->minY;
    const double maxY = m_from ? m_from->maxY + (m_to->maxY - m_from->maxY) * m_progress : m_to->maxY;
    const double range = maxY - minY;
    // Keeps the stroke and the end dot's radius of 4 inside the widget; a width of 2 with the dot
    // gives 1 + 4 = 5. touchAt repeats this formula, and the two must stay equal or the marker
    // drifts from the pointer.
    const qreal inset = m_options.lineWidth / 2 + (m_options.showEndDot ? 4 : 0);
    const qreal w = width() - 2 * inset;
    const qreal h = height() - 2 * inset;
    std::vector<QPointF> pts;
    pts.reserve(static_cast<std::size_t>(values.size()));
    const auto n = static_cast<qreal>(values.size() - 1);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const qreal x = inset + w * static_cast<qreal>(i) / n;
        // Flipped because widget y grows downwards: the top of the range lands at the inset.
        const qreal y = inset + h * (1 - (values[i] - minY) / range);
        pts.emplace_back(x, y);
    }
    const QPainterPath line = chartCurveThrough(pts, kSmoothness);
    QPainterPath area = line;
    area.lineTo(pts.back().x(), height());
    area.lineTo(pts.front().x(), height());
    area.closeSubpath();
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, WalletUiColors::at(m_options.color, 0.22));
    fill.setColorAt(1, Qt::transparent);
    p.fillPath(area, fill);
    p.strokePath(line, QPen(m_options.color, m_options.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (m_options.showEndDot) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_options.color);
        p.drawEllipse(pts.back(), 4, 4);
    }
    if (m_touched && *m_touched < static_cast<int>(pts.size())) {
        const QPointF at = pts[static_cast<std::size_t>(*m_touched)];
        QPen dash(QColor(255, 255, 255, 61), 1);
        dash.setDashPattern({4, 4});
        p.setPen(dash);
        p.drawLine(QPointF(at.x(), 0), QPointF(at.x(), height()));
        p.setPen(QPen(QColor(255, 255, 255, 97), 2));
        p.setBrush(Qt::white);
        p.drawEllipse(at, 5, 5);
    }
}

// Finds the nearest point and ignores it beyond the threshold. With 11 points at a width of 320
// and an inset of 5, points are 31 pixels apart: x = 40 picks index 1 at 36, while x = 50 is 14
// away and leaves the previous marker in place.
void PortfolioChart::touchAt(qreal x)
{
    if (!m_to) return;
    const qreal inset = m_options.lineWidth / 2 + (m_options.showEndDot ? 4 : 0);
    const qreal w = width() - 2 * inset;
    const auto n = static_cast<qreal>(m_to->values.size() - 1);
    const int index = std::clamp(static_cast<int>(std::lround((x - inset) / w * n)), 0, static_cast<int>(n));
    const qreal pointX = inset + w * index / n;
    if (std::fabs(pointX - x) > kTouchThreshold) return;
    m_touched = index;
    update();
    if (m_options.onScrub) m_options.onScrub(m_to->values[index]);
}

// The end callback runs even if no point was marked, and a release followed by leaving the widget
// calls it twice, so owners must tolerate repeats.
void PortfolioChart::endScrub()
{
    const bool had = m_touched.has_value();
    m_touched.reset();
    if (had) update();
    if (m_options.onScrubEnd) m_options.onScrubEnd();
}

void PortfolioChart::mouseMoveEvent(QMouseEvent* event)
{
    if (acceptsScrub()) touchAt(event->position().x());
}

void PortfolioChart::mousePressEvent(QMouseEvent* event)
{
    if (acceptsScrub()) touchAt(event->position().x());
}

void PortfolioChart::mouseReleaseEvent(QMouseEvent*)
{
    if (acceptsScrub()) endScrub();
}

void PortfolioChart::leaveEvent(QEvent*)
{
    if (acceptsScrub()) endScrub();
}

DeltaPill::DeltaPill(const QString& currencySymbol, double change, double percent, QWidget* parent)
    : QWidget(parent), m_look(lookFor(change)), m_text(textFor(currencySymbol, change, percent))
{
    // The text is painted by hand, so without this assistive tools would have no label to read.
    setAccessibleName(m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Amounts that would round to 0.00 are neutral, as is a non-finite change: 0.004 is neutral,
// -0.005 is falling.
DeltaPill::Look DeltaPill::lookFor(double change)
{
    if (!std::isfinite(change)) change = 0;
    if (std::fabs(change) < 0.005) return Look::neutral;
    return change >= 0 ? Look::rising : Look::falling;
}

// Both signs follow the money change, not the percentage: -2 with 1.5 percent reads as minus on
// both. A neutral change ignores the percentage altogether.
QString DeltaPill::textFor(const QString& currencySymbol, double change, double percent)
{
    if (!std::isfinite(change)) change = 0;
    if (!std::isfinite(percent)) percent = 0;
    const Look look = lookFor(change);
    if (look == Look::neutral) return QStringLiteral("0.00%");
    const QString sign = look == Look::rising ? QStringLiteral("+") : QStringLiteral("-");
    return sign + currencySymbol + HomeFormat::formatFiatFull(std::fabs(change)) + QLatin1Char(' ') + sign +
           formatFixedExact(std::fabs(percent), 2) + QLatin1Char('%');
}

QFont DeltaPill::textFont() const
{
    TextStyle style = Theme::current().labelMedium.withWeight(600);
    style.size = 13;
    return Theme::current().font(style);
}

// Adds 10 pixels of padding on each side, one spare pixel and, unless neutral, a 12 pixel arrow
// with a gap of 3: a 90 pixel text with an arrow needs 126. The offsets in paintEvent must match,
// since the fixed size policy makes this the actual size.
QSize DeltaPill::sizeHint() const
{
    const QFontMetrics fm(textFont());
    const int icon = m_look == Look::neutral ? 0 : 12 + 3;
    return {fm.horizontalAdvance(m_text) + icon + 20 + 1, std::max(fm.height(), 12) + 10};
}

void DeltaPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor rise = QColor::fromRgba(WalletUiColors::success);
    const QColor fall = QColor::fromRgba(WalletUiColors::error);
    const QColor tone = m_look == Look::rising ? rise : m_look == Look::falling ? fall : QColor::fromRgba(WalletUiColors::muted);
    const QColor background = m_look == Look::neutral ? QColor::fromRgba(WalletUiColors::statTile) : QColor(tone.red(), tone.green(), tone.blue(), 30);
    p.setBrush(background);
    p.setPen(QPen(WalletUiColors::at(Theme::current().outlineVariant, 0.72), 1));
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Capping the radius at half the height gives fully round ends: a box 25 high uses 12.5.
    p.drawRoundedRect(box, std::min<qreal>(20, box.height() / 2), std::min<qreal>(20, box.height() / 2));
    qreal x = 10;
    if (m_look != Look::neutral) {
        UiIcon(m_look == Look::rising ? Glyph::arrowUp : Glyph::arrowDown)
            .paint(p, QRectF(x, (height() - 12) / 2.0, 12, 12), tone);
        x += 12 + 3;
    }
    p.setFont(textFont());
    p.setPen(tone);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

} // namespace corvane
