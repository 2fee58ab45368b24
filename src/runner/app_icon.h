#pragma once

#include <QImage>
#include <QList>

namespace corvane {

/// The sizes the program's icon is drawn in (desktop theme folders and the splash).
QList<int> appIconSizes();

/// Corvane's icon at `size` × `size` pixels: a rounded square with a diagonal blue-to-violet
/// gradient holding a white wallet with a stylised raven's wing.
QImage paintAppIcon(int size);

} // namespace corvane
