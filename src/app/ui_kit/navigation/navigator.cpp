/*
 * Keeps a stack of routes and shows the page of the top one. Each push variant ends a running
 * transition, builds the new page with attach, edits m_stack and leaves the visible change to
 * showPushed; pop does the same in reverse. The real pages are switched at once, and the
 * transition layer then paints pixmaps grabbed from them. Routes that leave with a transition wait
 * in m_leaving until it finishes, while the others go straight to retire.
 */
#include "ui_kit/navigation/navigator.h"

#include "ui_kit/navigation/overlay_host.h"

#include <QApplication>
#include <QPainter>
#include <QMouseEvent>
#include <QResizeEvent>

namespace corvane {

/// Paints a transition: the page below as it stands, and the moving page over it. It covers
/// the navigator while it runs, so input does not reach pages that are moving.
class NavigatorTransitionLayer : public QWidget {
public:
    explicit NavigatorTransitionLayer(QWidget* parent) : QWidget(parent) { hide(); }

    QPixmap under;
    QPixmap over;
    RouteTransition::Frame frame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawPixmap(0, 0, under);
        p.setOpacity(frame.opacity);
        // The fraction is relative to the layer's own size: 0.25 on a layer 800 wide draws the
        // moving page 200 to the right.
        const QPointF offset = frame.horizontal ? QPointF(frame.offsetFraction * width(), 0)
                                                : QPointF(0, frame.offsetFraction * height());
        p.drawPixmap(offset, over);
    }
};

namespace {
// A QPointer turns null when the navigator is destroyed, so root() does not hand out a dangling
// pointer.
QPointer<Navigator>& rootSlot()
{
    static QPointer<Navigator> root;
    return root;
}
} // namespace

Navigator::Navigator(QWidget* parent) : QWidget(parent), m_layer(new NavigatorTransitionLayer(this))
{
    m_transition.setStartValue(0);
    m_transition.setEndValue(1);
    connect(&m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant&) {
        m_layer->frame = m_running.frameAt(m_transition.currentTime(), m_runningEntering);
        m_layer->update();
    });
    connect(&m_transition, &QVariantAnimation::finished, this, [this] {
        // Runs at the natural end and also when finishTransition jumps there. The full-size
        // pixmaps are released here, and the entries are QPointers because a leaving route may
        // already be gone.
        m_layer->hide();
        m_layer->under = QPixmap();
        m_layer->over = QPixmap();
        for (const QPointer<Route>& r : m_leaving) {
            if (r) r->deleteLater();
        }
        m_leaving.clear();
    });
}

Navigator::~Navigator()
{
    // Stopping midway does not emit finished, so routes still in m_leaving are deleted by the last
    // loop instead.
    m_transition.stop();
    // Top first, so results arrive in the order the pages would have closed.
    while (!m_stack.empty()) {
        Route* r = m_stack.back();
        // Taken off the stack before the delete, so code that runs during it does not find the
        // dying route through currentRoute() or routes().
        m_stack.pop_back();
        delete r;
    }
    for (const QPointer<Route>& r : m_leaving) delete r.data();
}

Route* Navigator::push(Route* route)
{
    // The layer, m_running and m_leaving serve one transition at a time, so a running one is
    // brought to its end first.
    finishTransition();
    // Read before the new route goes on the stack; afterwards currentRoute() would give the new
    // one.
    Route* covered = currentRoute();
    attach(route);
    m_stack.push_back(route);
    showPushed(route, covered, {});
    return route;
}

QCoro::Task<QVariant> Navigator::pushForResult(Route* route)
{
    push(route);
    detail::CompletionAwaiter completion(route, &Route::completed);
    // The wait ends with Route::complete, which pop, popUntil, pushReplacement and
    // pushAndRemoveUntil call on the routes they take off.
    const QVariant result = co_await completion;
    co_return result;
}

