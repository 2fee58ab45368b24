/*
 * Turns desktop and process events into actions of the running program. Opened URLs and the
 * messages of a second launch go to the shared DeepLinkBridge, and such a message also brings the
 * window forward. A signal takes a detour: its handler writes a byte into a socket pair, and a
 * notifier on the other end quits from within the event loop.
 */
#include "app_delegate.h"

#include "deep_link_bridge.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {

// The handler writes to end 0 and the notifier watches end 1; -1 means the pair has not been made.
int g_signalFds[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the loop reads it.
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &byte, 1);
}

} // namespace

AppDelegate::AppDelegate(QWidget* window, QObject* parent) : QObject(parent), m_window(window)
{
    qGuiApp->setQuitOnLastWindowClosed(quitsWhenLastWindowCloses());
    qApp->installEventFilter(this);
}

AppDelegate::~AppDelegate()
{
    // qApp is null once the application object is gone, which the delegate may outlive.
    if (qApp) qApp->removeEventFilter(this);
}

bool AppDelegate::quitsWhenLastWindowCloses()
{
#ifdef Q_OS_MACOS
    return false;
#else
    return true;
#endif
}

void AppDelegate::openUrls(const QStringList& urls)
{
    if (urls.isEmpty()) return;
    DeepLinkBridge::shared().handle(urls.first());
}

void AppDelegate::handleInstanceMessage(const QString& message)
{
    if (message != QLatin1String("activate")) {
        // Passed on as given: App reads and bounds it.
        DeepLinkBridge::shared().handle(message);
    }
    reopen();
}

void AppDelegate::reopen()
{
    if (!m_window) return;
    // show() alone would leave a minimized window minimized.
    if (m_window->isMinimized()) m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool AppDelegate::installSignalHandlers()
{
    if (g_signalFds[0] >= 0) return true;
    // Non-blocking at both ends: the handler's write cannot stall on a full buffer, and the read
    // loop below ends once the buffer is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0) return false;
    m_signalNotifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [] {
        char buffer[16];
        while (::read(g_signalFds[1], buffer, sizeof(buffer)) > 0) {
        }
        QCoreApplication::quit();
    });
    // The handlers are set last, so none can run before the pair and its reader exist.
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of other objects too, hence the check of
    // the receiver.
    if (event->type() == QEvent::FileOpen && watched == qApp) {
        openUrls({static_cast<QFileOpenEvent*>(event)->url().toString(QUrl::FullyEncoded)});
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
