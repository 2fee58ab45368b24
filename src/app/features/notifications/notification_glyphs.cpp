#include "features/notifications/notification_glyphs.h"

#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

/// Runs `draw` on the 24-unit grid of `box` with a 2-unit round pen.
template <typename Draw>
void onGrid(QPainter& p, const QRectF& box, const QColor& color, Draw draw)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p);
    p.restore();
}

GlyphPainter fromUiIcon(Glyph glyph)
{
    return [glyph](QPainter& p, const QRectF& box, const QColor& color) { UiIcon(glyph).paint(p, box, color); };
}

void clock(QPainter& p, const QRectF& b, const QColor& c)
{
    onGrid(p, b, c, [](QPainter& g) {
        g.drawEllipse(QPointF(12, 12), 9, 9);
        g.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
    });
}

void flame(QPainter& p, const QRectF& b, const QColor& c)
{
    onGrid(p, b, c, [](QPainter& g) {
        QPainterPath path(QPointF(12, 3));
        path.cubicTo(QPointF(13, 8), QPointF(18, 10), QPointF(18, 15));
        path.cubicTo(QPointF(18, 19), QPointF(15, 21), QPointF(12, 21));
        path.cubicTo(QPointF(9, 21), QPointF(6, 19), QPointF(6, 15));
        path.cubicTo(QPointF(6, 12), QPointF(8, 10), QPointF(9, 9));
        path.cubicTo(QPointF(9, 11), QPointF(10, 12.5), QPointF(11, 13));
        path.cubicTo(QPointF(11, 9), QPointF(12, 6), QPointF(12, 3));
        g.drawPath(path);
    });
}

void lineChart(QPainter& p, const QRectF& b, const QColor& c)
{
    onGrid(p, b, c, [](QPainter& g) {
        g.drawPolyline(QPolygonF({QPointF(3, 4), QPointF(3, 20), QPointF(21, 20)}));
        g.drawPolyline(QPolygonF({QPointF(6, 16), QPointF(10, 11), QPointF(13, 14), QPointF(19, 7)}));
    });
}

void opposedArrows(QPainter& p, const QRectF& b, const QColor& c)
{
    onGrid(p, b, c, [](QPainter& g) {
        g.drawLine(QPointF(8, 4), QPointF(8, 19));
        g.drawPolyline(QPolygonF({QPointF(4.5, 7.5), QPointF(8, 4), QPointF(11.5, 7.5)}));
        g.drawLine(QPointF(16, 20), QPointF(16, 5));
        g.drawPolyline(QPolygonF({QPointF(12.5, 16.5), QPointF(16, 20), QPointF(19.5, 16.5)}));
    });
}

void shield(QPainter& p, const QRectF& b, const QColor& c)
{
    onGrid(p, b, c, [](QPainter& g) {
        QPainterPath path(QPointF(12, 3));
        path.lineTo(19, 6);
        path.lineTo(19, 11);
        path.cubicTo(QPointF(19, 16), QPointF(16, 19.5), QPointF(12, 21));
        path.cubicTo(QPointF(8, 19.5), QPointF(5, 16), QPointF(5, 11));
        path.lineTo(5, 6);
        path.closeSubpath();
        g.drawPath(path);
    });
}

void timer(QPainter& p, const QRectF& b, const QColor& c)
{
    onGrid(p, b, c, [](QPainter& g) {
        g.drawEllipse(QPointF(12, 13.5), 7.5, 7.5);
        g.drawLine(QPointF(10, 3), QPointF(14, 3));
        g.drawLine(QPointF(12, 13.5), QPointF(12, 9.5));
        g.drawLine(QPointF(18, 7), QPointF(19.5, 5.5));
    });
}

void megaphone(QPainter& p, const QRectF& b, const QColor& c)
{
    onGrid(p, b, c, [](QPainter& g) {
        g.drawPolygon(QPolygonF({QPointF(4, 10), QPointF(4, 14), QPointF(8, 14), QPointF(17, 19), QPointF(17, 5),
                                 QPointF(8, 10)}));
        g.drawPolyline(QPolygonF({QPointF(7, 14), QPointF(8.5, 20), QPointF(11, 20), QPointF(10, 15.5)}));
        g.drawLine(QPointF(20, 10), QPointF(20, 14));
    });
}

} // namespace

void paintDoubleCheckGlyph(QPainter& p, const QRectF& b, const QColor& c)
{
    onGrid(p, b, c, [](QPainter& g) {
        g.drawPolyline(QPolygonF({QPointF(2, 13), QPointF(6.5, 17.5), QPointF(15, 8)}));
        g.drawPolyline(QPolygonF({QPointF(10.5, 16), QPointF(12, 17.5), QPointF(21, 8)}));
    });
}

void paintSweepDeleteGlyph(QPainter& p, const QRectF& b, const QColor& c)
{
    onGrid(p, b, c, [](QPainter& g) {
        g.drawLine(QPointF(14, 3), QPointF(9, 12));
        g.drawPolygon(QPolygonF({QPointF(5, 12), QPointF(13, 12), QPointF(12, 20), QPointF(3, 20)}));
        g.drawLine(QPointF(15, 14), QPointF(21, 20));
        g.drawLine(QPointF(21, 14), QPointF(15, 20));
    });
}

void paintEmptyBellGlyph(QPainter& p, const QRectF& b, const QColor& c)
{
    onGrid(p, b, c, [](QPainter& g) {
        QPainterPath path(QPointF(5, 17));
        path.lineTo(6.5, 15);
        path.lineTo(6.5, 10.5);
        path.cubicTo(QPointF(6.5, 7), QPointF(9, 4.5), QPointF(12, 4.5));
        path.cubicTo(QPointF(15, 4.5), QPointF(17.5, 7), QPointF(17.5, 10.5));
        path.lineTo(17.5, 15);
        path.lineTo(19, 17);
        path.closeSubpath();
        g.drawPath(path);
        g.drawArc(QRectF(10, 17, 4, 4), 180 * 16, 180 * 16);
    });
}

NotificationLook notificationLook(AppNotificationType type)
{
    const QColor primary = Theme::current().primary;
    const QColor error = Theme::current().error;
    const QColor green = QColor::fromRgba(WalletUiColors::success);
    const QColor amber = QColor::fromRgba(WalletUiColors::warning);
    switch (type) {
    case AppNotificationType::txPending: return {clock, primary};
    case AppNotificationType::txConfirmed: return {fromUiIcon(Glyph::checkCircle), green};
    case AppNotificationType::txFailed: return {fromUiIcon(Glyph::errorOutline), error};
    case AppNotificationType::gasAlert: return {flame, amber};
    case AppNotificationType::lowBalance: return {fromUiIcon(Glyph::wallet), amber};
    case AppNotificationType::priceAlert: return {lineChart, primary};
    case AppNotificationType::swapSubmitted: return {fromUiIcon(Glyph::swap), primary};
    case AppNotificationType::bridgeSubmitted: return {opposedArrows, primary};
    case AppNotificationType::bridgeCompleted: return {opposedArrows, green};
    case AppNotificationType::securityWarning: return {shield, error};
    case AppNotificationType::sessionExpiring: return {timer, primary};
    case AppNotificationType::announcement: return {megaphone, primary};
    }
    return {shield, error};
}

} // namespace corvane
