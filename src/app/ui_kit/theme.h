#pragma once

#include "state/theme_provider.h"

namespace corvane {

/// The theme that the design blocks read when they build and paint: the widget-side
/// counterpart of the UI toolkit's "theme of the context". The root view applies the theme
/// that ThemeProvider gives for the admin configuration's brand colour; before that, the
/// theme of the palette's current primary is in force.
class Theme {
public:
    Theme() = delete;

    static const AppTheme& current();
    /// Makes `theme` current and gives QApplication its palette and font, so stock controls
    /// match. Widgets repaint with it on their next paint.
    static void apply(const AppTheme& theme);
};

} // namespace corvane
