#pragma once

// The real program on a private X server, as a user would start it: its own Xvfb, a private
// home and XDG folders, its own D-Bus session with a throwaway unlocked keyring, and no
// network (a network namespace of its own where the system allows one).

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace corvane::test {

/// Polls `condition` every few milliseconds until it holds or `timeout` passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

/// Xvfb on a display number it picks itself (-displayfd), with a black root so an unpainted
/// window shows as black.
class XvfbServer {
public:
    /// `screen`: the size of its one screen.
    explicit XvfbServer(QSize screen = QSize(1600, 1000)) : m_screen(screen) {}
    ~XvfbServer();
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    /// ":<n>"
    const QString& display() const { return m_display; }
    const QString& error() const { return m_error; }

private:
    QSize m_screen;
    QProcess m_process;
    QTemporaryDir m_dir;
    QString m_display;
    QString m_error;
};

/// A client of that server that looks at the program's windows the way the server sees them.
class XClient {
public:
    explicit XClient(const QString& display);
    ~XClient();
    bool isConnected() const { return m_connection != nullptr; }

    /// Top-level windows titled `title`.
    QList<quint32> windowsTitled(const QString& title) const;
    /// The first such window that is mapped and viewable.
    std::optional<quint32> viewableWindow(const QString& title) const;
    bool isViewable(quint32 window) const;
    /// The window's contents as the server holds them.
    QImage grab(quint32 window) const;
    QRect geometry(quint32 window) const;
    /// _NET_WM_PID of the window, when the program set it.
    std::optional<qint64> pid(quint32 window) const;
    /// The sizes of the window's icon (_NET_WM_ICON), in the order the program gave them.
    QList<QSize> iconSizes(quint32 window) const;
    /// Moves the window as a window manager would on the user's drag.
    void move(quint32 window, QPoint topLeft) const;

private:
    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
};

/// Whether `image` has been painted: most of its pixels are not the black of the root.
bool isPainted(const QImage& image);

/// A private home with its XDG folders, for one or more runs of the program.
class PrivateProfile {
public:
    PrivateProfile();
    bool isValid() const { return m_dir.isValid(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString runtimeDir() const { return m_dir.path() + QStringLiteral("/run"); }
    /// App's preferences file.
    QString preferencesFile() const;
    /// The runner's own settings file.
    QString runnerSettingsFile() const;
    QProcessEnvironment environment(const QString& display) const;

private:
    QTemporaryDir m_dir;
};

/// The program's path (the build's binary unless CORVANE_PROGRAM is set).
QString programPath();

/// Whether `unshare -n` works here (root, or a user namespace allowed).
bool canUnshareNetwork();

/// Starts the program with `arguments` in `profile` on `display`. With `session`, in its own
/// D-Bus session with an unlocked throwaway keyring (what a first launch needs); a second
/// launch runs without one.
std::unique_ptr<QProcess> startProgram(const PrivateProfile& profile, const QString& display,
                                       const QStringList& arguments, bool session);
/// The same for `program` (another build of the program), with `extra` in its environment.
std::unique_ptr<QProcess> startProgram(const QString& program, const PrivateProfile& profile, const QString& display,
                                       const QStringList& arguments, bool session, const QProcessEnvironment& extra);

} // namespace corvane::test
