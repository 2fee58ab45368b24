#include "ui_kit/pressable.h"

#include "platform/haptics.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <cmath>
#include <mutex>

namespace corvane {

namespace {

constexpr int inkGrowMs = 320;
constexpr int inkFadeMs = 220;

// A control without an action is not a button to assistive technologies.
QAccessibleInterface* passivePressableFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("corvane::Pressable")) return nullptr;
    auto* pressable = qobject_cast<Pressable*>(object);
    if (!pressable || pressable->isInteractive()) return nullptr;
    return new QAccessibleWidget(pressable, QAccessible::Grouping);
}

} // namespace

void playHaptic(HapticKind kind)
{
    Haptics& h = Haptics::instance();
    switch (kind) {
    case HapticKind::none:
        return;
    case HapticKind::selectionClick:
        h.selectionClick();
        return;
    case HapticKind::lightImpact:
        h.lightImpact();
        return;
    case HapticKind::mediumImpact:
        h.mediumImpact();
        return;
    case HapticKind::heavyImpact:
        h.heavyImpact();
        return;
    case HapticKind::vibrate:
        h.vibrate();
        return;
    }
}

Pressable::Pressable(QWidget* parent) : QAbstractButton(parent)
{
    static std::once_flag factoryOnce;
    std::call_once(factoryOnce, [] { QAccessible::installFactory(passivePressableFactory); });

    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, &Pressable::handleClicked);
    connect(this, &QAbstractButton::pressed, this, [this] { setPressedVisual(true); });
    connect(this, &QAbstractButton::released, this, [this] { setPressedVisual(false); });

    connect(&m_motionAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { applyMotionValue(v.toReal()); });

    m_inkGrowAnimation.setStartValue(0.0);
    m_inkGrowAnimation.setEndValue(1.0);
    m_inkGrowAnimation.setDuration(inkGrowMs);
    m_inkGrowAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_inkGrowAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_inkGrow = v.toReal();
        update();
    });
    m_inkFadeAnimation.setStartValue(1.0);
    m_inkFadeAnimation.setEndValue(0.0);
    m_inkFadeAnimation.setDuration(inkFadeMs);
    connect(&m_inkFadeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_inkAlpha = v.toReal();
        update();
    });
    connect(&m_inkFadeAnimation, &QVariantAnimation::finished, this, [this] {
        m_inkActive = false;
        update();
    });
    updateCursor();
}

void Pressable::setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

void Pressable::setInteractive(bool interactive)
{
    if (m_interactive == interactive) return;
    m_interactive = interactive;
    setFocusPolicy(interactive ? Qt::StrongFocus : Qt::NoFocus);
    if (!interactive) {
        setDown(false);
        setPressedVisual(false);
    }
    updateCursor();
    update();
}

void Pressable::setPressMotion(const PressMotion& motion)
{
    m_motion = motion;
    m_motionAnimation.stop();
    m_controller = m_pressedVisual ? 0.0 : 1.0;
    m_scale = targetScale();
    update();
}

qreal Pressable::targetScale() const { return m_pressedVisual && isEnabled() ? m_motion.pressedScale : 1.0; }

void Pressable::setInkRadius(qreal radius)
{
    m_inkRadius = radius;
    update();
}

void Pressable::setInkColors(QColor splash, QColor hover)
{
    m_splashColor = splash;
    m_hoverColor = hover;
    update();
}

void Pressable::handleClicked()
{
    if (!m_interactive) return;
    playHaptic(m_haptic);
    // Copied: the action may replace it or delete this control (closing its page).
    const QPointer<Pressable> self(this);
    if (std::function<void()> onTap = m_onTap) onTap();
    if (self) Q_EMIT tapped();
}

