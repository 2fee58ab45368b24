/*
 * Draws and drives the shared onboarding controls: a back arrow, a labelled button with several
 * looks, and a host that centres a column. The button keeps its state in members that setters
 * change and one paint method reads; its two animations only feed numbers into those members and
 * request a repaint. The glow is derived from the wanted flag, the busy flag and the enabled
 * state, so the setters for these call one sync method. The remaining helpers build a monospaced
 * font and swap the navigator's stack for the app shell.
 */
#include "screens/onboarding_widgets.h"

#include "screens/hand_over_route.h"
#include "screens/screen_registry.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {
constexpr QRgb kCardFill = 0xFF0E1628;
constexpr QRgb kDisabledFill = 0xFF2A3447;
} // namespace

// ---- back button ---------------------------------------------------------------------------

OnboardingBackButton::OnboardingBackButton(std::function<void()> onTap, QWidget* parent) : Pressable(parent)
{
    setFixedSize(38, 38);
    setInkRadius(12);
    setAccessibleName(QStringLiteral("Back"));
    setToolTip(QStringLiteral("Back"));
    setHaptic(HapticKind::selectionClick);
    setOnTap(std::move(onTap));
}

void OnboardingBackButton::paintContent(QPainter& p)
{
    // Half the 1-point border falls outside its path, so the 0.5 inset keeps the outline within
    // the widget and unclipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedShape(box, 12);
    p.fillPath(shape, QColor::fromRgba(kCardFill));
    paintInk(p, shape);
    p.setPen(QPen(WalletUiColors::at(Qt::white, 0.08), 1));
    p.drawPath(shape);
    // A left arrow: shaft and head.
    QPen pen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QPointF c = box.center();
    p.drawLine(QPointF(c.x() - 6, c.y()), QPointF(c.x() + 6, c.y()));
    p.drawLine(QPointF(c.x() - 6, c.y()), QPointF(c.x() - 1, c.y() - 5));
    p.drawLine(QPointF(c.x() - 6, c.y()), QPointF(c.x() - 1, c.y() + 5));
}

// ---- big buttons ---------------------------------------------------------------------------

OnboardingButton::OnboardingButton(QString label, Style style, int height, qreal radius, QWidget* parent)
    : Pressable(parent), m_label(std::move(label)), m_style(style), m_height(height), m_radius(radius)
{
    setText(m_label);
    setAccessibleName(m_label);
    setInkRadius(radius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_activeAnimation.setDuration(200);
    m_activeAnimation.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&m_activeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_activeValue = v.toReal();
        update();
    });
    m_spinner.setStartValue(0.0);
    m_spinner.setEndValue(360.0);
    m_spinner.setDuration(900);
    // A loop count of -1 repeats without end; only setBusy(false) stops the turning.
    m_spinner.setLoopCount(-1);
    connect(&m_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_spin = v.toReal();
        update();
    });
}

void OnboardingButton::setLabel(const QString& label)
{
    if (label == m_label) return;
    m_label = label;
    setText(label);
    setAccessibleName(label);
    update();
}

void OnboardingButton::setActive(bool active)
{
    // With the state unchanged and no fade running, the look snaps to its end value. During a fade
    // even a repeated call goes on below and restarts it towards the requested end.
    if (active == isEnabled() && m_activeAnimation.state() != QAbstractAnimation::Running) {
        m_activeValue = active ? 1 : 0;
        update();
        return;
    }
    // Must precede syncGlow(), which reads isEnabled() to decide whether the shadow shows.
    setEnabled(active);
    syncGlow();
    m_activeAnimation.stop();
    // Starting from the value now on screen avoids a jump on reversal: a fade-out caught at 0.4
    // runs back from 0.4 to 1.
    m_activeAnimation.setStartValue(m_activeValue);
    m_activeAnimation.setEndValue(active ? 1.0 : 0.0);
    m_activeAnimation.start();
}

void OnboardingButton::setGlow(bool glow)
{
    m_glow = glow;
    syncGlow();
}

void OnboardingButton::syncGlow()
{
    if (!m_glow) {
        // The widget owns its effect and deletes it here, so turning the glow on again creates a
        // new one.
        setGraphicsEffect(nullptr);
        return;
    }
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
    if (!shadow) {
        shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 6);
        setGraphicsEffect(shadow);
    }
    shadow->setColor(WalletUiColors::at(WalletUiColors::primary(), 0.35));
    // Busy or disabled merely switches the effect off, keeping it for reuse when the button
    // becomes active again.
    shadow->setEnabled(!m_busy && isEnabled());
}

