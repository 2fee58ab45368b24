#include "ui_kit/components/icon_view.h"

#include <QPainter>

namespace corvane {

IconView::IconView(UiIcon icon, int size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setIcon(UiIcon icon, QColor color)
{
    m_icon = std::move(icon);
    m_color = color;
    update();
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_icon.paint(p, QRectF(rect()), m_color);
}

} // namespace corvane
