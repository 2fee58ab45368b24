/*
 * Supplies the icons, rows, headings and sheet frame that the browser's bottom sheets are put
 * together from. A caller starts with makeSheet, adds widgets to the returned column and hands the
 * card to present, which shows it or deletes it. The widget builders return objects without a
 * parent, so the caller owns them until a layout or the overlay takes them over. Icons are stroke
 * recipes in one shared coordinate grid, with colour and size chosen where they are painted.
 */
#include "features/browser/widgets/browser_sheet_parts.h"

#include "ui_kit/components/tinted_panel.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pressable.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane::browser_sheets {

namespace {

TextStyle style(qreal size, int weight, QColor color) { return TextStyle{size, weight, 0, 0, color}; }


class IconLabel : public QWidget {
public:
    IconLabel(UiIcon icon, QColor color, int size, QWidget* parent = nullptr)
        : QWidget(parent), m_icon(std::move(icon)), m_color(color)
    {
        setFixedSize(size, size);
        // Lets presses through to the row underneath; without it a tap on the icon would not count
        // as a tap on the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_icon.paint(p, QRectF(rect()), m_color);
    }

private:
    UiIcon m_icon;
    QColor m_color;
};

// Paints just the rounded press ink; what the row shows comes from the child widgets laid out on
// top.
class Row : public Pressable {
public:
    using Pressable::Pressable;

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        paintInk(p, roundedShape(QRectF(rect()), 12));
    }
};

} // namespace

// Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock. Starting at 90
// and sweeping 180 gives the left half of an ellipse, starting at -90 the right half. The short
// lines lengthen both halves towards the middle, leaving a gap from x = 10 to 14 that the centre
// bar crosses.
UiIcon linkIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawArc(QRectF(3, 8, 10, 8), 90 * 16, 180 * 16);
        p.drawArc(QRectF(11, 8, 10, 8), -90 * 16, 180 * 16);
        p.drawLine(QPointF(8, 8), QPointF(10, 8));
        p.drawLine(QPointF(8, 16), QPointF(10, 16));
        p.drawLine(QPointF(14, 8), QPointF(16, 8));
        p.drawLine(QPointF(14, 16), QPointF(16, 16));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
    });
}

// The same two half ellipses as linkIcon without the joining lines; two slanted ticks at opposite
// corners mark the break.
UiIcon brokenLinkIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawArc(QRectF(3, 8, 10, 8), 90 * 16, 180 * 16);
        p.drawArc(QRectF(11, 8, 10, 8), -90 * 16, 180 * 16);
        p.drawLine(QPointF(5, 4), QPointF(7, 6));
        p.drawLine(QPointF(19, 20), QPointF(17, 18));
    });
}

UiIcon lightningIcon()
{
    return line_icons::drawn([](QPainter& p) {
        // A polyline does not close itself, so the first point is repeated at the end, as in
        // bookmarkIcon.
        p.drawPolyline(QPolygonF({QPointF(13, 2), QPointF(5, 14), QPointF(12, 14), QPointF(11, 22), QPointF(19, 10),
                                  QPointF(12, 10), QPointF(13, 2)}));
    });
}

UiIcon bookmarkIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawPolyline(QPolygonF({QPointF(6, 3), QPointF(18, 3), QPointF(18, 21), QPointF(12, 16), QPointF(6, 21), QPointF(6, 3)}));
    });
}

UiIcon globeIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawEllipse(QRectF(3, 3, 18, 18));
        // Has the same centre as the outer circle, x = 12, but is 8 wide instead of 18, which
        // reads as a meridian.
        p.drawEllipse(QRectF(8, 3, 8, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
    });
}

// Four curves run between the tips at the top, right, bottom and left. Their control points lie
// one unit from the centre on both axes, which pulls the sides inwards and makes a star rather
// than a diamond.
UiIcon sparkleIcon()
{
    return line_icons::drawn([](QPainter& p) {
        QPainterPath path;
        path.moveTo(12, 3);
        path.quadTo(13, 11, 21, 12);
        path.quadTo(13, 13, 12, 21);
        path.quadTo(11, 13, 3, 12);
        path.quadTo(11, 11, 12, 3);
        p.drawPath(path);
    });
}

UiIcon historyIcon()
{
    return line_icons::drawn([](QPainter& p) {
        // Starts at 30 degrees and sweeps 300, so it ends at 330 and leaves a 60-degree opening
        // around three o'clock.
        p.drawArc(QRectF(3, 3, 18, 18), 30 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15, 14)}));
    });
}

UiIcon deleteIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6)}));
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(9, 3), QPointF(15, 3), QPointF(15, 6)}));
    });
}

// Two circles around the same centre, 12,12, with radii 3 and 8.
UiIcon settingsIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawEllipse(QRectF(9, 9, 6, 6));
        p.drawEllipse(QRectF(4, 4, 16, 16));
    });
}

UiIcon menuIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawEllipse(QRectF(11, 5, 2, 2));
        p.drawEllipse(QRectF(11, 11, 2, 2));
        p.drawEllipse(QRectF(11, 17, 2, 2));
    });
}

