#pragma once

// Whether a user can reach every control of a page in a small window: by looking, or by
// scrolling the page's scroll area to it.

#include "ui_kit/pressable.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

namespace corvane::test {

/// Whether `widget` lies whole inside every widget between it and `window`, the window
/// included: nothing of it is cut by a parent's edge or a scroll area's view.
inline bool shownWhole(const QWidget* widget, const QWidget* window)
{
    QRect r = widget->rect();
    if (r.isEmpty()) return false;
    for (const QWidget* w = widget; w != window; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent) return false;
        r.translate(w->pos());
        if (!parent->rect().contains(r)) return false;
    }
    return true;
}

/// The shown buttons (inert cards aside) and text fields of `page` that a user cannot reach in `window`: each is
/// first scrolled into view by every scroll area around it (innermost first), as a user
/// scrolls, and must then lie whole inside the window. One line per control, naming it.
inline QStringList unreachableControls(QWidget* page, QWidget* window)
{
    QList<QWidget*> controls;
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
        // An inert card (a pressable block without an action) only holds controls, which are
        // judged themselves; in a low window it may well be taller than the view.
        if (auto* block = qobject_cast<Pressable*>(b); block && !block->isInteractive()) continue;
        controls.append(b);
    }
    for (QLineEdit* e : page->findChildren<QLineEdit*>()) controls.append(e);
    for (QTextEdit* e : page->findChildren<QTextEdit*>()) controls.append(e);
    QStringList missing;
    for (QWidget* control : std::as_const(controls)) {
        if (!control->isVisibleTo(window)) continue;
        for (QWidget* p = control->parentWidget(); p && p != window; p = p->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(control, 0, 0);
        }
        QCoreApplication::processEvents();
        if (shownWhole(control, window)) continue;
        QString name = control->accessibleName();
        if (auto* b = qobject_cast<QAbstractButton*>(control); b && name.isEmpty()) name = b->text();
        if (name.isEmpty()) name = control->objectName();
        const QRect at(control->mapTo(window, QPoint(0, 0)), control->size());
        missing.append(QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
                           .arg(QString::fromLatin1(control->metaObject()->className()), name)
                           .arg(at.x())
                           .arg(at.y())
                           .arg(at.width())
                           .arg(at.height()));
    }
    return missing;
}

} // namespace corvane::test
