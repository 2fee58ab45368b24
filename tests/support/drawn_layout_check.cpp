/*
 * Walks the widgets below a window, works out where labels, buttons and scroll bars draw, and
 * records what looks wrong as findings. One Judge makes one pass: an item is first placed against
 * its chain of parents, then its text is measured and its glyphs looked up, and the items that
 * show are kept in a list whose siblings are compared pair by pair at the end. Only the current
 * geometry is read, so the layout must be settled before the call. The helpers for text, ink and
 * glyphs are shared between that pass and the public functions.
 */
#include "support/drawn_layout_check.h"

#include "features/redesign/shell_tab_widgets.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/theme.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QWidget>
#include <algorithm>
#include <optional>

namespace corvane::test {

namespace {

/// Pixels an item may stick out before it counts (anti-aliased edges, rounding).
constexpr int kSlack = 1;

QString kindName(DrawnFinding::Kind kind)
{
    // There is no default label, so a compiler that warns about unhandled enum values points here
    // when a kind is added. A value without a case gets an empty name.
    switch (kind) {
    case DrawnFinding::Kind::zeroSize:
        return QStringLiteral("zero size");
    case DrawnFinding::Kind::outsideWindow:
        return QStringLiteral("outside");
    case DrawnFinding::Kind::cut:
        return QStringLiteral("cut");
    case DrawnFinding::Kind::overlap:
        return QStringLiteral("overlap");
    case DrawnFinding::Kind::stockScrollBar:
        return QStringLiteral("stock scroll bar");
    case DrawnFinding::Kind::missingGlyph:
        return QStringLiteral("missing glyph");
    }
    return {};
}

QString nameOf(const QObject* o)
{
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
}

/// The last few links of the widget's parent chain, for finding it again.
QString pathOf(const QWidget* w, const QWidget* window)
{
    QStringList parts;
    // Prepending while walking up makes the path read from the outside in. It stops below the
    // window or after four links, so a deeper widget shows only its nearest parents.
    for (const QWidget* p = w; p && p != window && parts.size() < 4; p = p->parentWidget()) parts.prepend(nameOf(p));
    return parts.join(u'/');
}

QRect rectIn(const QWidget* widget, const QWidget* window)
{
    // mapTo needs the window to be an ancestor of the widget, or the widget itself.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

bool isViewport(const QWidget* w)
{
    // A viewport has no class to test for, so the scroll area above it is asked whether this child
    // is the one. Null gives false.
    auto* area = w ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w;
}

/// A text item: what it shows, in which font, and whether it may elide.
struct TextOf {
    QString text;
    QFont font;
};

// Gives nothing when there is no text to measure, which the callers take as a reason to skip the
// width and glyph checks.
std::optional<TextOf> textOf(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty()) return std::nullopt;
        // An eliding label is judged by what it displays, ellipsis included, not by the characters
        // it dropped.
        if (auto* s = qobject_cast<const StyledLabel*>(l); s && s->elides()) return TextOf{s->displayedText(), l->font()};
        return TextOf{l->text(), l->font()};
    }
    // A pill's font is built from its look through the theme, so measuring with the widget's own
    // font could give another width.
    if (auto* pill = qobject_cast<const ShellPill*>(w)) {
        TextStyle style;
        style.size = pill->look().textSize;
        style.weight = pill->look().weight;
        return TextOf{pill->label(), Theme::current().font(style)};
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty()) return TextOf{b->text(), b->font()};
    return std::nullopt;
}

/// The box an item inks, in its own coordinates: a label's text (or picture), a button's whole box.
QRect inkRect(const QWidget* w)
{
    if (qobject_cast<const QLabel*>(w)) return labelTextRect(w);
    return w->rect();
}

// Holds the state of a single pass. The lists are never cleared, so each window needs a Judge of
// its own.
class Judge {
public:
    explicit Judge(const QWidget* window) : m_window(window) {}