void OnboardingButton::setBusy(bool busy)
{
    // Set before syncGlow(), which reads it. The enabled state is left alone; that belongs to
    // setActive().
    m_busy = busy;
    syncGlow();
    if (busy) {
        m_spinner.start();
    } else {
        m_spinner.stop();
    }
    update();
}

QSize OnboardingButton::sizeHint() const
{
    const QFontMetrics fm(Theme::current().font(TextStyle{16, 700}));
    return {fm.horizontalAdvance(m_label) + 40, m_height};
}

QSize OnboardingButton::minimumSizeHint() const { return {80, m_height}; }

void OnboardingButton::paintContent(QPainter& p)
{
    // The inset is half of the widest border, the 1.5-point ghost outline.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath shape = roundedShape(box, m_radius);
    const QColor brand = WalletUiColors::primary();
    QColor label = Qt::white;
    if (m_style == Style::primary) {
        const QColor disabled = QColor::fromRgba(kDisabledFill);
        const qreal a = std::clamp(m_activeValue, 0.0, 1.0);
        // Blends each channel linearly from grey at 0 to the brand colour at 1. The label does not
        // blend: it is dim up to and including 0.5, then white.
        const QColor fill = QColor::fromRgbF(disabled.redF() + (brand.redF() - disabled.redF()) * a,
                                             disabled.greenF() + (brand.greenF() - disabled.greenF()) * a,
                                             disabled.blueF() + (brand.blueF() - disabled.blueF()) * a);
        p.fillPath(shape, m_busy ? disabled : fill);
        label = a > 0.5 ? QColor(Qt::white) : WalletUiColors::at(Qt::white, 0.38);
    } else if (m_style == Style::outline) {
        p.fillPath(shape, QColor::fromRgba(kCardFill));
        p.setPen(QPen(WalletUiColors::at(Qt::white, 0.12), 1));
        p.drawPath(shape);
        label = QColor::fromRgba(WalletUiColors::muted);
    } else {
        p.fillPath(shape, WalletUiColors::at(brand, 0.06));
        p.setPen(QPen(WalletUiColors::at(brand, 0.6), 1.5));
        p.drawPath(shape);
        label = brand;
    }
    paintInk(p, shape);
    if (m_busy) {
        const QRectF ring(box.center() - QPointF(10, 10), QSizeF(20, 20));
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so the
        // negated start turns the three-quarter ring clockwise: a spin of 90 gives -1440, six
        // o'clock.
        p.drawArc(ring, int(-m_spin * 16), 270 * 16);
        return;
    }
    QFont font = Theme::current().font(TextStyle{15, m_style == Style::outline ? 500 : 700});
    p.setFont(font);
    p.setPen(label);
    const QFontMetrics fm(font);
    // The 12-point margins on both sides match the 24 subtracted for eliding; the lower bound of 0
    // covers a button narrower than that.
    p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter,
               fm.elidedText(m_label, Qt::ElideRight, std::max(0, width() - 24)));
}

// ---- centred column ------------------------------------------------------------------------

CenteredColumnHost::CenteredColumnHost(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    // Reparenting hands ownership of the content to the host. The pointer must not be null, since
    // the size methods use it unchecked.
    m_content->setParent(this);
    setAutoFillBackground(false);
}

QSize CenteredColumnHost::sizeHint() const { return m_content->sizeHint(); }

QSize CenteredColumnHost::minimumSizeHint() const { return {0, 0}; }

void CenteredColumnHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A width of 1000 gives a 640 column at x = 180, while exactly 680 still fills the whole
    // width. No layout is involved, so this is where the content gets its geometry.
    const int w = width() > wideThreshold ? wideWidth : width();
    m_content->setGeometry((width() - w) / 2, 0, w, height());
}

void CenteredColumnHost::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(WalletUiColors::pageBackground));
}

// ---- helpers -------------------------------------------------------------------------------

QFont onboardingMonoFont(qreal size, int weight)
{
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    font.setStyleHint(QFont::Monospace);
    // Converts a 96-dpi pixel size to typographic points: 16 becomes 12.
    font.setPointSizeF(size * 0.75);
    font.setWeight(QFont::Weight(weight));
    return font;
}

bool replaceStackWithAppShell(QWidget* from)
{
    Navigator* navigator = Navigator::of(from);
    // Leaves before any page or route is built, so a false result means the stack is untouched.
    if (!navigator) return false;
    navigator->pushAndRemoveUntil(
        new WalletPageRoute(lockedAppShellPage(), QStringLiteral("AppLockWrapper")));
    return true;
}

} // namespace corvane
