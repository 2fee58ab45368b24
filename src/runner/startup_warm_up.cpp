#include "startup_warm_up.h"

#include "engine/engine.h"

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <system_error>
#include <utility>

#ifdef CORVANE_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace corvane {

StartupWarmUp::StartupWarmUp(void (*work)())
{
    try {
        m_thread = std::thread(work);
    } catch (const std::system_error&) {
    }
}

StartupWarmUp::~StartupWarmUp() { wait(); }

void StartupWarmUp::wait()
{
    if (m_thread.joinable()) m_thread.join();
}

void loadFontConfiguration()
{
#ifdef CORVANE_HAVE_FONTCONFIG
    FcInit();
#endif
}

void runAfterFirstFrame(Engine& engine, std::function<void()> work, int fallbackMs)
{
    if (engine.hasRenderedFirstFrame()) {
        work();
        return;
    }
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    const auto fire = [pending] {
        if (!*pending) return;
        const std::function<void()> run = std::exchange(*pending, std::function<void()>());
        run();
    };
    QObject::connect(&engine, &Engine::firstFrameRendered, &engine, fire, Qt::SingleShotConnection);
    QTimer::singleShot(fallbackMs, &engine, fire);
}

void setWindowIconInBackground(const QString& pathPattern, const QList<int>& sizes)
{
    auto* watcher = new QFutureWatcher<QList<QImage>>(qApp);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher] {
        QIcon icon;
        for (const QImage& image : watcher->result()) {
            if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
        }
        if (!icon.isNull()) QGuiApplication::setWindowIcon(icon);
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([pathPattern, sizes] {
        QList<QImage> images;
        for (int size : sizes) images.append(QImage(pathPattern.arg(size)));
        return images;
    }));
}

} // namespace corvane