    QList<DrawnFinding> run()
    {
        for (const QWidget* w : m_window->findChildren<QWidget*>()) {
            // Asks whether the widget would show if the window did, so a window that is not on
            // screen can be judged too.
            if (!w->isVisibleTo(m_window)) continue;
            if (auto* bar = qobject_cast<const QScrollBar*>(w)) {
                judgeScrollBar(bar);
                continue;
            }
            const bool label = qobject_cast<const QLabel*>(w) != nullptr;
            const bool button = qobject_cast<const QAbstractButton*>(w) != nullptr;
            if (!label && !button) continue;
            if (label) {
                auto* l = static_cast<const QLabel*>(w);
                // A label with neither text nor picture draws nothing, so its size and place are
                // no finding.
                if (l->text().isEmpty() && l->pixmap().isNull()) continue;
            }
            judgeItem(w, label);
        }
        // Must follow the loop, because it compares the items the loop collected.
        judgeOverlaps();
        return m_findings;
    }

private:
    void add(DrawnFinding::Kind kind, const QWidget* w, const QString& detail)
    {
        QString what = QString::fromLatin1(w->metaObject()->className());
        if (const auto t = textOf(w)) what += QStringLiteral(" \"") + t->text + u'"';
        else if (!w->accessibleName().isEmpty()) what += QStringLiteral(" [") + w->accessibleName() + u']';
        what += QStringLiteral(" at ") + pathOf(w, m_window);
        m_findings.append({kind, what, detail});
    }

