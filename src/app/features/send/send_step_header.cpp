/*
 * Paints a row of numbered circles with labels and connectors, and blends it from one step to the
 * next. A step change stores the old and new step and restarts the animation, whose ticks write
 * the progress and request a repaint. Painting derives the blended looks from those three values,
 * so they must be set together. Circles, connectors and labels share one cell width and stay
 * aligned when the widget is resized.
 */
#include "features/send/send_step_header.h"

#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace corvane {

namespace {

constexpr int kLabelGap = 8;

/// How a circle looks in one state, for blending between two states.
struct CircleLook {
    QColor fill;
    QColor border;
    qreal borderWidth;
    QColor ink;
};

// Blends each channel linearly, alpha included: t = 0 gives a, t = 1 gives b, and 0.2 to 0.6 at t
// = 0.5 gives 0.4.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    auto lerp = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

// With step 2, circles 0 and 1 look done, 2 looks current and 3 looks upcoming.
CircleLook lookOf(int index, int step)
{
    const AppTheme& t = Theme::current();
    const QColor primary = WalletUiColors::primary();
    if (index < step) return {primary, primary, 1.5, Qt::white};
    if (index == step) return {WalletUiColors::at(primary, 0.22), primary, 2.5, t.onSurface};
    return {Qt::transparent, t.outline, 1.5, QColor::fromRgba(WalletUiColors::muted)};
}

} // namespace

SendStepHeader::SendStepHeader(QStringList labels, QWidget* parent) : QWidget(parent), m_labels(std::move(labels))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_labels.join(QStringLiteral(", ")));
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(animationMs);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        update();
    });
}

void SendStepHeader::setStep(int step)
{
    // Setting the current step again must not replay the transition.
    if (step == m_step) return;
    // The old step has to be saved before it is overwritten, since the blend starts from its look.
    m_previousStep = m_step;
    m_step = step;
    m_progress = 0;
    // start() does nothing on a running animation, so it is stopped first to begin again from 0.
    m_animation.stop();
    m_animation.start();
    update();
}

void SendStepHeader::finishAnimation()
{
    m_animation.stop();
    // stop() leaves the progress where it was, so the end value is set by hand.
    m_progress = 1;
    update();
}

// Without labels the full width is returned, which avoids dividing by zero. Four labels on 400 px
// give cells of 100 px.
qreal SendStepHeader::cellWidth() const { return m_labels.isEmpty() ? width() : qreal(width()) / m_labels.size(); }

QRectF SendStepHeader::circleRect(int index) const
{
    return QRectF(index * cellWidth(), 0, circleSize, circleSize);
}

QRect SendStepHeader::labelRect(int index) const
{
    // Measured at the bold weight for every label, so the height does not depend on which one is
    // current.
    const int lineHeight = QFontMetrics(Theme::current().font(Theme::current().labelMedium.withWeight(700))).height();
    return QRect(qRound(index * cellWidth()), circleSize + kLabelGap, qRound(cellWidth()), lineHeight);
}

QSize SendStepHeader::sizeHint() const
{
    const int lineHeight = QFontMetrics(Theme::current().font(Theme::current().labelMedium.withWeight(700))).height();
    return {320, circleSize + kLabelGap + lineHeight};
}

QSize SendStepHeader::minimumSizeHint() const { return {int(m_labels.size()) * (circleSize + 8), sizeHint().height()}; }

void SendStepHeader::paintEvent(QPaintEvent*)
{
    const AppTheme& t = Theme::current();
    const QColor primary = WalletUiColors::primary();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_labels.size(); ++i) {
        const QRectF circle = circleRect(i);
        // Connector first, so the circle's border lies over its end.
        if (i + 1 < m_labels.size()) {
            const qreal startX = circle.right() + 6;
            const qreal endX = (i + 1) * cellWidth() - 6;
            // A connector needs a cell wider than circleSize + 12, because it keeps 6 px clear on
            // both sides. At the minimum width a cell has only circleSize + 8, so none is drawn.
            if (endX > startX) {
                // Connector i is coloured once step i is passed: going from step 0 to 1 blends
                // only connector 0, and going back reverses it.
                const QColor from = i < m_previousStep ? primary : t.outlineVariant;
                const QColor to = i < m_step ? primary : t.outlineVariant;
                p.setPen(QPen(mix(from, to, m_progress), 2, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(startX, circle.center().y()), QPointF(endX, circle.center().y()));
            }
        }
        const CircleLook before = lookOf(i, m_previousStep);
        const CircleLook after = lookOf(i, m_step);
        const qreal width = before.borderWidth + (after.borderWidth - before.borderWidth) * m_progress;
        // The pen is centred on the outline, so the ring is inset by half its width (1.25 for 2.5)
        // to stay inside the circle's rectangle.
        const QRectF ring = circle.adjusted(width / 2, width / 2, -width / 2, -width / 2);
        p.setPen(QPen(mix(before.border, after.border, m_progress), width));
        p.setBrush(mix(before.fill, after.fill, m_progress));
        p.drawEllipse(ring);
        const QColor ink = mix(before.ink, after.ink, m_progress);
        // Tick or number follows the new step at once; only the ink colour blends.
        if (i < m_step) {
            p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            const QPointF o = circle.topLeft();
            // These offsets are fixed pixels from the circle's corner and do not scale with
            // circleSize.
            p.drawPolyline(QPolygonF({o + QPointF(7, 12.5), o + QPointF(10.5, 16), o + QPointF(17, 8.5)}));
        } else {
            p.setPen(ink);
            p.setFont(t.font(t.labelMedium.withWeight(700)));
            p.drawText(circle, Qt::AlignCenter, QString::number(i + 1));
        }
        const bool reached = i <= m_step;
        TextStyle style = t.labelMedium.withWeight(i == m_step ? 700 : 500);
        p.setFont(t.font(style));
        p.setPen(reached ? t.onSurface : QColor::fromRgba(WalletUiColors::muted));
        const QRect label = labelRect(i);
        // Eliding 4 px short of the cell keeps a long label apart from the next one.
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(m_labels.at(i), Qt::ElideRight, label.width() - 4));
    }
}

} // namespace corvane
