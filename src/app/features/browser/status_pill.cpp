/*
 * Draws a one-line label over a tinted rounded box and reports sizes measured with the same bold
 * font that paintEvent uses, so the hints and the drawn text agree.
 */
#include "features/browser/status_pill.h"

#include "utils/wallet_ui_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {
constexpr int kMaxWidth = 170;
constexpr int kPadX = 8;
constexpr int kPadY = 3;
} // namespace

StatusPill::StatusPill(const QString& label, const QColor& color, QWidget* parent)
    : QWidget(parent), m_label(label), m_color(color)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void StatusPill::setLabel(const QString& label, const QColor& color)
{
    // An unchanged label and colour cost no new layout or paint.
    if (label == m_label && color == m_color) return;
    m_label = label;
    m_color = color;
    setAccessibleName(label);
    updateGeometry();
    update();
}

QFont StatusPill::labelFont() const
{
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(11);
    return f;
}

QSize StatusPill::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // A label 60 wide gives 60 + 16 + 2 = 78; one 200 wide gives 218 and is held at 170, where
    // paintEvent cuts it.
    const int width = std::min(kMaxWidth, metrics.horizontalAdvance(m_label) + 2 * kPadX + 2);
    return {width, metrics.height() + 2 * kPadY};
}

QSize StatusPill::minimumSizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // A layout may shrink the pill to four ellipsis widths plus padding, but never asks for more
    // than sizeHint does.
    return {std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("…")) * 4 + 2 * kPadX),
            metrics.height() + 2 * kPadY};
}

void StatusPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel border inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    painter.setPen(QPen(WalletUiColors::at(m_color, 0.40), 1));
    painter.setBrush(WalletUiColors::at(m_color, 0.16));
    painter.drawRoundedRect(box, radius, radius);
    painter.setFont(labelFont());
    painter.setPen(m_color);
    const QRect textRect = rect().adjusted(kPadX, 0, -kPadX, 0);
    const QString shown = QFontMetrics(labelFont()).elidedText(m_label, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignCenter, shown);
}

} // namespace corvane
