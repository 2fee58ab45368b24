#include "ui_kit/components/styled_label.h"

#include "ui_kit/theme.h"

#include <QPainter>

namespace corvane {

StyledLabel::StyledLabel(const QString& text, const TextStyle& style, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setTextStyle(style);
}

void StyledLabel::setTextStyle(const TextStyle& style)
{
    m_style = style;
    setFont(Theme::current().font(style));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, style.color);
    setPalette(pal);
    updateGeometry();
    update();
}

void StyledLabel::setElide(bool elide)
{
    m_elide = elide;
    setWordWrap(!elide && wordWrap());
    setSizePolicy(elide ? QSizePolicy::Ignored : QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    updateGeometry();
    update();
}

QString StyledLabel::displayedText() const
{
    if (!m_elide) return text();
    const QRect r = contentsRect();
    return fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
}

QSize StyledLabel::minimumSizeHint() const
{
    if (!m_elide) return QLabel::minimumSizeHint();
    return {0, QLabel::minimumSizeHint().height()};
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
