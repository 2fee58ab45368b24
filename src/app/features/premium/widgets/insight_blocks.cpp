/*
 * Small custom widgets for cards and lists: clamped text, tags, dots, fill bars, stat tiles, links
 * and framed cards. Setters store the new value and schedule a repaint, and the paint handlers
 * draw from that stored state. Where text or font decides the size, the setter also calls
 * updateGeometry() so that the parent layout asks for the size hints again. Translucent tints come
 * from WalletUiColors::at, which takes a colour and an opacity.
 */
#include "features/premium/widgets/insight_blocks.h"

#include "ui_kit/components/styled_label.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/banner_painting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane::insight_blocks {

StyledLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent, const QString& name)
{
    auto* label = new StyledLabel(text, style, parent);
    // QLabel guesses the format by default, so text that looks like HTML would be rendered as rich
    // text. Plain text shows such characters literally.
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

// ---- clamped text ------------------------------------------------------------------------

ClampedText::ClampedText(TextStyle style, int lines, QWidget* parent) : QWidget(parent), m_style(style), m_lines(lines)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout does not ask for heightForWidth(), and wrapped lines would get
    // the height of the size hint whatever the real width is.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Clicks fall through to the widget underneath, so text placed on a tappable card does not
    // block the tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ClampedText::setText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    // The text is painted by hand, so assistive tools can read it only through the accessible
    // name.
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedText::setTextStyle(const TextStyle& style)
{
    if (style == m_style) return;
    m_style = style;
    updateGeometry();
    update();
}

int ClampedText::heightForWidth(int width) const
{
    // Uses the same font and line limit as paintEvent(), so the reserved height fits what is
    // drawn; change them together. The lower bound of 1 covers a zero or negative width.
    return clampedTextHeight(m_text, m_style.font(), std::max(1, width), m_lines);
}

QSize ClampedText::sizeHint() const
{
    const QFontMetricsF fm(m_style.font());
    // Asks for the width of the text on one line, rounded up with a pixel to spare, but at most
    // 360. An advance of 120.3 gives 122; an advance of 500 gives 360, and the height is then
    // worked out for text wrapped at 360.
    const int width = std::min(360, int(std::ceil(fm.horizontalAdvance(m_text))) + 1);
    return {width, heightForWidth(width)};
}

QSize ClampedText::minimumSizeHint() const { return {40, heightForWidth(40)}; }

void ClampedText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintClampedText(p, QRectF(rect()), m_text, m_style.font(), m_style.color, m_lines);
}

// ---- tag ---------------------------------------------------------------------------------

namespace {
QFont tagFont() { return TextStyle{10, 700}.font(); }
} // namespace

Tag::Tag(QString text, QColor color, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    set(std::move(text), color);
}

void Tag::set(QString text, QColor color)
{
    // Setting the same text and colour again costs neither a relayout nor a repaint.
    if (text == m_text && color == m_color) return;
    m_text = std::move(text);
    m_color = color;
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

QSize Tag::sizeHint() const
{
    const QFontMetricsF fm(tagFont());
    // Leaves 7 pixels on each side of the centred text: an advance of 30.2 gives a width of 31 +
    // 14 = 45. It must measure with the font that paintEvent() draws with.
    return {int(std::ceil(fm.horizontalAdvance(m_text))) + 14, 20};
}

void Tag::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(WalletUiColors::at(m_color, 0.14));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    p.setFont(tagFont());
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

// ---- dot ---------------------------------------------------------------------------------

Dot::Dot(QColor color, int side, bool glow, QWidget* parent) : QWidget(parent), m_color(color), m_glow(glow)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Dot::setColor(QColor color)
{
    if (color == m_color) return;
    m_color = color;
    update();
}

void Dot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    // With a glow, the solid core takes half the widget's width and the halo fills the rest: a
    // side of 16 gives a core radius of 4 inside a halo radius of 8. Without it, the core radius
    // is 8.
    const qreal radius = m_glow ? width() / 4.0 : width() / 2.0;
    // The halo goes first so that the core is painted over its centre.
    if (m_glow) {
        QRadialGradient halo(centre, width() / 2.0);
        halo.setColorAt(0, WalletUiColors::at(m_color, 0.45));
        halo.setColorAt(1, WalletUiColors::at(m_color, 0));
        p.setBrush(halo);
        p.drawEllipse(centre, width() / 2.0, width() / 2.0);
    }
    p.setBrush(m_color);
    p.drawEllipse(centre, radius, radius);
}

// ---- fill bar ----------------------------------------------------------------------------

