#include "app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

QList<int> appIconSizes() { return {16, 32, 48, 64, 128, 256, 512, 1024}; }

QImage paintAppIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 1024.0, size / 1024.0);

    // The tile: the splash's fallback colours, so both look alike.
    QLinearGradient tile(QPointF(0, 0), QPointF(1024, 1024));
    tile.setColorAt(0, QColor(0x4F, 0x7E, 0xFF));
    tile.setColorAt(1, QColor(0x99, 0x45, 0xFF));
    QPainterPath square;
    square.addRoundedRect(QRectF(32, 32, 960, 960), 220, 220);
    p.fillPath(square, tile);

    // A soft highlight across the top.
    QLinearGradient gloss(QPointF(0, 32), QPointF(0, 560));
    gloss.setColorAt(0, QColor(255, 255, 255, 46));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(square, gloss);

    // The wallet body.
    const QColor white(0xFF, 0xFF, 0xFF);
    QPainterPath body;
    body.addRoundedRect(QRectF(212, 330, 600, 430), 70, 70);
    QPainterPath flap;
    flap.moveTo(262, 330);
    flap.lineTo(640, 222);
    flap.quadTo(700, 206, 712, 266);
    flap.lineTo(724, 330);
    flap.closeSubpath();
    p.fillPath(flap, QColor(255, 255, 255, 190));
    p.fillPath(body, white);

    // The clasp, cut out of the body in the tile's violet.
    QPainterPath clasp;
    clasp.addRoundedRect(QRectF(600, 480, 260, 130), 65, 65);
    p.fillPath(clasp, white);
    p.setBrush(QColor(0x7A, 0x5C, 0xFF));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(675, 545), 34, 34);

    // The wing: three feathers sweeping over the body.
    p.setBrush(QColor(0x5B, 0x6C, 0xFF));
    for (int i = 0; i < 3; ++i) {
        QPainterPath feather;
        const double y = 430 + i * 80;
        feather.moveTo(262, y);
        feather.cubicTo(360, y - 60, 470, y - 40, 540 - i * 40, y + 10);
        feather.cubicTo(450, y + 20, 350, y + 30, 262, y + 50);
        feather.closeSubpath();
        p.drawPath(feather);
    }
    p.end();
    return image;
}

} // namespace corvane
