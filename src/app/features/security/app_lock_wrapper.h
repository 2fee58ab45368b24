#pragma once

#include "platform/app_lifecycle_state.h"

#include <QPointer>
#include <QWidget>
#include <chrono>

namespace corvane {

class AppLockScreen;

/// What every way to the app shell puts around it. It feeds the application's lifecycle to
/// AppLockService, decides the cover from the service's known state when it is made (before
/// its child is drawn), completes the service's loading after its first frame, and while the
/// service is locked covers the whole window with AppLockScreen: a window
/// layer of the overlay host above pages, sheets, dialogs and snack bars, so whatever opens
/// while locked goes under it. The shell stays built and running underneath.
class AppLockWrapper : public QWidget {
    Q_OBJECT
public:
    explicit AppLockWrapper(QWidget* child, QWidget* parent = nullptr);
    ~AppLockWrapper() override;

    QWidget* child() const { return m_child; }
    /// The PIN screen while locked, else null.
    AppLockScreen* lockScreen() const { return m_screen; }

    /// Passed on to the PIN screens it makes (500 ms).
    void setShakeDuration(std::chrono::milliseconds duration) { m_shakeDuration = duration; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void didChangeAppLifecycleState(AppLifecycleState state);
    void updateCover();

    QWidget* m_child;
    QPointer<AppLockScreen> m_screen;
    bool m_initializeStarted = false;
    std::chrono::milliseconds m_shakeDuration{500};
};

} // namespace corvane
