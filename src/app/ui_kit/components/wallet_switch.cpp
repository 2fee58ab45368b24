#include "ui_kit/components/wallet_switch.h"

#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>

namespace corvane {

WalletSwitch::WalletSwitch(bool on, QWidget* parent) : Pressable(parent)
{
    setCheckable(true);
    setChecked(on);
    setFixedSize(44, 24);
    setInkRadius(12);
    setHaptic(HapticKind::selectionClick);
}

void WalletSwitch::paintContent(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? WalletUiColors::primary() : WalletUiColors::at(WalletUiColors::muted, 0.35));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    paintInk(p);
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

} // namespace corvane
