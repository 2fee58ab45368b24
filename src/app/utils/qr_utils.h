#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace corvane {

/// The modules of one QR code, row by row; `dark(x, y)` is true for a dark module. No quiet
/// zone is included.
struct QrMatrix {
    int size = 0;
    std::vector<bool> modules;

    bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y * size + x)]; }
    bool operator==(const QrMatrix&) const = default;
};

/// The QR code of `text` (its UTF-8 bytes in byte mode, error correction level M, smallest
/// version that fits), from libqrencode. Nothing when the text is empty or too long for any
/// version.
std::optional<QrMatrix> encodeQrMatrix(const QString& text);

} // namespace corvane
