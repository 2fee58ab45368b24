/*
 * Shows the engine's view in the main window and carries the window's frame from one run to the
 * next. The constructor restores the saved frame if enough of it is visible on a screen, and
 * otherwise works out a first one. After that, moves and resizes start a short timer that ends in
 * saveFrame(), while closing and quitting save at once.
 */
#include "main_flutter_window.h"

#include "engine/engine.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace corvane {

namespace {
const QString kGeometryKey = QStringLiteral("geometry");
const QString kMaximizedKey = QStringLiteral("maximized");
}

std::unique_ptr<QSettings> MainFlutterWindow::defaultSettings()
{
    // The organization name is part of the file's location, so it must be set on the application
    // before this runs.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                                       QStringLiteral("corvane-runner"));
}

QRect MainFlutterWindow::firstFrame(const QRect& available, const QMargins& decorations)
{
    const QRect inside = available.marginsRemoved(decorations);
    // On an available area of 1366 × 728 the default margins leave 1366 × 696, so the frame is
    // 1100 × 696. On 1024 × 560 they leave 1024 × 528, and the minimum raises the height back to
    // 560.
    QRect frame(QPoint(0, 0), contentSize.boundedTo(inside.size()).expandedTo(minimumFrameSize));
    frame.moveCenter(inside.center());
    if (frame.left() < inside.left()) frame.moveLeft(inside.left());
    // In that second case centring puts the top at 16, above the 32 kept for the title bar, so it
    // moves down to 32.
    if (frame.top() < inside.top()) frame.moveTop(inside.top());
    return frame;
}

MainFlutterWindow::MainFlutterWindow(Engine& engine, std::unique_ptr<QSettings> settings, QWidget* parent)
    : QMainWindow(parent), m_settings(settings ? std::move(settings) : defaultSettings())
{
    setWindowTitle(QStringLiteral("Corvane"));
    setCentralWidget(engine.view());
    setMinimumSize(minimumFrameSize);
    // Remains the size if neither a saved frame nor a screen is found below.
    resize(contentSize);

    m_settings->beginGroup(QString::fromLatin1(settingsGroup));
    const QRect saved = m_settings->value(kGeometryKey).toRect();
    const bool maximized = m_settings->value(kMaximizedKey).toBool();
    m_settings->endGroup();
    // A frame on a screen that is gone would leave the window out of reach.
    bool onScreen = false;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect visible = s->availableGeometry().intersected(saved);
        // At least 64 × 64 pixels must show on one screen. A frame starting at x = 1900 on a
        // single screen 1920 wide shows 20 and is not restored.
        onScreen |= visible.width() >= 64 && visible.height() >= 64;
    }
    m_restored = saved.isValid() && onScreen;
    if (m_restored) {
        setGeometry(QRect(saved.topLeft(), saved.size().expandedTo(minimumFrameSize)));
        // The normal geometry is set first, so the window has a frame to return to when it is no
        // longer maximized.
        if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) setGeometry(firstFrame(s->availableGeometry()));
    }

    // Each move or resize restarts the 300 ms, so a continuous drag is written once, after it
    // pauses.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(300);
    connect(&m_saveTimer, &QTimer::timeout, this, &MainFlutterWindow::saveFrame);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainFlutterWindow::saveFrame);
    // Set last, so that the geometry changes above do not schedule a save.
    m_ready = true;
}

MainFlutterWindow::~MainFlutterWindow() = default;

void MainFlutterWindow::saveFrame()
{
    m_saveTimer.stop();
    m_settings->beginGroup(QString::fromLatin1(settingsGroup));
    // A maximized or full-screen window stores the frame it would return to, not the one filling
    // the screen. Only the maximized state is remembered beside it.
    m_settings->setValue(kGeometryKey, isMaximized() || isFullScreen() ? normalGeometry() : geometry());
    m_settings->setValue(kMaximizedKey, isMaximized());
    m_settings->endGroup();
    m_settings->sync();
}

void MainFlutterWindow::scheduleSave()
{
    if (m_ready && isVisible()) m_saveTimer.start();
}

void MainFlutterWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    scheduleSave();
}

void MainFlutterWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    scheduleSave();
}

void MainFlutterWindow::closeEvent(QCloseEvent* event)
{
    saveFrame();
    QMainWindow::closeEvent(event);
}

} // namespace corvane
