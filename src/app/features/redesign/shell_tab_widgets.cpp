/*
 * Builds and paints the small parts that the shell's pages are put together from: pills, labels,
 * glyph pictures, cards, rows and a scrolling page. A pill computes its size and its picture from
 * the same font and glyph side, so measuring and painting have to change together. The builder
 * functions read fonts and colours from the current theme or the wallet colours when they are
 * called. Apart from the scrolling page, which fills a widget given to it, they return widgets
 * without a parent, so the caller has to put them into a layout or give them an owner.
 */
#include "features/redesign/shell_tab_widgets.h"

#include "ui_kit/components/app_card.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {
// Used for measuring in sizeHint and for drawing in paintContent, so the text fits the width that
// was reserved for it.
TextStyle pillStyle(const ShellPill::Look& look)
{
    TextStyle style;
    style.size = look.textSize;
    style.weight = look.weight;
    style.color = look.text;
    return style;
}
} // namespace

ShellPill::ShellPill(const QString& label, const Look& look, std::function<void()> onTap, QWidget* parent)
    : Pressable(parent), m_label(label), m_look(look)
{
    setAccessibleName(label);
    // Has to run before the move below, because a moved-from function no longer tells whether
    // there was an action.
    setInteractive(static_cast<bool>(onTap));
    if (onTap) setOnTap(std::move(onTap));
    // Layouts neither stretch nor squeeze the pill, so sizeHint alone decides its size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Passes on an empty label, which sizeHint and paintContent take as the sign for the glyph-only
// form.
ShellPill::ShellPill(ShellGlyph glyph, const Look& look, std::function<void()> onTap, QWidget* parent)
    : ShellPill(QString(), look, std::move(onTap), parent)
{
    m_glyph = glyph;
}

void ShellPill::setGlyph(ShellGlyph glyph)
{
    m_glyph = glyph;
    // A first glyph on a labelled pill widens the hint, so the layout has to ask again. The
    // repaint is requested as well, since swapping one glyph for another leaves the size as it
    // was.
    updateGeometry();
    update();
}

namespace {
constexpr int kGlyphGap = 8;
// A text size of 12 gives a glyph side of 15.
qreal glyphSide(const ShellPill::Look& look) { return look.textSize * 1.25; }
} // namespace

QSize ShellPill::sizeHint() const
{
    const int side = qRound(glyphSide(m_look));
    // The padding is capped at 8 here and the width never falls below the height. With the default
    // look, 15 + 2 * 8 = 31 exceeds the height of 28, so the hint is 31 by 28; with a height of 40
    // it is 40 by 40.
    if (m_glyph && m_label.isEmpty()) {
        return {std::max(m_look.height, side + 2 * std::min(m_look.horizontalPadding, 8)), m_look.height};
    }
    const QFontMetrics metrics(Theme::current().font(pillStyle(m_look)));
    const int glyph = m_glyph ? side + kGlyphGap : 0;
    // With the default look a glyph adds 15 + 8 = 23 and the padding 24 to the width of the text.
    return {metrics.horizontalAdvance(m_label) + glyph + 2 * m_look.horizontalPadding, m_look.height};
}

void ShellPill::paintContent(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset keeps the one-unit border inside the widget and on pixel centres, so it
    // is not cut at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the inset height makes the ends round: a height of 28 leaves a box of 27 and a radius
    // of 13.5.
    const qreal radius = m_look.radius < 0 ? box.height() / 2 : m_look.radius;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, m_look.fill);
    if (m_look.border.alpha() > 0) {
        painter.setPen(QPen(m_look.border, 1));
        painter.drawPath(path);
    }
    // Comes after the fill and before the glyph and text, which therefore stay on top of the ink.
    paintInk(painter, path);
    const qreal side = glyphSide(m_look);
    const QFont font = Theme::current().font(pillStyle(m_look));
    const qreal textWidth = m_label.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(m_label);
    // The gap counts only between a glyph and a text; a glyph alone is centred by its bare side.
    const qreal glyphWidth = m_glyph ? side + (m_label.isEmpty() ? 0 : kGlyphGap) : 0;
    // Glyph and text centred together.
    const qreal left = rect().center().x() + 0.5 - (glyphWidth + textWidth) / 2;
    if (m_glyph) {
        paintShellGlyph(painter, *m_glyph, QRectF(left, rect().center().y() + 0.5 - side / 2, side, side), m_look.text);
    }
    if (m_label.isEmpty()) return;
    painter.setFont(font);
    painter.setPen(m_look.text);
    if (!m_glyph) {
        painter.drawText(rect(), Qt::AlignCenter, m_label);
        return;
    }
    // The extra unit of width absorbs rounding, so the measured text is not cut at its end.
    painter.drawText(QRectF(left + glyphWidth, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
}

namespace shell_tab {

QLabel* label(const QString& text, const TextStyle& style, const QString& objectName, bool wrap)
{
    auto* l = new StyledLabel(text, style);
    if (!objectName.isEmpty()) l->setObjectName(objectName);
    l->setWordWrap(wrap);
    // A label either wraps or elides; eliding is meant for the single-line form.
    if (!wrap) l->setElide(true);
    return l;
}

namespace {

QPixmap glyphPicture(ShellGlyph glyph, const QColor& color, int side)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // Allocated in device pixels but painted in logical units: a side of 24 at a ratio of 2 gives
    // 48 by 48 pixels, and the glyph is still placed on a 24-unit square.
    QPixmap picture(QSize(side, side) * dpr);
    picture.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, so it is cleared before painting.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    // Leaves a margin of 2 on each edge, so a side of 24 gives the glyph 20 units; the side has to
    // be larger than 4.
    paintShellGlyph(p, glyph, QRectF(2, 2, side - 4, side - 4), color);
    return picture;
}

} // namespace

QIcon glyphIcon(ShellGlyph glyph, int side) { return QIcon(glyphPicture(glyph, Qt::black, side)); }

QLabel* glyphLabel(ShellGlyph glyph, const QColor& color, int side)
{
    auto* l = new QLabel;
    l->setObjectName(QStringLiteral("shellGlyph"));
    l->setFixedSize(side, side);
    // The picture is made once, so a later change of colour or pixel ratio needs a new one.
    l->setPixmap(glyphPicture(glyph, color, side));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Call it once for an owner that has no layout yet, because Qt does not replace a layout that is
// already installed. The returned page has no layout of its own.
QWidget* scrollPage(QWidget* owner, const QString& scrollName)
{
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new WalletScrollArea(owner);
    scroll->setObjectName(scrollName);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    scroll->setContent(page);
    return page;
}

ShellPill* dialogCancelButton(std::function<void()> onTap, const QString& objectName)
{
    // The untouched defaults supply the transparent fill and border.
    ShellPill::Look look;
    look.text = WalletUiColors::primary();
    look.height = 40;
    auto* cancel = new ShellPill(QStringLiteral("Cancel"), look, std::move(onTap));
    cancel->setObjectName(objectName);
    return cancel;
}

QWidget* divider()
{
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("shellDivider"));
    line->setFixedHeight(1);
    // A plain widget paints no background by itself; with this on, Qt fills it with the palette's
    // Window colour set below.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Theme::current().divider);
    line->setPalette(palette);
    return line;
}

QWidget* card(QWidget* child, std::function<void()> onTap, QMargins padding)
{
    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = padding;
    params.onTap = std::move(onTap);
    return new AppCard(child, params);
}

QWidget* noteBox(const QString& text, const QString& objectName)
{
    // The object name goes to the inner label, not to the card that is returned.
    auto* l = label(text, Theme::current().bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), objectName, true);
    return card(l);
}

namespace {
// The constant holds alpha too, and fromRgba keeps it, where the QColor constructor for a QRgb
// would ignore it.
QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
} // namespace

QLabel* sectionHeader(const QString& title)
{
    auto* l = label(title.toUpper(), Theme::current().labelMedium.withWeight(700).withColor(muted()),
                    QStringLiteral("settingsSectionHeader"));
    l->setContentsMargins(4, 8, 0, 0);
    return l;
}

QWidget* rowContent(ShellGlyph glyph, const QString& title, const QString& subtitle, QWidget* trailing, bool wrapSubtitle,
                    const QColor& glyphColor)
{
    const AppTheme& t = Theme::current();
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // The glyph keeps a column of its own; the texts start after it.
    auto* icon = glyphLabel(glyph, glyphColor, 24);
    // Replaces the general name set by glyphLabel, so a row's glyph can be found by its own name.
    icon->setObjectName(QStringLiteral("settingsRowGlyph"));
    line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(title, t.bodyMedium.withWeight(600), QStringLiteral("settingsRowTitle")));
    if (!subtitle.isEmpty()) {
        texts->addWidget(label(subtitle, t.bodySmall.withColor(muted()), QStringLiteral("settingsRowSubtitle"), wrapSubtitle));
    }
    // The stretch gives the spare width to the texts, which pushes the trailing widget to the
    // right edge.
    line->addLayout(texts, 1);
    if (trailing) line->addWidget(trailing);
    return content;
}

QWidget* tappableRow(QWidget* content, std::function<void()> onTap, const QString& title)
{
    AppCardParams params;
    params.color = QColor(Qt::transparent);
    params.outlined = false;
    params.padding = QMargins(14, 12, 14, 12);
    params.onTap = std::move(onTap);
    auto* row = new AppCard(content, params);
    row->setObjectName(QStringLiteral("settingsRow"));
    // The visible title sits in a child label, so the row itself is named for screen readers.
    row->setAccessibleName(title);
    return row;
}

QWidget* chevron() { return label(QStringLiteral("\u203A"), Theme::current().titleLarge.withColor(muted())); }

// Empties the layout but keeps it, so it can be filled again.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater waits for the event loop, so the widget is hidden at once to keep it
            // from showing among its replacements. The delay also lets a widget's own handler
            // start the clearing.
            w->hide();
            w->deleteLater();
        }
        // A nested layout is its own item, so it has to be emptied before the delete below
        // destroys it.
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

} // namespace shell_tab

} // namespace corvane
