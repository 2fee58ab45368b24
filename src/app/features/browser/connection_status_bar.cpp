/*
 * Draws a tappable strip that tells the user which network and wallet address the site is
 * connected to. setConnection stores both texts and asks for a repaint; shortening and eliding
 * happen while painting, so the accessors keep the full values. The pill on the right takes the
 * width its text needs, and the label gets what remains.
 */
#include "features/browser/connection_status_bar.h"

#include "features/browser/widgets/browser_sheet_parts.h"
#include "state/theme_provider.h"
#include "utils/string_extension.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>

namespace corvane {

ConnectionStatusBar::ConnectionStatusBar(std::function<void()> onTap, QWidget* parent) : Pressable(parent)
{
    setObjectName(QStringLiteral("connectionStatusBar"));
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ConnectionStatusBar::setConnection(const QString& networkName, const QString& address)
{
    m_network = networkName;
    m_address = address;
    // label() reads m_network, so this must follow the assignment above. The address is not part
    // of the accessible name.
    setAccessibleName(label());
    update();
}

QString ConnectionStatusBar::label() const { return QStringLiteral("Connected · ") + m_network; }

QString ConnectionStatusBar::shortAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.size() <= 12) return trimmed;
    return StringExtension::truncateMiddle(trimmed, 6, 4);
}

void ConnectionStatusBar::paintContent(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    p.fillRect(box, WalletUiColors::at(browser_sheets::kConnectedGreen, 0.06));
    p.setPen(QPen(WalletUiColors::at(WalletUiColors::muted, 0.25), 1));
    p.drawLine(box.bottomLeft() + QPointF(0, -0.5), box.bottomRight() + QPointF(0, -0.5));
    paintInk(p);
    // A bar squeezed below 12 units shows its tint, line and ink without dot or text.
    if (height() < 12) return;

    const QColor green = QColor::fromRgba(browser_sheets::kConnectedGreen);
    // Reduces to half the current height: 16 at the full 32 units, 10 at 20.
    const qreal mid = kHeight / 2.0 + (height() - kHeight) / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    p.drawEllipse(QPointF(16, mid), 4, 4);

    QFont pillFont = TextStyle{11, 700, 0, 0, Qt::white}.font();
    const QString pillText = shortAddress(m_address);
    const QFontMetricsF pillMetrics(pillFont);
    const qreal pillWidth = pillText.isEmpty() ? 0 : pillMetrics.horizontalAdvance(pillText) + 16;
    const QRectF pill(box.right() - 12 - pillWidth, mid - 10, pillWidth, 20);
    if (pillWidth > 0) {
        p.setBrush(WalletUiColors::at(green, 0.16));
        p.setPen(QPen(WalletUiColors::at(green, 0.4), 1));
        p.drawRoundedRect(pill, 10, 10);
        p.setFont(pillFont);
        p.setPen(green);
        p.drawText(pill, Qt::AlignCenter, pillText);
    }

    const QFont font = TextStyle{13, 600, 0, 0, Qt::white}.font();
    p.setFont(font);
    p.setPen(Qt::white);
    // Ends 8 units before the pill, since 28 + (left - 36) = left - 8; the lower bound stops a
    // narrow bar from producing a negative width.
    const QRectF textBox(28, mid - 10, std::max<qreal>(0, pill.left() - 36), 20);
    const QString text = QFontMetricsF(font).elidedText(label(), Qt::ElideRight, textBox.width());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace corvane
