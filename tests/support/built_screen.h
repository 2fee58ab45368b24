#pragma once

// What a route really shows. A route is named after its screen even when the screen could not
// be built (an entry nobody registered, a module that failed to load): its page is then the
// fallback view. Tests that open a screen ask for the built widget's class instead of the name.
#include "ui_kit/navigation/route.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace corvane::test {

/// Whether `page` is, or holds, one of the views shown in place of a screen that was not built.
inline bool showsFallback(const QWidget* page)
{
    if (!page) return true;
    for (const char* fallback : {"corvane::FailedViewFallback", "corvane::UnavailableScreenPage"}) {
        if (page->inherits(fallback)) return true;
        for (const QWidget* child : page->findChildren<QWidget*>()) {
            if (child->inherits(fallback)) return true;
        }
    }
    return false;
}

/// The widget of class `corvane::<className>` that `route`'s page shows (the page itself or a
/// widget inside it); null when the page is a fallback view or shows another screen.
inline QWidget* builtScreen(const Route* route, const QString& className)
{
    QWidget* page = route ? route->page() : nullptr;
    if (!page || showsFallback(page)) return nullptr;
    const QByteArray name = "corvane::" + className.toLatin1();
    if (page->inherits(name.constData())) return page;
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (child->inherits(name.constData())) return child;
    }
    return nullptr;
}

/// The same for a route's page that must be of class `T`.
template <typename T>
T* builtScreen(const Route* route)
{
    QWidget* page = route ? route->page() : nullptr;
    if (!page || showsFallback(page)) return nullptr;
    if (auto* screen = qobject_cast<T*>(page)) return screen;
    return page->findChild<T*>();
}

} // namespace corvane::test
