/*
 * Runs the program on a virtual X server and watches it from outside, through the X protocol and
 * its settings files. `XvfbServer::start` must succeed first, since the display name it obtains is
 * what both `XClient` and `startProgram` connect to. `PrivateProfile` supplies the folders and an
 * environment built from nothing, and `startProgram` wraps the program in the commands that
 * isolate it. `XClient` then finds windows by title, and the ids it returns feed its other
 * queries. Programs, server and client all change at their own pace, so tests put these queries
 * inside `waitUntil`.
 */
#include "support/build_paths.h"
#include "program_under_x.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <xcb/xcb.h>
#include <cstdlib>

namespace corvane::test {

// The condition is tested before the time is, so it runs at least once even with a zero timeout. A
// slow condition can overrun the timeout, as it is never interrupted.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        if (condition()) return true;
        if (timer.elapsed() >= timeout.count()) return false;
        // Keeps Qt's events flowing while waiting. A QProcess learns of its child's exit through
        // them, so without this a condition that reads `state()` could miss it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
}

XvfbServer::~XvfbServer()
{
    // Asks first and kills after 5 s, waiting each time so that the server is gone before the
    // QProcess and the temporary folder are destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

// On failure the reason is left in `m_error` and the display name stays empty.
bool XvfbServer::start(std::chrono::milliseconds timeout)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString displayFile = m_dir.filePath(QStringLiteral("display"));
    // Xvfb writes its display number to the descriptor once it accepts clients.
    m_process.setProgram(QStringLiteral("bash"));
    // The shell is there to open descriptor 3 on the file, and `exec` then turns it into Xvfb, so
    // that terminating `m_process` reaches the server itself. After `-c` and the script, "xvfb"
    // becomes `$0` and the file path `$1`, which keeps the path out of the script text. `-noreset`
    // keeps the server from resetting when its last client leaves.
    m_process.setArguments({QStringLiteral("-c"),
                            QStringLiteral("exec Xvfb -displayfd 3 -screen 0 %1x%2x24 -nolisten tcp -br -noreset 3>\"$1\"")
                                .arg(m_screen.width())
                                .arg(m_screen.height()),
                            QStringLiteral("xvfb"), displayFile});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
        return false;
    }
    // The shell creates the file before Xvfb has a number to write, so an existing but empty file
    // means "not yet". The text "99" and a newline become ":99".
    const bool ready = waitUntil([&] {
        QFile f(displayFile);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray text = f.readAll().trimmed();
        if (text.isEmpty()) return false;
        m_display = u':' + QString::fromLatin1(text);
        return true;
    }, timeout);
    if (!ready) m_error = QStringLiteral("Xvfb gave no display number in time");
    return ready;
}

XClient::XClient(const QString& display)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), &screenNumber);
    // `xcb_connect` returns an object even when it fails, and that object must be released too.
    // `m_connection` then stays null, which is what `isConnected` reports.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Screens can be reached only by stepping through the list, so this walks on to the one the
    // display name selected, 0 by default.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    m_root = it.data->root;
}

XClient::~XClient()
{
    if (m_connection) xcb_disconnect(m_connection);
}

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 asks the server to create the name if nobody has used it yet. Replies are allocated by
    // xcb and freed by the caller, here and in the functions below.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// `words`: how many 32-bit units to read at most.
QByteArray property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type, uint32_t words = 1024)
{
    // A property that does not exist, one of another type and a failed request all give an empty
    // array. The default of 1024 words reads at most 4096 bytes, enough for a title or a process
    // id.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, words), nullptr);
    QByteArray out;
    if (reply) {
        out = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        free(reply);
    }
    return out;
}

} // namespace

// Looks at the direct children of the root, mapped or not. That finds the program's windows
// because no window manager puts them inside frames of its own.
QList<quint32> XClient::windowsTitled(const QString& title) const
{
    QList<quint32> out;
    if (!m_connection) return out;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
    if (!tree) return out;
    const xcb_atom_t netName = atom(m_connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(m_connection, "UTF8_STRING");
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        QByteArray name = property(m_connection, children[i], netName, utf8);
        // Falls back to the older title property when the UTF-8 one is not set.
        if (name.isEmpty()) name = property(m_connection, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        if (QString::fromUtf8(name) == title) out.append(children[i]);
    }
    // `children` points into this reply, so it is freed after the loop.
    free(tree);
    return out;
}

bool XClient::isViewable(quint32 window) const
{
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    // A window destroyed since it was listed gives no reply and counts as not viewable.
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return viewable;
}

std::optional<quint32> XClient::viewableWindow(const QString& title) const
{
    for (quint32 w : windowsTitled(title)) {
        if (isViewable(w)) return w;
    }
    return std::nullopt;
}

// An empty rectangle means the window could not be queried; `grab` relies on that.
QRect XClient::geometry(quint32 window) const
{
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    QRect r;
    if (g) {
        r = QRect(g->x, g->y, g->width, g->height);
        free(g);
    }
    return r;
}

// Any failure gives a null image, which `isPainted` takes as unpainted, so a polling test simply
// tries again. The server refuses the request when, for example, the window is not viewable.
QImage XClient::grab(quint32 window) const
{
    const QRect g = geometry(window);
    if (g.isEmpty()) return {};
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(g.width()), uint16_t(g.height()), ~0u),
        nullptr);
    if (!reply) return {};
    QImage image;
    const int length = xcb_get_image_data_length(reply);
    // Makes sure the reply holds four bytes for each pixel before it is read as such: 1100x780
    // needs 3,432,000 bytes.
    if (reply->depth >= 24 && length >= g.width() * g.height() * 4) {
        // The QImage only wraps the reply's memory, so the copy must be made before the reply is
        // freed.
        image = QImage(xcb_get_image_data(reply), g.width(), g.height(), g.width() * 4, QImage::Format_RGB32).copy();
    }
    free(reply);
    return image;
}

