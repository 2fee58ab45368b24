#pragma once

#include "screens/screen_registry.h"
#include "ui_kit/navigation/route.h"

namespace corvane {

/// The route of the start-up hand-overs (splash to the first real screen, tour to the
/// chooser): the new page fades in linearly over the page it replaces, without moving.
class HandOverRoute : public Route {
    Q_OBJECT
public:
    HandOverRoute(Builder builder, QString name, int fadeMs);

    int fadeMs() const { return m_fadeMs; }
    RouteTransition transition() const override;

private:
    int m_fadeMs;
};

/// A page builder for `entry`'s screen that never throws: the screen when its entry is ready,
/// else (not registered, or its build failed) a plain page saying the screen is unavailable.
Route::Builder screenOrUnavailable(const ScreenEntry<>& entry);

/// The plain page shown in place of a screen that is not part of this build.
QWidget* buildUnavailableScreenPage(const QString& screenName);

/// The one page builder of a new app shell, wherever it comes from (the splash screen, a
/// wallet created or imported in the program): the shell inside the app lock wrapper, so the
/// PIN lock covers it and clears again. A shell that cannot be built shows the unavailable
/// page, behind the lock all the same.
Route::Builder lockedAppShellPage();

} // namespace corvane
