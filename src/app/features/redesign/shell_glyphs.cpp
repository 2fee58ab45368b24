/*
 * Draws the shell's icons as vector strokes, so one description serves every size.
 * paintShellGlyph() maps a 24 by 24 grid onto the centre of the target rectangle, sets a round pen
 * two units wide and no brush, and calls the helper for the requested glyph. The helpers rely on
 * that state and work purely in grid units, with y growing downwards. The few that fill a part
 * also take the colour and put the painter back before returning. The outer save and restore leave
 * the caller's painter as it was.
 */
#include "features/redesign/shell_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace corvane {

namespace {

// The walls start at y 9.5, just under the roof, whose line is at about 8.9 where x is 5.5, so the
// strokes merge without poking through. The door ends at 14 + 6 = 20, on the floor line.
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

// drawArc() counts in sixteenths of a degree, from three o'clock and counter-clockwise. The rim
// starts at 200 degrees and sweeps 310 clockwise to 250, which leaves a gap of 50 degrees at the
// lower left. The arrow's tip sits near the start of that sweep.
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

// Each arrow is one path with two subpaths, shaft and head. The head passes through the tip as a
// corner, so it gets the pen's round join. The lower arrow is the upper one turned by half a turn:
// each (x, y) becomes (24 - x, 24 - y).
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

// The needle is symmetric about the centre (12, 12): (15.5, 8.5) faces (8.5, 15.5), and (13.4,
// 13.4) faces (10.6, 10.6). Move one point and its partner has to follow.
void drawCompass(QPainter& p, const QColor& color)
{
    p.drawEllipse(QRectF(3, 3, 18, 18));
    QPainterPath needle;
    needle.moveTo(15.5, 8.5);
    needle.lineTo(13.4, 13.4);
    needle.lineTo(8.5, 15.5);
    needle.lineTo(10.6, 10.6);
    needle.closeSubpath();
    // The brush is set only for the needle. Restoring it keeps the helper from leaving a fill
    // behind for anything drawn later.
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
    // Walks the rim in steps of 22.5 degrees, alternating radius 7.5 for a lobe and 6.2 for a dip.
    // Taking off a quarter turn puts the first lobe at the top, at (12, 2.5). The last step, 16,
    // lands on the first point again, so closing the path adds only the join.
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
    // The two tails mirror each other about x = 12 and meet at (12, 22.5).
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
    // Four points make one tooth: phases 1 and 2 are its outer edge at 9.5, phases 3 and 0 the
    // valley at 7.3. With 8 teeth that is 32 points, 11.25 degrees apart, starting at (19.3, 12).
    // The loop stops before repeating the first point, so closeSubpath() draws the last edge.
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
    // Path arcs take whole degrees, unlike drawArc(). The sweep starts at the left, (8, 7.5),
    // exactly where the line ended, and the negative span takes it over the top to (16, 7.5). A
    // positive span would bend it downwards through the body.
    shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
    shackle.lineTo(16, 10.5);
    p.drawPath(shackle);
    p.drawLine(QPointF(12, 14.5), QPointF(12, 17));
}

// Shaft and head share the tip (4.5, 12), and the head opens 6.5 units up and down from it.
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

// A quadratic curve goes only halfway to its control point: with controls at y 2.5 and 21.5 the
// lids reach 7.25 and 16.75. The pupil, from 9 to 15, fits between them.
void drawEye(QPainter& p)
{
    QPainterPath lid;
    lid.moveTo(2.5, 12);
    lid.quadTo(12, 2.5, 21.5, 12);
    lid.quadTo(12, 21.5, 2.5, 12);
    p.drawPath(lid);
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

// Reuses the open eye and adds the stroke, so a change to drawEye() shows in both glyphs.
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

// Two slider tracks, each crossed by a handle five units long and centred on it: 4.5 to 9.5 around
// y 7, and 14.5 to 19.5 around y 17.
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

void drawContrast(QPainter& p, const QColor& color)
{
    // A disc, its left half filled.
    const QRectF disc(3.5, 3.5, 17, 17);
    p.drawEllipse(disc);
    QPainterPath half;
    half.moveTo(12, 3.5);
    // Starts at the top of the disc, (12, 3.5), and runs counter-clockwise through the left side
    // to the bottom. Closing the path then draws the vertical diameter.
    half.arcTo(disc, 90, 180);
    half.closeSubpath();
    p.save();
    // Without a pen the fill ends exactly on the diameter; a stroke would push it one unit into
    // the empty half.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(half);
    p.restore();
}

// The smile runs from 200 to 340 degrees, which is even on both sides of the lowest point at 270.
// Each corner of the frame has arms of 4.5 units and is a subpath of its own, so the sides between
// them stay open.
void drawFace(QPainter& p, const QColor& color)
{
    // A face-scan frame: four corners around two eyes and a smile.
    QPainterPath corners;
    corners.moveTo(3.5, 8);
    corners.lineTo(3.5, 3.5);
    corners.lineTo(8, 3.5);
    corners.moveTo(16, 3.5);
    corners.lineTo(20.5, 3.5);
    corners.lineTo(20.5, 8);
    corners.moveTo(20.5, 16);
    corners.lineTo(20.5, 20.5);
    corners.lineTo(16, 20.5);
    corners.moveTo(8, 20.5);
    corners.lineTo(3.5, 20.5);
    corners.lineTo(3.5, 16);
    p.drawPath(corners);
    p.drawArc(QRectF(8.5, 10, 7, 5), 200 * 16, 140 * 16);
    p.save();
    // The eyes are dots of radius 1.2. The two-unit pen would add one unit all round and make them
    // 2.2.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(9, 9.5), 1.2, 1.2);
    p.drawEllipse(QPointF(15, 9.5), 1.2, 1.2);
    p.restore();
}

// The outline goes from (14, 3) round to (18, 7), and closing it draws the slanted edge of the cut
// corner.
void drawDocument(QPainter& p)
{
    QPainterPath sheet;
    sheet.moveTo(14, 3);
    sheet.lineTo(6, 3);
    sheet.lineTo(6, 21);
    sheet.lineTo(18, 21);
    sheet.lineTo(18, 7);
    sheet.closeSubpath();
    p.drawPath(sheet);
    p.drawLine(QPointF(9, 12), QPointF(15, 12));
    p.drawLine(QPointF(9, 16), QPointF(15, 16));
}

void drawBell(QPainter& p)
{
    QPainterPath bell;
    bell.moveTo(5, 17);
    bell.lineTo(19, 17);
    bell.lineTo(17.5, 14.5);
    bell.lineTo(17.5, 10);
    bell.cubicTo(17.5, 6.5, 15, 4, 12, 4);
    bell.cubicTo(9, 4, 6.5, 6.5, 6.5, 10);
    bell.lineTo(6.5, 14.5);
    bell.closeSubpath();
    p.drawPath(bell);
    // The clapper is the lower half of its ellipse: from 180 degrees, counter-clockwise through
    // the bottom, to 360.
    p.drawArc(QRectF(10, 18, 4, 3), 180 * 16, 180 * 16);
}

// The ring spans 3 to 10 and has its middle at y 12.5, so the stem begins right on its edge.
void drawKey(QPainter& p)
{
    p.drawEllipse(QRectF(3, 9, 7, 7));
    QPainterPath stem;
    stem.moveTo(10, 12.5);
    stem.lineTo(21, 12.5);
    stem.moveTo(17.5, 12.5);
    stem.lineTo(17.5, 16);
    stem.moveTo(20.5, 12.5);
    stem.lineTo(20.5, 15);
    p.drawPath(stem);
}

void drawPerson(QPainter& p)
{
    p.drawEllipse(QRectF(8.5, 3.5, 7, 7));
    // Left open on purpose of the shape: no line joins the shoulders at the bottom.
    QPainterPath body;
    body.moveTo(4.5, 20.5);
    body.cubicTo(4.5, 16, 8, 13.5, 12, 13.5);
    body.cubicTo(16, 13.5, 19.5, 16, 19.5, 20.5);
    p.drawPath(body);
}

// Both links lie along the x axis around the origin, and the turn by -45 degrees tilts them from
// lower left to upper right. They span -9.5 to 0.5 and -0.5 to 9.5, so they overlap by one unit in
// the middle.
void drawLink(QPainter& p)
{
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    p.drawRoundedRect(QRectF(-9.5, -3.5, 10, 7), 3.5, 3.5);
    p.drawRoundedRect(QRectF(-0.5, -3.5, 10, 7), 3.5, 3.5);
    p.restore();
}

// The bolt looks the same after half a turn about (12, 12): (13.5, 2.5) pairs with (10.5, 21.5),
// and so on for the other corners.
void drawBolt(QPainter& p)
{
    QPainterPath bolt;
    bolt.moveTo(13.5, 2.5);
    bolt.lineTo(5.5, 13.5);
    bolt.lineTo(11.5, 13.5);
    bolt.lineTo(10.5, 21.5);
    bolt.lineTo(18.5, 10.5);
    bolt.lineTo(12.5, 10.5);
    bolt.closeSubpath();
    p.drawPath(bolt);
}

void drawGlobe(QPainter& p)
{
    p.drawEllipse(QRectF(3, 3, 18, 18));
    p.drawEllipse(QRectF(8, 3, 8, 18));
    // The equator stops half a unit inside the rim, because its round caps add one more unit. They
    // end at x 2.5, within the rim's outer edge at 2.
    p.drawLine(QPointF(3.5, 12), QPointF(20.5, 12));
}

void drawTrash(QPainter& p)
{
    p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
    QPainterPath lid;
    lid.moveTo(9, 6.5);
    lid.lineTo(9.5, 3.5);
    lid.lineTo(14.5, 3.5);
    lid.lineTo(15, 6.5);
    p.drawPath(lid);
    // The can has no top edge of its own; the long line at y 6.5 closes it.
    QPainterPath can;
    can.moveTo(6, 6.5);
    can.lineTo(7, 20.5);
    can.lineTo(17, 20.5);
    can.lineTo(18, 6.5);
    p.drawPath(can);
    p.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
    p.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
}

void drawBroom(QPainter& p)
{
    p.drawLine(QPointF(19.5, 3.5), QPointF(12.5, 10.5));
    QPainterPath brush;
    brush.moveTo(10, 9);
    brush.lineTo(15, 14);
    brush.lineTo(11, 20.5);
    brush.lineTo(3.5, 13);
    brush.closeSubpath();
    p.drawPath(brush);
    p.drawLine(QPointF(7, 16.5), QPointF(9.5, 14));
}

void drawCoins(QPainter& p)
{
    p.drawEllipse(QRectF(3, 3, 12, 12));
    QPainterPath second;
    second.moveTo(16.2, 9.6);
    // The arc runs clockwise from 70 degrees for 320 degrees and ends at 110, leaving an opening
    // of 40 degrees at the top. arcTo() first joins the current point to the start of the arc,
    // which gives a short line from (16.2, 9.6) to about (17.1, 9.4).
    second.arcTo(QRectF(9, 9, 12, 12), 70, -320);
    p.drawPath(second);
}

void drawPlus(QPainter& p)
{
    p.drawLine(QPointF(12, 5), QPointF(12, 19));
    p.drawLine(QPointF(5, 12), QPointF(19, 12));
}

void drawClose(QPainter& p)
{
    p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
    p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
}

void drawTrending(QPainter& p)
{
    QPainterPath line;
    line.moveTo(3, 17);
    line.lineTo(9, 11);
    line.lineTo(13, 15);
    line.lineTo(21, 7);
    line.moveTo(15.5, 7);
    line.lineTo(21, 7);
    line.lineTo(21, 12.5);
    p.drawPath(line);
}

// The rocket is described nose up around the origin. The translation comes before the rotation, so
// it turns about the middle of the grid, and the nose at (0, -10) ends up near (19.1, 4.9), at the
// upper right.
void drawRocket(QPainter& p)
{
    p.save();
    p.translate(12, 12);
    p.rotate(45);
    QPainterPath body;
    body.moveTo(0, -10);
    body.cubicTo(3.5, -7, 4, -2, 3.5, 4);
    body.lineTo(-3.5, 4);
    body.cubicTo(-4, -2, -3.5, -7, 0, -10);
    p.drawPath(body);
    QPainterPath fins;
    fins.moveTo(-3.5, 0.5);
    fins.lineTo(-6.5, 5.5);
    fins.lineTo(-3.5, 5);
    fins.moveTo(3.5, 0.5);
    fins.lineTo(6.5, 5.5);
    fins.lineTo(3.5, 5);
    fins.moveTo(0, 7);
    fins.lineTo(0, 10);
    p.drawPath(fins);
    p.drawEllipse(QPointF(0, -3.5), 1.3, 1.3);
    p.restore();
}

// Each side bends towards a control point one unit off the centre in both directions, which pulls
// the sides in and leaves four narrow points.
void drawSparkle(QPainter& p)
{
    QPainterPath star;
    star.moveTo(12, 3);
    star.quadTo(13, 11, 21, 12);
    star.quadTo(13, 13, 12, 21);
    star.quadTo(11, 13, 3, 12);
    star.quadTo(11, 11, 12, 3);
    p.drawPath(star);
}

// The clasp ends at 14 + 7 = 21, on the right edge of the body.
void drawWallet(QPainter& p)
{
    p.drawRoundedRect(QRectF(3, 6, 18, 14), 3, 3);
    p.drawLine(QPointF(5, 6), QPointF(15, 3.5));
    p.drawRoundedRect(QRectF(14, 11, 7, 4), 1.5, 1.5);
}

void drawShield(QPainter& p)
{
    QPainterPath shield;
    shield.moveTo(12, 3);
    shield.lineTo(19.5, 6);
    shield.lineTo(19.5, 11.5);
    shield.cubicTo(19.5, 16, 16.5, 19.5, 12, 21);
    shield.cubicTo(7.5, 19.5, 4.5, 16, 4.5, 11.5);
    shield.lineTo(4.5, 6);
    // Closing draws the upper left edge back to (12, 3), the mirror image of the first line.
    shield.closeSubpath();
    p.drawPath(shield);
    QPainterPath tick;
    tick.moveTo(8.8, 12);
    tick.lineTo(11.2, 14.4);
    tick.lineTo(15.5, 9.8);
    p.drawPath(tick);
}

// Both outlines end on the point they started from, so they look closed without closeSubpath();
// the pen's round caps cover the tip.
void drawFlame(QPainter& p)
{
    QPainterPath flame;
    flame.moveTo(12, 2.5);
    flame.cubicTo(13, 6.5, 18.5, 9, 18.5, 14.5);
    flame.cubicTo(18.5, 18.5, 15.5, 21.5, 12, 21.5);
    flame.cubicTo(8.5, 21.5, 5.5, 18.5, 5.5, 14.5);
    flame.cubicTo(5.5, 11.5, 7.5, 9.5, 8.5, 8);
    flame.cubicTo(9, 10, 10, 11, 11, 11.5);
    flame.cubicTo(11, 8, 11, 5, 12, 2.5);
    p.drawPath(flame);
    QPainterPath inner;
    inner.moveTo(12, 13);
    inner.cubicTo(13.5, 15, 15, 16, 15, 17.5);
    inner.cubicTo(15, 19.2, 13.6, 20, 12, 20);
    inner.cubicTo(10.4, 20, 9, 19.2, 9, 17.5);
    inner.cubicTo(9, 16, 10.5, 15, 12, 13);
    p.drawPath(inner);
}

void drawChevronRight(QPainter& p)
{
    QPainterPath chevron;
    chevron.moveTo(9.5, 6);
    chevron.lineTo(15.5, 12);
    chevron.lineTo(9.5, 18);
    p.drawPath(chevron);
}

} // namespace

// Takes any rectangle and draws the glyph in the largest centred square inside it, so the icon is
// never stretched.
void paintShellGlyph(QPainter& painter, ShellGlyph glyph, const QRectF& rect, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    // An empty rectangle draws nothing. Returning before save() keeps the painter's state stack
    // balanced and avoids a scale of zero.
    if (side <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // In a rectangle 40 wide and 20 high at the origin, the side is 20 and the grid starts at (10,
    // 0). The translation has to precede the scale, or the offset would itself be scaled.
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    // The width is in grid units and scales with the icon: 2 pixels at a side of 24, 3 at 36. The
    // round joins and caps are what let helpers butt separate strokes together without notches.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Callers may arrive with a brush set, as the back button does after filling its box.
    // drawPath() fills open paths too, so a leftover brush would turn the outlines into blobs.
    painter.setBrush(Qt::NoBrush);
    // There is no default case: a value without a case draws nothing. A new glyph needs its
    // enumerator, a helper drawing in the 24-unit grid, and a case here.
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
    case ShellGlyph::contrast:
        drawContrast(painter, color);
        break;
    case ShellGlyph::face:
        drawFace(painter, color);
        break;
    case ShellGlyph::document:
        drawDocument(painter);
        break;
    case ShellGlyph::bell:
        drawBell(painter);
        break;
    case ShellGlyph::key:
        drawKey(painter);
        break;
    case ShellGlyph::person:
        drawPerson(painter);
        break;
    case ShellGlyph::link:
        drawLink(painter);
        break;
    case ShellGlyph::bolt:
        drawBolt(painter);
        break;
    case ShellGlyph::globe:
        drawGlobe(painter);
        break;
    case ShellGlyph::trash:
        drawTrash(painter);
        break;
    case ShellGlyph::broom:
        drawBroom(painter);
        break;
    case ShellGlyph::coins:
        drawCoins(painter);
        break;
    case ShellGlyph::plus:
        drawPlus(painter);
        break;
    case ShellGlyph::close:
        drawClose(painter);
        break;
    case ShellGlyph::trending:
        drawTrending(painter);
        break;
    case ShellGlyph::rocket:
        drawRocket(painter);
        break;
    case ShellGlyph::sparkle:
        drawSparkle(painter);
        break;
    case ShellGlyph::wallet:
        drawWallet(painter);
        break;
    case ShellGlyph::shield:
        drawShield(painter);
        break;
    case ShellGlyph::flame:
        drawFlame(painter);
        break;
    case ShellGlyph::chevronRight:
        drawChevronRight(painter);
        break;
    }
    // Undoes the transform, pen, brush and antialiasing hint together, so the caller can go on
    // painting in its own coordinates.
    painter.restore();
}

} // namespace corvane
