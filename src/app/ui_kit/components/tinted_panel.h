#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

/// A rounded box filled with one colour around whatever its layout holds: dialog cards,
/// tinted notices, pills and chips.
class TintedPanel : public QWidget {
public:
    TintedPanel(QColor fill, qreal radius, QWidget* parent = nullptr);
    void setFill(QColor fill);
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    qreal m_radius;
};

} // namespace corvane
