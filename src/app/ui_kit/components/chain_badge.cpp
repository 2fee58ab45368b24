#include "ui_kit/components/chain_badge.h"

#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>

namespace corvane {

ChainBadge::ChainBadge(const QString& symbol, bool highlighted, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_highlighted(highlighted)
{
    setAccessibleName(displayedText());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor ChainBadge::accentFor(const QString& symbol)
{
    const QString s = symbol.toUpper();
    if (s == u"BTC") return QColor::fromRgba(0xFFF59E0B);
    if (s == u"ETH") return QColor::fromRgba(0xFF3B82F6);
    if (s == u"SOL") return QColor::fromRgba(0xFF8B5CF6);
    if (s == u"SUI") return QColor::fromRgba(0xFF22D3EE);
    if (s == u"TRX") return QColor::fromRgba(0xFFEF4444);
    return QColor::fromRgba(0xFF64748B);
}

QColor ChainBadge::fillColor() const { return WalletUiColors::at(accentFor(m_symbol), m_highlighted ? 0.20 : 0.14); }
QColor ChainBadge::borderColor() const { return WalletUiColors::at(accentFor(m_symbol), m_highlighted ? 0.44 : 0.28); }
QColor ChainBadge::textColor() const
{
    const QColor accent = accentFor(m_symbol);
    return m_highlighted ? WalletUiColors::at(accent, 0.95) : accent;
}

QFont ChainBadge::textFont() const
{
    const AppTheme& t = Theme::current();
    return t.font(t.labelSmall.withWeight(700));
}

QSize ChainBadge::sizeHint() const
{
    const QFontMetrics fm(textFont());
    return {fm.horizontalAdvance(displayedText()) + 14 + 2, fm.height() + 6 + 2};
}

void ChainBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = box.height() / 2;
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(fillColor());
    p.drawRoundedRect(box, r, r);
    p.setPen(textColor());
    p.setFont(textFont());
    p.drawText(rect(), Qt::AlignCenter, displayedText());
}

} // namespace corvane
