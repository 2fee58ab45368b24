/*
 * Draws each glyph as strokes on a grid of 24 by 24 units, which a painter transform fits into
 * whatever box the caller gives. paintFeedGlyph sets up the transform, pen and brush once, and
 * each case then only supplies grid coordinates. feedIcon sends the same drawing through a pixmap,
 * so an icon and a directly painted glyph have the same shape.
 */
#include "features/history/feed_glyphs.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace corvane {

void paintFeedGlyph(QPainter& p, FeedGlyph glyph, const QRectF& box, const QColor& color)
{
    const qreal side = std::min(box.width(), box.height());
    // An empty box would give a scale of zero, which cannot be inverted; returning before save()
    // also keeps save and restore paired.
    if (side <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The move comes before the scale, so it is in the caller's units. A box of 48 by 30 at the
    // origin has side 30: the grid starts at (9, 0) and is scaled by 1.25.
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 24.0, side / 24.0);
    // The width is in grid units and grows with the box: 2 becomes 4 pixels in a box of 48.
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Clears the caller's brush, which would otherwise fill the polygons and ellipses; cases with
    // solid dots set their own.
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case FeedGlyph::layers:
        p.drawPolygon(QPolygonF({QPointF(12, 4), QPointF(21, 9), QPointF(12, 14), QPointF(3, 9)}));
        p.drawPolyline(QPolygonF({QPointF(3, 14), QPointF(12, 19), QPointF(21, 14)}));
        break;
    case FeedGlyph::arrowUp:
        p.drawLine(QPointF(12, 19), QPointF(12, 5));
        p.drawPolyline(QPolygonF({QPointF(6, 11), QPointF(12, 5), QPointF(18, 11)}));
        break;
    case FeedGlyph::arrowDown:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawPolyline(QPolygonF({QPointF(6, 13), QPointF(12, 19), QPointF(18, 13)}));
        break;
    case FeedGlyph::swapArrows:
        p.drawLine(QPointF(4, 8), QPointF(19, 8));
        p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(19, 8), QPointF(15, 12)}));
        p.drawLine(QPointF(20, 16), QPointF(5, 16));
        p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(5, 16), QPointF(9, 20)}));
        break;
    case FeedGlyph::route: {
        QPainterPath path;
        path.moveTo(6, 20);
        path.lineTo(6, 14);
        path.cubicTo(6, 10, 18, 10, 18, 6);
        p.drawPath(path);
        p.drawLine(QPointF(6, 14), QPointF(6, 4));
        p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(18, 4), QPointF(19, 7)}));
        p.drawEllipse(QPointF(6, 20), 1.5, 1.5);
        break;
    }
    case FeedGlyph::verified:
        p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(19, 6), QPointF(19, 12), QPointF(12, 21), QPointF(5, 12),
                                 QPointF(5, 6)}));
        p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(11.5, 14.5), QPointF(15.5, 9.5)}));
        break;
    case FeedGlyph::collections:
        p.drawRoundedRect(QRectF(8, 3, 13, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(4, 7), QPointF(4, 20), QPointF(17, 20)}));
        break;
    case FeedGlyph::tune:
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(4, 17), QPointF(20, 17));
        // Set after the two lines so that only the knobs are filled.
        p.setBrush(color);
        p.drawEllipse(QPointF(9, 7), 2.2, 2.2);
        p.drawEllipse(QPointF(15, 17), 2.2, 2.2);
        break;
    case FeedGlyph::searchOff:
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case FeedGlyph::receipt:
        p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(18, 3), QPointF(18, 21), QPointF(15, 19), QPointF(12, 21),
                                 QPointF(9, 19), QPointF(6, 21)}));
        p.drawLine(QPointF(9, 8), QPointF(15, 8));
        p.drawLine(QPointF(9, 12), QPointF(15, 12));
        break;
    case FeedGlyph::wifiOff:
        // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
        // 40 plus a span of 100 is centred on the top. Both arcs share the centre (12, 15).
        p.drawArc(QRectF(2, 5, 20, 20), 40 * 16, 100 * 16);
        p.drawArc(QRectF(6, 9, 12, 12), 40 * 16, 100 * 16);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 18), 1.2, 1.2);
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case FeedGlyph::history:
        // A negative span runs clockwise: 310 degrees from 200 leaves a gap of 50 at the lower
        // left.
        p.drawArc(QRectF(3, 3, 18, 18), 200 * 16, -310 * 16);
        p.drawPolyline(QPolygonF({QPointF(2, 9), QPointF(4, 12), QPointF(7, 10)}));
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15, 14)}));
        break;
    case FeedGlyph::key:
        p.drawEllipse(QPointF(8, 12), 4, 4);
        p.drawLine(QPointF(12, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 16));
        p.drawLine(QPointF(21, 12), QPointF(21, 15));
        break;
    case FeedGlyph::download:
        p.drawLine(QPointF(12, 4), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        p.drawLine(QPointF(5, 20), QPointF(19, 20));
        break;
    case FeedGlyph::expand:
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
        break;
    case FeedGlyph::plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case FeedGlyph::info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setBrush(color);
        // Without this the 2-unit outline would widen the dot's radius from 1.3 to 2.3.
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 7.5), 1.3, 1.3);
        break;
    }
    p.restore();
}

UiIcon feedIcon(FeedGlyph glyph)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintFeedGlyph(p, glyph, QRectF(0, 0, 48, 48), Qt::white);
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    return UiIcon(QIcon(pixmap));
}

} // namespace corvane
