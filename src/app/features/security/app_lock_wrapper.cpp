/*
 * Keeps one PIN screen in step with the service's locked flag. Lifecycle states go into
 * AppLockService, whose changed signal comes back to updateCover; that reads the flag afresh and
 * makes, moves or drops the screen, so extra calls do no harm.
 */
#include "features/security/app_lock_wrapper.h"

#include "features/security/app_lock_screen.h"
#include "features/security/app_lock_service.h"
#include "ui_kit/navigation/overlay_host.h"

#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

AppLockWrapper::AppLockWrapper(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_child) layout->addWidget(m_child);
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &AppLockWrapper::didChangeAppLifecycleState);
    // Connected before the state is loaded, so a notification sent during loading already reaches
    // updateCover.
    connect(&AppLockService::instance(), &AppLockService::changed, this, &AppLockWrapper::updateCover);
    // The cover is there before the child's first frame: what the preferences know decides
    // it, without waiting for the secure store.
    AppLockService::instance().loadKnownState();
    // The known state is loaded once per process, so a later wrapper may get no signal from it and
    // still needs its cover.
    updateCover();
}

AppLockWrapper::~AppLockWrapper()
{
    // A screen whose parent is the overlay host would not go with this widget's own children, so
    // it is taken down here. The QPointer is null if the host has already deleted it.
    if (m_screen) {
        if (OverlayHost* host = OverlayHost::of(m_screen)) host->removeWindowLayer(m_screen);
        delete m_screen.data();
    }
}

void AppLockWrapper::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A cover made before this widget had a host can now move into the window's layer.
    updateCover();
    if (m_initializeStarted) return;
    m_initializeStarted = true;
    // After the first frame is on screen; it only learns how the PIN is checked.
    QTimer::singleShot(0, this, [] { AppLockService::instance().initialize(); });
}

void AppLockWrapper::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A screen in the host is not placed in this widget's coordinates, so it is left alone.
    if (m_screen && m_screen->parentWidget() == this) m_screen->setGeometry(rect());
}

void AppLockWrapper::didChangeAppLifecycleState(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
    case AppLifecycleState::detached:
        AppLockService::instance().onAppBackgrounded();
        break;
    case AppLifecycleState::resumed:
        AppLockService::instance().onAppForegrounded();
        break;
    // Neither starts nor ends the time away.
    case AppLifecycleState::inactive:
        break;
    }
}

void AppLockWrapper::updateCover()
{
    const bool locked = AppLockService::instance().isLocked();
    if (!locked) {
        if (m_screen) {
            if (OverlayHost* host = OverlayHost::of(m_screen)) host->removeWindowLayer(m_screen);
            m_screen->hide();
            // The unlock may have come from the screen's own handler, so it must outlive this
            // call. Clearing the pointer makes the next lock build a new screen instead of reusing
            // the dying one.
            m_screen->deleteLater();
            m_screen = nullptr;
        }
        return;
    }
    OverlayHost* host = OverlayHost::of(this);
    if (!m_screen) {
        m_screen = new AppLockScreen([] {}, this);
        m_screen->setShakeDuration(m_shakeDuration);
    }
    if (host) {
        // A signal while already covered, such as one after a wrong PIN, keeps the same screen in
        // place.
        if (m_screen->parentWidget() != host) host->addWindowLayer(m_screen);
    } else {
        // Not shown in a window's host (yet): cover at least the shell.
        m_screen->setGeometry(rect());
        m_screen->show();
        m_screen->raise();
    }
}

} // namespace corvane