    /// Whether the item shows at all now: false when it is scrolled out of a view.
    /// Records where it is cut by the window, a view or a parent on the way.
    bool judgePlace(const QWidget* w, const QRect& ink)
    {
        // From here on r is in window coordinates, and it shrinks to the part that shows as the
        // walk passes each view.
        QRect r = ink.translated(w->mapTo(m_window, QPoint(0, 0)));
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            const QRect box = p == m_window ? m_window->rect() : rectIn(p, m_window);
            if (isViewport(p)) {
                // Wholly above or below the view means scrolled away. With a view at y 100..299,
                // an item starting at 300 is dropped and one starting at 299 is still judged.
                if (r.bottom() < box.top() || r.top() > box.bottom()) return false;
                if (r.left() < box.left() - kSlack || r.right() > box.right() + kSlack) {
                    add(DrawnFinding::Kind::cut, w,
                        QStringLiteral("x %1..%2 in a view of x %3..%4").arg(r.left()).arg(r.right()).arg(box.left()).arg(box.right()));
                    // The walk ends at the first cut, so an item gets one placement finding at
                    // most. True still lets its text be judged.
                    return true;
                }
                // Part of an item scrolled past the view's top or bottom edge is scrolling, not a
                // cut: the view and everything around it judge only the part it shows.
                r.setTop(std::max(r.top(), box.top()));
                r.setBottom(std::min(r.bottom(), box.bottom()));
            } else if (!box.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(r)) {
                const bool windowEdge = p == m_window;
                add(windowEdge ? DrawnFinding::Kind::outsideWindow : DrawnFinding::Kind::cut, w,
                    QStringLiteral("%1,%2 %3x%4 beyond %5 %6,%7 %8x%9")
                        .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                        .arg(windowEdge ? QStringLiteral("the window") : nameOf(p))
                        .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height()));
                return true;
            }
            // The window may have parents of its own, and mapTo cannot map those into it.
            if (p == m_window) break;
        }
        return true;
    }

    void judgeItem(const QWidget* w, bool label)
    {
        if (w->width() <= 0 || w->height() <= 0) {
            add(DrawnFinding::Kind::zeroSize, w, QStringLiteral("%1x%2").arg(w->width()).arg(w->height()));
            return;
        }
        const QRect ink = inkRect(w);
        // An empty ink box falls back to the whole widget, so the item still has a place to judge.
        if (!judgePlace(w, ink.isEmpty() ? w->rect() : ink)) return;
        const std::optional<TextOf> text = textOf(w);
        if (text) {
            const QString missing = missingGlyphs(text->text, text->font);
            if (!missing.isEmpty()) add(DrawnFinding::Kind::missingGlyph, w, QStringLiteral("no glyph for \"") + missing + u'"');
        }
        if (label) judgeLabelText(static_cast<const QLabel*>(w));
        else if (text && !text->text.contains(u'\n')) {
            // Only the bare text is compared with the full width, without padding. In a button 80
            // wide, a text of 81 passes and one of 82 is a finding.
            const int needed = QFontMetrics(text->font).horizontalAdvance(text->text);
            if (needed > w->width() + kSlack)
                add(DrawnFinding::Kind::cut, w, QStringLiteral("text needs %1, has %2").arg(needed).arg(w->width()));
        }
        // Items of zero size and those scrolled away have returned before this, so they cannot
        // overlap anything. Cut items are kept.
        m_items.append({w, ink.isEmpty() ? w->rect() : ink});
    }

    void judgeLabelText(const QLabel* l)
    {
        if (l->text().isEmpty()) return;
        const QRect contents = l->contentsRect();
        const QFontMetrics fm = l->fontMetrics();
        if (l->wordWrap()) {
            // The height is asked for at the present width, since wrapping decides the number of
            // lines. If 40 is needed, 39 passes and 38 is a finding.
            const int needed = l->heightForWidth(l->width());
            if (l->height() + kSlack < needed)
                add(DrawnFinding::Kind::cut, l, QStringLiteral("height %1 of %2 needed").arg(l->height()).arg(needed));
            return;
        }
        if (auto* s = qobject_cast<const StyledLabel*>(l); s && s->elides()) {
            const QString shown = s->displayedText();
            const QString whole = s->text();
            // A lone ellipsis has size 1 and is reported, while one letter with an ellipsis has
            // size 2 and passes. A text of one letter shown whole is not cut.
            const bool cut = shown != whole;
            // An ellipsis alone tells the reader nothing.
            if (shown.isEmpty() || (cut && shown.size() < 2))
                add(DrawnFinding::Kind::cut, l,
                    QStringLiteral("elided to \"%1\" at width %2 (text needs %3)").arg(shown).arg(contents.width()).arg(fm.horizontalAdvance(whole)));
            if (contents.height() + kSlack < fm.height())
                add(DrawnFinding::Kind::cut, l, QStringLiteral("height %1 for a line of %2").arg(contents.height()).arg(fm.height()));
            return;
        }
        // The widest line decides, and it is held against the contents rectangle, so margins take
        // from the room.
        int needed = 0;
        for (const QString& line : l->text().split(u'\n')) needed = std::max(needed, fm.horizontalAdvance(line));
        if (contents.width() + kSlack < needed)
            add(DrawnFinding::Kind::cut, l, QStringLiteral("width %1 of %2 needed").arg(contents.width()).arg(needed));
        // All lines but the last take the line spacing, the last only the font height. Three lines
        // with spacing 18 and height 16 need 2 * 18 + 16 = 52, so 51 passes and 50 is a finding.
        const int lines = int(l->text().count(u'\n')) + 1;
        if (contents.height() + kSlack < fm.lineSpacing() * (lines - 1) + fm.height())
            add(DrawnFinding::Kind::cut, l, QStringLiteral("height %1 for %2 line(s) of %3").arg(contents.height()).arg(lines).arg(fm.height()));
    }

    void judgeScrollBar(const QScrollBar* bar)
    {
        if (bar->width() <= 0 || bar->height() <= 0) return;
        if (WalletScrollBar::isThemed(bar)) return;
        add(DrawnFinding::Kind::stockScrollBar, bar,
            QStringLiteral("%1x%2 in the stock style").arg(bar->width()).arg(bar->height()));
    }

    void judgeOverlaps()
    {
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            for (qsizetype j = i + 1; j < m_items.size(); ++j) {
                const Item& a = m_items[i];
                const Item& b = m_items[j];
                // Positions are relative to the parent, so only siblings can be compared directly.
                // This also leaves out a label lying inside a button.
                if (a.widget->parentWidget() != b.widget->parentWidget()) continue;
                // Clipped to the widget's own box, as it draws nothing beyond that.
                const QRect ra = a.ink.translated(a.widget->pos()).intersected(a.widget->geometry());
                const QRect rb = b.ink.translated(b.widget->pos()).intersected(b.widget->geometry());
                const QRect both = ra.intersected(rb);
                // Both sides must exceed the slack: a shared strip of 1x20 passes, 2x2 is a
                // finding.
                if (both.width() <= kSlack || both.height() <= kSlack) continue;
                add(DrawnFinding::Kind::overlap, a.widget,
                    QStringLiteral("draws over %1 by %2x%3").arg(textOf(b.widget) ? u'"' + textOf(b.widget)->text + u'"' : nameOf(b.widget))
                        .arg(both.width()).arg(both.height()));
            }
        }
    }

    struct Item {
        const QWidget* widget;
        // In the widget's own coordinates, so it has to be moved by the widget's position before
        // comparing.
        QRect ink;
    };

    const QWidget* m_window;
    QList<Item> m_items;
    QList<DrawnFinding> m_findings;
};

