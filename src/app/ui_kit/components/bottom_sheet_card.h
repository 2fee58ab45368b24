#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

namespace corvane {

/// The body of a bottom sheet: filled (0xFF111B2E by default), top corners rounded 20, bottom
/// corners square, the child inside the padding (16, 16, 16 and 24 at the bottom).
class BottomSheetCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal topRadius = 20;

    explicit BottomSheetCard(QWidget* child, QMargins padding = {16, 16, 16, 24},
                             QColor color = QColor::fromRgba(0xFF111B2E), QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child;
    QColor m_color;
};

} // namespace corvane
