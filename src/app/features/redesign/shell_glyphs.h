#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace corvane {

/// The home shell's own symbols, drawn on the design's 24-unit grid with rounded line ends.
enum class ShellGlyph {
    home, history, swapHorizontal, compass, rosette, settings, lock, back, eye, eyeOff, sort, tune, check,
    contrast, face, document, bell, key, person, link, bolt, globe, trash, broom, coins, plus, close, trending, rocket,
    sparkle, wallet, chevronRight, shield, flame
};

/// Paints `glyph` into the square centred in `rect`, in `color`.
void paintShellGlyph(QPainter& painter, ShellGlyph glyph, const QRectF& rect, const QColor& color);

} // namespace corvane
