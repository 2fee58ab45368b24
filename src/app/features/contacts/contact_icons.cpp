/*
 * Draws the line icons of the address book in code, on coordinates that fit a box of 24 by 24
 * units. Each public function passes its drawing callback to drawn() on the first call, keeps the
 * icon in a local static and returns a copy, so later calls do not build it again.
 */
#include "features/contacts/contact_icons.h"

#include "ui_kit/line_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane::contact_icons {

namespace {

using line_icons::drawn;

// The figure spans x from 2.5 to 15.5 around 9. A shift of 3 centres it on 12, and a shift of 0
// leaves the right side free for the plus sign.
void person(QPainter& p, qreal dx)
{
    p.drawEllipse(QPointF(9 + dx, 8), 3.5, 3.5);
    QPainterPath body;
    body.moveTo(2.5 + dx, 20);
    body.cubicTo(2.5 + dx, 15, 5.5 + dx, 13.5, 9 + dx, 13.5);
    body.cubicTo(12.5 + dx, 13.5, 15.5 + dx, 15, 15.5 + dx, 20);
    p.drawPath(body);
}

} // namespace

UiIcon verifiedUser()
{
    static const UiIcon icon = drawn([](QPainter& p) {
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(19.5, 5.5);
        shield.lineTo(19.5, 11);
        shield.cubicTo(19.5, 16, 16, 19.5, 12, 21.5);
        shield.cubicTo(8, 19.5, 4.5, 16, 4.5, 11);
        shield.lineTo(4.5, 5.5);
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
    });
    return icon;
}

UiIcon personOutline()
{
    static const UiIcon icon = drawn([](QPainter& p) { person(p, 3); });
    return icon;
}

UiIcon personAdd()
{
    static const UiIcon icon = drawn([](QPainter& p) {
        person(p, 0);
        p.drawLine(QPointF(19.5, 7), QPointF(19.5, 13));
        p.drawLine(QPointF(16.5, 10), QPointF(22.5, 10));
    });
    return icon;
}

UiIcon contacts()
{
    static const UiIcon icon = drawn([](QPainter& p) {
        p.drawRoundedRect(QRectF(4, 3, 16, 18), 2.5, 2.5);
        p.drawEllipse(QPointF(12, 10), 2.6, 2.6);
        QPainterPath body;
        body.moveTo(7.5, 17.5);
        body.cubicTo(8.5, 14.5, 15.5, 14.5, 16.5, 17.5);
        p.drawPath(body);
    });
    return icon;
}

UiIcon history()
{
    static const UiIcon icon = drawn([](QPainter& p) {
        // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock. The arc
        // starts at 200 degrees and runs 310 clockwise to 250, which leaves a gap of 50 degrees at
        // the lower left, beside the arrow head.
        p.drawArc(QRectF(4, 4, 16, 16), 200 * 16, -310 * 16);
        p.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(4.6, 12.6), QPointF(8, 11)}));
        p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12), QPointF(14.5, 14)}));
    });
    return icon;
}

UiIcon moreVertical()
{
    static const UiIcon icon = drawn([](QPainter& p) {
        // The dots are filled shapes, so the outline pen is switched off.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (qreal y : {5.5, 12.0, 18.5}) p.drawEllipse(QPointF(12, y), 1.8, 1.8);
    });
    return icon;
}

} // namespace corvane::contact_icons
