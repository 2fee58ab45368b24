#include "ui_kit/components/wallet_action_button.h"

#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace corvane {

namespace {
constexpr qreal radius = 16;
constexpr int gap = 8;
constexpr int sidePadding = 16;
} // namespace

WalletActionButtonShell::WalletActionButtonShell(UiIcon icon, const QString& label, std::function<void()> onPressed,
                                                 bool compact, QWidget* parent)
    : Pressable(parent), m_icon(std::move(icon)), m_compact(compact), m_shadow(new QGraphicsDropShadowEffect(this))
{
    setText(label);
    setAccessibleName(label);
    setHaptic(HapticKind::mediumImpact);
    setPressMotion({pressedScale, pressMs, QEasingCurve::OutCubic, false});
    setInkRadius(radius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_shadow->setColor(QColor(0, 0, 0, 46));
    m_shadow->setOffset(0, 10);
    m_shadow->setBlurRadius(20);
    setGraphicsEffect(m_shadow);
    setOnPressed(std::move(onPressed));
}

void WalletActionButtonShell::setOnPressed(std::function<void()> onPressed)
{
    setEnabled(static_cast<bool>(onPressed));
    setOnTap(std::move(onPressed));
    updateShadow();
}

void WalletActionButtonShell::setLabel(const QString& label)
{
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

void WalletActionButtonShell::setIcon(const UiIcon& icon)
{
    m_icon = icon;
    update();
}

bool WalletActionButtonShell::hasShadow() const { return m_shadow->isEnabled(); }

QFont WalletActionButtonShell::labelFont() const
{
    const AppTheme& theme = Theme::current();
    return theme.font(theme.labelLarge.withWeight(700));
}

QSize WalletActionButtonShell::sizeHint() const
{
    const QFontMetricsF fm(labelFont());
    return {2 * sidePadding + discDiameter() + gap + qCeil(fm.horizontalAdvance(text())) + 1, buttonHeight()};
}

QSize WalletActionButtonShell::minimumSizeHint() const { return {2 * sidePadding + discDiameter(), buttonHeight()}; }

void WalletActionButtonShell::changeEvent(QEvent* event)
{
    Pressable::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) updateShadow();
}

void WalletActionButtonShell::updateShadow() { m_shadow->setEnabled(isEnabled()); }

void WalletActionButtonShell::paintContent(QPainter& p)
{
    const ActionButtonColors c = colors();
    const bool enabled = isEnabled();
    if (!enabled) p.setOpacity(disabledOpacity);

    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedShape(box, radius);
    p.fillPath(shape, c.gradient ? QBrush(c.gradient->in(box)) : QBrush(c.background));
    paintInk(p, shape);
    p.setPen(QPen(enabled ? c.borderColor : WalletUiColors::at(c.borderColor, 0.55), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    const QFont font = labelFont();
    const QFontMetrics fm(font);
    const int disc = discDiameter();
    const int maxLabel = std::max(0, width() - 2 * sidePadding - disc - gap);
    const QString label = fm.elidedText(text(), Qt::ElideRight, maxLabel);
    const qreal contentWidth = disc + gap + fm.horizontalAdvance(label);
    const qreal left = (width() - contentWidth) / 2;
    const QRectF discRect(left, (height() - disc) / 2.0, disc, disc);
    p.setPen(Qt::NoPen);
    p.setBrush(c.iconDiscColor);
    p.drawEllipse(discRect);
    const qreal icon = iconSize();
    m_icon.paint(p, QRectF(discRect.center().x() - icon / 2, discRect.center().y() - icon / 2, icon, icon),
                 c.foreground);

    p.setFont(font);
    p.setPen(c.foreground);
    p.drawText(QRectF(discRect.right() + gap, 0, maxLabel, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
}

WalletPrimaryButton::WalletPrimaryButton(UiIcon icon, const QString& label, std::function<void()> onPressed,
                                         bool compact, QWidget* parent)
    : WalletActionButtonShell(std::move(icon), label, std::move(onPressed), compact, parent)
{
}

ActionButtonColors WalletPrimaryButton::colors() const
{
    const QColor white(Qt::white);
    return {LinearGradientSpec::between(WalletUiColors::primary(), WalletUiColors::primaryStrong()), QColor(), white,
            WalletUiColors::at(white, 0.16), WalletUiColors::at(white, 0.16)};
}

WalletTonalButton::WalletTonalButton(UiIcon icon, const QString& label, std::function<void()> onPressed, bool compact,
                                     QWidget* parent)
    : WalletActionButtonShell(std::move(icon), label, std::move(onPressed), compact, parent)
{
}

ActionButtonColors WalletTonalButton::colors() const
{
    const AppTheme& t = Theme::current();
    return {std::nullopt, WalletUiColors::at(t.surfaceContainerHighest, 0.36), t.onSurface,
            WalletUiColors::at(t.outlineVariant, 0.74), WalletUiColors::at(t.primary, 0.12)};
}

} // namespace corvane
