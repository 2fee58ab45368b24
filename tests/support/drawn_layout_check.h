#pragma once

// What a person would see wrong on a page as it is laid out now: texts and controls that are
// cut, drawn at no size, drawn over each other, drawn as missing-glyph boxes, and scroll bars
// in the stock style. The ui tests and the program gallery judge every page with it.

#include <QRect>
#include <QString>
#include <QStringList>

class QFont;
class QWidget;

namespace corvane::test {

/// One fault found on a page.
struct DrawnFinding {
    enum class Kind { zeroSize, outsideWindow, cut, overlap, stockScrollBar, missingGlyph };
    Kind kind;
    /// What was judged: the kind of item, its text and its path of object names.
    QString what;
    /// Why it is a fault, in numbers.
    QString detail;

    QString toString() const;
};

/// Every visible label, button (every pressable block is one) and scroll bar under `window`:
/// - it has a width and a height;
/// - it lies inside the window, and inside a scroll area across inside the view (the content
///   scrolls up and down, never sideways); an item scrolled out of the view is not judged;
/// - its text fits: a wrapped label is as tall as its text needs, a one-line label either as
///   wide as its text or showing it elided with at least one character before the ellipsis,
///   a button at least as wide as its text;
/// - no two siblings' drawn texts (labels) or boxes (buttons) overlap;
/// - no scroll bar is drawn in the stock style (every one is a WalletScrollBar);
/// - no character of a text is drawn as the missing-glyph box in its font or any fallback.
QList<DrawnFinding> drawnLayoutFindings(const QWidget* window);

/// The findings as lines, for a failure message.
QStringList drawnLayoutProblems(const QWidget* window);

/// The characters of `text` that `font` (with Qt's font fallback) has no glyph for.
QString missingGlyphs(const QString& text, const QFont& font);

/// Where a label draws its text, in its own coordinates (empty for a label without text).
QRect labelTextRect(const QWidget* label);

} // namespace corvane::test
