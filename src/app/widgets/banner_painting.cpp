/*
 * Draws small line icons and width-limited text with QPainter, and supplies two easing curves and
 * a round icon button. An icon goes through paintBannerGlyph, which either hands it to the shared
 * UiIcon or renders paintGlyph into a transparent pixmap and copies that to the target. Measuring
 * and painting text both go through layoutLines, so they break lines alike when font, width and
 * line limit are the same. The free functions keep no state between calls.
 */
#include "widgets/banner_painting.h"

#include "ui_kit/ui_icon.h"
#include "utils/wallet_ui_colors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextLayout>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {

// Draws in a 24 by 24 unit space, so the caller must scale the painter first. Pen, brush and
// position are left changed on return, and the badge erases pixels, so the painter should belong
// to a separate transparent layer.
void paintGlyph(QPainter& p, BannerGlyph glyph, const QColor& color)
{
    const QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case BannerGlyph::verified: {
        // A rosette: a twelve-pointed badge with a tick.
        QPainterPath badge;
        // 24 points, 15 degrees apart, alternate between radius 10 and 8.2 and so give twelve
        // tips. The first sits at the top: i = 0 gives (12, 2), and i = 6 gives (22, 12).
        for (int i = 0; i < 24; ++i) {
            const qreal angle = std::numbers::pi * i / 12.0 - std::numbers::pi / 2;
            const qreal r = (i % 2 == 0) ? 10.0 : 8.2;
            const QPointF pt(12 + r * std::cos(angle), 12 + r * std::sin(angle));
            if (i == 0) badge.moveTo(pt);
            else badge.lineTo(pt);
        }
        badge.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(badge);
        // Clear mode wipes the alpha under the stroke, so the tick becomes a hole through the
        // badge and the black of the pen never shows.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(8, 12.3), QPointF(10.8, 15), QPointF(16, 9.4)}));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    case BannerGlyph::tune:
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawLine(QPointF(4, 17), QPointF(20, 17));
        p.setBrush(color);
        p.drawEllipse(QPointF(15, 7), 2, 2);
        p.drawEllipse(QPointF(8, 12), 2, 2);
        p.drawEllipse(QPointF(13, 17), 2, 2);
        return;
    case BannerGlyph::flask: {
        QPainterPath flask;
        flask.moveTo(9.5, 3.5);
        flask.lineTo(9.5, 9.5);
        flask.lineTo(4.5, 18.5);
        flask.quadTo(4, 20.5, 6.2, 20.5);
        flask.lineTo(17.8, 20.5);
        flask.quadTo(20, 20.5, 19.5, 18.5);
        flask.lineTo(14.5, 9.5);
        flask.lineTo(14.5, 3.5);
        p.drawPath(flask);
        p.drawLine(QPointF(8, 3.5), QPointF(16, 3.5));
        p.drawLine(QPointF(7.2, 14.5), QPointF(16.8, 14.5));
        return;
    }
    case BannerGlyph::infoOutline:
    case BannerGlyph::close:
        return; // drawn by the shared glyphs
    case BannerGlyph::cloudOff: {
        QPainterPath cloud;
        cloud.moveTo(7, 18.5);
        // Angles run counter-clockwise from three o'clock, so a negative sweep goes clockwise.
        // Each arcTo also joins the current point to the start of its arc with a straight line,
        // which links the three bumps.
        cloud.arcTo(QRectF(2.5, 10.5, 8, 8), 270, -180);
        cloud.arcTo(QRectF(6, 5, 11, 11), 160, -150);
        cloud.arcTo(QRectF(14, 10.5, 8, 8), 90, -180);
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        return;
    }
    case BannerGlyph::speed: {
        QPainterPath dial;
        // arcMoveTo puts the path at the start of the arc. Without it arcTo would add a line from
        // the origin. The sweep from 200 to -20 degrees passes over the top and leaves the dial
        // open below.
        dial.arcMoveTo(QRectF(3, 4, 18, 18), 200);
        dial.arcTo(QRectF(3, 4, 18, 18), 200, -220);
        p.drawPath(dial);
        p.drawLine(QPointF(12, 13), QPointF(16.5, 8.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 13), 1.8, 1.8);
        return;
    }
    case BannerGlyph::lockOutline: {
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        QPainterPath shackle;
        shackle.moveTo(8, 10.5);
        shackle.lineTo(8, 7.5);
        // The arc begins at (8, 7.5), where the left leg ended, and passes over the top to (16,
        // 7.5), where the right leg starts.
        shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
        shackle.lineTo(16, 10.5);
        p.drawPath(shackle);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 15.5), 1.4, 1.4);
        return;
    }
    case BannerGlyph::wifiOff: {
        // Three quarter arcs share the centre (12, 19) and span 45 to 135 degrees, so they open
        // upwards above the dot.
        for (const qreal r : {4.0, 8.0, 12.0}) {
            QPainterPath arc;
            const QRectF box(12 - r, 19 - r, 2 * r, 2 * r);
            arc.arcMoveTo(box, 45);
            arc.arcTo(box, 45, 90);
            p.drawPath(arc);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 19), 1.6, 1.6);
        // The dot was filled with no pen, so the stroke pen has to come back or the slash would
        // not be drawn.
        p.setPen(pen);
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        return;
    }
    case BannerGlyph::megaphone: {
        QPainterPath horn;
        horn.moveTo(4, 9.5);
        horn.lineTo(9, 9.5);
        horn.lineTo(18, 5);
        horn.lineTo(18, 19);
        horn.lineTo(9, 14.5);
        horn.lineTo(4, 14.5);
        horn.closeSubpath();
        p.drawPath(horn);
        p.drawLine(QPointF(7, 14.5), QPointF(8.5, 19.5));
        p.drawLine(QPointF(20.5, 10), QPointF(20.5, 14));
        return;
    }
    case BannerGlyph::openInNew:
        p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 13)}));
        p.drawPolyline(QPolygonF({QPointF(14, 4.5), QPointF(19.5, 4.5), QPointF(19.5, 10)}));
        p.drawLine(QPointF(19.5, 4.5), QPointF(11, 13));
        return;
    case BannerGlyph::localOffer: {
        QPainterPath tag;
        tag.moveTo(3.5, 4.5);
        tag.lineTo(11.5, 4.5);
        tag.lineTo(20, 13);
        tag.lineTo(12.5, 20.5);
        tag.lineTo(3.5, 11.5);
        tag.closeSubpath();
        p.drawPath(tag);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(7.5, 8.5), 1.5, 1.5);
        return;
    }
    case BannerGlyph::discount:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(8.5, 15.5), QPointF(15.5, 8.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(9, 9), 1.5, 1.5);
        p.drawEllipse(QPointF(15, 15), 1.5, 1.5);
        return;
    case BannerGlyph::arrowForward:
        p.drawLine(QPointF(4.5, 12), QPointF(19, 12));
        p.drawPolyline(QPolygonF({QPointF(13, 6), QPointF(19, 12), QPointF(13, 18)}));
        return;
    }
}

} // namespace

