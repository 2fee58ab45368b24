#pragma once
// Start-up from the root view's first page to the right first screen, through the real
// gate, splash, tour, onboarding screens, lock wrapper and app shell, as the program builds
// them, and again after a restart on the same stores. The secure store is the fixture's
// memory store unless a test installs another one and overrides `seedSecret`.
#include "my_app.h"

#include "core/chain_registry.h"
#include "core/config/http_admin_config_service.h"
#include "core/hd_wallet.h"
#include "engine/engine.h"
#include "features/security/app_lock_screen.h"
#include "features/security/app_lock_service.h"
#include "features/security/app_lock_wrapper.h"
#include "platform/app_lifecycle_state.h"
#include "platform/clock_timer.h"
#include "platform/package_info.h"
#include "screens/app_shell.h"
#include "screens/create_wallet_screen.h"
#include "screens/onboard_screen.h"
#include "screens/onboarding_widgets.h"
#include "screens/screen_registry.h"
#include "state/app_config_provider.h"
#include "state/notification_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "support/app_lock_driver.h"
#include "support/backend_fakes.h"
#include "support/local_http_server.h"
#include "support/wallet_provider_test_access.h"
#include "ui/ui_test_support.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pressable.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTest>

namespace corvane::test {

using namespace std::chrono_literals;

class StartupFlowTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        HttpAdminConfigService::resetInstanceForTests();
        HttpAdminConfigService::instance().setBaseUrl(server.url());
        // The operator's host is down: every start runs on the built-in configuration.
        server.route("GET", QStringLiteral("/config.json"), ScriptedResponse::json("{}", 500));
        PackageInfoSource::install(std::make_shared<FixedPackageInfo>());
        ChainRegistry::resetInstanceForTests();
        // Endpoint validation counts as just done, so an unlock probes no public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        ClockTimer::setPollStepForTests(2ms);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
    }
    void TearDown() override
    {
        stop();
        ClockTimer::setPollStepForTests(0ms);
        PackageInfoSource::install(nullptr);
        HttpAdminConfigService::resetInstanceForTests();
        ChainRegistry::resetInstanceForTests();
        HDWallet::clearSeedCache();
        BackendTest::TearDown();
    }

    /// A program start: a new graph, registry and root view on the stores as they are.
    void start()
    {
        stop();
        ScreenRegistry::resetForTesting();
        AppLockService::resetInstanceForTests();
        graph = std::make_unique<ProviderGraph>();
        using S = ProviderGraph::Slot;
        graph->fill<WalletProvider>(S::wallet, [options = walletOptions](ProviderGraph&) { return new WalletProvider(options); });
        graph->fill<AppConfigProvider>(S::appConfig, [](ProviderGraph&) {
            AppConfigProvider::Options o;
            o.refreshOnConstruction = false;
            o.remoteConfigService = RemoteConfigService(QString());
            return new AppConfigProvider(std::move(o));
        });
        graph->fill<NotificationProvider>(S::notification, [](ProviderGraph&) {
            auto* provider = new NotificationProvider;
            provider->warmStartDelay = std::chrono::hours(1);
            return provider;
        });
        graph->fillExisting(S::appLock, &AppLockService::instance());
        registerLandedScreens(ScreenRegistry::instance(), *graph);

        engine = std::make_unique<Engine>();
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(engine->view());
        window->resize(1000, 800);
        app = new MyApp(*graph, *engine);
        app->setAnimationsEnabled(false);
        engine->setRootWidget(app);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void stop()
    {
        settleStore();
        window.reset();
        engine.reset();
        graph.reset();
        Navigator::setRoot(nullptr);
        spinFor(10ms);
    }

    /// Lets the fake clock run until `done` holds (animations and minimum times follow it).
    bool runUntil(const std::function<bool()>& done, int limitMs = 20'000)
    {
        for (int waited = 0; waited < limitMs; waited += 20) {
            if (done()) return true;
            clock->advance(20);
            spinFor(3ms);
        }
        return done();
    }

    QWidget* top() const
    {
        Route* route = app ? app->navigator().currentRoute() : nullptr;
        return route ? route->page() : nullptr;
    }
    template <typename T>
    T* shown() const
    {
        QWidget* page = top();
        if (!page) return nullptr;
        if (auto* direct = qobject_cast<T*>(page)) return direct;
        T* inner = page->findChild<T*>();
        return inner && inner->isVisible() ? inner : nullptr;
    }
    QWidget* named(const QString& name) const
    {
        QWidget* page = top();
        return page ? page->findChild<QWidget*>(name) : nullptr;
    }
    static void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        spinFor(5ms);
    }

    /// Creates a 12-word wallet through the chooser and the creation screen; returns its address.
    QString createWalletThroughTheScreens()
    {
        click(named(QStringLiteral("createWalletButton")));
        CreateWalletScreen* create = nullptr;
        EXPECT_TRUE(runUntil([&] { return (create = shown<CreateWalletScreen>()) && !create->isLoading(); }));
        if (!create) return {};
        QStringList words;
        for (QWidget* cell : create->gridCells()) words.append(cell->property("word").toString());
        click(create->continueButton());
        const QRegularExpressionMatch asked =
            QRegularExpression(QStringLiteral("Select words (\\d+), (\\d+), and (\\d+) in order")).match(create->instructionLabel()->text());
        EXPECT_TRUE(asked.hasMatch());
        for (int i = 1; i <= 3; ++i) {
            const QString word = words.value(asked.captured(i).toInt() - 1);
            for (Pressable* chip : create->chips()) {
                if (chip->text() == word && chip->isEnabled()) {
                    click(chip);
                    break;
                }
            }
        }
        click(create->confirmButton());
        EXPECT_TRUE(runUntil([&] { return shown<AppShell>() != nullptr; }));
        return graph->walletProvider().address().value_or(QString());
    }

    LocalHttpServer server;
    /// What each start's wallet state is made with: by default its refresh passes load
    /// nothing, so no built-in network's node is asked.
    WalletProviderOptions walletOptions = withoutPassLoads();
    std::unique_ptr<ProviderGraph> graph;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<QMainWindow> window;
    MyApp* app = nullptr;

    /// Where the PIN's hash goes: the store the test runs on.
    /// Waits until the store has answered what the running program asked of it. A real
    /// keyring can answer after a restart otherwise, into the program that asked.
    virtual void settleStore() {}
    virtual void seedSecret(const QString& key, const QString& value) { secureStore->items().insert(key, value); }

    /// A fresh profile goes gate, splash, tour, "Skip", chooser; the next start goes straight to the chooser.
    void checkFreshProfileReachesTheChooser()
    {
        start();
        ASSERT_NE(top(), nullptr);
        EXPECT_EQ(top()->objectName(), QStringLiteral("adminConfigGate"));

        // Gate, splash, then the tour on a fresh profile.
        ASSERT_TRUE(runUntil([&] { return named(QStringLiteral("tourSkip")) != nullptr; }));
        click(named(QStringLiteral("tourSkip")));
        ASSERT_TRUE(runUntil([&] { return shown<OnboardScreen>() != nullptr; }));
        EXPECT_EQ(app->navigator().depth(), 1) << "the chooser replaced the start-up pages";
        EXPECT_EQ(prefs->getBool(QStringLiteral("onboarding.tour_seen_v1")), true);

        start();
        ASSERT_TRUE(runUntil([&] { return shown<OnboardScreen>() != nullptr; }));
        EXPECT_EQ(named(QStringLiteral("tourSkip")), nullptr);
    }

    /// A wallet created through the onboarding screens is found after a restart: splash, lock
    /// wrapper, app shell unlocked at the same address; with a PIN stored, the PIN screen first.
    void checkCreatedWalletIsFoundAfterARestart()
    {
        prefs->setBool(QStringLiteral("onboarding.tour_seen_v1"), true);
        start();
        ASSERT_TRUE(runUntil([&] { return shown<OnboardScreen>() != nullptr; }));
        const QString address = createWalletThroughTheScreens();
        ASSERT_TRUE(address.startsWith(QStringLiteral("0x"))) << address.toStdString();
        EXPECT_EQ(app->navigator().depth(), 1);

        // The next start: splash, lock wrapper, app shell unlocked at the same address.
        start();
        ASSERT_TRUE(runUntil([&] {
            AppShell* shell = shown<AppShell>();
            return shell && shell->branch() == AppShell::Branch::home;
        }));
        EXPECT_NE(shown<AppLockWrapper>(), nullptr);
        EXPECT_EQ(graph->walletProvider().address().value_or(QString()), address);

        // With a PIN stored, the PIN screen covers the shell until the right PIN is typed.
        prefs->setBool(QStringLiteral("app_lock.has_pin"), true);
        prefs->setBool(QStringLiteral("app_lock.secure_migrated_v1"), true);
        seedSecret(QStringLiteral("app_lock.pin_hash"), pinHash(QStringLiteral("123456")));
        start();
        AppLockWrapper* wrapper = nullptr;
        ASSERT_TRUE(runUntil([&] {
            return (wrapper = shown<AppLockWrapper>()) && wrapper->lockScreen() && wrapper->lockScreen()->isVisible();
        }));
        for (QChar digit : QStringLiteral("123456")) {
            QAbstractButton* key = nullptr;
            for (auto* b : wrapper->lockScreen()->findChildren<QAbstractButton*>())
                if (b->accessibleName() == QString(digit)) key = b;
            ASSERT_NE(key, nullptr);
            QTest::mouseClick(key, Qt::LeftButton);
        }
        ASSERT_TRUE(runUntil([&] { return !wrapper->lockScreen() || !wrapper->lockScreen()->isVisible(); }));
        AppShell* shell = shown<AppShell>();
        ASSERT_NE(shell, nullptr);
        EXPECT_TRUE(runUntil([&] { return shell->branch() == AppShell::Branch::home; }));
        EXPECT_EQ(graph->walletProvider().address().value_or(QString()), address);
    }
};

} // namespace corvane::test
