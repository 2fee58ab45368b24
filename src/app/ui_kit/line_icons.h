#pragma once

#include "ui_kit/ui_icon.h"

#include <functional>

class QPainter;

namespace corvane {

/// Line icons that the built-in glyph set lacks, as tintable icons: drawn once in a round
/// 2-unit pen on the design system's 24-unit grid.
namespace line_icons {
/// An icon drawn on a 24-unit grid with a 2-unit round black stroke and no fill, the look
/// of every icon here.
UiIcon drawn(const std::function<void(QPainter&)>& draw);

UiIcon arrowBack();
UiIcon arrowForward();
UiIcon paste();
UiIcon qrScanner();
UiIcon image();
} // namespace line_icons

} // namespace corvane
