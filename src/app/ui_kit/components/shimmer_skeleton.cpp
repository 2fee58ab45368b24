#include "ui_kit/components/shimmer_skeleton.h"

#include "ui_kit/linear_gradient.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace corvane {

ShimmerSkeleton::ShimmerSkeleton(qreal height, std::optional<CornerRadii> radii, QWidget* parent)
    : QWidget(parent), m_height(height), m_radii(radii.value_or(CornerRadii{})),
      // Resolved once, when the block is made; only the band moves per frame.
      m_surface(Theme::current().surfaceContainerHighest)
{
    if (std::isinf(m_height)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(qRound(m_height));
    }
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(periodMs);
    m_animation.setLoopCount(-1);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        update();
    });
}

QSize ShimmerSkeleton::sizeHint() const { return {120, std::isinf(m_height) ? 84 : qRound(m_height)}; }

QLinearGradient ShimmerSkeleton::gradientAt(qreal phase, const QRectF& box, const QColor& surface)
{
    LinearGradientSpec spec;
    spec.begin = {2 * phase - 1, -0.3};
    spec.end = {2 * phase + 1, 0.3};
    spec.stops = {{0.0, WalletUiColors::at(surface, 0.28)},
                  {0.5, WalletUiColors::at(surface, 0.54)},
                  {1.0, WalletUiColors::at(surface, 0.28)}};
    return spec.in(box);
}

void ShimmerSkeleton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const auto clampR = [&](qreal v) { return std::min({v, r.width() / 2, r.height() / 2}); };
    const qreal tl = clampR(m_radii.topLeft), tr = clampR(m_radii.topRight);
    const qreal br = clampR(m_radii.bottomRight), bl = clampR(m_radii.bottomLeft);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + tr));
    path.lineTo(r.right(), r.bottom() - br);
    path.quadTo(r.bottomRight(), QPointF(r.right() - br, r.bottom()));
    path.lineTo(r.left() + bl, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - bl));
    path.lineTo(r.left(), r.top() + tl);
    path.quadTo(r.topLeft(), QPointF(r.left() + tl, r.top()));
    p.fillPath(path, gradientAt(m_phase, r, m_surface));
}

void ShimmerSkeleton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_animation.state() == QAbstractAnimation::Paused) m_animation.resume();
    else if (m_animation.state() == QAbstractAnimation::Stopped) m_animation.start();
}

void ShimmerSkeleton::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_animation.state() == QAbstractAnimation::Running) m_animation.pause();
}

} // namespace corvane
