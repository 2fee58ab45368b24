#pragma once
// A window that starts the way the program does: a provider graph, the registered start-up
// pages, stand-ins for the app shell and the onboarding chooser, the operator's host on a
// loopback server, and the gate as the navigator's first page.

#include "core/chain_registry.h"
#include "core/config/firestore_admin_config_service.h"
#include "core/config/http_admin_config_service.h"
#include "core/hd_wallet.h"
#include "core/firebase/default_firebase_options.h"
#include "core/firebase/firebase_service.h"
#include "core/vault_service.h"
#include "features/security/app_lock_service.h"
#include "platform/clock_timer.h"
#include "platform/package_info.h"
#include "screens/admin_config_gate.h"
#include "screens/screen_registry.h"
#include "screens/startup_screens.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "support/local_http_server.h"
#include "support/wallet_provider_test_access.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_test_support.h"

#include <QJsonDocument>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

namespace corvane::test {

inline const QString kAdminCacheKey = QStringLiteral("admin_config_cache_v2");
inline const QString kAdminCacheTimeKey = QStringLiteral("admin_config_cache_ts_v2");
inline const QString kTourSeenKey = QStringLiteral("onboarding.tour_seen_v1");
inline const QString kPhrase =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");

/// The installed version as the runner would supply it; counts how often it was read.
class CountingPackageInfo : public PackageInfoSource {
public:
    std::optional<QString> version = QStringLiteral("1.0.0");
    mutable int reads = 0;
    std::optional<PackageInfo> read() const override
    {
        ++reads;
        if (!version) return std::nullopt;
        return PackageInfo{*version, QStringLiteral("1")};
    }
};

/// The back end's live document, driven by the test.
class ScriptedLiveFeed : public LiveDocumentFeed {
public:
    int subscriptions = 0;
    Listener listener;
    void subscribe(QString, QString, Listener l) override
    {
        ++subscriptions;
        listener = std::move(l);
    }
    void deliver(const QByteArray& json) const
    {
        if (listener) listener(QJsonDocument::fromJson(json).object());
    }
};

/// A plain page standing in for a screen another area builds.
inline QWidget* standIn(const QString& name)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    column->addWidget(new QLabel(name, page), 0, Qt::AlignCenter);
    return page;
}

class StartupTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ScreenRegistry::resetForTesting();
        HttpAdminConfigService::resetInstanceForTests();
        HttpAdminConfigService::instance().setBaseUrl(server.url());
        AppLockService::resetInstanceForTests();
        FirestoreAdminConfigService::resetForTesting();
        ChainRegistry::resetInstanceForTests();
        resetStores();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(2));
        PackageInfoSource::install(packageInfo);
        server.route("GET", QStringLiteral("/config.json"), ScriptedResponse::json("{}", 500));
    }

    void TearDown() override
    {
        closeWindow();
        FirebaseService::setInitializedForTesting(false);
        DefaultFirebaseOptions::setWebApiKeyForTesting(std::nullopt);
        LiveDocumentFeed::install(nullptr);
        FirestoreAdminConfigService::resetForTesting();
        PackageInfoSource::install(nullptr);
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        AppLockService::resetInstanceForTests();
        HttpAdminConfigService::resetInstanceForTests();
        ChainRegistry::resetInstanceForTests();
        HDWallet::clearSeedCache();
        ScreenRegistry::resetForTesting();
        UiTest::TearDown();
    }

    /// Empty stores, as on a fresh installation.
    void resetStores()
    {
        prefs->clear();
        secureStore->items().clear();
        // Endpoint validation counts as just done, so an unlock probes no public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
    }

    /// The back end's gate open with a live document the test drives.
    std::shared_ptr<ScriptedLiveFeed> openLiveFeed()
    {
        auto feed = std::make_shared<ScriptedLiveFeed>();
        FirebaseService::setInitializedForTesting(true);
        DefaultFirebaseOptions::setWebApiKeyForTesting(QStringLiteral("corvane-web-key-ProductionKey-000000000"));
        LiveDocumentFeed::install(feed);
        return feed;
    }

    void cacheDocument(const QByteArray& json)
    {
        prefs->setString(kAdminCacheKey, QString::fromUtf8(json));
        prefs->setInt(kAdminCacheTimeKey, clock->nowMs() - 3'600'000);
    }
    void serve(const QByteArray& json, int delayMs = 0)
    {
        ScriptedResponse response = ScriptedResponse::json(json);
        response.delayMs = delayMs;
        server.route("GET", QStringLiteral("/config.json"), response);
    }
    void storeWallet() { await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kPhrase.toUtf8())))); }

    /// A new graph and window on the same stores, the gate as the first page: a program start.
    void startApp(int width = 900)
    {
        closeWindow();
        ScreenRegistry::resetForTesting();
        AppLockService::resetInstanceForTests();
        ScreenRegistry& registry = ScreenRegistry::instance();
        registry.appShell.registerScreen([] { return standIn(QStringLiteral("appShellStandIn")); });
        registry.onboardScreen.registerScreen([] { return standIn(QStringLiteral("onboardStandIn")); });
        graph = std::make_unique<ProviderGraph>();
        graph->fill<WalletProvider>(ProviderGraph::Slot::wallet,
                                    [](ProviderGraph&) { return new WalletProvider(withoutPassLoads()); });
        registerStartupScreens(registry, *graph);
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(width, 760);
        host->show();
        host->navigator()->push(new Route(registry.adminConfigGate.pageBuilder(), QStringLiteral("gate")));
        gate = qobject_cast<AdminConfigGate*>(host->navigator()->currentRoute()->page());
        ASSERT_NE(gate, nullptr);
    }

    void closeWindow()
    {
        host.reset();
        graph.reset();
        spinFor(std::chrono::milliseconds(5));
    }

    /// Moves the fake clock and lets the timers that follow it run.
    void advance(int ms)
    {
        clock->advance(ms);
        spinFor(std::chrono::milliseconds(10));
    }

    /// The page the window shows on top.
    QWidget* topPage() const
    {
        Route* route = host->navigator()->currentRoute();
        return route ? route->page() : nullptr;
    }
    QString topPageName() const { return topPage() ? topPage()->objectName() : QString(); }
    /// Whether the window shows the stand-in (directly, or inside the lock wrapper).
    bool shows(const QString& name) const
    {
        QWidget* page = topPage();
        if (!page) return false;
        if (page->objectName() == name) return true;
        auto* inner = page->findChild<QWidget*>(name);
        return inner && inner->isVisible();
    }

    LocalHttpServer server;
    std::shared_ptr<CountingPackageInfo> packageInfo = std::make_shared<CountingPackageInfo>();
    std::unique_ptr<ProviderGraph> graph;
    std::unique_ptr<OverlayHost> host;
    QPointer<AdminConfigGate> gate;
};

} // namespace corvane::test
