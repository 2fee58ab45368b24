/*
 * Supplies the small visual parts that the NFT screens share: tinted line icons, a choice chip, a
 * pill, a banner and a tile grid. Icons are drawn in code on first request and then served from a
 * cache. The chip, pill and banner paint their shape themselves from the theme, and their size
 * hints or margins repeat the offsets used in painting, so the two must be changed together. The
 * grid works out its tile size from its width in two places, once to report its height and once to
 * position the tiles.
 */
#include "features/nft/nft_blocks.h"

#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResizeEvent>
#include <cmath>

namespace corvane {

namespace {

// Icons are designed on a 24 by 24 grid and rendered at 96 pixels, a scale of 4, which leaves
// detail to spare when they are painted at small sizes.
constexpr int kIconPixels = 96;

// Runs `draw` on a transparent pixmap with the painter already scaled to the 24-unit grid, so the
// callbacks work in grid units. The pen of width 2 therefore comes out 8 pixels wide. Black serves
// as the shape's mask colour; callers pass the real tint when they paint the icon.
UiIcon drawn(const std::function<void(QPainter&)>& draw)
{
    QPixmap pixmap(kIconPixels, kIconPixels);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kIconPixels / 24.0, kIconPixels / 24.0);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p);
    // The painter must let go of the pixmap before the pixmap is copied into the icon.
    p.end();
    return UiIcon(QIcon(pixmap));
}

// Places ten corners around the centre, 36 degrees apart, alternating between the outer and inner
// radius. The first is at -90 degrees, which is straight up because y grows downwards, so the star
// stands on two points. An inner radius close to the outer one gives a badge outline rather than a
// star: 7.2 against 9.5 for the verified icon, 4 against 9 for the plain star.
void drawStar(QPainter& p, QPointF centre, qreal outer, qreal inner)
{
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 == 0 ? outer : inner;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
    }
    p.drawPolygon(star);
}

// Draws the icon anew on each call; nftIcon makes sure that happens once per glyph. A value
// outside the enum falls through the switch and gives an empty icon.
UiIcon makeIcon(NftGlyph glyph)
{
    switch (glyph) {
    case NftGlyph::collections:
        return drawn([](QPainter& p) {
            p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
            p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(3, 21), QPointF(17, 21)}));
            p.drawPolyline(QPolygonF({QPointF(9, 14), QPointF(12.5, 9.5), QPointF(15, 12.5), QPointF(16.5, 11),
                                      QPointF(19, 14)}));
        });
    case NftGlyph::searchOff:
        return drawn([](QPainter& p) {
            p.drawEllipse(QPointF(10, 10), 6, 6);
            p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
            p.drawLine(QPointF(7.5, 7.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 7.5), QPointF(7.5, 12.5));
        });
    case NftGlyph::hub:
        return drawn([](QPainter& p) {
            p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
            for (const QPointF& end : {QPointF(12, 3.5), QPointF(4.5, 17), QPointF(19.5, 17)}) {
                // Each spoke starts 35 % of the way out, so it does not cross the hub's circle.
                // For the top end the distance is 8.5, so the line starts about 3 units from the
                // centre, just outside the radius of 2.5.
                p.drawLine(QPointF(12, 12) + (end - QPointF(12, 12)) * 0.35, end);
                p.drawEllipse(end, 1.6, 1.6);
            }
        });
    case NftGlyph::verified:
        return drawn([](QPainter& p) {
            drawStar(p, QPointF(12, 12), 9.5, 7.2);
            p.drawPolyline(QPolygonF({QPointF(8.5, 12.2), QPointF(11, 14.6), QPointF(15.5, 9.6)}));
        });
    case NftGlyph::star:
        return drawn([](QPainter& p) {
            p.setBrush(Qt::black);
            drawStar(p, QPointF(12, 12.5), 9, 4);
        });
    case NftGlyph::bookmark:
        return drawn([](QPainter& p) {
            p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(18, 3), QPointF(18, 21), QPointF(12, 16.5), QPointF(6, 21)}));
        });
    case NftGlyph::openInNew:
        return drawn([](QPainter& p) {
            p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(20, 20), QPointF(20, 13)}));
            p.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)}));
            p.drawLine(QPointF(20, 4), QPointF(11, 13));
        });
    case NftGlyph::sort:
        return drawn([](QPainter& p) {
            p.drawLine(QPointF(4, 7), QPointF(20, 7));
            p.drawLine(QPointF(4, 12), QPointF(15, 12));
            p.drawLine(QPointF(4, 17), QPointF(10, 17));
        });
    case NftGlyph::eye:
        return drawn([](QPainter& p) {
            QPainterPath eye;
            eye.moveTo(2, 12);
            eye.quadTo(12, 2, 22, 12);
            eye.quadTo(12, 22, 2, 12);
            p.drawPath(eye);
            p.drawEllipse(QPointF(12, 12), 3, 3);
        });
    case NftGlyph::tune:
        return drawn([](QPainter& p) {
            p.drawLine(QPointF(3, 6), QPointF(21, 6));
            p.drawLine(QPointF(3, 12), QPointF(21, 12));
            p.drawLine(QPointF(3, 18), QPointF(21, 18));
            // From here on shapes are filled, so the knobs cover the lines they sit on instead of
            // showing them through.
            p.setBrush(Qt::black);
            p.drawEllipse(QPointF(15, 6), 2, 2);
            p.drawEllipse(QPointF(8, 12), 2, 2);
            p.drawEllipse(QPointF(17, 18), 2, 2);
        });
    case NftGlyph::storefront:
        return drawn([](QPainter& p) {
            p.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(5, 4), QPointF(19, 4), QPointF(21, 9)}));
            p.drawLine(QPointF(3, 9), QPointF(21, 9));
            p.drawPolyline(QPolygonF({QPointF(5, 11), QPointF(5, 20), QPointF(19, 20), QPointF(19, 11)}));
            p.drawRect(QRectF(9.5, 14, 5, 6));
        });
    case NftGlyph::imageOff:
        return drawn([](QPainter& p) {
            p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
            p.drawPolyline(QPolygonF({QPointF(7, 16), QPointF(10, 12), QPointF(12.5, 14.5), QPointF(14, 13),
                                      QPointF(17, 16)}));
            p.drawLine(QPointF(2.5, 2.5), QPointF(21.5, 21.5));
        });
    }
    return {};
}

} // namespace

