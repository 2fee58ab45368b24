/*
 * Starts the app through appMain on an Engine whose view sits in a QMainWindow, then checks what
 * reaches the screen, the analytics fake and the developer log. The fixture resets process-wide
 * state around each test and leaves the window hidden, so a test picks the moment of the first
 * frame by calling show(). A test arranges its conditions, calls start(), then pushes routes,
 * throws errors or moves the window, and reads the outcome through uncaught(), eventNames() and
 * developerLog. Some injected errors carry secret-looking text, which must appear in neither
 * events nor log lines.
 */
#include "support/build_paths.h"
#include "main.h"
#include "my_app.h"

#include "core/observability/app_error_hooks.h"
#include "core/observability/app_zone.h"
#include "core/observability/startup_validator.h"
#include "core/prefs/prefs_service.h"
#include "engine/engine.h"
#include "engine/engine_error_hooks.h"
#include "engine/method_channel.h"
#include "features/security/app_lock_service.h"
#include "platform/app_lifecycle_state.h"
#include "screens/screen_registry.h"
#include "screens/startup_failure_screen.h"
#include "state/app_config_provider.h"
#include "state/provider_graph.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/failed_view_fallback.h"
#include "ui_kit/navigation/navigator.h"
#include "utils/errors.h"

#include <QAbstractButton>
#include <QDir>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Put into exception texts as a marker. The log checks look for the single word "sausage" from its
// middle, so a partly cut copy is found too.
const QString kPhrase = QStringLiteral(
    "legal winner thank year wave sausage worth useful legal winner thank yellow");

// Returns the very image it writes to disk, so the pixel checks and the saved picture agree.
// Callers use widget coordinates as image coordinates, which holds at a device pixel ratio of 1.
QImage savePng(QWidget& widget, const QString& name)
{
    const QString dir = (corvane::test::testOutputDir() + QStringLiteral("/engine"));
    QDir().mkpath(dir);
    const QImage image = widget.grab().toImage();
    image.save(dir + u'/' + name + QStringLiteral(".png"));
    return image;
}

/// App started through its entry on an engine in a main window that is not shown yet (so
/// no first frame, and the post-launch services wait).
class AppStart : public BackendTest {
protected:
    // The resets come before the engine is built, so it starts without hooks or screens from an
    // earlier test. The engine precedes the window because the window takes its view.
    void SetUp() override
    {
        BackendTest::SetUp();
        openGate();
        PrefsService::resetForTesting();
        AppZone::resetForTesting();
        EngineErrorHooks::resetForTesting();
        ScreenRegistry::resetForTesting();
        engine = std::make_unique<Engine>();
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(engine->view());
        window->resize(390, 760);
    }
    void TearDown() override
    {
        // setCentralWidget gave the view to the window, so this deletes the view too, while the
        // engine that supplied it still exists.
        window.reset();
        engine.reset();
        // Reads App started (wallet state's bootstrap) end while their stores still exist.
        spinFor(50ms);
        // These are process-wide as well. The lifecycle needs setting back because a test may end
        // with the window closed, which leaves the state at detached.
        Route::setFallbackPageBuilder({});
        Navigator::setRoot(nullptr);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        ScreenRegistry::resetForTesting();
        EngineErrorHooks::resetForTesting();
        AppZone::resetForTesting();
        PrefsService::resetForTesting();
        BackendTest::TearDown();
    }

    // Runs appMain to its end. The caller must have prepared engine, stores and clock before,
    // since the start reads them; a second start in one test needs a fresh engine.
    void start()
    {
        AppMainOptions options;
        options.developerLog = [this](const QString& line) { developerLog.append(line); };
        options.makeGraph = [] {
            auto* graph = new ProviderGraph;
            // Fills the slot with a factory, not an object: the provider is made on first use, and
            // then without refreshing itself on construction.
            graph->fill<AppConfigProvider>(ProviderGraph::Slot::appConfig, [](ProviderGraph&) {
                AppConfigProvider::Options o;
                o.refreshOnConstruction = false;
                return new AppConfigProvider(std::move(o));
            });
            // Handed over as a raw pointer; once mounted, the graph has the engine as its parent
            // and is deleted with it.
            return graph;
        };
        await(appMain(*engine, std::move(options)));
    }

