#pragma once

#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/route.h"

#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <vector>

namespace corvane {

class NavigatorTransitionLayer;

/// The one stack of pages of a window. The bottom route is the root; the top route's page is
/// shown and the pages below are hidden but kept, with their state. Pushing and popping run
/// the routes' transitions (the page below stays still) and block input to the pages while
/// they run; stack changes take effect at once, only the picture is animated.
///
/// Results: a route completes when it leaves the stack, with the result given to `pop` or a
/// null QVariant; `pushForResult` awaits that.
///
/// Pages are deleted after their exit transition, never inside the call that removes them,
/// so a page may pop itself from one of its own handlers.
class Navigator : public QWidget {
    Q_OBJECT
public:
    using RoutePredicate = std::function<bool(const Route&)>;

    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    /// Builds the route's page and shows it on top; the navigator owns the route. Returns it.
    Route* push(Route* route);
    /// `push`, then waits for the route to complete and gives its result.
    QCoro::Task<QVariant> pushForResult(Route* route);
    /// Pushes `route` in place of the current one, which completes with `result`.
    Route* pushReplacement(Route* route, const QVariant& result = {});
    /// Pushes `route` and removes the routes below it, top down, until one satisfies `keep`
    /// (none does when `keep` is empty: the new route becomes the root).
    Route* pushAndRemoveUntil(Route* route, const RoutePredicate& keep = {});
    /// Closes the top page with `result`. False (and nothing happens) on the root route.
    bool pop(const QVariant& result = {});
    /// A back action: the top route's back handler first (true: handled, nothing closes),
    /// else `pop`. True when something happened; false on the root route.
    bool maybePop(const QVariant& result = {});
    /// The route whose page is `widget` or holds it; null when none of this navigator does.
    Route* routeOf(const QWidget* widget) const;
    /// Pops until `stop` holds for the top route or only the root is left.
    void popUntil(const RoutePredicate& stop);

    bool canPop() const { return m_stack.size() > 1; }
    int depth() const { return static_cast<int>(m_stack.size()); }
    Route* currentRoute() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    const std::vector<Route*>& routes() const { return m_stack; }

    bool isTransitioning() const;
    /// Jumps a running transition to its end.
    void finishTransition();
    /// Off: every change is shown at once (tests, reduced motion).
    void setAnimationsEnabled(bool enabled) { m_animationsEnabled = enabled; }
    bool animationsEnabled() const { return m_animationsEnabled; }

    /// The navigator that holds `widget`: its nearest ancestor navigator, or the navigator of
    /// the overlay host it is shown in (for sheets and dialogs). Null when there is none.
    static Navigator* of(const QWidget* widget);
    /// The window's root navigator, for code without a view of its own (deep links,
    /// notification taps). Null until the main window has made one: not ready yet.
    static Navigator* root();
    static void setRoot(Navigator* navigator);

Q_SIGNALS:
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    /// The mouse's Back button is a back action (`maybePop`) on any page that ignores it.
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* attach(Route* route);
    /// Shows `incoming` over the visible page, then drops `removed` (already off the stack).
    void showPushed(Route* incoming, Route* covered, std::vector<Route*> removed);
    void coverPage(Route* route);
    void revealPage(Route* route);
    bool shouldAnimate(const RouteTransition& t, bool entering) const;
    void startTransition(const RouteTransition& t, bool entering, QPixmap under, QPixmap over);
    void retire(std::vector<Route*> routes);

    std::vector<Route*> m_stack;
    std::vector<QPointer<Route>> m_leaving;
    bool m_animationsEnabled = true;
    NavigatorTransitionLayer* m_layer = nullptr;
    QVariantAnimation m_transition;
    RouteTransition m_running;
    bool m_runningEntering = true;
};

} // namespace corvane
