#pragma once

#include "ui_kit/ui_icon.h"

#include <QColor>
#include <QWidget>

namespace corvane {

/// An icon of a fixed size in one colour; it takes no mouse input.
class IconView : public QWidget {
    Q_OBJECT
public:
    IconView(UiIcon icon, int size, QColor color, QWidget* parent = nullptr);
    void setIcon(UiIcon icon, QColor color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiIcon m_icon;
    QColor m_color;
};

} // namespace corvane
