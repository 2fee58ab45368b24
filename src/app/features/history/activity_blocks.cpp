/*
 * Draws small line icons as vector shapes and paints three widgets: an icon view, a text link and
 * a red button. The icon shapes live in one painting function working on a 24 × 24 grid, which
 * both the icon view and the pixmap-backed icon factory call with their own box and colour. The
 * two buttons hand their label and tap handler to the Pressable base and supply a size hint and
 * the content painting, reading the current theme each time, so sizes and colours follow it on the
 * next query or repaint.
 */
#include "features/history/activity_blocks.h"

#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace corvane {

void paintActivityGlyph(QPainter& p, ActivityGlyph glyph, const QRectF& box, const QColor& color)
{
    // The shorter side sets the scale, so the glyph stays square and centred: a 48 × 20 box gives
    // side 20 and an origin 14 to the right of the box's left edge.
    const qreal side = std::min(box.width(), box.height());
    if (side <= 0) return;
    // Paired with the restore after the switch. Cases change pen and brush freely, so each must
    // leave by break; a return would leak the transform and pens into the caller's painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    // From here on coordinates are grid units, and the pen scales too: in a 48-pixel box the
    // 2-unit stroke is 4 pixels wide.
    p.scale(side / 24.0, side / 24.0);
    const QPen stroke(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case ActivityGlyph::checkCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF({QPointF(8, 12.5), QPointF(11, 15.5), QPointF(16.5, 9.5)}));
        break;
    case ActivityGlyph::errorMark:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.setBrush(color);
        // The dot is filled without an outline; the 2-unit pen would add 1 unit to its 1.3 radius.
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 16.5), 1.3, 1.3);
        break;
    case ActivityGlyph::hourglassOff:
        p.drawLine(QPointF(7, 3.5), QPointF(17, 3.5));
        p.drawLine(QPointF(7, 20.5), QPointF(17, 20.5));
        p.drawPolyline(QPolygonF({QPointF(8, 3.5), QPointF(8, 7), QPointF(12, 12), QPointF(8, 17), QPointF(8, 20.5)}));
        p.drawPolyline(QPolygonF({QPointF(16, 3.5), QPointF(16, 7), QPointF(12, 12), QPointF(16, 17), QPointF(16, 20.5)}));
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    case ActivityGlyph::clock:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case ActivityGlyph::rocket: {
        QPainterPath body;
        body.moveTo(12, 2.5);
        body.cubicTo(16, 5, 16.5, 10, 15.5, 15);
        body.lineTo(8.5, 15);
        body.cubicTo(7.5, 10, 8, 5, 12, 2.5);
        p.drawPath(body);
        p.drawEllipse(QPointF(12, 8.5), 1.6, 1.6);
        p.drawPolyline(QPolygonF({QPointF(8.5, 11), QPointF(5.5, 14.5), QPointF(8.5, 15)}));
        p.drawPolyline(QPolygonF({QPointF(15.5, 11), QPointF(18.5, 14.5), QPointF(15.5, 15)}));
        p.drawLine(QPointF(10.5, 18), QPointF(10.5, 21));
        p.drawLine(QPointF(13.5, 18), QPointF(13.5, 21));
        break;
    }
    case ActivityGlyph::close:
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        break;
    case ActivityGlyph::openInNew:
        p.drawPolyline(QPolygonF({QPointF(11, 4.5), QPointF(4.5, 4.5), QPointF(4.5, 19.5), QPointF(19.5, 19.5),
                                  QPointF(19.5, 13)}));
        p.drawPolyline(QPolygonF({QPointF(14, 4.5), QPointF(19.5, 4.5), QPointF(19.5, 10)}));
        p.drawLine(QPointF(19.5, 4.5), QPointF(11, 13));
        break;
    case ActivityGlyph::qrCode:
        p.drawRect(QRectF(3.5, 3.5, 6.5, 6.5));
        p.drawRect(QRectF(14, 3.5, 6.5, 6.5));
        p.drawRect(QRectF(3.5, 14, 6.5, 6.5));
        // The small squares sit 1.5 units apart (14 to 16.5, then 18 to 20.5). A 2-unit outline
        // would widen each by 1 unit per side and merge them, so the pen is dropped.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRect(QRectF(14, 14, 2.5, 2.5));
        p.drawRect(QRectF(18, 18, 2.5, 2.5));
        p.drawRect(QRectF(14, 18, 2.5, 2.5));
        p.drawRect(QRectF(18, 14, 2.5, 2.5));
        break;
    case ActivityGlyph::bitcoin: {
        QPainterPath b;
        b.moveTo(8, 5);
        b.lineTo(13.5, 5);
        b.cubicTo(17, 5, 17, 11.5, 13.5, 11.5);
        b.lineTo(8, 11.5);
        // Starts a new subpath at the right end of the middle bar. Without it the lower bowl would
        // begin at x = 8, where the previous line ended.
        b.moveTo(13.5, 11.5);
        b.cubicTo(18, 11.5, 18, 19, 13.5, 19);
        b.lineTo(8, 19);
        b.moveTo(9.5, 5);
        b.lineTo(9.5, 19);
        p.drawPath(b);
        p.drawLine(QPointF(10.5, 2.5), QPointF(10.5, 5));
        p.drawLine(QPointF(13, 2.5), QPointF(13, 5));
        p.drawLine(QPointF(10.5, 19), QPointF(10.5, 21.5));
        p.drawLine(QPointF(13, 19), QPointF(13, 21.5));
        break;
    }
    case ActivityGlyph::hexagon: {
        QPolygonF hex;
        for (int i = 0; i < 6; ++i) {
            // The -90 degrees puts the first corner at the top, since y grows downwards: i = 0
            // gives (12, 3), i = 1 about (19.8, 7.5).
            const qreal a = qDegreesToRadians(60.0 * i - 90.0);
            hex << QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a));
        }
        p.drawPolygon(hex);
        break;
    }
    case ActivityGlyph::scatteredDots:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const QPointF& dot : {QPointF(6, 6), QPointF(14, 5), QPointF(19, 11), QPointF(9, 12), QPointF(15, 16),
                                   QPointF(6, 19), QPointF(19, 20)})
            p.drawEllipse(dot, 1.9, 1.9);
        break;
    case ActivityGlyph::connectedLine:
        p.drawPolyline(QPolygonF({QPointF(4, 18), QPointF(10, 9), QPointF(14, 15), QPointF(20, 6)}));
        // The pen stays on here, so each joint dot reaches 2.6 units from its centre: radius 1.6
        // plus half the stroke.
        p.setBrush(color);
        for (const QPointF& dot : {QPointF(4, 18), QPointF(10, 9), QPointF(14, 15), QPointF(20, 6)})
            p.drawEllipse(dot, 1.6, 1.6);
        break;
    case ActivityGlyph::lightning:
        p.drawPolygon(QPolygonF({QPointF(13.5, 2.5), QPointF(5.5, 13.5), QPointF(11.5, 13.5), QPointF(10.5, 21.5),
                                 QPointF(18.5, 10.5), QPointF(12.5, 10.5)}));
        break;
    case ActivityGlyph::warning:
        p.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(21, 20), QPointF(3, 20)}));
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 17), 1.2, 1.2);
        break;
    }
    p.restore();
}

