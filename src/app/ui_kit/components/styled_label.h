#pragma once

#include "state/theme_provider.h"

#include <QLabel>

namespace corvane {

/// A label in one of the theme's text styles, drawn in the style's colour wherever it sits
/// (also inside cards and buttons, whose text role would otherwise apply). With `elide`, it keeps to one line and cuts the
/// text with an ellipsis at the end when it is too long; its accessible name stays the whole
/// text.
class StyledLabel : public QLabel {
    Q_OBJECT
public:
    StyledLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

    void setTextStyle(const TextStyle& style);
    const TextStyle& textStyle() const { return m_style; }
    void setElide(bool elide);
    bool elides() const { return m_elide; }
    /// The text as drawn now (elided when cut).
    QString displayedText() const;

    /// A wrapped label asks for its text on one line (at most about 80 characters wide) and
    /// wraps only when its layout gives it less.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextStyle m_style;
    bool m_styled = false;
    bool m_elide = false;
};

} // namespace corvane