bool ignorable(char32_t c)
{
    // Joiners, variation selectors and the like draw nothing by design.
    return QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control || QChar::category(c) == QChar::Other_Format ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D;
}

bool hasMissingGlyph(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The line is made wide enough to take the whole text, because only this one line is laid out
    // and searched.
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes()) {
            // Index 0 is the missing-glyph box in a font. Runs from fallback fonts are in the list
            // too, so a character counts only when no fallback supplied it.
            if (glyph == 0) return true;
        }
    }
    return false;
}

} // namespace

// Reads for example: cut: QLabel "Send" at page/title — width 40 of 52 needed.
QString DrawnFinding::toString() const { return kindName(kind) + QStringLiteral(": ") + what + QStringLiteral(" — ") + detail; }

QList<DrawnFinding> drawnLayoutFindings(const QWidget* window)
{
    // A null window gives an empty list, so an empty result alone does not prove that a page was
    // judged.
    if (!window) return {};
    return Judge(window).run();
}

QStringList drawnLayoutProblems(const QWidget* window)
{
    QStringList out;
    for (const DrawnFinding& f : drawnLayoutFindings(window)) out.append(f.toString());
    return out;
}

QString missingGlyphs(const QString& text, const QFont& font)
{
    QString clean;
    // Going by code points keeps a surrogate pair together as one character.
    for (const char32_t c : text.toUcs4()) {
        if (!ignorable(c)) clean.append(QString::fromUcs4(&c, 1));
    }
    // The whole text is tried first, so the layout per character below runs only when something is
    // missing.
    if (clean.isEmpty() || !hasMissingGlyph(clean, font)) return {};
    QString missing;
    for (const char32_t c : clean.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        // The first test lists a repeated character once and spares it a second layout.
        if (!missing.contains(one) && hasMissingGlyph(one, font)) missing.append(one);
    }
    return missing;
}

QRect labelTextRect(const QWidget* widget)
{
    auto* l = qobject_cast<const QLabel*>(widget);
    if (!l) return widget ? widget->rect() : QRect();
    const QRect contents = l->contentsRect();
    if (!l->pixmap().isNull()) {
        // A picture of 48x48 pixels at a device pixel ratio of 2 covers 24x24 here, the unit the
        // widget's geometry uses.
        const QSize size = l->pixmap().deviceIndependentSize().toSize();
        return QStyle::alignedRect(l->layoutDirection(), l->alignment(), size, contents).intersected(l->rect());
    }
    QString text = l->text();
    if (auto* s = qobject_cast<const StyledLabel*>(l); s && s->elides()) text = s->displayedText();
    if (text.isEmpty()) return {};
    const int flags = int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
    // Clipped to the label, so a text too long for it does not stick out here. That fault is left
    // to the measuring in judgeLabelText.
    return l->fontMetrics().boundingRect(contents, flags, text).intersected(l->rect());
}

} // namespace corvane::test