void paintBannerGlyph(QPainter& painter, BannerGlyph glyph, const QRectF& rect, const QColor& color)
{
    if (glyph == BannerGlyph::infoOutline) return UiIcon(Glyph::infoOutline).paint(painter, rect, color);
    if (glyph == BannerGlyph::close) return UiIcon(Glyph::close).paint(painter, rect, color);
    const qreal side = std::min(rect.width(), rect.height());
    // An empty rectangle draws nothing. Going on would make a one-pixel layer and a zero scale.
    if (side <= 0) return;
    // A layer of its own: the badge cuts its tick out of the fill, which may not touch what is
    // below.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The layer is sized in device pixels to stay sharp on scaled screens: side 18 at ratio 1.5
    // gives 27 pixels. The minimum of 1 keeps the pixmap from being null when a tiny side rounds
    // to 0.
    const int px = std::max(1, qRound(side * dpr));
    QPixmap layer(px, px);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn, since a pixmap should not
        // be used as a source while it is still being painted on.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        // The device pixel ratio is already applied through the pixmap, so only the logical size
        // counts here: side 18 scales the grid by 0.75.
        lp.scale(side / 24.0, side / 24.0);
        paintGlyph(lp, glyph, color);
    }
    painter.drawPixmap(QPointF(rect.center().x() - side / 2, rect.center().y() - side / 2), layer);
}