    /// The `uncaughtException` events sent so far, as "error_class|context".
    QStringList uncaught() const
    {
        QStringList out;
        for (const auto& e : analytics->events) {
            if (e.name != QLatin1String("uncaughtException")) continue;
            QStringList params;
            // Parameters are joined as key=value with commas in the event's own order, for example
            // "error_class=StateError,context=flutter_framework". An extra parameter would
            // therefore break the exact comparisons. A value that is not a QString makes std::get
            // throw.
            for (const AnalyticsParam& p : e.params.value_or(AnalyticsParams{})) {
                params.append(p.key + u'=' + std::get<QString>(p.value));
            }
            out.append(params.join(u','));
        }
        return out;
    }
    // Keeps duplicates and sending order, so a test can count how often an event was sent.
    QStringList eventNames() const
    {
        QStringList out;
        for (const auto& e : analytics->events) out.append(e.name);
        return out;
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<QMainWindow> window;
    // One entry for each line the app passes to its developer log, filled by the callback set in
    // start().
    QStringList developerLog;
};

TEST_F(AppStart, MountsTheGraphAroundTheRootViewWithEveryHook)
{
    start();
    ASSERT_NE(engine->rootWidget(), nullptr);
    ProviderGraph* graph = ProviderGraph::mounted();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->parent(), engine.get());
    using S = ProviderGraph::Slot;
    // These providers must exist as soon as the start is over; the slot number is printed to tell
    // which one is missing.
    for (S slot : {S::wallet, S::theme, S::settings, S::networkStatus, S::adminConfig}) EXPECT_TRUE(graph->isCreated(slot)) << int(slot);
    // These stay unmade until something asks for them. The notification slot flips to created
    // further down, once the screens have been built.
    for (S slot : {S::appConfig, S::notification}) EXPECT_FALSE(graph->isCreated(slot)) << int(slot);
    // Slot 1 is the process-wide app lock service, handed in: never made or disposed here.
    EXPECT_EQ(graph->appLockService(), &AppLockService::instance());
    EXPECT_TRUE(AppZone::hasHook());
    EXPECT_TRUE(AppErrorHooks::hasFrameworkHook());
    EXPECT_TRUE(AppErrorHooks::hasDispatcherHook());
    EXPECT_NE(Navigator::root(), nullptr);
    EXPECT_TRUE(PrefsService::isInitialized());

