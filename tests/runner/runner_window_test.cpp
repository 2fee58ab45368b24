#include "support/build_paths.h"
#include "app_delegate.h"
#include "deep_link_bridge.h"
#include "generated_plugin_registrant.h"
#include "main_flutter_window.h"
#include "runner_main.h"
#include "sqlite_local_database.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "core/firebase/firebase_service.h"
#include "platform/app_directories.h"
#include "platform/backend_analytics.h"
#include "platform/backend_auth.h"
#include "platform/backend_crash_reporter.h"
#include "platform/backend_document_store.h"
#include "platform/backend_messaging.h"
#include "platform/clipboard.h"
#include "platform/device_info.h"
#include "platform/file_picker.h"
#include "platform/local_database.h"
#include "platform/connectivity.h"
#include "platform/local_authentication.h"
#include "platform/package_info.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "platform/share_service.h"
#include "platform/url_launcher.h"
#include "support/coro.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

class RunnerWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("runner.ini")), QSettings::IniFormat);
    }
    std::unique_ptr<MainFlutterWindow> open()
    {
        auto w = std::make_unique<MainFlutterWindow>(engine, settings());
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }
    QTemporaryDir dir;
    Engine engine;
};

TEST_F(RunnerWindowTest, TheFirstRunIsCentredAtItsContentSizeAndLaterRunsRestoreTheFrame)
{
    {
        auto w = open();
        EXPECT_FALSE(w->restoredFrame());
        const QRect available = w->screen()->availableGeometry();
        // The platform may nudge the window by its frame's width.
        const QRect first = MainFlutterWindow::firstFrame(available);
        EXPECT_EQ(w->size(), first.size());
        EXPECT_LE((w->pos() - first.topLeft()).manhattanLength(), 4);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Corvane"));
        EXPECT_LE((w->geometry().center() - available.center()).manhattanLength(), 32);
        EXPECT_EQ(w->centralWidget(), engine.view());

        // The user moves and resizes it; the frame is saved shortly after.
        w->setGeometry(QRect(40, 60, 900, 740));
        ASSERT_TRUE(spinUntil([&] { return settings()->contains(QStringLiteral("MainFlutterWindow/geometry")); }, 5s));
    }
    Engine second;
    MainFlutterWindow again(second, settings());
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_TRUE(again.restoredFrame());
    EXPECT_EQ(again.geometry(), QRect(40, 60, 900, 740));
}

TEST_F(RunnerWindowTest, TheFirstFrameFitsTheScreensAvailableArea)
{
    const QMargins title = MainFlutterWindow::decorationAllowance;
    const QSize minimum = MainFlutterWindow::minimumFrameSize;
    const struct {
        QRect available;
        QRect frame;
    } cases[] = {
        // Room to spare: the content size, centred below the title bar.
        {{0, 0, 1600, 1000}, {250, 126, 1100, 780}},
        // A 1366 × 768 laptop: cut to its height less the title bar.
        {{0, 0, 1366, 768}, {133, 32, 1100, 736}},
        // A 760 × 640 screen: the whole area below the title bar, which the minimum fits in.
        {{0, 0, 760, 640}, {0, 32, 760, 608}},
        {{64, 28, 1302, 740}, {165, 60, 1100, 708}},
        // Smaller than the minimum: the minimum, at the top left so the title bar is reachable.
        {{0, 0, 380, 500}, {0, 32, 720, 560}},
        {{0, 0, 1000, 580}, {0, 32, 1000, 560}},
        // A second screen to the right of the first.
        {{1920, 0, 1024, 700}, {1920, 32, 1024, 668}},
    };
    for (const auto& c : cases) {
        const QRect frame = MainFlutterWindow::firstFrame(c.available);
        EXPECT_EQ(frame, c.frame) << c.available.width() << "x" << c.available.height();
        EXPECT_GE(frame.width(), minimum.width());
        EXPECT_GE(frame.height(), minimum.height());
        if (c.available.width() >= minimum.width() && c.available.height() >= minimum.height() + title.top()) {
            EXPECT_TRUE(c.available.contains(frame.marginsAdded(title))) << c.available.width() << "x" << c.available.height();
        }
    }
}

TEST_F(RunnerWindowTest, TheWindowCannotBeMadeSmallerThan720By560)
{
    auto w = open();
    EXPECT_EQ(w->minimumSize(), QSize(720, 560));
    for (const QSize asked : {QSize(400, 300), QSize(719, 900), QSize(1000, 100), QSize(900, 559)}) {
        w->resize(asked);
        QCoreApplication::processEvents();
        EXPECT_GE(w->width(), 720) << asked.width() << "x" << asked.height();
        EXPECT_GE(w->height(), 560) << asked.width() << "x" << asked.height();
    }
    // The minimum itself is taken as asked.
    w->resize(720, 560);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->size(), QSize(720, 560));
}

TEST_F(RunnerWindowTest, ClosingSavesTheFrameWithoutWaitingForTheDelay)
{
    auto w = open();
    w->move(77, 88);
    QCoreApplication::processEvents();
    const QRect left = w->geometry();
    w->close();
    QSettings s(dir.filePath(QStringLiteral("runner.ini")), QSettings::IniFormat);
    ASSERT_TRUE(s.contains(QStringLiteral("MainFlutterWindow/geometry")));
    Engine second;
    MainFlutterWindow again(second, settings());
    EXPECT_TRUE(again.restoredFrame());
    EXPECT_EQ(again.geometry(), left);
}