Route* Navigator::pushReplacement(Route* route, const QVariant& result)
{
    finishTransition();
    Route* covered = currentRoute();
    attach(route);
    std::vector<Route*> removed;
    // With an empty stack this is a plain push. Otherwise [A, B] replaced by C becomes [A, C], and
    // B completes while the stack is just [A].
    if (covered) {
        m_stack.pop_back();
        covered->complete(result);
        removed.push_back(covered);
    }
    m_stack.push_back(route);
    showPushed(route, covered, std::move(removed));
    return route;
}

Route* Navigator::pushAndRemoveUntil(Route* route, const RoutePredicate& keep)
{
    finishTransition();
    Route* covered = currentRoute();
    attach(route);
    std::vector<Route*> removed;
    // With [A, B, C] and a predicate that keeps A, C and then B complete with null and the stack
    // ends as [A, D]. The old top is still used as the covered page, since its picture lies under
    // the new one.
    while (!m_stack.empty() && !(keep && keep(*m_stack.back()))) {
        Route* r = m_stack.back();
        m_stack.pop_back();
        r->complete(QVariant());
        removed.push_back(r);
    }
    m_stack.push_back(route);
    showPushed(route, covered, std::move(removed));
    return route;
}

bool Navigator::pop(const QVariant& result)
{
    if (!canPop()) return false;
    finishTransition();
    Route* top = m_stack.back();
    m_stack.pop_back();
    Route* below = m_stack.back();
    const RouteTransition t = top->transition();
    if (shouldAnimate(t, false)) {
        // The closing page is grabbed before revealPage raises the one below. That one is grabbed
        // only after it is shown at the current size.
        QPixmap over = top->page()->grab();
        revealPage(below);
        QPixmap under = below->page()->grab();
        top->page()->hide();
        m_leaving.push_back(top);
        startTransition(t, false, std::move(under), std::move(over));
    } else {
        revealPage(below);
        top->page()->hide();
        retire({top});
    }
    // Completes last, when the stack and the visible page are settled, so a handler that pushes
    // another route starts from the final state.
    top->complete(result);
    Q_EMIT stackChanged();
    return true;
}

bool Navigator::maybePop(const QVariant& result)
{
    if (!canPop()) return false;
    // Reached only above the root, so the root's own back handler is not asked.
    if (m_stack.back()->handleBack()) return true;
    return pop(result);
}

Route* Navigator::routeOf(const QWidget* widget) const
{
    // Climbs from the widget towards the navigator and compares each ancestor with the stacked
    // pages. A page that is animating out is already off the stack, so its widgets give null.
    for (const QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        for (Route* r : m_stack) {
            if (r->page() == w) return r;
        }
    }
    return nullptr;
}

void Navigator::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::BackButton) {
        // Accepted even when nothing closes, so the press does not travel on to the parent.
        event->accept();
        maybePop();
        return;
    }
    QWidget::mousePressEvent(event);
}

void Navigator::popUntil(const RoutePredicate& stop)
{
    finishTransition();
    // Routes between the top and the one that stays close without a transition of their own.
    while (m_stack.size() > 2 && !(stop && stop(*m_stack.back()))) {
        Route* second = m_stack[m_stack.size() - 2];
        if (stop && stop(*second)) break;
        m_stack.erase(m_stack.end() - 2);
        second->page()->hide();
        second->complete(QVariant());
        retire({second});
    }
    // Tested again because the top itself may satisfy stop, in which case nothing closes.
    if (canPop() && !(stop && stop(*m_stack.back()))) pop();
}

bool Navigator::isTransitioning() const { return m_transition.state() == QAbstractAnimation::Running; }

void Navigator::finishTransition()
{
    // Jumps to the end instead of calling stop(), because only reaching the end emits finished,
    // which hides the layer and frees the leaving routes.
    if (isTransitioning()) m_transition.setCurrentTime(m_transition.duration());
}

Navigator* Navigator::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) return nav;
        // Sheets and dialogs are children of the host, beside the navigator, so the climb from
        // them meets the host and not a Navigator.
        if (auto* host = qobject_cast<OverlayHost*>(const_cast<QWidget*>(w))) return host->navigator();
    }
    return nullptr;
}