    // The root view is MyApp; its first page is the admin configuration gate.
    auto* app = qobject_cast<MyApp*>(engine->rootWidget());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(Navigator::root(), &app->navigator());
    EXPECT_EQ(app->navigator().currentRoute()->page()->objectName(), QStringLiteral("adminConfigGate"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvane"));

    // The landed screens read the mounted graph's providers when they are built.
    ScreenRegistry& screens = ScreenRegistry::instance();
    for (const ScreenEntry<>* entry : {&screens.notificationsScreen, &screens.notificationPreferencesScreen, &screens.referralScreen}) {
        ASSERT_TRUE(entry->isRegistered()) << entry->name().toStdString();
        // The load has to finish before build() is called. The built widget belongs to the
        // unique_ptr and is gone before the next entry is tried.
        await(entry->load());
        std::unique_ptr<QWidget> screen(entry->build());
        EXPECT_NE(screen, nullptr);
    }
    EXPECT_TRUE(graph->isCreated(S::notification));
    EXPECT_TRUE(screens.appShell.isReady());
    EXPECT_TRUE(screens.bridgeScreen.isRegistered());
    EXPECT_TRUE(screens.taxReportsScreen.isRegistered());
    EXPECT_TRUE(screens.insightsScreen.isRegistered());
}

// The exception must stay inside push(): the route still gets a page, holding the fallback, and
// the error goes out once as an event and once as a log line.
TEST_F(AppStart, AThrowingPageBuilderShowsTheFallbackAndReportsOnlyItsType)
{
    start();
    Navigator* navigator = Navigator::root();
    ASSERT_NE(navigator, nullptr);
    // Without animations the grabs below cannot catch a page halfway through a transition.
    navigator->setAnimationsEnabled(false);

    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit a page builder.
    Route* failed = navigator->push(new Route([]() -> QWidget* { throw StateError(QStringLiteral("Bad state: ") + kPhrase); }, QStringLiteral("broken")));
    ASSERT_NE(failed->page()->findChild<FailedViewFallback*>(), nullptr);
    EXPECT_EQ(uncaught(), QStringList({QStringLiteral("error_class=StateError,context=flutter_framework")}));
    ASSERT_EQ(developerLog.size(), 1);
    EXPECT_FALSE(developerLog[0].contains(QStringLiteral("sausage")));
    EXPECT_TRUE(developerLog[0].contains(QStringLiteral("[REDACTED]")));

    // What the user sees, at the narrowest window the app allows, a middle and a wide one.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (int width : {720, 1000, 1280}) {
        window->resize(width, 720);
        // Lets the layouts take up the new width before the window is grabbed.
        QCoreApplication::processEvents();
        QWidget* page = failed->page();
        const QImage image = savePng(*window, QStringLiteral("failed_view_fallback_%1").arg(width));
        // The image covers the whole window while the boxes below are measured in the page, so
        // this offset is added to each pixel position.
        const QPoint pageOrigin = page->mapTo(window.get(), QPoint(0, 0));
        EXPECT_EQ(image.pixelColor(pageOrigin + QPoint(3, 3)), QColor(0x07, 0x0B, 0x14)) << width;

        // Searched again for each width; both must be found before their geometry is used.
        StyledLabel* title = nullptr;
        StyledLabel* hint = nullptr;
        for (StyledLabel* label : page->findChildren<StyledLabel*>()) {
            if (label->text() == QLatin1String("This screen failed to load.")) title = label;
            if (label->text() == QLatin1String("Please return to Home and try again.")) hint = label;
        }
        ASSERT_TRUE(title && hint) << width;
        const QRect titleBox(title->mapTo(page, QPoint(0, 0)), title->size());
        const QRect hintBox(hint->mapTo(page, QPoint(0, 0)), hint->size());
        EXPECT_NEAR(titleBox.center().x(), page->width() / 2, 2) << width;
        // The vertical tolerance is wider than the horizontal one because the title shares the
        // column with the icon above it and the hint below it.
        EXPECT_NEAR(titleBox.center().y(), page->height() / 2, 40) << width;
        // QRect::bottom() is top + height - 1, hence the extra 1. A title at 100 with height 20
        // has bottom 119, and a hint starting at 126 gives 126 - 119 - 1 = 6.
        EXPECT_EQ(hintBox.top() - titleBox.bottom() - 1, 6) << width;
        EXPECT_GE(titleBox.left(), 24) << width;
        EXPECT_TRUE(title->font().bold()) << width;

        // The amber warning sits 10 points above the title, centred.
        bool amber = false;
        // With a title top of 400 the icon ends at 390, so rows 362 to 389 are scanned, 28 pixels
        // wide around the centre. One matching pixel is enough, which leaves the exact shape of
        // the icon open.
        const int iconBottom = titleBox.top() - 10;
        for (int y = iconBottom - 28; y < iconBottom && !amber; ++y) {
            for (int x = page->width() / 2 - 14; x < page->width() / 2 + 14 && !amber; ++x) {
                const QColor c = image.pixelColor(pageOrigin + QPoint(x, y));
                // A range instead of one exact colour, so that smoothed edges do not decide the
                // result.
                amber = c.red() > 200 && c.green() > 130 && c.green() < 190 && c.blue() < 80;
            }
        }
        EXPECT_TRUE(amber) << width;
    }

    // The window goes on working: the next page opens as usual.
    auto* next = new QWidget;
    Route* opened = navigator->push(new Route([next] { return next; }, QStringLiteral("next")));
    EXPECT_EQ(opened->page(), next);
    // Still the one event from the broken page: opening a good page reports nothing.
    EXPECT_EQ(uncaught().size(), 1);
    EXPECT_TRUE(navigator->pop());
    // Popping returns to the same failed route object.
    EXPECT_EQ(navigator->currentRoute(), failed);

    // The failed page itself can be left on screen: its bar's back button closes it.
    QCoreApplication::processEvents();
    QAbstractButton* back = nullptr;
    // Visibility is part of the match, so that the click goes to a button the user could reach.
    for (auto* b : failed->page()->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QLatin1String("Back") && b->isVisible()) back = b;
    ASSERT_NE(back, nullptr);
    const int depth = navigator->depth();
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    EXPECT_EQ(navigator->depth(), depth - 1);
}

// Drives one error through each of the three ways in (a spawned task, a channel handler, a Qt
// event) and checks the context label each one gets.
TEST_F(AppStart, EachHookReportsWithItsContext)
{
    start();
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Started and not awaited.
    AppZone::spawn([]() -> QCoro::Task<void> {
        // Suspending first means the throw happens after spawn() has returned, when no caller is
        // left to catch it and only the zone can.
        co_await QCoro::sleepFor(5ms);
        throw FormatError(QStringLiteral("mnemonic=") + kPhrase);
    }());
    ASSERT_TRUE(spinUntil([&] { return uncaught().size() == 1; }));
    // The reported name is not the C++ class name: a FormatError goes out as FormatException.
    EXPECT_EQ(uncaught().last(), QStringLiteral("error_class=FormatException,context=zoned_guarded"));

    // A channel handler of App's that throws: the host gets an error, the hook says handled.
    MethodChannel appSide(engine->appMessenger(), QStringLiteral("corvane/probe"));
    appSide.setMethodCallHandler([](MethodCall) -> QCoro::Task<MethodResult> {
        throw Error("private key 4c0883a69102937d6231471b5dbb6204fe512961708279f3d8c0d2c2a09b0a9e");
        // Not reached, but it makes the lambda a coroutine, so the exception is stored in the task
        // instead of escaping from the call itself.
        co_return MethodResult::success();
    });
    MethodChannel hostSide(engine->hostMessenger(), QStringLiteral("corvane/probe"));
    EXPECT_EQ(await(hostSide.invokeMethod(QStringLiteral("go"))).errorCode, QStringLiteral("error"));
    EXPECT_EQ(uncaught().last(), QStringLiteral("error_class=Error,context=platform_dispatcher"));
    // Called directly to see the return value, where true means handled. It also sends an event of
    // its own.
    EXPECT_TRUE(EngineErrorHooks::reportDispatcherError(std::make_exception_ptr(Error("again"))));

    // An event handler that throws, through the engine's application object.
    class Throwing : public QWidget {
    protected:
        void keyPressEvent(QKeyEvent*) override { throw StateError(kPhrase); }
    } widget;
    // Sends a press and a release; only the press handler throws, so this adds one event.
    QTest::keyClick(&widget, Qt::Key_A);
    EXPECT_EQ(uncaught().last(), QStringLiteral("error_class=StateError,context=flutter_framework"));

    // One from the spawned task, two from the dispatcher hook and one from the key press.
    EXPECT_EQ(uncaught().size(), 4);
    for (const QString& line : developerLog) {
        EXPECT_FALSE(line.contains(QStringLiteral("sausage"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("4c0883"))) << line.toStdString();
        // Uses the longest of the three context prefixes, 21 characters, so the bound holds for
        // the shorter ones: a line may have 21 + kHookErrorTextLimit + 3 characters.
        EXPECT_LE(line.size(), QStringLiteral("platform_dispatcher: ").size() + kHookErrorTextLimit + 3);
    }
}

TEST_F(AppStart, PostLaunchServicesWaitForTheFirstFrame)
{
    start();
    // Gives the event loop time to run the services, so that their absence below means they are
    // waiting and not merely late.
    spinFor(50ms);
    EXPECT_FALSE(prefs->contains(QStringLiteral("push.diagnostic.initialize_status")));
    EXPECT_FALSE(log->contains(QStringLiteral("crash.enable")));
    EXPECT_FALSE(eventNames().contains(QStringLiteral("startupValidationWarning")));

    window->show();
    ASSERT_TRUE(spinUntil([&] { return prefs->getString(QStringLiteral("push.diagnostic.initialize_status")) == QStringLiteral("unsupported_platform"); }));
    EXPECT_TRUE(engine->hasRenderedFirstFrame());
    // Waited for separately, since the warning may come later than the push status.
    ASSERT_TRUE(spinUntil([&] { return eventNames().contains(QStringLiteral("startupValidationWarning")); }));
    EXPECT_TRUE(log->contains(QStringLiteral("crash.enable")));
}

TEST_F(AppStart, ASlowStartIsMoreThanThreeSecondsToTheFirstFrame)
{
    // Both sides of the limit: 3000 ms still counts as normal, 3001 ms is slow.
    for (const auto& [elapsedMs, slow] : {std::pair<qint64, bool>{3000, false}, std::pair<qint64, bool>{3001, true}}) {
        // The validator's state outlives an engine, and the events of the previous round would be
        // counted again.
        StartupValidator::resetForTesting();
        analytics->events.clear();
        engine = std::make_unique<Engine>();
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(engine->view());
        start();
        // Moves the test clock between start and first frame, so no real seconds pass.
        clock->advance(elapsedMs);
        window->show();
        ASSERT_TRUE(spinUntil([&] { return engine->hasRenderedFirstFrame(); }));
        // Leaves time for a late event, which the 3000 ms case needs to prove that none comes.
        spinFor(20ms);
        EXPECT_EQ(eventNames().count(QStringLiteral("startupSlow")), slow ? 1 : 0) << elapsedMs;
        // The same order as in TearDown, whose own resets then find null pointers and do nothing.
        window.reset();
        engine.reset();
    }
}

TEST_F(AppStart, TheLifecycleFollowsTheWindow)
{
    start();
    AppLifecycle& lifecycle = AppLifecycle::instance();
    QList<AppLifecycleState> seen;
    QObject::connect(&lifecycle, &AppLifecycle::stateChanged, window.get(), [&seen](AppLifecycleState s) { seen.append(s); });
    // Taken from Qt and not assumed to be resumed, because the platform running the test decides
    // whether the application counts as active.
    const AppLifecycleState foreground = appLifecycleStateFromQt(QGuiApplication::applicationState());

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(spinUntil([&] { return lifecycle.state() == foreground; }));

    window->showMinimized();
    EXPECT_TRUE(spinUntil([&] { return lifecycle.state() == AppLifecycleState::hidden; }));
    window->showNormal();
    EXPECT_TRUE(spinUntil([&] { return lifecycle.state() == foreground; }));
    window->hide();
    EXPECT_TRUE(spinUntil([&] { return lifecycle.state() == AppLifecycleState::hidden; }));
    window->show();
    EXPECT_TRUE(spinUntil([&] { return lifecycle.state() == foreground; }));
    window->close();
    EXPECT_TRUE(spinUntil([&] { return lifecycle.state() == AppLifecycleState::detached; }));
    // The checks above read the state; this one shows that the change was also signalled.
    EXPECT_TRUE(seen.contains(AppLifecycleState::hidden));
}

TEST_F(AppStart, ASettingsStoreThatWillNotOpenIsShownNotLeftBlank)
{
    // Must come before start(): with no store installed, opening the preferences fails during the
    // start.
    PreferencesStore::install(nullptr);
    start();
    // start() itself returns normally; the failure is reported through the zone and a failure
    // screen becomes the root view.
    EXPECT_EQ(uncaught(), QStringList({QStringLiteral("error_class=StorageException,context=zoned_guarded")}));
    auto* failure = qobject_cast<StartupFailureScreen*>(engine->rootWidget());
    ASSERT_NE(failure, nullptr);
    // The start ended before a graph was mounted or the framework hook was set.
    EXPECT_EQ(ProviderGraph::mounted(), nullptr);
    EXPECT_FALSE(AppErrorHooks::hasFrameworkHook());

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QImage image = savePng(*window, QStringLiteral("startup_failure"));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(0x07, 0x0B, 0x14));
    StyledLabel* message = nullptr;
    for (StyledLabel* label : failure->findChildren<StyledLabel*>()) {
        if (label->text() == QLatin1String("Corvane could not open its settings store.")) message = label;
    }
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    // The whole message must lie inside the window, not just part of it.
    EXPECT_TRUE(window->rect().contains(QRect(message->mapTo(window.get(), QPoint(0, 0)), message->size())));

    QAbstractButton* close = nullptr;
    for (QAbstractButton* b : failure->findChildren<QAbstractButton*>()) close = b;
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    // The button closes the window, so the user is not stuck on this screen.
    EXPECT_FALSE(window->isVisible());
}

} // namespace