// A segment names two control points and its end; the start at (0, 0) is implied. The last end
// must be (1, 1) for the curve to cover the whole progress range.
QEasingCurve bannerEaseOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// The point mirror of bannerEaseOut: easeIn(t) equals 1 - easeOut(1 - t), apart from rounding.
QEasingCurve bannerEaseIn()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
    return curve;
}

namespace {

// Lines are unmodified slices of the laid-out text, trailing spaces included, so their sizes can
// be summed to find an offset in the source. The flag cut says that text remains after the last
// one.
struct ClampedLines {
    QStringList lines;
    bool cut = false;
};

// Returns no lines for empty text or a width of zero or less. A maxLines of 0 means no limit.
ClampedLines layoutLines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    ClampedLines out;
    if (text.isEmpty() || width <= 0) return out;
    QString laidOut = text;
    // QTextLayout breaks at a line separator but not at a plain newline. One character replaces
    // one, so offsets stay valid in the caller's text.
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The line beyond the limit is created only to learn whether text is left. With maxLines
        // 2, a valid third line sets cut and is not stored.
        if (maxLines > 0 && out.lines.size() == maxLines) {
            out.cut = true;
            break;
        }
        out.lines.append(laidOut.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return out;
}

} // namespace

int clampedTextHeight(const QString& text, const QFont& font, qreal width, int maxLines)
{
    const ClampedLines lines = layoutLines(text, font, width, maxLines);
    // Empty text still counts as one line. The result is rounded up so that a fractional font
    // height does not clip the last line.
    return static_cast<int>(std::ceil(QFontMetricsF(font).height() * std::max<qsizetype>(1, lines.lines.size())));
}

void paintClampedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                      const QColor& color, int maxLines)
{
    ClampedLines lines = layoutLines(text, font, rect.width(), maxLines);
    if (lines.lines.isEmpty()) return;
    const QFontMetricsF fm(font);
    if (lines.cut) {
        // The rest of the text joins the last line, which is then cut to the width with "…".
        const qsizetype shownBefore = [&] {
            qsizetype n = 0;
            for (qsizetype i = 0; i + 1 < lines.lines.size(); ++i) n += lines.lines[i].size();
            return n;
        }();
        // If the first of two lines holds 20 characters, the last one is rebuilt from offset 20 to
        // the end of the text. Using only its own slice would often fit the width and show no
        // ellipsis. simplified() folds line breaks into spaces to keep it a single line.
        lines.lines.last() = fm.elidedText(text.mid(shownBefore).simplified(), Qt::ElideRight, rect.width());
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    qreal y = rect.top();
    for (const QString& line : lines.lines) {
        // Lines are already broken, so single-line mode prevents a second wrapping. Trimming drops
        // the spaces and separators the slices still carry.
        painter.drawText(QRectF(rect.left(), y, rect.width(), fm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         line.trimmed());
        y += fm.height();
    }
    painter.restore();
}

BannerIconButton::BannerIconButton(BannerGlyph glyph, QColor color, qreal iconSize, int side,
                                   const QString& accessibleName, QWidget* parent)
    : Pressable(parent), m_glyph(glyph), m_color(color), m_iconSize(iconSize), m_side(side)
{
    setAccessibleName(accessibleName);
    setFixedSize(side, side);
    // Half the side as radius turns the ink of the square button into a circle.
    setInkRadius(side / 2.0);
    setInkColors(WalletUiColors::at(color, 0.18), WalletUiColors::at(color, 0.08));
}

void BannerIconButton::paintContent(QPainter& painter)
{
    // The ink goes first so that the glyph stays readable on top of it.
    paintInk(painter);
    const QRectF box = QRectF(rect());
    const QRectF icon(box.center().x() - m_iconSize / 2, box.center().y() - m_iconSize / 2, m_iconSize, m_iconSize);
    paintBannerGlyph(painter, m_glyph, icon, m_color);
}

} // namespace corvane