void Pressable::setPressedVisual(bool pressed)
{
    if (pressed == m_pressedVisual) return;
    m_pressedVisual = pressed;
    if (pressed) {
        m_inkActive = true;
        m_inkAlpha = 1.0;
        m_inkFadeAnimation.stop();
        m_inkGrowAnimation.stop();
        m_inkGrowAnimation.start();
    } else if (m_inkActive) {
        m_inkFadeAnimation.start();
    }

    m_motionAnimation.stop();
    if (qFuzzyCompare(m_motion.pressedScale, 1.0) || m_motion.durationMs <= 0) {
        m_controller = pressed ? 0.0 : 1.0;
        m_scale = targetScale();
        update();
        return;
    }
    if (m_motion.proportional) {
        const qreal target = pressed ? 0.0 : 1.0;
        m_motionAnimation.setEasingCurve(QEasingCurve::Linear);
        m_motionAnimation.setStartValue(m_controller);
        m_motionAnimation.setEndValue(target);
        m_motionAnimation.setDuration(std::max(1, qRound(m_motion.durationMs * std::fabs(target - m_controller))));
    } else {
        m_motionAnimation.setEasingCurve(m_motion.curve);
        m_motionAnimation.setStartValue(m_scale);
        m_motionAnimation.setEndValue(targetScale());
        m_motionAnimation.setDuration(m_motion.durationMs);
    }
    m_motionAnimation.start();
}

void Pressable::applyMotionValue(qreal value)
{
    if (m_motion.proportional) {
        m_controller = value;
        m_scale = m_motion.pressedScale + (1.0 - m_motion.pressedScale) * m_motion.curve.valueForProgress(value);
    } else {
        m_scale = value;
    }
    update();
}

void Pressable::updateCursor()
{
    if (m_interactive && isEnabled()) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
}

void Pressable::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!qFuzzyCompare(m_scale, 1.0)) {
        const QPointF c = QRectF(rect()).center();
        p.translate(c);
        p.scale(m_scale, m_scale);
        p.translate(-c);
    }
    paintContent(p);
}

QPainterPath Pressable::roundedShape(const QRectF& rect, qreal radius) const
{
    QPainterPath path;
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

void Pressable::paintInk(QPainter& painter, const QPainterPath& shape) const
{
    if (!m_interactive || !isEnabled()) return;
    const bool hovered = underMouse();
    if (!hovered && !m_inkActive) return;
    const QPainterPath clip = shape.isEmpty() ? roundedShape(QRectF(rect()), m_inkRadius) : shape;
    painter.save();
    painter.setClipPath(clip, Qt::IntersectClip);
    if (hovered) painter.fillPath(clip, m_hoverColor);
    if (m_inkActive) {
        const QRectF r = clip.boundingRect();
        qreal reach = 0;
        for (const QPointF corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
            reach = std::max(reach, std::hypot(corner.x() - m_inkOrigin.x(), corner.y() - m_inkOrigin.y()));
        }
        QColor ink = m_splashColor;
        ink.setAlphaF(static_cast<float>(ink.alphaF() * m_inkAlpha));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        const qreal radius = reach * (0.2 + 0.8 * m_inkGrow);
        painter.drawEllipse(m_inkOrigin, radius, radius);
    }
    painter.restore();
}

void Pressable::mousePressEvent(QMouseEvent* event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    m_inkOrigin = event->position();
    QAbstractButton::mousePressEvent(event);
}

void Pressable::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void Pressable::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void Pressable::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    QAbstractButton::mouseDoubleClickEvent(event);
}

void Pressable::keyPressEvent(QKeyEvent* event)
{
    if (m_interactive && !event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        m_inkOrigin = QRectF(rect()).center();
        click();
        return;
    }
    if (m_interactive && event->key() == Qt::Key_Space) m_inkOrigin = QRectF(rect()).center();
    if (!m_interactive) {
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void Pressable::keyReleaseEvent(QKeyEvent* event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void Pressable::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void Pressable::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

void Pressable::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            m_motionAnimation.stop();
            m_pressedVisual = false;
            m_controller = 1.0;
            m_scale = 1.0;
            m_inkActive = false;
        }
        updateCursor();
        update();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace corvane