std::optional<qint64> XClient::pid(quint32 window) const
{
    const QByteArray value = property(m_connection, window, atom(m_connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (value.size() < 4) return std::nullopt;
    quint32 pid = 0;
    memcpy(&pid, value.constData(), 4);
    return pid;
}

// Reads up to 2^20 words, because icons are far larger than the default limit: the six sizes from
// 16 to 256 take 89,600 pixels and 12 header words.
QList<QSize> XClient::iconSizes(quint32 window) const
{
    // Each size is its width, its height and then width × height pixels.
    const QByteArray value =
        property(m_connection, window, atom(m_connection, "_NET_WM_ICON"), XCB_ATOM_CARDINAL, 1u << 20);
    QList<QSize> sizes;
    const qsizetype count = value.size() / 4;
    qsizetype at = 0;
    while (at + 2 <= count) {
        quint32 header[2];
        memcpy(header, value.constData() + at * 4, sizeof header);
        const quint64 pixels = quint64(header[0]) * header[1];
        // Ends at a header with no pixels or with more than the data still holds; the sizes read
        // so far are kept. The product is taken in 64 bits so that it cannot wrap. A 16x16 icon
        // fills 2 + 256 words, so the next header is at word 258.
        if (pixels == 0 || pixels > quint64(count - at - 2)) break;
        sizes.append(QSize(int(header[0]), int(header[1])));
        at += 2 + qsizetype(pixels);
    }
    return sizes;
}

void XClient::move(quint32 window, QPoint topLeft) const
{
    // The values must stand in the order of the mask's bits, x before y.
    const uint32_t values[] = {uint32_t(topLeft.x()), uint32_t(topLeft.y())};
    xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    // xcb buffers requests, and no reply is awaited here that would push this one out.
    xcb_flush(m_connection);
}

// Samples every fourth pixel of every fourth row: 275 x 195 = 53,625 points for 1100x780, of which
// at least 26,813 must not be black. Exactly half is not enough. Rows are read as 32-bit pixels,
// the format `grab` produces.
bool isPainted(const QImage& image)
{
    if (image.isNull()) return false;
    qint64 painted = 0;
    qint64 total = 0;
    for (int y = 0; y < image.height(); y += 4) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 4) {
            ++total;
            // The top byte is masked off, since it carries no colour.
            if ((line[x] & 0xFFFFFF) != 0) ++painted;
        }
    }
    return total > 0 && painted * 2 > total;
}

PrivateProfile::PrivateProfile()
{
    if (!m_dir.isValid()) return;
    for (const QString& sub : {QStringLiteral("home/.config"), QStringLiteral("home/.local/share"), QStringLiteral("home/.cache"),
                               QStringLiteral("run")}) {
        QDir().mkpath(m_dir.filePath(sub));
    }
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString PrivateProfile::preferencesFile() const { return home() + QStringLiteral("/.config/Corvane/Corvane.ini"); }
QString PrivateProfile::runnerSettingsFile() const { return home() + QStringLiteral("/.config/Corvane/corvane-runner.ini"); }

QProcessEnvironment PrivateProfile::environment(const QString& display) const
{
    // Starts empty instead of copying the tester's environment, so the desktop's own session bus
    // address, for one, does not reach the program.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    for (const char* keep : {"LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(keep)) env.insert(QString::fromLatin1(keep), qEnvironmentVariable(keep));
    }
    return env;
}

QString programPath()
{
    const QString fromEnv = qEnvironmentVariable("CORVANE_PROGRAM");
    return fromEnv.isEmpty() ? corvane::test::builtProgramPath() : fromEnv;
}

// Probes by really running a command that way, once per test process; the static keeps the answer.
// A command that cannot start or hangs counts as no.
bool canUnshareNetwork()
{
    static const bool works = [] {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
        return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }();
    return works;
}

std::unique_ptr<QProcess> startProgram(const PrivateProfile& profile, const QString& display, const QStringList& arguments,
                                       bool session)
{
    return startProgram(programPath(), profile, display, arguments, session, {});
}

std::unique_ptr<QProcess> startProgram(const QString& program, const PrivateProfile& profile, const QString& display,
                                       const QStringList& arguments, bool session, const QProcessEnvironment& extra)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = profile.environment(display);
    // Inserted last, so `extra` wins over the profile's values.
    for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList command;
    if (canUnshareNetwork()) command << QStringLiteral("unshare") << QStringLiteral("-n");
    if (session) {
        // The script's `$0` is the program and `$@` its arguments, so they need no quoting. `eval`
        // takes over the variables the keyring daemon prints, and `exec` puts the program in the
        // shell's place, so its exit code becomes the session's.
        command << QStringLiteral("dbus-run-session") << QStringLiteral("--") << QStringLiteral("bash") << QStringLiteral("-c")
                << QStringLiteral("eval \"$(printf corvane-smoke | gnome-keyring-daemon --unlock --components=secrets)\"; "
                                  "export GNOME_KEYRING_CONTROL; exec \"$0\" \"$@\"");
    }
    command << program << arguments;
    // The first word is whichever layer is outermost: `unshare`, `dbus-run-session` or the program
    // itself.
    process->setProgram(command.takeFirst());
    process->setArguments(command);
    process->start();
    // Tells at most that the outermost command started. The program may still end at once, so
    // callers check the process state while they wait for a window.
    process->waitForStarted(10000);
    return process;
}

} // namespace corvane::test
