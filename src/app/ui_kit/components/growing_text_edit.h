#pragma once

#include <QPlainTextEdit>

namespace corvane {

/// A plain-text field that grows with its text from `minLines` to `maxLines` lines (wrapped
/// lines count), then scrolls. `verticalPadding` is the space its style keeps above and
/// below the text, on each side.
class GrowingTextEdit : public QPlainTextEdit {
public:
    GrowingTextEdit(int minLines, int maxLines, int verticalPadding, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    int m_minLines;
    int m_maxLines;
    int m_padding;
};

} // namespace corvane
