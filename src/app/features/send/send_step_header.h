#pragma once

#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

namespace corvane {

/// The wizard's step header: four equal cells, each a 24-unit circle over its label. A step
/// before the current one shows a check mark, the current and later ones their number.
/// Completed and current circles are in the primary colour (the current with a heavier
/// border), later ones in the outline colour; after each of the first three circles a thin
/// connector fills the rest of its cell, primary after a completed step. A change of step
/// blends the circles over 200 ms. The current label is bold; labels of completed and current
/// steps use the normal text colour, later ones the muted colour.
class SendStepHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int circleSize = 24;
    static constexpr int animationMs = 200;

    explicit SendStepHeader(QStringList labels, QWidget* parent = nullptr);

    void setStep(int step);
    int step() const { return m_step; }
    /// Jumps a running change to its end (tests, pictures).
    void finishAnimation();

    /// Where circle `index` and its label are drawn.
    QRectF circleRect(int index) const;
    QRect labelRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal cellWidth() const;

    QStringList m_labels;
    int m_step = 0;
    int m_previousStep = 0;
    qreal m_progress = 1;
    QVariantAnimation m_animation;
};

} // namespace corvane
