#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QSocketNotifier;
class QWidget;

namespace corvane {

/// The program's answers to the desktop: URLs it is asked to open go, the first of each
/// request only, to the deep-link bridge; "activate" (a launch without a URL while it runs)
/// shows and raises the main window. On Linux the program ends with its last window, since
/// there is no Dock to bring a hidden window back and a hidden process would keep an
/// unlocked key in memory; on macOS it keeps running. SIGTERM and SIGINT quit cleanly.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QWidget* window, QObject* parent = nullptr);
    ~AppDelegate() override;

    /// The first URL goes to the bridge; the rest of the request is dropped.
    void openUrls(const QStringList& urls);
    /// A message of a second launch: "activate", or one URL.
    void handleInstanceMessage(const QString& message);
    /// Shows the main window and brings it to the front.
    void reopen();

    /// Whether the program ends when its last window closes on this platform.
    static bool quitsWhenLastWindowCloses();

    /// Turns SIGTERM and SIGINT into a normal quit of the event loop.
    bool installSignalHandlers();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QSocketNotifier* m_signalNotifier = nullptr;
};

} // namespace corvane
