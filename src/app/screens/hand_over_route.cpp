/*
 * Supplies the linear fade and the page builders for start-up hand-overs, with lockedAppShellPage
 * wrapping what screenOrUnavailable builds.
 */
#include "screens/hand_over_route.h"

#include "features/security/app_lock_screen.h"
#include "features/security/app_lock_wrapper.h"
#include "screens/unavailable_screen_page.h"

#include <exception>

namespace corvane {

HandOverRoute::HandOverRoute(Builder builder, QString name, int fadeMs)
    : Route(std::move(builder), std::move(name)), m_fadeMs(fadeMs)
{
}

RouteTransition HandOverRoute::transition() const
{
    RouteTransition t;
    t.enterMs = m_fadeMs;
    t.exitMs = m_fadeMs;
    t.enterCurve = QEasingCurve(QEasingCurve::Linear);
    t.exitCurve = QEasingCurve(QEasingCurve::Linear);
    t.slideFraction = 0;
    return t;
}

QWidget* buildUnavailableScreenPage(const QString& screenName) { return new UnavailableScreenPage(screenName); }

Route::Builder screenOrUnavailable(const ScreenEntry<>& entry)
{
    // The entry is captured by reference and must outlive the builder. Readiness is checked on
    // each call, so an entry registered after the builder was made still counts.
    return [&entry]() -> QWidget* {
        if (entry.isReady()) {
            try {
                return entry.build();
            } catch (const std::exception&) {
                // Shown as unavailable below, like an entry that was never registered.
            }
        }
        return buildUnavailableScreenPage(entry.name());
    };
}

Route::Builder lockedAppShellPage()
{
    // The inner builder is created once here but runs at each page build, inside a new wrapper.
    return [shell = screenOrUnavailable(ScreenRegistry::instance().appShell)]() -> QWidget* {
        return new AppLockWrapper(shell());
    };
}

} // namespace corvane
