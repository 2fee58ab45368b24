#pragma once

#include "platform/haptics.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "support/ui_test.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace corvane::test {

/// The largest difference of one channel between `a` and `b` (alpha ignored).
inline int colourDistance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

/// `over` at `opacity` composited onto the opaque `under`.
inline QColor blended(const QColor& under, const QColor& over, double opacity)
{
    auto mix = [opacity](int u, int o) { return static_cast<int>(std::lround(u + (o - u) * opacity)); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()), mix(under.blue(), over.blue()));
}

/// The most common colour in `rect` of `image` (the background there).
inline QColor dominantColour(const QImage& image, const QRect& rect)
{
    QHash<QRgb, int> counts;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

/// The strongest ink in `rect` of `image`: the pixel farthest from the background there.
/// Glyph stems of text at a usual size are fully covered, so for a label it is the colour the
/// text is drawn in.
inline QColor strongestInk(const QImage& image, const QRect& rect)
{
    const QColor background = dominantColour(image, rect);
    const QRect r = rect.intersected(image.rect());
    QColor strongest = background;
    int far = -1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            const int d = colourDistance(c, background);
            if (d > far) {
                far = d;
                strongest = c;
            }
        }
    }
    return strongest;
}

/// `widget`'s rectangle in `window` coordinates.
inline QRect rectIn(const QWidget* widget, const QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

/// What is clipped in `window` as laid out now, one line per fault (empty: nothing).
/// Every shown button (cards, switches, icon buttons) and label lies inside the window;
/// inside a scroll area it lies across inside the view (the content scrolls up and down,
/// never sideways). A wrapped label is as tall as its text needs at its width, and a label
/// that neither wraps nor elides is as wide as its text.
inline QStringList clippingProblems(const QWidget* window)
{
    QStringList problems;
    auto check = [&](const QWidget* w, const QString& what) {
        if (!w->isVisibleTo(window)) return;
        const QRect r = rectIn(w, window);
        const QAbstractScrollArea* area = nullptr;
        for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
            if (auto* a = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); a && a->viewport() == p) {
                area = a;
                break;
            }
        }
        if (area) {
            const QRect view = rectIn(area->viewport(), window);
            if (r.left() < view.left() || r.right() > view.right())
                problems.append(what + QStringLiteral(" cut across: ") + QString::number(r.left()) + u'-' +
                                QString::number(r.right()) + QStringLiteral(" in view ") +
                                QString::number(view.left()) + u'-' + QString::number(view.right()));
        } else if (!window->rect().contains(r)) {
            problems.append(what + QStringLiteral(" outside the window"));
        }
    };
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        check(b, QStringLiteral("button \"") + (b->accessibleName().isEmpty() ? b->text() : b->accessibleName()) +
                     u'"');
    }
    for (const QLabel* l : window->findChildren<QLabel*>()) {
        if (l->text().isEmpty()) continue;
        const QString what = QStringLiteral("label \"") + l->text() + u'"';
        check(l, what);
        if (!l->isVisibleTo(window)) continue;
        const auto* styled = qobject_cast<const StyledLabel*>(l);
        if (l->wordWrap()) {
            if (l->height() + 1 < l->heightForWidth(l->width()))
                problems.append(what + QStringLiteral(" cut short: ") + QString::number(l->height()) + u'<' +
                                QString::number(l->heightForWidth(l->width())));
        } else if (!(styled && styled->elides())) {
            if (l->width() + 1 < l->fontMetrics().horizontalAdvance(l->text()))
                problems.append(what + QStringLiteral(" cut at the end"));
        }
    }
    return problems;
}

} // namespace corvane::test
