/*
 * Draws a token's risk verdict as a small coloured pill and decides whether a badge shows that
 * pill, a shimmer or nothing. The pill reads the level from its report once, on construction, and
 * looks up colour, text and icon from it, so the three agree. The lookups and the icon painter are
 * free functions, which lets the detail sheet's chip use the same marks. The badge picks its part
 * in the constructor, and a tap on the pill hands its report to SecurityDetailSheet.
 */
#include "widgets/security_badge_widget.h"

#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/security_detail_sheet.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {

constexpr qreal pillPadH = 8;
constexpr qreal pillPadV = 4;
constexpr qreal pillIcon = 12;
constexpr qreal pillGap = 4;

// Draws in a 24 by 24 grid; the caller scales the painter to the wanted size.
void paintShield(QPainter& p, const QColor& color)
{
    QPainterPath shield;
    shield.moveTo(12, 2.5);
    shield.lineTo(20, 5.5);
    shield.lineTo(20, 11);
    shield.cubicTo(20, 16, 16.6, 19.8, 12, 21.5);
    shield.cubicTo(7.4, 19.8, 4, 16, 4, 11);
    shield.lineTo(4, 5.5);
    shield.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(shield);
}

// Uses the same 24-unit grid. The painter must be on a layer of its own with an alpha channel, or
// the clearing step would erase what was already drawn under the cross.
void paintOctagonCross(QPainter& p, const QColor& color)
{
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // The extra pi/8 makes the octagon stand on a flat side: its first corner lands near
        // (21.2, 15.8) instead of at (22, 12).
        const qreal angle = std::numbers::pi / 4 * i + std::numbers::pi / 8;
        octagon << QPointF(12 + 10 * std::cos(angle), 12 + 10 * std::sin(angle));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(octagon);
    // The cross is cut out of the fill, so what lies below shows through it.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8.6, 8.6), QPointF(15.4, 15.4));
    p.drawLine(QPointF(15.4, 8.6), QPointF(8.6, 15.4));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace

QColor securityRiskColor(SecurityRiskLevel level)
{
    switch (level) {
    case SecurityRiskLevel::danger: return QColor::fromRgba(WalletUiColors::error);
    case SecurityRiskLevel::caution: return QColor::fromRgba(WalletUiColors::warning);
    case SecurityRiskLevel::safe: break;
    }
    return QColor::fromRgba(WalletUiColors::success);
}

QString securityPillText(SecurityRiskLevel level)
{
    switch (level) {
    case SecurityRiskLevel::danger: return QStringLiteral("DANGER");
    case SecurityRiskLevel::caution: return QStringLiteral("Caution");
    case SecurityRiskLevel::safe: break;
    }
    return QStringLiteral("Safe");
}

void paintSecurityRiskIcon(QPainter& painter, SecurityRiskLevel level, const QRectF& rect, const QColor& color)
{
    if (level == SecurityRiskLevel::caution) return UiIcon(Glyph::warningAmber).paint(painter, rect, color);
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    // A layer of its own, so the cut-out cross clears only the octagon.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The layer is sized in device pixels but painted in logical units: a side of 12 at ratio 2
    // makes 24 pixels, and the scale of 0.5 fits the 24-unit grid into 12. The minimum of 1 avoids
    // a null pixmap for a tiny side.
    const int px = std::max(1, qRound(side * dpr));
    QPixmap layer(px, px);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn from.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.scale(side / 24.0, side / 24.0);
        if (level == SecurityRiskLevel::danger) paintOctagonCross(lp, color);
        else paintShield(lp, color);
    }
    painter.drawPixmap(QPointF(rect.center().x() - side / 2, rect.center().y() - side / 2), layer);
}

// The level is read from m_report because the parameter has been moved from by then, so m_report
// must stay declared before m_level. The size is fixed before the ink radius, which is half of the
// resulting height().
SecurityBadgePill::SecurityBadgePill(TokenSecurityReport report, QWidget* parent)
    : Pressable(parent), m_report(std::move(report)), m_level(m_report.riskLevel())
{
    setAccessibleName(QStringLiteral("Token security: ") + text());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    setInkRadius(height() / 2.0);
    setInkColors(WalletUiColors::at(color(), 0.22), WalletUiColors::at(color(), 0.08));
    // The QPointer turns null by itself once the sheet is destroyed.
    setOnTap([this] { m_sheet = SecurityDetailSheet::showFor(this, m_report); });
}

QFont SecurityBadgePill::textFont() const { return Theme::current().font(TextStyle{11, 700}); }

// A text 40.3 wide gives 8 + 12 + 4 + 40.3 + 8 = 72.3, rounded up to 73 so the text is not cut.
QSize SecurityBadgePill::sizeHint() const
{
    const QFontMetricsF fm(textFont());
    const qreal w = pillPadH + pillIcon + pillGap + fm.horizontalAdvance(text()) + pillPadH;
    const qreal h = std::max(pillIcon, fm.height()) + 2 * pillPadV;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

QRectF SecurityBadgePill::iconRect() const
{
    return {pillPadH, (height() - pillIcon) / 2.0, pillIcon, pillIcon};
}

QRectF SecurityBadgePill::textRect() const
{
    const qreal left = pillPadH + pillIcon + pillGap;
    return {left, pillPadV, std::max<qreal>(0, width() - pillPadH - left), std::max<qreal>(0, height() - 2 * pillPadV)};
}

void SecurityBadgePill::paintContent(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor accent = color();
    // Half a pixel of inset keeps the 1-pixel outline wholly inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    painter.setPen(QPen(WalletUiColors::at(accent, 0.45), 1));
    painter.setBrush(WalletUiColors::at(accent, 0.14));
    painter.drawRoundedRect(box, radius, radius);
    // Painted after the tint and before the icon and text, so the ink never covers them.
    paintInk(painter, roundedShape(QRectF(rect()), height() / 2.0));
    paintSecurityRiskIcon(painter, m_level, iconRect(), accent);
    painter.setFont(textFont());
    painter.setPen(accent);
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

SecurityBadgeWidget::SecurityBadgeWidget(std::optional<TokenSecurityReport> report, bool loading, QWidget* parent)
    : QWidget(parent), m_report(std::move(report)), m_loading(loading)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (m_report) {
        m_pill = new SecurityBadgePill(*m_report, this);
        row->addWidget(m_pill);
    } else if (m_loading) {
        m_shimmer = new ShimmerSkeleton(shimmerSize.height(), CornerRadii::all(shimmerSize.height() / 2.0), this);
        m_shimmer->setFixedSize(shimmerSize);
        m_shimmer->setAccessibleName(QStringLiteral("Checking token security"));
        row->addWidget(m_shimmer);
    } else {
        // Hidden explicitly, because Qt shows a parent's children with it unless they were hidden
        // themselves.
        setFixedSize(0, 0);
        QWidget::setVisible(false);
    }
}

void SecurityBadgeWidget::setVisible(bool visible) { QWidget::setVisible(visible && !isEmpty()); }

} // namespace corvane