Navigator* Navigator::root() { return rootSlot(); }
void Navigator::setRoot(Navigator* navigator) { rootSlot() = navigator; }

void Navigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The grabbed pixmaps have the old size, so the transition ends before the pages are resized.
    // Hidden pages are resized too.
    finishTransition();
    for (Route* r : m_stack) {
        if (r->page()) r->page()->setGeometry(rect());
    }
    m_layer->setGeometry(rect());
}

QWidget* Navigator::attach(Route* route)
{
    route->setParent(this);
    QWidget* page = route->createPage(this);
    page->setParent(this);
    // Opaque: the page paints the window background, so nothing of the page below shows.
    page->setAutoFillBackground(true);
    page->setGeometry(rect());
    // An explicit hide keeps the page from appearing along with the navigator; it stays hidden
    // until revealPage.
    page->hide();
    return page;
}

void Navigator::showPushed(Route* incoming, Route* covered, std::vector<Route*> removed)
{
    const RouteTransition t = incoming->transition();
    const bool animate = covered && covered->page() && shouldAnimate(t, true);
    // Grabbed before the loop below hides the removed pages, because the covered page may be one
    // of them.
    QPixmap under = animate ? covered->page()->grab() : QPixmap();
    for (Route* r : removed) {
        if (r->page()) r->page()->hide();
    }
    if (animate) {
        revealPage(incoming);
        QPixmap over = incoming->page()->grab();
        coverPage(covered);
        for (Route* r : removed) m_leaving.push_back(r);
        startTransition(t, true, std::move(under), std::move(over));
    } else {
        revealPage(incoming);
        if (covered) coverPage(covered);
        retire(std::move(removed));
    }
    Q_EMIT stackChanged();
}

void Navigator::coverPage(Route* route)
{
    QWidget* page = route->page();
    if (!page) return;
    QWidget* focus = QApplication::focusWidget();
    // Given back when the page shows again.
    if (focus && page->isAncestorOf(focus)) route->m_savedFocus = focus;
    page->hide();
}

void Navigator::revealPage(Route* route)
{
    QWidget* page = route->page();
    page->setGeometry(rect());
    page->show();
    page->raise();
    // Raising the page has just put it over the transition layer, so the layer goes back on top.
    m_layer->raise();
    const QPointer<QWidget> focus = route->m_savedFocus;
    route->m_savedFocus = nullptr;
    // The last branch clears focus that sits in another page of this navigator when the revealed
    // page cannot take it. Focus outside the navigator is left alone by that branch.
    if (focus && focus->isVisible()) focus->setFocus(Qt::OtherFocusReason);
    else if (page->focusPolicy() != Qt::NoFocus || page->focusProxy()) page->setFocus(Qt::OtherFocusReason);
    else if (QWidget* f = QApplication::focusWidget(); f && isAncestorOf(f) && !page->isAncestorOf(f)) f->clearFocus();
}

bool Navigator::shouldAnimate(const RouteTransition& t, bool entering) const
{
    // A navigator that is not on screen, or a route with a zero duration, changes pages directly.
    return m_animationsEnabled && isVisible() && t.duration(entering) > 0;
}

void Navigator::startTransition(const RouteTransition& t, bool entering, QPixmap under, QPixmap over)
{
    m_layer->under = std::move(under);
    m_layer->over = std::move(over);
    // Set before the layer is shown, so its first paint does not use the last frame of an earlier
    // transition.
    m_layer->frame = t.frameAt(0, entering);
    m_layer->setGeometry(rect());
    m_layer->show();
    m_layer->raise();
    // Copied because the animation outlives the caller's transition object, and set before start()
    // because the valueChanged handler reads it.
    m_running = t;
    m_runningEntering = entering;
    m_transition.setDuration(t.duration(entering));
    m_transition.start();
}

void Navigator::retire(std::vector<Route*> routes)
{
    // Deletion waits for the event loop, so a page whose own handler caused the removal can return
    // from it first.
    for (Route* r : routes) r->deleteLater();
}

} // namespace corvane
