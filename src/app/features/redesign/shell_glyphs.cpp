#include "features/redesign/shell_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace corvane {

namespace {

void drawHome(QPainter& p)
{
    QPainterPath roof;
    roof.moveTo(3, 11);
    roof.lineTo(12, 3.5);
    roof.lineTo(21, 11);
    p.drawPath(roof);
    QPainterPath body;
    body.moveTo(5.5, 9.5);
    body.lineTo(5.5, 20);
    body.lineTo(18.5, 20);
    body.lineTo(18.5, 9.5);
    p.drawPath(body);
    p.drawRoundedRect(QRectF(10, 14, 4, 6), 1, 1);
}

void drawHistory(QPainter& p)
{
    // A clock face whose rim runs back into an arrow.
    p.drawArc(QRectF(4, 4, 16, 16), 200 * 16, -310 * 16);
    QPainterPath arrow;
    arrow.moveTo(2.5, 9);
    arrow.lineTo(4.6, 13.2);
    arrow.lineTo(8.2, 10.6);
    p.drawPath(arrow);
    QPainterPath hands;
    hands.moveTo(12, 8);
    hands.lineTo(12, 12.5);
    hands.lineTo(15, 14.5);
    p.drawPath(hands);
}

void drawSwapHorizontal(QPainter& p)
{
    QPainterPath top;
    top.moveTo(4, 8);
    top.lineTo(20, 8);
    top.moveTo(16, 4);
    top.lineTo(20, 8);
    top.lineTo(16, 12);
    p.drawPath(top);
    QPainterPath bottom;
    bottom.moveTo(20, 16);
    bottom.lineTo(4, 16);
    bottom.moveTo(8, 12);
    bottom.lineTo(4, 16);
    bottom.lineTo(8, 20);
    p.drawPath(bottom);
}

void drawCompass(QPainter& p, const QColor& color)
{
    p.drawEllipse(QRectF(3, 3, 18, 18));
    QPainterPath needle;
    needle.moveTo(15.5, 8.5);
    needle.lineTo(13.4, 13.4);
    needle.lineTo(8.5, 15.5);
    needle.lineTo(10.6, 10.6);
    needle.closeSubpath();
    p.save();
    p.setBrush(color);
    p.drawPath(needle);
    p.restore();
}

void drawRosette(QPainter& p)
{
    // A badge with a scalloped rim over two ribbon tails.
    QPainterPath rim;
    const QPointF c(12, 10);
    constexpr int lobes = 8;
    for (int i = 0; i <= lobes * 2; ++i) {
        const qreal a = M_PI * i / lobes - M_PI / 2;
        const qreal r = (i % 2 == 0) ? 7.5 : 6.2;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0) rim.moveTo(pt);
        else rim.lineTo(pt);
    }
    rim.closeSubpath();
    p.drawPath(rim);
    p.drawEllipse(c, 3, 3);
    QPainterPath tails;
    tails.moveTo(8.5, 16);
    tails.lineTo(7, 22);
    tails.lineTo(10, 20.5);
    tails.lineTo(12, 22.5);
    tails.moveTo(15.5, 16);
    tails.lineTo(17, 22);
    tails.lineTo(14, 20.5);
    tails.lineTo(12, 22.5);
    p.drawPath(tails);
}

void drawSettings(QPainter& p)
{
    QPainterPath gear;
    const QPointF c(12, 12);
    constexpr int teeth = 8;
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal a = 2 * M_PI * i / (teeth * 4);
        const int phase = i % 4;
        const qreal r = (phase == 1 || phase == 2) ? 9.5 : 7.3;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0) gear.moveTo(pt);
        else gear.lineTo(pt);
    }
    gear.closeSubpath();
    p.drawPath(gear);
    p.drawEllipse(c, 3, 3);
}

void drawLock(QPainter& p)
{
    p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
    QPainterPath shackle;
    shackle.moveTo(8, 10.5);
    shackle.lineTo(8, 7.5);
    shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
    shackle.lineTo(16, 10.5);
    p.drawPath(shackle);
    p.drawLine(QPointF(12, 14.5), QPointF(12, 17));
}

void drawBack(QPainter& p)
{
    QPainterPath arrow;
    arrow.moveTo(20, 12);
    arrow.lineTo(4.5, 12);
    arrow.moveTo(11, 5.5);
    arrow.lineTo(4.5, 12);
    arrow.lineTo(11, 18.5);
    p.drawPath(arrow);
}

void drawEye(QPainter& p)
{
    QPainterPath lid;
    lid.moveTo(2.5, 12);
    lid.quadTo(12, 2.5, 21.5, 12);
    lid.quadTo(12, 21.5, 2.5, 12);
    p.drawPath(lid);
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

void drawEyeOff(QPainter& p)
{
    drawEye(p);
    p.drawLine(QPointF(4, 4), QPointF(20, 20));
}

void drawSort(QPainter& p)
{
    // Three bars, shortest at the bottom.
    p.drawLine(QPointF(4, 7), QPointF(20, 7));
    p.drawLine(QPointF(4, 12), QPointF(15, 12));
    p.drawLine(QPointF(4, 17), QPointF(10, 17));
}

void drawTune(QPainter& p)
{
    p.drawLine(QPointF(4, 7), QPointF(20, 7));
    p.drawLine(QPointF(4, 17), QPointF(20, 17));
    p.drawLine(QPointF(15, 4.5), QPointF(15, 9.5));
    p.drawLine(QPointF(9, 14.5), QPointF(9, 19.5));
}

void drawCheck(QPainter& p)
{
    QPainterPath tick;
    tick.moveTo(5, 12.5);
    tick.lineTo(10, 17.5);
    tick.lineTo(19, 7);
    p.drawPath(tick);
}

} // namespace

void paintShellGlyph(QPainter& painter, ShellGlyph glyph, const QRectF& rect, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (glyph) {
    case ShellGlyph::home:
        drawHome(painter);
        break;
    case ShellGlyph::history:
        drawHistory(painter);
        break;
    case ShellGlyph::swapHorizontal:
        drawSwapHorizontal(painter);
        break;
    case ShellGlyph::compass:
        drawCompass(painter, color);
        break;
    case ShellGlyph::rosette:
        drawRosette(painter);
        break;
    case ShellGlyph::settings:
        drawSettings(painter);
        break;
    case ShellGlyph::lock:
        drawLock(painter);
        break;
    case ShellGlyph::back:
        drawBack(painter);
        break;
    case ShellGlyph::eye:
        drawEye(painter);
        break;
    case ShellGlyph::eyeOff:
        drawEyeOff(painter);
        break;
    case ShellGlyph::sort:
        drawSort(painter);
        break;
    case ShellGlyph::tune:
        drawTune(painter);
        break;
    case ShellGlyph::check:
        drawCheck(painter);
        break;
    }
    painter.restore();
}

} // namespace corvane