UiIcon activityIcon(ActivityGlyph glyph)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintActivityGlyph(p, glyph, QRectF(0, 0, 48, 48), Qt::white);
    // Ends painting before the pixmap is handed to the icon.
    p.end();
    return UiIcon(QIcon(pixmap));
}

ActivityGlyphView::ActivityGlyphView(ActivityGlyph glyph, int size, QColor color, QWidget* parent)
    : QWidget(parent), m_glyph(glyph), m_color(std::move(color))
{
    setFixedSize(size, size);
    // Mouse events pass through to whatever lies beneath, so a glyph placed over a button doesn't
    // block its taps.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ActivityGlyphView::setOpacity(qreal opacity)
{
    // Stored unclamped and applied at the next paint; QPainter expects 0 to 1.
    m_opacity = opacity;
    update();
}

void ActivityGlyphView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(m_opacity);
    paintActivityGlyph(p, m_glyph, QRectF(rect()), m_color);
}

TextLinkButton::TextLinkButton(const QString& label, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
{
    setText(label);
    setAccessibleName(label);
    setOnTap(std::move(onTap));
    // Matches the corner radius of the shape given to paintInk in paintContent; change both
    // together.
    setInkRadius(6);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize TextLinkButton::sizeHint() const
{
    const QFontMetrics fm(Theme::current().font(Theme::current().labelLarge));
    return {fm.horizontalAdvance(text()) + 12, fm.height() + 8};
}

void TextLinkButton::paintContent(QPainter& p)
{
    const AppTheme& t = Theme::current();
    p.setRenderHint(QPainter::Antialiasing);
    paintInk(p, roundedShape(QRectF(rect()), 6));
    p.setFont(t.font(t.labelLarge.withWeight(600)));
    p.setPen(t.primary);
    p.drawText(rect(), Qt::AlignCenter, text());
}

DangerButton::DangerButton(const QString& label, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
{
    setText(label);
    setAccessibleName(label);
    setInkRadius(12);
    setHaptic(HapticKind::lightImpact);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Goes through the setter so that an empty handler also starts the button disabled.
    setOnPressed(std::move(onTap));
}

void DangerButton::setOnPressed(std::function<void()> onTap)
{
    // Must read the handler before the next line moves it away. An empty one disables the button,
    // which also switches paintContent to its faded colours.
    setEnabled(static_cast<bool>(onTap));
    setOnTap(std::move(onTap));
}

QSize DangerButton::sizeHint() const
{
    const QFontMetrics fm(Theme::current().font(Theme::current().labelLarge));
    // Room for the 18-pixel icon and its 8-pixel gap, the same 26 that paintContent uses. A
    // 60-pixel label needs a width of 93 without an icon and 119 with one.
    const int icon = m_icon.isNull() ? 0 : 26;
    return {fm.horizontalAdvance(text()) + 33 + icon, fm.height() + 24};
}

void DangerButton::paintContent(QPainter& p)
{
    const AppTheme& t = Theme::current();
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget.
    const QPainterPath shape = roundedShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
    const bool enabled = isEnabled();
    p.fillPath(shape, enabled ? QColor::fromRgba(WalletUiColors::error) : WalletUiColors::at(t.onSurface, 0.12));
    paintInk(p, shape);
    const QColor ink = enabled ? QColor(Qt::white) : WalletUiColors::at(t.onSurface, 0.38);
    p.setFont(t.font(t.labelLarge));
    p.setPen(ink);
    const QFontMetrics fm(p.font());
    if (m_icon.isNull()) {
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    // Icon, gap and label are centred as one group. With a 60-pixel label in a 119-pixel button
    // the group is 86 wide, so the icon starts at 16 (33 / 2 rounded down) and the text at 42.
    const int group = 18 + 8 + fm.horizontalAdvance(text());
    const int left = (width() - group) / 2;
    m_icon.paint(p, QRectF(left, (height() - 18) / 2.0, 18, 18), ink);
    p.drawText(QRect(left + 26, 0, width() - left - 26, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace corvane
