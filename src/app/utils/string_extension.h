#pragma once

#include <QString>

namespace corvane {

/// Text helpers for displays.
class StringExtension {
public:
    /// The first `head` characters, "…" and the last `tail` characters of `text`; the text
    /// itself when it is empty or not longer than head + tail + 1. Negative lengths count as
    /// 0. Characters are Unicode code points, so a symbol outside the BMP is never split.
    static QString truncateMiddle(const QString& text, int head, int tail);
};

} // namespace corvane
