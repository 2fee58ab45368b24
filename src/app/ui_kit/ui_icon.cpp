#include "ui_kit/ui_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace corvane {

namespace {

void paintGlyph(QPainter& p, Glyph glyph, const QColor& color)
{
    // Drawn in a 24 × 24 box; the caller has scaled the painter.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF circle(3, 3, 18, 18);
    switch (glyph) {
    case Glyph::none:
        return;
    case Glyph::checkCircle: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        // The tick is cut out of the disc so that it shows the surface behind.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.2), QPointF(10.6, 15.2), QPointF(16.6, 9.0)}));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    case Glyph::errorOutline:
        p.drawEllipse(circle);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 12.8));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 16.4), 1.25, 1.25);
        return;
    case Glyph::warningAmber: {
        QPainterPath tri;
        tri.moveTo(12, 3.2);
        tri.lineTo(21.5, 19.8);
        tri.lineTo(2.5, 19.8);
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 13.6));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 16.6), 1.2, 1.2);
        return;
    }
    case Glyph::info:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(12, 7.6), 1.3, 1.3);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    case Glyph::infoOutline:
        p.drawEllipse(circle);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.6), 1.25, 1.25);
        return;
    case Glyph::send:
        p.drawLine(QPointF(6.5, 17.5), QPointF(17.5, 6.5));
        p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(17.5, 6.5), QPointF(17.5, 15)}));
        return;
    case Glyph::receive:
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        p.drawPolyline(QPolygonF({QPointF(6.5, 9), QPointF(6.5, 17.5), QPointF(15, 17.5)}));
        return;
    case Glyph::swap:
        p.drawLine(QPointF(4, 8), QPointF(19, 8));
        p.drawPolyline(QPolygonF({QPointF(15.5, 4.5), QPointF(19, 8), QPointF(15.5, 11.5)}));
        p.drawLine(QPointF(20, 16), QPointF(5, 16));
        p.drawPolyline(QPolygonF({QPointF(8.5, 12.5), QPointF(5, 16), QPointF(8.5, 19.5)}));
        return;
    case Glyph::add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        return;
    case Glyph::close:
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        return;
    case Glyph::copy:
        p.drawRoundedRect(QRectF(8.5, 8.5, 11, 12), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(15.5, 4.5), QPointF(6.5, 4.5), QPointF(4.5, 6.5), QPointF(4.5, 16)}));
        return;
    case Glyph::search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20, 20));
        return;
    case Glyph::wallet:
        p.drawRoundedRect(QRectF(3.5, 6, 17, 13), 2.5, 2.5);
        p.drawLine(QPointF(6, 6), QPointF(16, 3.5));
        p.drawRoundedRect(QRectF(14, 10.5, 6.5, 4.5), 1.5, 1.5);
        return;
    case Glyph::inbox:
        p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2.5, 2.5);
        p.drawPolyline(QPolygonF({QPointF(3.5, 13), QPointF(8.5, 13), QPointF(10, 15.5), QPointF(14, 15.5),
                                  QPointF(15.5, 13), QPointF(20.5, 13)}));
        return;
    case Glyph::refresh: {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(5, 5, 14, 14), 60);
        arc.arcTo(QRectF(5, 5, 14, 14), 60, 290);
        p.drawPath(arc);
        p.drawPolyline(QPolygonF({QPointF(15.2, 3.2), QPointF(15.6, 6.9), QPointF(19.2, 6.4)}));
        return;
    }
    case Glyph::share:
        // Three linked nodes: one on the left handing out to two on the right.
        p.drawEllipse(QPointF(17.5, 5.5), 2.6, 2.6);
        p.drawEllipse(QPointF(6.5, 12), 2.6, 2.6);
        p.drawEllipse(QPointF(17.5, 18.5), 2.6, 2.6);
        p.drawLine(QPointF(8.8, 10.7), QPointF(15.2, 6.8));
        p.drawLine(QPointF(8.8, 13.3), QPointF(15.2, 17.2));
        return;
    case Glyph::maintenance: {
        // A wrench across a circle: the handle from lower left, the head's open jaw facing
        // upper right.
        p.drawEllipse(QRectF(2, 2, 20, 20));
        const QPointF head(14.2, 9.8);
        const qreal radius = 3.0;
        p.drawLine(QPointF(7.4, 16.6), head + QPointF(-radius * 0.707, radius * 0.707));
        QPainterPath jaw;
        const QRectF ring(head.x() - radius, head.y() - radius, 2 * radius, 2 * radius);
        jaw.arcMoveTo(ring, 75);
        jaw.arcTo(ring, 75, 300);
        p.drawPath(jaw);
        return;
    }
    case Glyph::shield: {
        QPainterPath shield;
        shield.moveTo(12, 2.8);
        shield.lineTo(19.5, 5.8);
        shield.cubicTo(19.5, 12.5, 16.8, 18.2, 12, 21.2);
        shield.cubicTo(7.2, 18.2, 4.5, 12.5, 4.5, 5.8);
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawPolyline(QPolygonF({QPointF(8.6, 12.0), QPointF(11.0, 14.4), QPointF(15.6, 9.6)}));
        return;
    }
    case Glyph::arrowUp:
        p.drawLine(QPointF(12, 19.5), QPointF(12, 4.5));
        p.drawPolyline(QPolygonF({QPointF(6, 10.5), QPointF(12, 4.5), QPointF(18, 10.5)}));
        return;
    case Glyph::arrowDown:
        p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
        p.drawPolyline(QPolygonF({QPointF(6, 13.5), QPointF(12, 19.5), QPointF(18, 13.5)}));
        return;
    }
}

} // namespace

void UiIcon::paint(QPainter& painter, const QRectF& rect, const QColor& color) const
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0 || isNull()) return;
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);

    // Painted into a layer of its own: the glyphs cut shapes out of their fill, and a
    // QIcon is tinted by masking, neither of which may touch what is below.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int px = std::max(1, qRound(side * dpr));
    QPixmap layer(px, px);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        if (m_glyph != Glyph::none) {
            lp.scale(side / 24.0, side / 24.0);
            paintGlyph(lp, m_glyph, color);
        } else {
            m_icon.paint(&lp, QRect(0, 0, qRound(side), qRound(side)));
            lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            lp.fillRect(QRectF(0, 0, side, side), color);
        }
    }
    painter.drawPixmap(box.topLeft(), layer);
}

} // namespace corvane
