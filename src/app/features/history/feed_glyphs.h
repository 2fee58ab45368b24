#pragma once

#include "ui_kit/ui_icon.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace corvane {

/// The line glyphs of the activity feed that neither the shared icon set nor the transaction
/// screen's glyphs have.
enum class FeedGlyph {
    layers,
    arrowUp,
    arrowDown,
    swapArrows,
    route,
    verified,
    collections,
    tune,
    searchOff,
    receipt,
    wifiOff,
    history,
    key,
    download,
    expand,
    plus,
    info,
};

/// Paints `glyph` into the square centred in `box` with `color` strokes, straight onto
/// `painter` (no layer), so a list can draw many per frame.
void paintFeedGlyph(QPainter& painter, FeedGlyph glyph, const QRectF& box, const QColor& color);

/// The glyph as an icon that blocks tint with their own colour.
UiIcon feedIcon(FeedGlyph glyph);

} // namespace corvane
