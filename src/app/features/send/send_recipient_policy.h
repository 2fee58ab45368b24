#pragma once

#include <QString>

namespace corvane {

/// `text` without the invisible characters that pasted addresses carry (U+200B, U+200C,
/// U+200D, U+2060, U+FEFF and the no-break space U+00A0) wherever they stand, then trimmed.
/// Linear in the text's length.
QString sanitizePastedAddress(const QString& text);

} // namespace corvane