// Keeps each icon for the life of the program, keyed by the enum's number. The table has no lock
// and the icons are pixmaps, so call this from the GUI thread, after the application object
// exists.
UiIcon nftIcon(NftGlyph glyph)
{
    static QHash<int, UiIcon> made;
    auto it = made.find(int(glyph));
    if (it == made.end()) it = made.insert(int(glyph), makeIcon(glyph));
    return *it;
}

// ---- icon ----------------------------------------------------------------------------------

// ---- chip ------------------------------------------------------------------------------------

NftChoiceChip::NftChoiceChip(const QString& label, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
{
    setText(label);
    setAccessibleName(label);
    setOnTap(std::move(onTap));
    setInkRadius(10);
    setHaptic(HapticKind::selectionClick);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Repaints only on a real change, so an owner may set the state of every chip after each tap at
// little cost.
void NftChoiceChip::setSelected(bool selected)
{
    if (m_selected == selected) return;
    m_selected = selected;
    update();
}

// Leaves 14 pixels on either side of the text and 8 above and below. The font must be the one
// paintContent uses, or the label would no longer fit.
QSize NftChoiceChip::sizeHint() const
{
    const QFontMetrics fm(Theme::current().font(Theme::current().labelLarge));
    return {fm.horizontalAdvance(text()) + 28, fm.height() + 16};
}

void NftChoiceChip::paintContent(QPainter& p)
{
    const AppTheme& t = Theme::current();
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel border on pixel centres, which keeps it sharp and
    // inside the widget.
    const QPainterPath shape = roundedShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    p.fillPath(shape, m_selected ? WalletUiColors::at(t.primary, 0.24) : QColor(Qt::transparent));
    // The ink goes over the fill but under the border and text, so a press never covers the label.
    paintInk(p, shape);
    p.setPen(QPen(m_selected ? t.primary : WalletUiColors::at(t.outline, 0.7), 1));
    p.drawPath(shape);
    p.setFont(t.font(t.labelLarge));
    p.setPen(m_selected ? t.onSurface : t.onSurfaceVariant);
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- pill ------------------------------------------------------------------------------------

NftPill::NftPill(UiIcon icon, const QString& label, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_label(label), m_color(color)
{
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The width adds up as 8 margin, 14 icon, 4 gap, the text and 8 margin. The height takes the
// taller of text and icon plus 4 pixels above and below.
QSize NftPill::sizeHint() const
{
    const QFontMetrics fm(Theme::current().font(Theme::current().labelSmall.withWeight(600)));
    return {8 + 14 + 4 + fm.horizontalAdvance(m_label) + 8, std::max(fm.height(), 14) + 8};
}

void NftPill::paintEvent(QPaintEvent*)
{
    const AppTheme& t = Theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(WalletUiColors::at(m_color, 0.22), 1));
    p.setBrush(WalletUiColors::at(m_color, 0.12));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    m_icon.paint(p, QRectF(8, (height() - 14) / 2.0, 14, 14), m_color);
    p.setFont(t.font(t.labelSmall.withWeight(600)));
    p.setPen(m_color);
    // The text starts at 26, which is 8 + 14 + 4 from sizeHint.
    p.drawText(QRect(26, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

// ---- banner ----------------------------------------------------------------------------------

NftWarningBanner::NftWarningBanner(UiIcon icon, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_color(color)
{
    auto* row = new QHBoxLayout(this);
    // The layout holds only the text. The left margin of 40 keeps clear the place where paintEvent
    // draws the icon: 12 to its left, 18 for the icon and 10 after it.
    row->setContentsMargins(12 + 18 + 10, 10, 12, 10);
    m_text = new StyledLabel(QString(), Theme::current().bodySmall.withColor(color).withWeight(600), this);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
}

void NftWarningBanner::setMessage(const QString& text)
{
    m_text->setText(text);
    setAccessibleName(text);
}

void NftWarningBanner::setAppearance(UiIcon icon, QColor color)
{
    m_icon = std::move(icon);
    m_color = color;
    // The label holds its own copy of the colour, so it needs a new style here; the update below
    // covers the icon, fill and border.
    m_text->setTextStyle(Theme::current().bodySmall.withColor(color).withWeight(600));
    update();
}

QString NftWarningBanner::message() const { return m_text->text(); }

void NftWarningBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(WalletUiColors::at(m_color, 0.35), 1));
    p.setBrush(WalletUiColors::at(m_color, 0.12));
    p.drawRoundedRect(box, 12, 12);
    // The icon's top matches the layout's top margin of 10, so it stays by the first line when the
    // text wraps.
    m_icon.paint(p, QRectF(12, 10, 18, 18), m_color);
}

// ---- grid ------------------------------------------------------------------------------------

NftTileGrid::NftTileGrid(std::function<int(int)> columnsFor, qreal aspectRatio, int spacing, QWidget* parent)
    : QWidget(parent), m_columnsFor(std::move(columnsFor)), m_aspect(aspectRatio), m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth, and the grid would not grow
    // as its rows wrap.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes the tile over as a child. It is shown explicitly because setParent hides a widget, and the
// new height is announced to the parent layout before the tiles are placed.
void NftTileGrid::addTile(QWidget* tile)
{
    tile->setParent(this);
    m_tiles.append(tile);
    tile->show();
    updateGeometry();
    place();
}

// At least one column, whatever the callback returns, because the count is used as a divisor.
int NftTileGrid::columns() const { return std::max(1, m_columnsFor(width())); }

// Rounds the rows up and counts gaps only between them. Five tiles in two columns at width 208,
// spacing 8 and ratio 2.35 need (5 + 1) / 2 = 3 rows; a tile is 100 wide and 43 high, so the grid
// is 3 * 43 + 2 * 8 = 145 high. The tile size formula must match the one in place.
int NftTileGrid::heightForWidth(int width) const
{
    const int count = int(m_tiles.size());
    if (count == 0) return 0;
    const int cols = std::max(1, m_columnsFor(width));
    const int rows = (count + cols - 1) / cols;
    const qreal tileWidth = std::max(0.0, (width - m_spacing * (cols - 1)) / qreal(cols));
    const int tileHeight = int(std::lround(tileWidth / m_aspect));
    return rows * tileHeight + (rows - 1) * m_spacing;
}

QSize NftTileGrid::sizeHint() const
{
    // Until the grid has a width, 400 is assumed so that the hint still has a usable height.
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

void NftTileGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Rounds the left and right edge of each tile rather than its width, so rounding errors do not add
// up. At width 101 with three columns and spacing 8 a tile is 28.33 wide; the tiles span 0 to 28,
// 36 to 65 and 73 to 101, and the last one ends exactly at the edge.
void NftTileGrid::place()
{
    const int cols = columns();
    const qreal tileWidth = std::max(0.0, (width() - m_spacing * (cols - 1)) / qreal(cols));
    const int tileHeight = int(std::lround(tileWidth / m_aspect));
    int i = 0;
    for (const QPointer<QWidget>& tile : m_tiles) {
        // A tile destroyed elsewhere leaves a null pointer in the list. It is skipped without
        // advancing the index, so the tiles after it move up and leave no hole.
        if (!tile) continue;
        const int col = i % cols;
        const int row = i / cols;
        const int x = int(std::lround(col * (tileWidth + m_spacing)));
        const int nextX = int(std::lround((col + 1) * (tileWidth + m_spacing) - m_spacing));
        tile->setGeometry(x, row * (tileHeight + m_spacing), nextX - x, tileHeight);
        ++i;
    }
}

} // namespace corvane
