#pragma once

#include <QByteArray>
#include <QString>

namespace corvane::untrusted_text {

/// True for characters that change how the text around them reads without being seen: C0 and C1
/// controls, bidi marks, embeddings, overrides and isolates, line and paragraph separators, the
/// zero-width space and the byte-order mark. Tab, line feed and carriage return count as controls
/// here; `displayMessageBytes` allows them in message text, where line breaks carry meaning.
bool isInvisibleOrControl(char32_t c);

/// A text a page or peer chose (a title, a name, a typed-data value), made safe to show: every
/// character `isInvisibleOrControl` names is shown escaped as "\u{202E}", never applied. With
/// `maxCodePoints` > 0 the result keeps at most that many code points of the input and ends in "…"
/// when it cut. Never splits a surrogate pair.
QString escapeForDisplay(const QString& text, int maxCodePoints = 0);

/// Longest name or symbol kept from an outside service's answer (a coin's, a pair token's, a
/// dex's), in code points.
inline constexpr int kMaxOutsideNameLength = 64;
/// Longest description kept from an outside service's answer, in code points: a longer one
/// costs seconds of text layout for nothing anyone reads.
inline constexpr int kMaxOutsideDescriptionLength = 2000;

/// `text` when it has at most `maxCodePoints` code points; otherwise its first
/// `maxCodePoints` - 1 followed by "…", so the result has exactly `maxCodePoints`. Never splits a
/// surrogate pair. Characters are kept as they are (see `escapeForDisplay` for showing them).
/// `maxCodePoints` must be at least 1.
QString capped(const QString& text, int maxCodePoints);

/// How message bytes a page or peer asks us to sign are shown before signing.
struct MessageDisplay {
    QString text;           ///< The message as text, or "0x…" lowercase hex of every byte.
    bool shownAsHex = false;
    QString reason;         ///< Why it is shown as hex (empty when shown as text).
    bool operator==(const MessageDisplay&) const = default;
};

/// Bytes that are valid UTF-8 (no overlong forms, no surrogates) without controls or invisible
/// characters (tab, line feed and carriage return allowed) are shown as their text; anything else
/// as hex of the exact bytes, so two different messages never look the same. Empty bytes are
/// shown as empty text.
MessageDisplay displayMessageBytes(const QByteArray& bytes);

inline constexpr auto kHexNotTextReason = "Shown as hex: the message is not readable text.";
inline constexpr auto kHexHiddenCharactersReason =
    "Shown as hex: the message holds invisible or direction-changing characters.";

} // namespace corvane::untrusted_text