FillBar::FillBar(int height, QColor track, QWidget* parent) : QWidget(parent), m_fill(track), m_track(track)
{
    setFixedHeight(height);
    setMinimumWidth(24);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FillBar::set(double fraction, QColor fill)
{
    // std::clamp passes NaN through, and NaN never equals the stored value, so it is caught here.
    // Infinity also becomes 0, not 1, while 1.4 becomes 1 and -0.2 becomes 0.
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (clamped == m_fraction && fill == m_fill) return;
    m_fraction = clamped;
    m_fill = fill;
    update();
}

void FillBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF box(rect());
    const qreal radius = box.height() / 2;
    p.setBrush(m_track);
    p.drawRoundedRect(box, radius, radius);
    if (m_fraction <= 0) return;
    p.setBrush(m_fill);
    // The filled part scales with the current width, so a resize needs no new call to set(): a
    // fraction of 0.25 on a bar 200 wide fills 50.
    p.drawRoundedRect(QRectF(box.left(), box.top(), box.width() * m_fraction, box.height()), radius, radius);
}

// ---- stat box ----------------------------------------------------------------------------

StatBox::StatBox(const QString& label, QWidget* parent)
    : QWidget(parent), m_color(QColor::fromRgba(WalletUiColors::muted))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 12, 10, 12);
    column->setSpacing(2);
    m_value = plainLabel(QString(), TextStyle{20, 800}, this, QStringLiteral("statValue"));
    m_value->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_value);
    m_label = plainLabel(label, TextStyle{11.5, 600, 0, 0, QColor::fromRgba(WalletUiColors::muted)}, this,
                         QStringLiteral("statLabel"));
    m_label->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_label);
    setAccessibleName(label);
}

void StatBox::set(const QString& value, QColor color)
{
    m_color = color;
    m_value->setText(value);
    // The style is replaced as a whole, so the size and weight must repeat those given in the
    // constructor; only the colour changes.
    m_value->setTextStyle(TextStyle{20, 800, 0, 0, color});
    update();
}

void StatBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(WalletUiColors::at(m_color, 0.25), 1));
    p.setBrush(WalletUiColors::at(WalletUiColors::sheet, 0.9));
    // A 1-pixel pen is centred on its path. The half-pixel inset keeps the whole stroke inside the
    // widget: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---- text link ---------------------------------------------------------------------------

namespace {
QFont linkFont() { return TextStyle{12.5, 700}.font(); }
} // namespace

TextLink::TextLink(const QString& text, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
{
    setText(text);
    setAccessibleName(text);
    setOnTap(std::move(onTap));
    setInkRadius(8);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextLink::setLabel(const QString& text)
{
    // The parameter hides the inherited text() function, hence the explicit this.
    if (text == this->text()) return;
    setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize TextLink::sizeHint() const
{
    const QFontMetricsF fm(linkFont());
    // Adds 8 pixels on each side of the text, measured in the font used by paintContent().
    return {int(std::ceil(fm.horizontalAdvance(text()))) + 16, 30};
}

void TextLink::paintContent(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The ink is painted before the text so that it stays behind the letters.
    paintInk(p, roundedShape(QRectF(rect()), 8));
    p.setFont(linkFont());
    p.setPen(WalletUiColors::primary());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- card frame --------------------------------------------------------------------------

CardFrame::CardFrame(QWidget* parent) : QWidget(parent) {}

void CardFrame::setAccent(QColor accent)
{
    if (accent == m_accent) return;
    m_accent = accent;
    update();
}

void CardFrame::setLeftBar(bool bar)
{
    m_leftBar = bar;
    update();
}

void CardFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(WalletUiColors::at(m_accent, m_leftBar ? 0.22 : 0.25), 1));
    p.setBrush(QColor::fromRgba(WalletUiColors::sheet));
    p.drawRoundedRect(box, 14, 14);
    if (!m_leftBar) return;
    QPainterPath clip;
    clip.addRoundedRect(box, 14, 14);
    // The bar is a plain rectangle, so the clip trims its left corners to the card's 14-pixel
    // rounding. It is set only after the outline is drawn, since it would otherwise cut off the
    // outer half of the border stroke.
    p.setClipPath(clip);
    p.setPen(Qt::NoPen);
    p.setBrush(m_accent);
    p.drawRect(QRectF(box.left(), box.top(), 4, box.height()));
}

StyledLabel* heading(const QString& text, QWidget* parent, const QString& name)
{
    return plainLabel(text, TextStyle{16, 800}, parent, name);
}

} // namespace corvane::insight_blocks
