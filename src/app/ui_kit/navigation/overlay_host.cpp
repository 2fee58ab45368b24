/*
 * Holds the layers of a window as sibling widgets and keeps their stacking order. Overlays are
 * created in present, which records them in m_overlays and, when they belong over the window
 * layers, in m_aboveLayers as well. restack derives the whole order from these lists and
 * m_windowLayers, and runs after each addition. The lists hold QPointers because overlays delete
 * themselves and layers may be deleted by their owners.
 */
#include "ui_kit/navigation/overlay_host.h"

#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/snack_bar_host.h"

#include <QChildEvent>
#include <algorithm>

namespace corvane {

namespace {
// Turns null by itself when the host is destroyed.
QPointer<OverlayHost>& rootSlot()
{
    static QPointer<OverlayHost> root;
    return root;
}
} // namespace

OverlayHost::OverlayHost(QWidget* parent)
    : QWidget(parent), m_navigator(new Navigator(this)), m_snackBars(new SnackBarHost(this))
{
    setMinimumSize(minimumWindowSize);
    restack();
}

OverlayHost::~OverlayHost()
{
    // Overlays first: their content may reach into pages of the navigator.
    for (const QPointer<Overlay>& o : m_overlays) delete o.data();
}

Overlay* OverlayHost::showSheet(QWidget* content, const Overlay::Options& options)
{
    return present(Overlay::Kind::sheet, content, options);
}

Overlay* OverlayHost::showDialog(QWidget* content, const Overlay::Options& options)
{
    return present(Overlay::Kind::dialog, content, options);
}

QCoro::Task<QVariant> OverlayHost::showSheetForResult(QWidget* content)
{
    // Opened with the default sheet options. The overlay sends completed as its exit begins, so
    // the wait does not depend on the end of the animation.
    Overlay* overlay = showSheet(content);
    detail::CompletionAwaiter completion(overlay, &Overlay::completed);
    const QVariant result = co_await completion;
    co_return result;
}

QCoro::Task<QVariant> OverlayHost::showDialogForResult(QWidget* content)
{
    Overlay* overlay = showDialog(content);
    detail::CompletionAwaiter completion(overlay, &Overlay::completed);
    const QVariant result = co_await completion;
    co_return result;
}

std::vector<Overlay*> OverlayHost::overlays() const
{
    std::vector<Overlay*> open;
    for (const QPointer<Overlay>& o : m_overlays) {
        // A closing overlay stays in m_overlays until it is deleted, but counts as gone for
        // callers.
        if (o && !o->isClosing()) open.push_back(o);
    }
    return open;
}

bool OverlayHost::popTop()
{
    std::vector<Overlay*> open = overlays();
    // A sheet its page hid while a page above it is shown is not what the back action closes.
    std::erase_if(open, [](Overlay* o) { return o->isHidden(); });
    // While a layer covers the host, only overlays listed in m_aboveLayers remain candidates. With
    // none left the call returns false before it reaches the navigator, so no page goes back under
    // the layer.
    if (isCoveredByWindowLayer()) {
        // Nothing under the lock may be closed from the keyboard.
        std::erase_if(open, [this](Overlay* o) {
            return std::none_of(m_aboveLayers.begin(), m_aboveLayers.end(),
                                [o](const QPointer<Overlay>& a) { return a.data() == o; });
        });
        if (open.empty()) return false;
    }
    if (!open.empty()) {
        // A non-dismissible overlay gives false, and the page under it is not asked to go back.
        // close deletes through deleteLater, so the overlay can still be read for the return
        // value.
        if (open.back()->isDismissible()) open.back()->close();
        return open.back()->isDismissible();
    }
    return m_navigator->maybePop();
}

void OverlayHost::addWindowLayer(QWidget* layer)
{
    if (!layer) return;
    // Adding the same layer again leaves one entry and moves it above the other layers. Null
    // entries are swept on the way.
    std::erase_if(m_windowLayers, [layer](const QPointer<QWidget>& w) { return w.isNull() || w == layer; });
    m_windowLayers.emplace_back(layer);
    layer->setParent(this);
    layer->setGeometry(rect());
    layer->show();
    restack();
}

void OverlayHost::removeWindowLayer(QWidget* layer)
{
    // The widget is only forgotten: it is neither hidden nor deleted, and it stays a child of the
    // host until its owner decides.
    std::erase_if(m_windowLayers, [layer](const QPointer<QWidget>& w) { return w.isNull() || w == layer; });
    restack();
}

bool OverlayHost::isCoveredByWindowLayer() const
{
    // Tests isHidden and not isVisible, so a layer still counts while the window itself is not on
    // screen.
    return std::any_of(m_windowLayers.begin(), m_windowLayers.end(),
                       [](const QPointer<QWidget>& w) { return w && !w->isHidden(); });
}

void OverlayHost::setAnimationsEnabled(bool enabled)
{
    // Read by present when an overlay opens; overlays already open keep the setting they were
    // opened with.
    m_animationsEnabled = enabled;
    m_navigator->setAnimationsEnabled(enabled);
    m_snackBars->setAnimationsEnabled(enabled);
}

OverlayHost* OverlayHost::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* host = qobject_cast<OverlayHost*>(const_cast<QWidget*>(w))) return host;
    }
    return nullptr;
}

