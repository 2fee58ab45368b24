#pragma once

#include <QString>

namespace corvane::outside_text {

/// Longest name or symbol kept from an outside party (a launchpad coin, a market pair).
inline constexpr qsizetype kMaxNameLength = 64;
/// Longest free description kept from an outside party.
inline constexpr qsizetype kMaxDescriptionLength = 2000;

/// `text` as it is when it has at most `limit` characters; otherwise its first characters and
/// "…", `limit` characters in all, never cutting a surrogate pair apart. A text nobody bounded
/// would cost seconds of layout in every view that shows it.
QString capped(const QString& text, qsizetype limit);

} // namespace corvane::outside_text
