#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

/// A small rounded pill: the label in the colour, bold, on one line cut with an ellipsis,
/// over the colour at 16 % with a 40 % border; at most 170 wide.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    StatusPill(const QString& label, const QColor& color, QWidget* parent = nullptr);

    void setLabel(const QString& label, const QColor& color);
    const QString& label() const { return m_label; }
    QColor color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    QString m_label;
    QColor m_color;
};

} // namespace corvane
