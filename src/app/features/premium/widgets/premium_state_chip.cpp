#include "features/premium/widgets/premium_state_chip.h"

#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvane {

namespace {
constexpr int kPadX = 10;
constexpr int kPadY = 6;
constexpr int kGap = 6;
} // namespace

PremiumStateChip::PremiumStateChip(const QString& label, bool locked, QWidget* parent)
    : QWidget(parent), m_label(label), m_locked(locked)
{
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont PremiumStateChip::labelFont() const { return Theme::current().labelMedium.withWeight(800).font(); }

QSize PremiumStateChip::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    const int content = std::max(fm.height(), iconSize());
    return {kPadX * 2 + iconSize() + kGap + fm.horizontalAdvance(m_label), kPadY * 2 + content};
}

void PremiumStateChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = WalletUiColors::primary();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = m_locked ? WalletUiColors::at(QColor(Qt::white), 0.04) : WalletUiColors::at(primary, 0.10);
    const QColor border = m_locked ? WalletUiColors::at(QColor(Qt::white), 0.08) : WalletUiColors::at(primary, 0.16);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);

    const qreal iconTop = (height() - iconSize()) / 2.0;
    const QRectF icon(kPadX, iconTop, iconSize(), iconSize());
    if (m_locked) {
        const QColor grey = QColor::fromRgba(WalletUiColors::muted);
        p.setPen(QPen(grey, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QRectF body(icon.left() + 1, icon.top() + icon.height() * 0.45, icon.width() - 2, icon.height() * 0.52);
        p.drawRoundedRect(body, 2, 2);
        const QRectF shackle(icon.left() + 3, icon.top() + 0.5, icon.width() - 6, icon.height() * 0.75);
        p.drawArc(shackle, 0, 180 * 16);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(primary);
        p.drawEllipse(icon);
    }

    p.setFont(labelFont());
    p.setPen(m_locked ? QColor(Qt::white) : primary);
    const QRectF text(kPadX + iconSize() + kGap, 0, width() - kPadX * 2 - iconSize() - kGap, height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

} // namespace corvane
