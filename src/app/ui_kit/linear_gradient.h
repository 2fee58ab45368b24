#pragma once

#include <QGradientStops>
#include <QLinearGradient>
#include <QPointF>
#include <QRectF>

namespace corvane {

/// A linear gradient given in alignments of the box it fills: (−1, −1) is the top-left
/// corner, (0, 0) the centre, (1, 1) the bottom-right; points beyond ±1 lie outside the box
/// and the end colours carry on past the ends.
struct LinearGradientSpec {
    QPointF begin{-1, -1};
    QPointF end{1, 1};
    QGradientStops stops;

    /// From `from` at `begin` to `to` at `end`.
    static LinearGradientSpec between(const QColor& from, const QColor& to, QPointF begin = {-1, -1},
                                      QPointF end = {1, 1});
    QLinearGradient in(const QRectF& box) const;
    bool operator==(const LinearGradientSpec&) const = default;
};

/// The point of `box` at `alignment`.
inline QPointF alignmentPoint(const QRectF& box, QPointF alignment)
{
    return {box.left() + (alignment.x() + 1) / 2 * box.width(), box.top() + (alignment.y() + 1) / 2 * box.height()};
}

inline LinearGradientSpec LinearGradientSpec::between(const QColor& from, const QColor& to, QPointF begin, QPointF end)
{
    return {begin, end, {{0.0, from}, {1.0, to}}};
}

inline QLinearGradient LinearGradientSpec::in(const QRectF& box) const
{
    QLinearGradient g(alignmentPoint(box, begin), alignmentPoint(box, end));
    g.setStops(stops);
    g.setSpread(QGradient::PadSpread);
    return g;
}

} // namespace corvane
