#include "ui_kit/components/tinted_panel.h"

#include <QPainter>

namespace corvane {

TintedPanel::TintedPanel(QColor fill, qreal radius, QWidget* parent) : QWidget(parent), m_fill(fill), m_radius(radius) {}

void TintedPanel::setFill(QColor fill)
{
    m_fill = fill;
    update();
}

void TintedPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

} // namespace corvane
