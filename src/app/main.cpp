#include "main.h"

#include "core/deep_links/deep_link_service.h"
#include "my_app.h"

#include "core/firebase/crashlytics_service.h"
#include "core/firebase/fcm_service.h"
#include "core/observability/app_error_hooks.h"
#include "core/observability/app_zone.h"
#include "core/observability/startup_validator.h"
#include "core/observability/telemetry_service.h"
#include "core/prefs/prefs_service.h"
#include "core/widget/portfolio_widget_service.h"
#include "engine/engine.h"
#include "engine/engine_error_hooks.h"
#include "features/security/app_lock_service.h"
#include "platform/app_lifecycle_state.h"
#include "platform/clock.h"
#include "screens/screen_registry.h"
#include "screens/startup_failure_screen.h"
#include "state/provider_graph.h"
#include "ui_kit/failed_view_fallback.h"
#include "ui_kit/navigation/navigator.h"
#include "utils/log_redactor.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QTimer>
#include <memory>

namespace corvane {

namespace {

using DeveloperLog = std::function<void(const QString&)>;

DeveloperLog defaultDeveloperLog()
{
#ifdef NDEBUG
    return {};
#else
    return [](const QString& line) { qDebug().noquote() << line; };
#endif
}

void logRedacted(const DeveloperLog& log, const QString& context, const QString& text)
{
    if (!log) return;
    log(context + QStringLiteral(": ") + LogRedactor::sanitize(text, kHookErrorTextLimit));
}

void installHooks(const std::shared_ptr<DeveloperLog>& log)
{
    AppErrorHooks::setFrameworkHook([log](const FrameworkErrorDetails& details) {
        logRedacted(*log, QStringLiteral("flutter_framework"), details.description);
        TelemetryService::instance().trackUncaughtException(QStringLiteral("flutter_framework"), details.errorKind);
    });
    AppErrorHooks::setDispatcherHook([log](std::exception_ptr error, std::optional<QString>) {
        logRedacted(*log, QStringLiteral("platform_dispatcher"), exceptionText(error));
        TelemetryService::instance().trackUncaughtException(QStringLiteral("platform_dispatcher"), errorTypeName(error));
        return true;
    });
    EngineErrorHooks::setFrameworkHook([](std::exception_ptr error, const QString& context) {
        AppErrorHooks::reportFrameworkError({errorTypeName(error), exceptionText(error), std::nullopt, context});
    });
    EngineErrorHooks::setDispatcherHook([](std::exception_ptr error) { return AppErrorHooks::reportDispatcherError(error); });
    Route::setFallbackPageBuilder([]() -> QWidget* { return FailedViewFallback::page(); });
}

/// Feeds the process-wide lifecycle from the application's state and from what happens to
/// the window App is shown in: minimised or hidden is hidden, closed is detached.
class LifecycleFeed : public QObject {
public:
    explicit LifecycleFeed(QWidget* window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { publish(); });
        publish();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window) {
            switch (event->type()) {
            case QEvent::Close:
                // The window may still refuse to close: judge once it has handled the event.
                QMetaObject::invokeMethod(this, [this] {
                    if (!m_window->isVisible()) m_closed = true;
                    publish();
                }, Qt::QueuedConnection);
                break;
            case QEvent::Show:
                m_closed = false;
                publish();
                break;
            case QEvent::Hide:
            case QEvent::WindowStateChange:
                // Delivered before the widget's own flags change: read them once it is done.
                QMetaObject::invokeMethod(this, [this] { publish(); }, Qt::QueuedConnection);
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void publish()
    {
        AppLifecycleState state = appLifecycleStateFromQt(QGuiApplication::applicationState());
        if (m_closed) {
            state = AppLifecycleState::detached;
        } else if (m_window->isMinimized() || !m_window->isVisible()) {
            state = AppLifecycleState::hidden;
        }
        AppLifecycle::instance().setState(state);
    }

    QWidget* m_window;
    bool m_closed = false;
};

QCoro::Task<void> runBody(Engine* engine, AppMainOptions options, std::shared_ptr<DeveloperLog> log)
{
    // 1. The start-up validator compares the first frame against this.
    StartupValidator::setLaunchInstant(Clock::instance().nowMs());

    // 2. The engine hosts widgets: it needs the widget application object.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        throw std::logic_error("App needs a widget application");
    }

    // 3. Nothing of the program works without its settings store: say so in the window
    // instead of leaving it blank.
    std::exception_ptr prefsFailure;
    try {
        auto initializing = PrefsService::initialize();
        co_await std::move(initializing);
    } catch (...) {
        prefsFailure = std::current_exception();
    }
    if (prefsFailure) {
        AppZone::reportError(prefsFailure);
        engine->setRootWidget(new StartupFailureScreen);
        co_return;
    }

    // 4. Fonts are never fetched: the theme's Inter family comes from the installed system
    // fonts, and a missing family falls back to the system sans-serif.

    // 5. Errors from here on reach the framework and dispatcher hooks too.
    installHooks(log);

    // The deep-link channels of the host, for as long as this engine lives.
    DeepLinkService::setMessenger(&engine->appMessenger());
    QObject::connect(engine, &QObject::destroyed, [messenger = &engine->appMessenger()] {
        DeepLinkService::clearMessenger(messenger);
    });

    // 6. The provider graph around the root view, for the life of the engine.
    ProviderGraph* graph = options.makeGraph ? options.makeGraph() : new ProviderGraph;
    graph->setParent(engine);
    if (!graph->isFilled(ProviderGraph::Slot::appLock)) {
        graph->fillExisting(ProviderGraph::Slot::appLock, &AppLockService::instance());
    }
    graph->mount();
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    QWidget* root = options.rootView ? options.rootView(*graph) : new MyApp(*graph, *engine);
    engine->setRootWidget(root);
    new LifecycleFeed(engine->view()->window());

    // 7. After the first frame: its report, then the slow services when the loop is idle.
    auto afterFirstFrame = [] {
        StartupValidator::reportFirstFrameRendered();
        // A zero timer runs once the window system's queued events are handled.
        QTimer::singleShot(0, [] { AppZone::spawn(warmPostLaunchServices()); });
    };
    if (engine->hasRenderedFirstFrame()) {
        afterFirstFrame();
    } else {
        QObject::connect(engine, &Engine::firstFrameRendered, engine, afterFirstFrame, Qt::SingleShotConnection);
    }
}

} // namespace

QCoro::Task<void> appMain(Engine& engine, AppMainOptions options)
{
    auto log = std::make_shared<DeveloperLog>(options.developerLog ? options.developerLog : defaultDeveloperLog());
    AppZone::setHook([log](std::exception_ptr error) {
        try {
            logRedacted(*log, QStringLiteral("zoned_guarded"), exceptionText(error));
            TelemetryService::instance().trackUncaughtException(QStringLiteral("zoned_guarded"), errorTypeName(error));
        } catch (...) {
            // The zone's own failures go nowhere.
        }
    });
    std::exception_ptr failure;
    try {
        auto runBodyTask = runBody(&engine, std::move(options), log);
        co_await std::move(runBodyTask);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) AppZone::reportError(failure);
}

QCoro::Task<void> warmPostLaunchServices()
{
    QCoro::Task<void> tasks[] = {
        CrashlyticsService::instance().setup(),
        FcmService::instance().initialize(),
        StartupValidator::run(),
        PortfolioWidgetService::instance().initialize(),
    };
    std::exception_ptr first;
    for (QCoro::Task<void>& task : tasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

} // namespace corvane
