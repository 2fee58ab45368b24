#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QEasingCurve>
#include <QPainterPath>
#include <QVariantAnimation>
#include <functional>

namespace corvane {

/// Which haptic a control plays on a completed tap.
enum class HapticKind { none, selectionClick, lightImpact, mediumImpact, heavyImpact, vibrate };

/// Plays `kind` through Haptics::instance().
void playHaptic(HapticKind kind);

/// How a control's content shrinks while it is held down.
struct PressMotion {
    /// Scale while pressed; 1 means the control does not move.
    qreal pressedScale = 1.0;
    int durationMs = 0;
    QEasingCurve curve = QEasingCurve::OutCubic;
    /// false: each change animates from the current scale to the new target over the whole
    /// duration along `curve`. true: a controller value runs linearly between pressed (0) and
    /// released (1), taking the duration times the distance left, and the scale follows
    /// `curve` of that value (so a release half-way through a press takes half the time).
    bool proportional = false;
};

/// The shared press and hover mechanism of every pressable block: a QAbstractButton (so it is
/// a labelled button to assistive technologies, takes Space and Enter, and a release outside
/// cancels the tap), plus the press scale, the ink ripple, the hover highlight, the pointing
/// hand cursor and the tap haptic.
///
/// Enabled state is the Qt one: a disabled control gets no pointer events, so it does not
/// scale, ripple, play haptics or tap. A control that is not *interactive* (a card without an
/// action) lets every pointer event through to its parent, shows the ordinary cursor, takes no
/// focus and is announced as a plain group, not a button.
///
/// Subclasses paint in `paintContent`, already scaled by the press, and call `paintInk` where
/// the ripple belongs (above their fill, below their content).
class Pressable : public QAbstractButton {
    Q_OBJECT
public:
    explicit Pressable(QWidget* parent = nullptr);

    /// Called on every completed tap, after the haptic. Empty: the tap only emits `tapped`.
    void setOnTap(std::function<void()> onTap);
    bool hasOnTap() const { return static_cast<bool>(m_onTap); }

    void setInteractive(bool interactive);
    bool isInteractive() const { return m_interactive; }

    void setHaptic(HapticKind kind) { m_haptic = kind; }
    HapticKind haptic() const { return m_haptic; }

    void setPressMotion(const PressMotion& motion);
    const PressMotion& pressMotion() const { return m_motion; }
    /// The scale the content is drawn at now, and the one it is moving to.
    qreal currentScale() const { return m_scale; }
    qreal targetScale() const;

    /// Corner radius of the ripple and hover clip (the control's own shape).
    void setInkRadius(qreal radius);
    qreal inkRadius() const { return m_inkRadius; }
    void setInkColors(QColor splash, QColor hover);
    /// Whether a ripple is on screen.
    bool hasInk() const { return m_inkActive; }

Q_SIGNALS:
    /// A completed tap, after the haptic and `onTap`.
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void paintContent(QPainter& painter) = 0;
    /// The ripple and hover highlight, clipped to `shape` (the rounded rectangle of the widget
    /// when empty).
    void paintInk(QPainter& painter, const QPainterPath& shape = {}) const;
    QPainterPath roundedShape(const QRectF& rect, qreal radius) const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void handleClicked();
    void setPressedVisual(bool pressed);
    void applyMotionValue(qreal value);
    void updateCursor();

    std::function<void()> m_onTap;
    bool m_interactive = true;
    HapticKind m_haptic = HapticKind::none;
    PressMotion m_motion;
    bool m_pressedVisual = false;
    qreal m_scale = 1.0;
    qreal m_controller = 1.0;
    QVariantAnimation m_motionAnimation;

    qreal m_inkRadius = 16;
    QColor m_splashColor{255, 255, 255, 26};
    QColor m_hoverColor{255, 255, 255, 10};
    bool m_inkActive = false;
    QPointF m_inkOrigin;
    qreal m_inkGrow = 0;
    qreal m_inkAlpha = 0;
    QVariantAnimation m_inkGrowAnimation;
    QVariantAnimation m_inkFadeAnimation;
};

} // namespace corvane