UiIcon chevronIcon()
{
    return line_icons::drawn([](QPainter& p) { p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)})); });
}

StyledLabel* sectionTitle(const QString& text)
{
    auto* label = new StyledLabel(text, style(14, 700, Qt::white));
    label->setObjectName(QStringLiteral("sheetSectionTitle"));
    return label;
}

QWidget* emptyHint(const QString& text)
{
    auto* box = new TintedPanel(WalletUiColors::at(WalletUiColors::builtInAccentGlow, 0.08), 12);
    box->setObjectName(QStringLiteral("sheetEmptyHint"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    auto* label = new StyledLabel(text, style(12, 400, QColor::fromRgba(WalletUiColors::muted)));
    label->setObjectName(QStringLiteral("sheetEmptyHintText"));
    label->setWordWrap(true);
    column->addWidget(label);
    // Takes the full width but keeps to its own height, so spare room in the column does not
    // stretch the box.
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

QWidget* dot(QColor color, int size)
{
    // Dividing by 2.0 keeps the half for odd sizes: 9 gives a radius of 4.5, where integer
    // division would give 4 and a slightly flattened dot.
    auto* widget = new TintedPanel(color, size / 2.0);
    widget->setFixedSize(size, size);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

// Purely a visual cue: no drag handling is attached here. Equal stretches on both sides keep the
// 40 px grip centred at any sheet width.
QWidget* dragHandle()
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("sheetDragHandle"));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 4);
    auto* grip = new TintedPanel(WalletUiColors::at(WalletUiColors::muted, 0.5), 2);
    grip->setFixedSize(40, 4);
    row->addStretch(1);
    row->addWidget(grip);
    row->addStretch(1);
    return holder;
}

// The row becomes the parent of `trailing` through its layout, so the caller must not delete that
// widget or reuse it elsewhere. With an empty subtitle no second label is made, and the title
// stands alone at mid-height.
QWidget* actionRow(const UiIcon& icon, QColor iconColor, const QString& title, const QString& subtitle,
                   std::function<void()> onTap, QWidget* trailing)
{
    auto* row = new Row;
    row->setOnTap(std::move(onTap));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(12);
    layout->addWidget(new IconLabel(icon, iconColor, 22), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new StyledLabel(title, style(14, 600, Qt::white));
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    titleLabel->setElide(true);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto* sub = new StyledLabel(subtitle, style(12, 400, QColor::fromRgba(WalletUiColors::muted)));
        sub->setObjectName(QStringLiteral("rowSubtitle"));
        sub->setElide(true);
        texts->addWidget(sub);
    }
    // The texts get all the spare width, which pushes the trailing widget to the right edge; long
    // texts are elided instead of pushing it out.
    layout->addLayout(texts, 1);
    if (trailing) layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

QWidget* dappListTile(const DappSessionModel& record, const QString& category, const QString& chain, const UiIcon& icon,
                      std::function<void()> onTap)
{
    auto* chip = new TintedPanel(WalletUiColors::at(WalletUiColors::builtInAccentGlow, 0.16), 10);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(8, 3, 8, 3);
    auto* chipLabel = new StyledLabel(category + QStringLiteral(" · ") + chain,
                                      style(11, 600, QColor::fromRgba(WalletUiColors::builtInAccentGlow)));
    chipLabel->setObjectName(QStringLiteral("dappTileChip"));
    chipRow->addWidget(chipLabel);
    // Covers the label inside as well, so a tap on the chip reaches the row and runs `onTap`.
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    QWidget* row = actionRow(icon, QColor::fromRgba(WalletUiColors::builtInAccentGlow), record.title, record.host,
                             std::move(onTap), chip);
    row->setObjectName(QStringLiteral("dappListTile"));
    // Keeps the full host on the row, independent of how far the visible label has been elided.
    row->setProperty("dappHost", record.host);
    return row;
}

// Names the body `objectName` and the card the same with "Card" appended, for example
// "wcOptionsSheet" and "wcOptionsSheetCard". The returned column belongs to the body, so it must
// not be used once the card has been deleted.
SheetBody makeSheet(const QString& objectName)
{
    auto* body = new QWidget;
    body->setObjectName(objectName);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(dragHandle());
    auto* card = new BottomSheetCard(body, {16, 10, 16, 24});
    card->setObjectName(objectName + QStringLiteral("Card"));
    return SheetBody{card, column};
}

// Takes over the card whatever happens. Without a context or a host the card is deleted, so after
// a null result neither it nor a pointer into its contents may be touched.
Overlay* present(QWidget* context, QWidget* card)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host) {
        delete card;
        return nullptr;
    }
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 560;
    return host->showSheet(card, options);
}

// EVM is the fallback, not a checked case: an id that is unknown or negative gets that label too.
QString chainLabel(qint64 chainId)
{
    if (chainId == 0) return QStringLiteral("Bitcoin");
    if (chainId == 101 || chainId == 103) return QStringLiteral("Solana");
    return QStringLiteral("EVM");
}

} // namespace corvane::browser_sheets