TEST_F(RunnerWindowTest, TheDelegatePassesOnlyTheFirstUrlAndActivateBringsTheWindowBack)
{
    DeepLinkBridge::resetForTesting();
    DeepLinkBridge::shared().configure(engine.hostMessenger());
    auto w = open();
    AppDelegate delegate(w.get());
    EXPECT_TRUE(AppDelegate::quitsWhenLastWindowCloses());
    EXPECT_TRUE(qGuiApp->quitOnLastWindowClosed());

    delegate.openUrls({});
    delegate.openUrls({QStringLiteral("app://ref/FIRST"), QStringLiteral("app://ref/SECOND")});
    MethodChannel channel(engine.appMessenger(), QStringLiteral("corvane/deep_links"));
    EXPECT_EQ(await(channel.invokeMethod(QStringLiteral("getInitialLink"))).value.toString(), QStringLiteral("app://ref/FIRST"));
    EXPECT_EQ(DeepLinkBridge::shared().queuedCount(), 0u);

    w->hide();
    delegate.handleInstanceMessage(QStringLiteral("activate"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(DeepLinkBridge::shared().queuedCount(), 0u);
    w->showMinimized();
    delegate.handleInstanceMessage(QStringLiteral("app://ref/LATER"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized());
    EXPECT_EQ(DeepLinkBridge::shared().queuedCount(), 1u);
    DeepLinkBridge::resetForTesting();
    qGuiApp->setQuitOnLastWindowClosed(true);
}

TEST(RunnerArguments, TheFirstUrlArgumentIsTheLinkToOpen)
{
    const std::vector<std::pair<QStringList, std::optional<QString>>> cases = {
        {{}, std::nullopt},
        {{QStringLiteral("corvaneevm://ref/SMOKE1")}, QStringLiteral("corvaneevm://ref/SMOKE1")},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("wc:abc@2?relay-protocol=irn")},
         QStringLiteral("wc:abc@2?relay-protocol=irn")},
        {{QStringLiteral("app://ref/A"), QStringLiteral("app://ref/B")}, QStringLiteral("app://ref/A")},
        {{QStringLiteral("-display"), QStringLiteral(":1")}, std::nullopt},
        {{QStringLiteral("just-a-word")}, std::nullopt},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(firstUrlArgument(arguments), expected) << arguments.join(u' ').toStdString();
    }
}

TEST(RunnerPlugins, RegisteredInOrderWithEachFacilityInstalled)
{
    Engine engine;
    registerGeneratedPlugins(engine.plugins());
    const QStringList expected = {
        QStringLiteral("backend_document_store"), QStringLiteral("backend_functions"), QStringLiteral("connectivity"),
        QStringLiteral("device_info"), QStringLiteral("file_picker"), QStringLiteral("backend_analytics"),
        QStringLiteral("backend_auth"), QStringLiteral("backend_core"), QStringLiteral("backend_crash_reporting"),
        QStringLiteral("backend_messaging"), QStringLiteral("backend_remote_config"), QStringLiteral("secure_store"),
        QStringLiteral("local_authentication"), QStringLiteral("package_info"), QStringLiteral("app_directories"),
        QStringLiteral("share"), QStringLiteral("preferences"), QStringLiteral("sql_database"),
        QStringLiteral("url_launcher"), QStringLiteral("web_view"),
    };
    EXPECT_EQ(engine.plugins().registeredNames(), expected);
    EXPECT_EQ(engine.plugins().registeredNames(), generatedPluginNames());
    EXPECT_TRUE(FilePicker::isInstalled());
    EXPECT_TRUE(PreferencesStore::isInstalled());
    EXPECT_TRUE(LocalAuthentication::isInstalled());
    EXPECT_TRUE(UrlLauncher::isInstalled());
    EXPECT_TRUE(Clipboard::isInstalled());
    EXPECT_TRUE(ShareService::isInstalled());
    const std::optional<PackageInfo> info = PackageInfoSource::current();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, corvane::test::projectVersion());
    // The back-end plug-ins are registered and unused: nothing installed, the gate shut.
    EXPECT_FALSE(FirebaseService::isAvailable());
    EXPECT_EQ(BackendAuth::acquire(), nullptr);
    EXPECT_EQ(BackendDocumentStore::acquire(), nullptr);
    EXPECT_EQ(BackendAnalytics::acquire(), nullptr);
    EXPECT_EQ(BackendCrashReporter::acquire(), nullptr);
    EXPECT_EQ(BackendMessaging::acquire(), nullptr);
    // The device and its directories, read through Qt.
    const std::optional<DeviceInfo> device = DeviceInfoSource::current();
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->systemName.isEmpty());
    const std::shared_ptr<AppDirectories> directories = AppDirectories::current();
    ASSERT_NE(directories, nullptr);
    const std::optional<QString> temporary = directories->temporaryDirectory();
    ASSERT_TRUE(temporary);
    EXPECT_TRUE(QFileInfo(*temporary).isDir()) << temporary->toStdString();
    // The local SQL database, through Qt SQL's SQLite driver.
    EXPECT_EQ(engine.plugins().registeredNames().size(), 20);
    EXPECT_NE(dynamic_cast<SqliteLocalDatabase*>(LocalDatabase::current().get()), nullptr);
    EXPECT_TRUE(SqliteLocalDatabase::driverAvailable());

    PreferencesStore::install(nullptr);
    PackageInfoSource::install(nullptr);
    DeviceInfoSource::install(nullptr);
    AppDirectories::install(nullptr);
    SecureStore::install(nullptr);
    LocalAuthentication::install(nullptr);
    Connectivity::install(nullptr);
    LocalDatabase::install(nullptr);
}

} // namespace
