/*
 * Gives the screen registry the factories for the configuration gate and the onboarding tour. The
 * gate's factory passes on the provider graph, while the tour's wires its completion to a route
 * replacement that leads to the chooser.
 */
#include "screens/startup_screens.h"

#include "features/onboarding/onboarding_tour_screen.h"
#include "screens/admin_config_gate.h"
#include "screens/hand_over_route.h"
#include "screens/screen_registry.h"
#include "screens/splash_screen.h"
#include "state/provider_graph.h"
#include "ui_kit/navigation/navigator.h"

#include <QPointer>
#include <memory>

namespace corvane {

namespace {

// The tour's completion: the chooser takes the tour's place, so going back never shows it again.
void showChooserInPlaceOf(QWidget* tour)
{
    // A tour already deleted arrives here as null; the root navigator then serves, and without one
    // nothing happens.
    Navigator* navigator = tour ? Navigator::of(tour) : nullptr;
    if (!navigator) navigator = Navigator::root();
    if (!navigator) return;
    const ScreenEntry<>& chooser = ScreenRegistry::instance().onboardScreen;
    navigator->pushReplacement(new HandOverRoute(screenOrUnavailable(chooser), chooser.name(), SplashScreen::chooserFadeMs));
}

} // namespace

void registerStartupScreens(ScreenRegistry& registry, ProviderGraph& graph)
{
    // The factory may run after the graph is destroyed; the QPointer is null by then, so it throws
    // instead of using a dangling reference.
    QPointer<ProviderGraph> graphRef(&graph);
    registry.adminConfigGate.registerScreen([graphRef]() -> QWidget* {
        if (!graphRef) throw ModuleLoadError(QStringLiteral("The provider graph is gone"));
        return new AdminConfigGate(*graphRef);
    });
    registry.onboardingTourScreen.registerScreen([]() -> QWidget* {
        // The callback is needed before the tour has an address, so both share a holder filled in
        // after construction. It holds a QPointer, which neither owns the tour nor outlives it as
        // a dangling pointer.
        auto tourRef = std::make_shared<QPointer<QWidget>>();
        auto* tour = new OnboardingTourScreen([tourRef] { showChooserInPlaceOf(*tourRef); });
        *tourRef = tour;
        return tour;
    });
}

} // namespace corvane
