#pragma once

#include "ui_kit/ui_icon.h"

namespace corvane {

/// Line icons that the built-in glyph set lacks, as tintable icons: drawn once in a round
/// 2-unit pen on the design system's 24-unit grid.
namespace line_icons {
UiIcon arrowBack();
UiIcon arrowForward();
UiIcon paste();
UiIcon qrScanner();
UiIcon image();
} // namespace line_icons

} // namespace corvane
