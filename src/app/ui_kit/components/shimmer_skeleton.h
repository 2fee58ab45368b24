#pragma once

#include <QVariantAnimation>
#include <QWidget>
#include <limits>

namespace corvane {

/// Corner radii of a block.
struct CornerRadii {
    qreal topLeft = 12, topRight = 12, bottomRight = 12, bottomLeft = 12;
    static CornerRadii all(qreal r) { return {r, r, r, r}; }
    bool operator==(const CornerRadii&) const = default;
};

/// A shimmering placeholder where content is still loading: a block of the given height (an
/// infinite height fills what it is given), as wide as it is given, with a bright band that
/// sweeps across from the middle to one width right of it every 1300 ms and starts again.
/// Its band moves only while it is shown; it repaints only itself.
class ShimmerSkeleton : public QWidget {
    Q_OBJECT
public:
    static constexpr int periodMs = 1300;
    static constexpr qreal fill = std::numeric_limits<qreal>::infinity();

    explicit ShimmerSkeleton(qreal height, std::optional<CornerRadii> radii = std::nullopt, QWidget* parent = nullptr);

    CornerRadii radii() const { return m_radii; }
    /// The sweep's position, 0..1.
    qreal phase() const { return m_phase; }
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }
    /// The band's colours and geometry at `phase` in `box`.
    static QLinearGradient gradientAt(qreal phase, const QRectF& box, const QColor& surface);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_height;
    CornerRadii m_radii;
    QColor m_surface;
    qreal m_phase = 0;
    QVariantAnimation m_animation;
};

} // namespace corvane
