#pragma once

#include <QString>

class QWidget;

namespace corvane {

/// A page of `content` under a `PageAppBar` titled `title`, on the page background: for a
/// screen that draws no bar of its own where an opener pushes it as a page, so the page can be
/// left on screen by the bar's back control. Takes ownership of `content`.
QWidget* pageWithAppBar(const QString& title, QWidget* content);

} // namespace corvane
