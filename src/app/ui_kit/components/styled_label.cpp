#include "ui_kit/components/styled_label.h"

#include "ui_kit/theme.h"

#include <QPainter>

namespace corvane {

StyledLabel::StyledLabel(const QString& text, const TextStyle& style, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    // Without an explicit role a label inside a button-based block (a tappable card, a
    // pressable row) takes the button's text role and would draw in the button's colour.
    setForegroundRole(QPalette::WindowText);
    setTextStyle(style);
}

void StyledLabel::setTextStyle(const TextStyle& style)
{
    const QFont styled = Theme::current().font(style);
    if (m_styled && style == m_style && styled == font()) return;
    m_style = style;
    m_styled = true;
    setFont(styled);
    QPalette pal = palette();
    // Every role a label may be drawn with, in every colour group, so the colour holds in
    // cards, buttons, inactive windows and selectable text alike.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        pal.setColor(role, style.color);
    }
    setPalette(pal);
    updateGeometry();
    update();
}

void StyledLabel::setElide(bool elide)
{
    m_elide = elide;
    setWordWrap(!elide && wordWrap());
    // The label keeps asking for its whole text: a layout gives it that width when there is
    // room (an ignored hint beside a stretch gets none and draws nothing) and narrows it
    // down to its minimum, where paintEvent elides, only when there is not.
    updateGeometry();
    update();
}

QString StyledLabel::displayedText() const
{
    if (!m_elide) return text();
    const QRect r = contentsRect();
    return fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
}

QSize StyledLabel::sizeHint() const
{
    if (m_elide || !wordWrap()) return QLabel::sizeHint();
    // QLabel sizes a wrapped text to a narrow block even when a line would fit; a label
    // beside a stretch then wraps a short title. Ask for the natural line (capped at the
    // usual 80 characters) and let the layout narrow it, wrapping by height-for-width.
    const QFontMetrics fm = fontMetrics();
    const QMargins m = contentsMargins();
    const int extra = m.left() + m.right() + 2 * margin() + std::max(indent(), 0);
    int line = 0;
    for (const QString& part : text().split(u'\n')) line = std::max(line, fm.horizontalAdvance(part));
    const int width = std::min(line + 1, fm.averageCharWidth() * 80) + extra;
    const int cap = std::min(width, maximumWidth());
    return {cap, heightForWidth(cap)};
}

QSize StyledLabel::minimumSizeHint() const
{
    if (!m_elide) return QLabel::minimumSizeHint();
    // Narrowed to the bone it still shows its first character and the ellipsis.
    const QMargins m = contentsMargins();
    const QString start = text().left(1);
    const QFontMetrics fm = fontMetrics();
    const int whole = fm.horizontalAdvance(text());
    const int least = fm.horizontalAdvance(start + QStringLiteral("…"));
    return {std::min(whole, least) + m.left() + m.right(), QLabel::minimumSizeHint().height()};
}

void StyledLabel::paintEvent(QPaintEvent* event)
{
    if (!m_elide) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setPen(m_style.color);
    p.setFont(font());
    p.drawText(contentsRect(), static_cast<int>(alignment() | Qt::TextSingleLine), displayedText());
}

} // namespace corvane
