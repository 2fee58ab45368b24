#include "ui_kit/components/filled_button.h"

#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>

namespace corvane {

FilledButton::FilledButton(const QString& label, std::function<void()> onPressed, Variant variant, QWidget* parent)
    : Pressable(parent), m_variant(variant)
{
    setText(label);
    setAccessibleName(label);
    setInkRadius(Theme::current().buttonRadius);
    // The label is drawn in this font; the widget carries it so metrics read from it agree.
    setFont(Theme::current().font(Theme::current().labelLarge));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setOnPressed(std::move(onPressed));
}

void FilledButton::setOnPressed(std::function<void()> onPressed)
{
    setEnabled(static_cast<bool>(onPressed));
    setOnTap(std::move(onPressed));
}

void FilledButton::setIcon(const UiIcon& icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

QColor FilledButton::tonalFill() { return WalletUiColors::at(Theme::current().primary, 0.18); }

QColor FilledButton::tonalText() { return WalletUiColors::shiftLightness(Theme::current().primary, 0.18); }

QSize FilledButton::sizeHint() const
{
    const AppTheme& t = Theme::current();
    const QFontMetricsF fm(t.font(t.labelLarge));
    // Rounded up with a pixel to spare, so the label is never cut at its own width.
    const int icon = m_icon.isNull() ? 0 : kIconSize + kIconGap;
    return {qCeil(fm.horizontalAdvance(text())) + 1 + 32 + icon, qCeil(fm.height()) + 24};
}

void FilledButton::paintContent(QPainter& p)
{
    const AppTheme& t = Theme::current();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedShape(box, t.buttonRadius);
    const bool enabled = isEnabled();
    QColor text = Qt::white;
    if (m_variant == Variant::outlined) {
        paintInk(p, shape);
        p.setPen(QPen(enabled ? t.outlinedButtonBorder : WalletUiColors::at(t.onSurface, 0.12), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    } else if (m_variant == Variant::tonal) {
        p.fillPath(shape, enabled ? tonalFill() : WalletUiColors::at(t.onSurface, 0.12));
        paintInk(p, shape);
        text = tonalText();
    } else {
        p.fillPath(shape, enabled ? t.primary : WalletUiColors::at(t.onSurface, 0.12));
        paintInk(p, shape);
    }
    if (!enabled) text = WalletUiColors::at(t.onSurface, 0.38);
    p.setPen(text);
    p.setFont(t.font(t.labelLarge));
    const QFontMetrics fm(p.font());
    if (m_icon.isNull()) {
        p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter,
                   fm.elidedText(this->text(), Qt::ElideRight, std::max(0, width() - 32)));
        return;
    }
    // Icon and label centred together as one group.
    const int room = std::max(0, width() - 32 - kIconSize - kIconGap);
    const QString label = fm.elidedText(this->text(), Qt::ElideRight, room);
    const int group = kIconSize + kIconGap + fm.horizontalAdvance(label);
    const int left = (width() - group) / 2;
    m_icon.paint(p, QRectF(left, (height() - kIconSize) / 2.0, kIconSize, kIconSize), text);
    p.setPen(text);
    p.drawText(QRect(left + kIconSize + kIconGap, 0, width() - left - kIconSize - kIconGap, height()),
               Qt::AlignLeft | Qt::AlignVCenter, label);
}

} // namespace corvane
