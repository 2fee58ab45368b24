#include "main_flutter_window.h"

#include "engine/engine.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace corvane {

namespace {
const QString kGeometryKey = QStringLiteral("geometry");
const QString kMaximizedKey = QStringLiteral("maximized");
}

std::unique_ptr<QSettings> MainFlutterWindow::defaultSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                                       QStringLiteral("corvane-runner"));
}

MainFlutterWindow::MainFlutterWindow(Engine& engine, std::unique_ptr<QSettings> settings, QWidget* parent)
    : QMainWindow(parent), m_settings(settings ? std::move(settings) : defaultSettings())
{
    setWindowTitle(QStringLiteral("Corvane"));
    setCentralWidget(engine.view());
    const QScreen* home = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect available = home ? home->availableGeometry() : QRect(QPoint(0, 0), contentSize + decorationAllowance);
    setMinimumSize(minimumFor(available));

    m_settings->beginGroup(QString::fromLatin1(settingsGroup));
    const QRect saved = m_settings->value(kGeometryKey).toRect();
    const bool maximized = m_settings->value(kMaximizedKey).toBool();
    m_settings->endGroup();
    // A frame on a screen that is gone would leave the window out of reach.
    bool onScreen = false;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect visible = s->availableGeometry().intersected(saved);
        onScreen |= visible.width() >= 64 && visible.height() >= 64;
    }
    m_restored = saved.isValid() && onScreen;
    if (m_restored) {
        // The screen the frame was saved on may have become smaller since.
        QRect onto = available;
        for (const QScreen* s : QGuiApplication::screens()) {
            if (s->availableGeometry().intersects(saved)) {
                onto = s->availableGeometry();
                break;
            }
        }
        setGeometry(fittedFrame(QRect(saved.topLeft(), saved.size().expandedTo(minimumSize())), onto));
        if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        setGeometry(firstFrame(available));
    }

    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(300);
    connect(&m_saveTimer, &QTimer::timeout, this, &MainFlutterWindow::saveFrame);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainFlutterWindow::saveFrame);
    m_ready = true;
}

MainFlutterWindow::~MainFlutterWindow() = default;

namespace {

/// Where the content may lie on a screen: its available area less the title bar above and the
/// borders around.
QRect contentArea(const QRect& available)
{
    const int border = MainFlutterWindow::decorationAllowance.width() / 2;
    const int titleBar = MainFlutterWindow::decorationAllowance.height() - border;
    const QRect area = available.adjusted(border, titleBar, -border, -border);
    return area.isValid() ? area : QRect(available.topLeft(), QSize(1, 1));
}

} // namespace

QSize MainFlutterWindow::minimumFor(const QRect& available)
{
    return minimumFrameSize.boundedTo(contentArea(available).size());
}

QRect MainFlutterWindow::firstFrame(const QRect& available)
{
    const QRect area = contentArea(available);
    QRect frame(QPoint(0, 0), contentSize.boundedTo(area.size()));
    frame.moveCenter(area.center());
    return frame;
}

QRect MainFlutterWindow::fittedFrame(const QRect& saved, const QRect& available)
{
    const QRect area = contentArea(available);
    QRect frame(saved.topLeft(), saved.size().boundedTo(area.size()).expandedTo(minimumFor(available)));
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() - frame.height() + 1));
    return frame;
}

void MainFlutterWindow::saveFrame()
{
    m_saveTimer.stop();
    m_settings->beginGroup(QString::fromLatin1(settingsGroup));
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
