#include "features/wallet_connect/widgets/wallet_connect_blocks.h"

#include "ui_kit/line_icons.h"

#include <algorithm>

namespace corvane::wc_blocks {

void paintGlobe(QPainter& p, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = box.width() / 24.0;
    p.translate(box.topLeft());
    p.setPen(QPen(color, 1.8 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(3 * u, 3 * u, 18 * u, 18 * u));
    p.drawEllipse(QRectF(8 * u, 3 * u, 8 * u, 18 * u));
    p.drawLine(QPointF(3 * u, 12 * u), QPointF(21 * u, 12 * u));
    p.restore();
}

void paintLinkOff(QPainter& p, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = box.width() / 24.0;
    p.translate(box.topLeft());
    p.setPen(QPen(color, 1.8 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2 * u, 7 * u, 10 * u, 10 * u), 90 * 16, 180 * 16);
    p.drawArc(QRectF(12 * u, 7 * u, 10 * u, 10 * u), -90 * 16, 180 * 16);
    p.drawLine(QPointF(7 * u, 12 * u), QPointF(10 * u, 12 * u));
    p.drawLine(QPointF(14 * u, 12 * u), QPointF(17 * u, 12 * u));
    p.drawLine(QPointF(4 * u, 4 * u), QPointF(20 * u, 20 * u));
    p.restore();
}

void paintRefresh(QPainter& p, const QRectF& box, const QColor& color) { UiIcon(Glyph::refresh).paint(p, box, color); }

UiIcon linkOffIcon()
{
    return line_icons::drawn([](QPainter& p) { paintLinkOff(p, QRectF(0, 0, 24, 24), Qt::black); });
}

UiIcon linkIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawArc(QRectF(2, 7, 10, 10), 90 * 16, 180 * 16);
        p.drawArc(QRectF(12, 7, 10, 10), -90 * 16, 180 * 16);
        p.drawLine(QPointF(7, 7), QPointF(10, 7));
        p.drawLine(QPointF(7, 17), QPointF(10, 17));
        p.drawLine(QPointF(14, 7), QPointF(17, 7));
        p.drawLine(QPointF(14, 17), QPointF(17, 17));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
    });
}

QString transportLabel(WalletConnectTransportState state)
{
    switch (state) {
    case WalletConnectTransportState::connected: return QStringLiteral("Connected");
    case WalletConnectTransportState::reconnecting: return QStringLiteral("Reconnecting");
    case WalletConnectTransportState::disconnected: break;
    }
    return QStringLiteral("Disconnected");
}

QColor transportColor(WalletConnectTransportState state)
{
    switch (state) {
    case WalletConnectTransportState::connected: return green();
    case WalletConnectTransportState::reconnecting: return amber();
    case WalletConnectTransportState::disconnected: break;
    }
    return red();
}

QString connectedSinceLabel(qint64 connectedAtMs, qint64 nowMs)
{
    if (connectedAtMs <= 0) return QStringLiteral("Connected recently");
    const qint64 ago = std::max<qint64>(0, nowMs - connectedAtMs) / 1000;
    if (ago < 60) return QStringLiteral("Connected just now");
    if (ago < 3'600) return QStringLiteral("Connected ") + QString::number(ago / 60) + QStringLiteral("m ago");
    if (ago >= 86'400) return QStringLiteral("Connected ") + QString::number(ago / 86'400) + QStringLiteral("d ago");
    return QStringLiteral("Connected ") + QString::number(ago / 3'600) + QStringLiteral("h ago");
}

} // namespace corvane::wc_blocks
