#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace corvane {

/// The indeterminate progress indicator: a ring in the brand colour whose arc turns once a
/// second on a faint track. It turns only while shown.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultDiameter = 36;
    static constexpr qreal strokeWidth = 3.5;

    explicit ProgressRing(int diameter = defaultDiameter, QWidget* parent = nullptr);
    /// A ring drawn with another line width (the default is `strokeWidth`).
    ProgressRing(int diameter, qreal stroke, QWidget* parent);

    qreal stroke() const { return m_stroke; }

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    bool isSpinning() const { return m_spin.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    qreal m_stroke = strokeWidth;
    qreal m_angle = 0;
    QVariantAnimation m_spin;
};

} // namespace corvane
