#include "ui_kit/components/growing_text_edit.h"

#include <QTextBlock>
#include <algorithm>
#include <cmath>

namespace corvane {

GrowingTextEdit::GrowingTextEdit(int minLines, int maxLines, int verticalPadding, QWidget* parent)
    : QPlainTextEdit(parent), m_minLines(minLines), m_maxLines(maxLines), m_padding(verticalPadding)
{
    connect(this, &QPlainTextEdit::textChanged, this, &GrowingTextEdit::fit);
    fit();
}

void GrowingTextEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    fit();
}

void GrowingTextEdit::fit()
{
    const QFontMetrics fm(font());
    int lines = 0;
    const qreal width = std::max(40, viewport()->width() - 4);
    for (QTextBlock block = document()->begin(); block.isValid() && lines < m_maxLines; block = block.next())
        lines += std::max(1, static_cast<int>(std::ceil(fm.horizontalAdvance(block.text()) / width)));
    lines = std::clamp(lines, m_minLines, m_maxLines);
    const int frame = 2 * m_padding + 2 * static_cast<int>(document()->documentMargin());
    const int height = lines * fm.lineSpacing() + frame;
    if (height != this->height()) setFixedHeight(height);
}

} // namespace corvane