OverlayHost* OverlayHost::root() { return rootSlot(); }

void OverlayHost::makeRoot()
{
    // Both root slots are set together, so OverlayHost::root() and Navigator::root() refer to the
    // same window.
    rootSlot() = this;
    Navigator::setRoot(m_navigator);
}

void OverlayHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The children are not in a layout, so each one gets the full area by hand.
    m_navigator->setGeometry(rect());
    m_snackBars->setGeometry(rect());
    for (const QPointer<Overlay>& o : m_overlays) {
        if (o) o->setGeometry(rect());
    }
    for (const QPointer<QWidget>& w : m_windowLayers) {
        if (w) w->setGeometry(rect());
    }
}

void OverlayHost::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    if (event->removed()) {
        // The QPointer of a deleted child is already null when Qt reports the removal, so deleting
        // an overlay or layer is enough to drop its entry.
        std::erase_if(m_overlays, [](const QPointer<Overlay>& o) { return o.isNull(); });
        std::erase_if(m_aboveLayers, [](const QPointer<Overlay>& o) { return o.isNull(); });
        std::erase_if(m_windowLayers, [this](const QPointer<QWidget>& w) { return w.isNull() || w->parent() != this; });
    }
}

Overlay* OverlayHost::present(Overlay::Kind kind, QWidget* content, const Overlay::Options& options)
{
    // The overlay then opens over a settled page, not over a moving picture.
    m_navigator->finishTransition();
    auto* overlay = new Overlay(kind, content, options, this);
    overlay->setGeometry(rect());
    m_overlays.emplace_back(overlay);
    if (m_overlaysAboveLayers) m_aboveLayers.emplace_back(overlay);
    restack();
    overlay->open(m_animationsEnabled && isVisible());
    // open() raises the overlay above all its siblings, including snack bars and window layers, so
    // the order has to be restored afterwards.
    restack();
    return overlay;
}

void OverlayHost::restack()
{
    auto above = [this](const Overlay* o) {
        return std::any_of(m_aboveLayers.begin(), m_aboveLayers.end(),
                           [o](const QPointer<Overlay>& a) { return a.data() == o; });
    };
    // Each raise puts a widget on top of those before it, so the order of the steps is the order
    // on screen. With overlays A and P, P being listed in m_aboveLayers, and a layer L, the result
    // from the bottom is navigator, A, snack bars, L, P.
    m_navigator->lower();
    for (const QPointer<Overlay>& o : m_overlays) {
        if (o && !above(o)) o->raise();
    }
    m_snackBars->raise();
    for (const QPointer<QWidget>& w : m_windowLayers) {
        if (w) w->raise();
    }
    for (const QPointer<Overlay>& o : m_overlays) {
        if (o && above(o)) o->raise();
    }
}

} // namespace corvane
