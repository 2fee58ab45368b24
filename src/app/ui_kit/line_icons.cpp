#include "ui_kit/line_icons.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <functional>

namespace corvane::line_icons {

namespace {

constexpr int kPixels = 96;

} // namespace

UiIcon drawn(const std::function<void(QPainter&)>& draw)
{
    QPixmap pixmap(kPixels, kPixels);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kPixels / 24.0, kPixels / 24.0);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p);
    p.end();
    return UiIcon(QIcon(pixmap));
}

UiIcon arrowBack()
{
    static const UiIcon icon = drawn([](QPainter& p) {
        p.drawLine(QPointF(19, 12), QPointF(5, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
    });
    return icon;
}

UiIcon arrowForward()
{
    static const UiIcon icon = drawn([](QPainter& p) {
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        p.drawPolyline(QPolygonF({QPointF(13, 6), QPointF(19, 12), QPointF(13, 18)}));
    });
    return icon;
}

UiIcon paste()
{
    static const UiIcon icon = drawn([](QPainter& p) {
        p.drawRoundedRect(QRectF(5, 4, 14, 17), 2, 2);
        p.drawRoundedRect(QRectF(9, 2.5, 6, 3.5), 1, 1);
        p.drawLine(QPointF(8.5, 11), QPointF(15.5, 11));
        p.drawLine(QPointF(8.5, 15), QPointF(13.5, 15));
    });
    return icon;
}

UiIcon qrScanner()
{
    static const UiIcon icon = drawn([](QPainter& p) {
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(3, 3), QPointF(8, 3)}));
        p.drawPolyline(QPolygonF({QPointF(16, 3), QPointF(21, 3), QPointF(21, 8)}));
        p.drawPolyline(QPolygonF({QPointF(21, 16), QPointF(21, 21), QPointF(16, 21)}));
        p.drawPolyline(QPolygonF({QPointF(8, 21), QPointF(3, 21), QPointF(3, 16)}));
        p.drawRect(QRectF(7, 7, 4, 4));
        p.drawRect(QRectF(13, 7, 4, 4));
        p.drawRect(QRectF(7, 13, 4, 4));
        p.drawLine(QPointF(14, 14), QPointF(17, 17));
    });
    return icon;
}

UiIcon image()
{
    static const UiIcon icon = drawn([](QPainter& p) {
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawEllipse(QPointF(9, 9.5), 1.6, 1.6);
        p.drawPolyline(QPolygonF({QPointF(4, 18), QPointF(10, 13), QPointF(14, 16), QPointF(17, 13.5), QPointF(20, 16)}));
    });
    return icon;
}

} // namespace corvane::line_icons
