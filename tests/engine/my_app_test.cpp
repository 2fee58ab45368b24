// The root view through the engine, offscreen, with the fake clock and a wallet state whose
// refresh passes are recorded instead of run.
#include "my_app.h"

#include "core/chain_registry.h"
#include "core/config/feature_flags_service.h"
#include "core/notifications/notification_center_service.h"
#include "core/observability/app_zone.h"
#include "core/security/secure_clipboard_service.h"
#include "engine/engine.h"
#include "features/security/app_lock_service.h"
#include "l10n/app_localizations.h"
#include "platform/app_lifecycle_state.h"
#include "platform/connectivity.h"
#include "platform/secure_store.h"
#include "screens/screen_registry.h"
#include "screens/unavailable_screen_page.h"
#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/network_status_provider.h"
#include "state/notification_provider.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "support/app_lock_driver.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "support/wallet_provider_lifecycle_test_access.h"
#include "support/wallet_provider_refresh_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "tx_result_snack_bar_listener.h"
#include "ui/ui_test_support.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/theme.h"
#include "widgets/offline_banner_overlay.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// The address the fixture unlocks the wallet as. record() puts it on the sender's or the
// recipient's side, depending on the direction.
const QString kAddress = QStringLiteral("0x5A0b54D5dc17e0AadC383d2db43B0a0D3E029c4c");
const QString kHash = QStringLiteral("0x9f2c4a1be0d3c6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1");

// Connectivity under the test's control. It starts as unknown, which the root view treats as not
// offline.
class FakeConnectivity : public Connectivity {
public:
    ConnectivityStatus current = ConnectivityStatus::unknown;
    ConnectivityStatus status() const override { return current; }
    void set(ConnectivityStatus s)
    {
        // Stored before the signal goes out, so a listener that calls status() from its slot reads
        // the new value. Setting the same status twice emits twice.
        current = s;
        Q_EMIT statusChanged(s);
    }
};

/// Preferences that note when the notification list is read (what a notifications refresh
/// does first).
class ObservedPreferences : public MemoryPreferencesStore {
public:
    // The pointer is borrowed. The fixture passes its own list, which has to stay alive for as
    // long as this store is read.
    explicit ObservedPreferences(QStringList* calls) : m_calls(calls) {}
    std::optional<QString> getString(const QString& key) const override
    {
        // Reads of other keys pass unnoted. Each read of this key adds one entry, so a count of
        // one in the list also means that the list was read once.
        if (key == NotificationCenterService::kStorageKey) m_calls->append(QStringLiteral("notifications"));
        return MemoryPreferencesStore::getString(key);
    }

private:
    QStringList* m_calls;
};

// Turns an analytics value into text whichever type the variant holds, so that expectations can be
// written as strings: a number 90 becomes "90".
QString paramText(const AnalyticsValue& value)
{
    return std::visit([](const auto& v) -> QString {
        // The branch is chosen at compile time because neither one compiles for both cases:
        // QString::number takes no string, and a number cannot be returned as a QString.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, QString>) return v;
        else return QString::number(v);
    }, value);
}

// Builds a transaction whose from and to swap places with the direction. The status is "failed"
// even for incoming ones, and the notice tests still expect "Receive confirmed" for such a record,
// so the wording follows the entry's type and not this status.
TransactionModel record(const QString& hash, qint64 chainId, bool incoming = false)
{
    TransactionModel tx;
    tx.hash = hash;
    tx.chainId = chainId;
    tx.isIncoming = incoming;
    tx.from = incoming ? QStringLiteral("0x1111111111111111111111111111111111111111") : kAddress;
    tx.to = incoming ? kAddress : QStringLiteral("0x2222222222222222222222222222222222222222");
    tx.status = QStringLiteral("failed");
    return tx;
}

// Builds a notification from the parts that the notices depend on: type, id and metadata. The id
// matters as well as the type, since a security warning gives a notice with a tx_unknown id and
// none with a phishing id.
AppNotificationModel entry(AppNotificationType type, QString id, QJsonObject metadata)
{
    AppNotificationModel model;
    model.id = std::move(id);
    model.type = type;
    model.title = QStringLiteral("t");
    model.metadata = std::move(metadata);
    return model;
}

// Emits on the shared stream directly, without going through the notification centre. Tests read
// the notice on the next line, so they rely on the listener running inside this call.
void push(const AppNotificationModel& model) { Q_EMIT NotificationEventStream::instance().notificationAdded(model); }

// Puts the root view together with recorded side effects. SetUp replaces the process-wide
// services, start() builds graph, engine, window and MyApp in that order, and the tests then read
// the shared lists calls and zoneErrors. Whatever SetUp installs for the whole process is put back
// in TearDown, because the next test runs in the same process.
class RootViewTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        openGate();
        prefs = std::make_shared<ObservedPreferences>(&calls);
        PreferencesStore::install(prefs);
        ChainRegistry::resetInstanceForTests();
        // Endpoint validation counts as just done, so nothing probes a public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        connectivity = std::make_shared<FakeConnectivity>();
        Connectivity::install(connectivity);
        ScreenRegistry::resetForTesting();
        SecureClipboardService::resetForTests();
        AppLockService::resetInstanceForTests();
        // The lifecycle object is shared by the whole process and one test ends with it inactive,
        // so it is set to resumed both here and in TearDown.
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        // Keeps the type name of an error that reaches the zone. The lambda holds this, so
        // TearDown has to remove the hook before the fixture is gone.
        AppZone::setHook([this](std::exception_ptr error) { zoneErrors.append(errorTypeName(error)); });
        // The applied theme is process-wide too, and one test changes the brand colour; the colour
        // checks need a known start.
        Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
    }
    void TearDown() override
    {
        // The order matters. The window owns the engine's view, and MyApp was built on both the
        // graph and the engine, so the graph has to outlive the other two.
        window.reset();
        engine.reset();
        graph.reset();
        // The root navigator is a process-wide pointer to the navigator of the app just destroyed,
        // so it must not be left in place.
        Navigator::setRoot(nullptr);
        AppZone::resetForTesting();
        AppLockService::resetInstanceForTests();
        SecureClipboardService::resetForTests();
        ScreenRegistry::resetForTesting();
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        Connectivity::install(nullptr);
        ChainRegistry::resetInstanceForTests();
        BackendTest::TearDown();
    }

    /// The graph with recording stand-ins; `beforeRoot` runs once wallet state exists.
    void start(Route::Builder firstPage = {}, const std::function<void(WalletProvider&)>& beforeRoot = {})
    {
        // The slots are filled before a provider is asked for, so the graph builds the wallet,
        // configuration and notification providers from these factories. A test that calls start()
        // twice has to reset window, engine and graph first.
        graph = std::make_unique<ProviderGraph>();
        using S = ProviderGraph::Slot;
        graph->fill<WalletProvider>(S::wallet, [this](ProviderGraph&) {
            WalletProviderOptions options = withoutPassLoads();
            // Takes the place of the wallet's guarded loads. It writes down the label and finishes
            // without calling the function it was given, so a refresh pass leaves its sequence of
            // labels in calls and fetches nothing.
            options.guardedLoadHook = [this](QString label, std::function<QCoro::Task<void>()>) -> QCoro::Task<void> {
                calls.append(QStringLiteral("wallet:") + label);
                co_return;
            };
            return new WalletProvider(std::move(options));
        });
        graph->fill<AppConfigProvider>(S::appConfig, [this](ProviderGraph&) {
            AppConfigProvider::Options o;
            // A refresh on construction would put an appConfig entry in the list that the root
            // view never asked for.
            o.refreshOnConstruction = false;
            o.remoteConfigService = RemoteConfigService(QString());
            o.reporter = [this](bool ok, std::optional<int>, std::optional<QString>) {
                // Success and failure are different strings, and QStringList::count compares whole
                // entries, so counting "appConfig" leaves out the failed refreshes.
                calls.append(ok ? QStringLiteral("appConfig") : QStringLiteral("appConfig failed"));
            };
            return new AppConfigProvider(std::move(o));
        });
        graph->fill<NotificationProvider>(S::notification, [](ProviderGraph&) {
            auto* provider = new NotificationProvider;
            // One hour lies far beyond the length of a test, so a notifications entry in calls
            // comes from a refresh and not from the warm start.
            provider->warmStartDelay = std::chrono::hours(1);
            return provider;
        });
        wallet = &graph->walletProvider();
        await(wallet->bootstrap());
        // The wallet is unlocked after bootstrap has finished and before the root view exists, so
        // MyApp meets an open wallet from its first look.
        WalletProviderRefreshTestAccess{*wallet}.unlockAs(kAddress);
        // Has to come before MyApp is built: state set here, such as a stale offline flag or a
        // list of transactions, is what the root view finds at its first observation.
        if (beforeRoot) beforeRoot(*wallet);

        engine = std::make_unique<Engine>();
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(engine->view());
        window->resize(900, 780);
        app = new MyApp(*graph, *engine, std::move(firstPage));
        // Many checks read pages, overlays and notices straight after the change that causes them,
        // so nothing may still be moving. The cross-fade test turns animations on again for
        // itself.
        app->setAnimationsEnabled(false);
        engine->setRootWidget(app);
        // The network status's first report comes on the next turn.
        spinFor(20ms);
        // Drops whatever start-up logged, the first network report included, so that a test counts
        // from zero. It has to stay after the wait above.
        calls.clear();
    }

    // Kept apart from start() because tests that just read state need no exposed window, while
    // those that send keys or clicks or take pictures do.
    void showWindow()
    {
        window->show();
        // A fatal assertion leaves just this helper, not the test that called it; the test goes on
        // to its next line with the failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Builds a new list at each call, in the order the events were sent, so a caller has to ask
    // again after something may have changed.
    QStringList eventNames() const
    {
        QStringList out;
        for (const auto& e : analytics->events) out.append(e.name);
        return out;
    }
    // Counts both kinds together. A result of 1 after going offline means that the loss was
    // reported and no recovery was.
    qsizetype offlineEvents() const
    {
        return eventNames().count(QStringLiteral("offlineDetected")) + eventNames().count(QStringLiteral("offlineRecovered"));
    }

    SnackBarHost& snackBars() { return *app->overlayHost().snackBars(); }
    // Gives an empty string when no notice is on show. Qt treats null and empty strings as equal,
    // so this also matches an expected message that was left out.
    QString noticeText() { return snackBars().current() ? snackBars().current()->message() : QString(); }
    // An empty result stands for two cases: no notice at all, or a notice without an action
    // button.
    QString actionText()
    {
        SnackBarView* view = snackBars().current();
        return view && view->actionButton() ? view->actionButton()->text() : QString();
    }
    void pressAction()
    {
        // Checked first because the click below would otherwise go through a null pointer.
        ASSERT_TRUE(snackBars().current() && snackBars().current()->actionButton());
        QTest::mouseClick(snackBars().current()->actionButton(), Qt::LeftButton);
    }

    // Shared log of the wallet hook, the configuration reporter and the preferences store. Entries
    // stand in the order in which things happened, which the order checks rely on.
    QStringList calls;
    QStringList zoneErrors;
    std::shared_ptr<FakeConnectivity> connectivity;
    // These three are declared so that destruction in reverse order takes the window first, then
    // the engine, then the graph, as TearDown does.
    std::unique_ptr<ProviderGraph> graph;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<QMainWindow> window;
    // Not owned here: the wallet comes from the graph, and the app was handed to the engine as its
    // root. Both pointers are stale once their owners are reset, until start() sets them again.
    WalletProvider* wallet = nullptr;
    MyApp* app = nullptr;
};

// ---- offline bookkeeping ---------------------------------------------------------------

TEST_F(RootViewTest, OfflineAndBackReportsTheTimeAwayAndRefreshesEachSourceOnceInOrder)
{
    // A stale flag in wallet state: the first observation sets it and reports nothing.
    start({}, [](WalletProvider& w) { w.setNetworkOffline(true); });
    // The status is still unknown, which counts as not offline, so the flag left at true is
    // cleared. No recovery is reported, because this app never saw the loss.
    EXPECT_FALSE(wallet->isNetworkOffline());
    EXPECT_EQ(offlineEvents(), 0);
    EXPECT_TRUE(calls.isEmpty());

    connectivity->set(ConnectivityStatus::offline);
    // Read without a turn of the event loop: the wallet's flag and data state change while the
    // signal is being delivered. The analytics event may come later, so that one is waited for.
    EXPECT_TRUE(wallet->isNetworkOffline());
    EXPECT_EQ(wallet->dataState(), WalletDataState::networkError);
    ASSERT_TRUE(spinUntil([&] { return eventNames().contains(QStringLiteral("offlineDetected")); }));

    // Rebuilds for other reasons while the flag stands: nothing sent, nothing refreshed.
    await(graph->settingsProvider().setCurrency(QStringLiteral("EUR")));
    auto config = std::make_shared<AdminConfigModel>(graph->adminConfigProvider().config());
    config->primaryColor = QStringLiteral("#22AA66");
    graph->adminConfigProvider().applyConfig(config);
    // Gives a wrong second report or refresh time to show itself before the counts are read.
    spinFor(30ms);
    EXPECT_EQ(offlineEvents(), 1);
    EXPECT_TRUE(calls.isEmpty());

    // 90,900 ms are 90.9 seconds. The parameter expected further down is 90, so the part second is
    // dropped and not rounded up to 91.
    clock->advance(90'900);
    connectivity->set(ConnectivityStatus::online);
    EXPECT_FALSE(wallet->isNetworkOffline());
    // The notifications come last in the chain, so their entry means that the earlier steps have
    // run. The extra 50 ms would bring out a second round, which the counts of one below rule out.
    ASSERT_TRUE(spinUntil([&] { return calls.contains(QStringLiteral("notifications")); }));
    spinFor(50ms);

    // filter() keeps names that contain "offline", so events sent for other reasons, such as the
    // currency change, do not disturb the comparison.
    EXPECT_EQ(eventNames().filter(QStringLiteral("offline")),
              QStringList({QStringLiteral("offlineDetected"), QStringLiteral("offlineRecovered")}));
    const auto recovered = std::find_if(analytics->events.cbegin(), analytics->events.cend(),
                                        [](const FakeAnalytics::Event& e) { return e.name == QLatin1String("offlineRecovered"); });
    ASSERT_NE(recovered, analytics->events.cend());
    ASSERT_TRUE(recovered->params && recovered->params->size() == 1);
    EXPECT_EQ(recovered->params->first().key, QStringLiteral("duration_seconds"));
    EXPECT_EQ(paramText(recovered->params->first().value), QStringLiteral("90"));

    // One full wallet refresh, then the app configuration, then the notifications.
    EXPECT_EQ(calls.count(QStringLiteral("wallet:balances")), 1);
    EXPECT_EQ(calls.count(QStringLiteral("wallet:nfts")), 1) << "a full pass";
    EXPECT_EQ(calls.count(QStringLiteral("appConfig")), 1);
    EXPECT_EQ(calls.count(QStringLiteral("notifications")), 1);
    // indexOf() gives -1 for an entry that is missing, which would pass as "earlier". The order
    // checks therefore depend on the counts above having found each entry.
    EXPECT_LT(calls.indexOf(QStringLiteral("wallet:balances")), calls.indexOf(QStringLiteral("appConfig")));
    EXPECT_LT(calls.indexOf(QStringLiteral("appConfig")), calls.indexOf(QStringLiteral("notifications")));
    EXPECT_TRUE(zoneErrors.isEmpty());
}

TEST_F(RootViewTest, AFailingRefreshStopsTheChainAndReachesTheZoneHook)
{
    start();
    // A per-device override that is not a boolean fails the app configuration's refresh.
    prefs->setString(AppConfigProvider::kOverridePrefix + featureFlagKey(allFeatureFlags().first()), QStringLiteral("maybe"));
    // Going offline and coming back with no step of the clock between gives a time away of zero
    // seconds, which is checked at the end.
    connectivity->set(ConnectivityStatus::offline);
    connectivity->set(ConnectivityStatus::online);
    ASSERT_TRUE(spinUntil([&] { return !zoneErrors.isEmpty(); }));
    spinFor(50ms);
    // Comparing the whole list means one error and no more: the failure is reported once. The
    // wallet refresh before it still ran, and the notifications after it did not.
    EXPECT_EQ(zoneErrors, QStringList{QStringLiteral("FormatException")});
    EXPECT_EQ(calls.count(QStringLiteral("wallet:balances")), 1);
    EXPECT_TRUE(calls.contains(QStringLiteral("appConfig failed")));
    EXPECT_FALSE(calls.contains(QStringLiteral("notifications")));
    const auto recovered = std::find_if(analytics->events.cbegin(), analytics->events.cend(),
                                        [](const FakeAnalytics::Event& e) { return e.name == QLatin1String("offlineRecovered"); });
    ASSERT_NE(recovered, analytics->events.cend());
    // The recovery is reported even though the refresh chain broke off, so the event does not
    // depend on the refreshes succeeding.
    EXPECT_EQ(paramText(recovered->params->first().value), QStringLiteral("0"));
}

TEST_F(RootViewTest, TheOfflineNoticeLiesOverThePage)
{
    start();
    showWindow();
    connectivity->set(ConnectivityStatus::offline);
    QCoreApplication::processEvents();
    OfflineBannerOverlay& banner = app->offlineBanner();
    EXPECT_TRUE(banner.isNoticeShown());
    // The overlay host is the banner's child, so the offline notice lies above the pages as well
    // as above dialogs and snack bars.
    EXPECT_EQ(banner.child(), &app->overlayHost());
    for (int width : {720, 1100, 1400}) {
        window->resize(width, 780);
        QCoreApplication::processEvents();
        const QImage image = savePicture(*window, QStringLiteral("root_offline_banner_%1").arg(width));
        // Mapped to window coordinates, because the picture was taken of the window and the
        // rectangles below index into it.
        const QRect notice(banner.notice()->mapTo(window.get(), QPoint(0, 0)), banner.notice()->size());
        EXPECT_TRUE(window->rect().contains(notice)) << width;
        EXPECT_LE(notice.width(), OfflineNotice::maxWidth) << width;
        // QRect::center() rounds to whole pixels, and two rectangles are compared here, so a
        // difference of up to 2 is allowed.
        EXPECT_NEAR(notice.center().x(), app->mapTo(window.get(), app->rect().center()).x(), 2) << width;
        // An amber-tinted box with amber ink on the dark page.
        const QColor fill = dominantColour(image, notice.adjusted(4, 4, -4, -4));
        // The inset of 4 pixels keeps the box's edge out of the sample. An amber tint has clearly
        // more red than blue, and the margin of 10 keeps a neutral grey from passing.
        EXPECT_GT(fill.red(), fill.blue() + 10) << width;
        EXPECT_LE(colourDistance(strongestInk(image, notice.adjusted(2, 2, -2, -2)), QColor::fromRgba(0xFFF5A623)), 40) << width;
    }
    connectivity->set(ConnectivityStatus::online);
    QCoreApplication::processEvents();
    EXPECT_FALSE(banner.isNoticeShown());
}

// ---- title, theme, locale, first page ----------------------------------------------------

TEST_F(RootViewTest, TheTitleIsTheOperatorsTrimmedNameOrCorvane)
{
    start();
    EXPECT_EQ(engine->windowTitle(), QStringLiteral("Corvane"));
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  Acme Wallet \t"), QStringLiteral("Acme Wallet")},
        {QString(), QStringLiteral("Corvane")},
        {QStringLiteral("   "), QStringLiteral("Corvane")},
        {QStringLiteral("Corvane Pro"), QStringLiteral("Corvane Pro")},
    };
    for (const auto& [name, title] : cases) {
        // Changes a copy of the current configuration, so one case differs from the one before it
        // in the name alone. The blank names come after a real one, which shows that the title
        // falls back and does not keep the old name.
        auto config = std::make_shared<AdminConfigModel>(graph->adminConfigProvider().config());
        config->appName = name;
        graph->adminConfigProvider().applyConfig(config);
        EXPECT_EQ(engine->windowTitle(), title) << name.toStdString();
        EXPECT_EQ(window->windowTitle(), title) << name.toStdString();
    }
}

TEST_F(RootViewTest, ANewBrandColourAppliesItsThemeWithACrossFade)
{
    start();
    EXPECT_EQ(app->appliedBrandColor(), graph->adminConfigProvider().config().primaryColor);
    // start() has switched animations off, and with them off there would be no fade to observe.
    app->setAnimationsEnabled(true);
    showWindow();
    auto config = std::make_shared<AdminConfigModel>(graph->adminConfigProvider().config());
    config->primaryColor = QStringLiteral("#E0428A");
    graph->adminConfigProvider().applyConfig(config);
    // The colour and the theme are already new when applyConfig() returns; the fade just covers
    // the change on screen. isThemeCrossFading() has to be read before the event loop runs on and
    // lets the fade end.
    EXPECT_EQ(app->appliedBrandColor(), QStringLiteral("#E0428A"));
    EXPECT_EQ(Theme::current().primary, QColor(QStringLiteral("#E0428A")));
    EXPECT_TRUE(app->isThemeCrossFading());
    EXPECT_TRUE(spinUntil([&] { return !app->isThemeCrossFading(); }, 2000ms));

    // The same colour again, or another change of the configuration, fades nothing.
    config = std::make_shared<AdminConfigModel>(*config);
    config->appName = QStringLiteral("Other");
    graph->adminConfigProvider().applyConfig(config);
    EXPECT_FALSE(app->isThemeCrossFading());
    EXPECT_EQ(app->appLocale().language(), QLocale::English);
    EXPECT_EQ(app->localizations().localeName(), QStringLiteral("en"));
}

TEST_F(RootViewTest, TheFirstPageIsTheGateOrAPlainPageSayingItIsUnavailable)
{
    start();
    // SetUp cleared the screen registry, so no gate is registered and the plain page stands in its
    // place.
    ASSERT_EQ(app->navigator().depth(), 1);
    EXPECT_NE(qobject_cast<UnavailableScreenPage*>(app->navigator().currentRoute()->page()), nullptr);
    EXPECT_EQ(Navigator::root(), &app->navigator());
    EXPECT_EQ(OverlayHost::root(), &app->overlayHost());
    // Taken down by hand in the order TearDown uses. start() replaces the graph first, which would
    // pull it away from under the old app if that were still alive.
    window.reset();
    engine.reset();
    graph.reset();

    // Registered before start(), because the first page is built while the app starts.
    ScreenRegistry::instance().adminConfigGate.registerScreen([] {
        auto* gate = new QWidget;
        gate->setObjectName(QStringLiteral("gateStandIn"));
        return gate;
    });
    start();
    EXPECT_EQ(app->navigator().currentRoute()->page()->objectName(), QStringLiteral("gateStandIn"));
}

// ---- keys, presses, lifecycle ------------------------------------------------------------

TEST_F(RootViewTest, EscapeClosesTheTopPageOrDismissibleOverlayOnly)
{
    start();
    showWindow();
    Navigator& navigator = app->navigator();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(navigator.depth(), 1) << "the first page stays";

    Overlay* locked = app->overlayHost().showDialog(new QLabel(QStringLiteral("Required")), [] {
        // Takes the dialog defaults and changes one option, so that Escape is the one thing about
        // this dialog that differs from an ordinary one.
        Overlay::Options o = Overlay::defaults(Overlay::Kind::dialog);
        o.dismissible = false;
        return o;
    }());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(app->overlayHost().overlays(), std::vector<Overlay*>{locked});
    locked->close();
    QCoreApplication::processEvents();

    // Created outside the builder so that the test keeps a pointer to it. The layout hands it over
    // to the page once the builder runs.
    auto* field = new QLineEdit;
    navigator.push(new Route([field] {
        auto* page = new QWidget;
        (new QVBoxLayout(page))->addWidget(field);
        return page;
    }));
    ASSERT_EQ(navigator.depth(), 2);
    app->overlayHost().showSheet(new QLabel(QStringLiteral("Sheet")));
    // From a focused field, the key goes up to the window.
    QTest::keyClick(field, Qt::Key_Escape);
    // One press of Escape does one thing: the sheet goes and the page under it stays at depth 2.
    // It takes a second press to pop the page.
    EXPECT_TRUE(app->overlayHost().overlays().empty());
    EXPECT_EQ(navigator.depth(), 2);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(RootViewTest, ControlKeysRefreshLockAndOpenSettings)
{
    start();
    showWindow();
    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
    // The log is read after this load has appeared, and the 30 ms that follow would let a doubled
    // refresh show up in the counts.
    ASSERT_TRUE(spinUntil([&] { return calls.contains(QStringLiteral("wallet:token approvals")); }));
    spinFor(30ms);
    EXPECT_EQ(calls.count(QStringLiteral("wallet:balances")), 1);
    EXPECT_EQ(calls.count(QStringLiteral("wallet:nfts")), 1) << "a full pass";

    // Other modifiers or plain keys do nothing here.
    calls.clear();
    QTest::keyClick(window.get(), Qt::Key_R);
    // Control with Shift is a different combination; the refresh key has to match its modifiers
    // exactly.
    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    spinFor(20ms);
    EXPECT_TRUE(calls.isEmpty());

    // Without a PIN the lock key leaves the application open.
    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(AppLockService::instance().isLocked());

    // Nothing is connected yet: the settings key does nothing.
    QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
    int opened = 0;
    app->setOpenSettingsTab([&] { ++opened; });
    QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
    // The press made before a handler was set is not kept for later. Two presses and one handler
    // call give a count of 1.
    EXPECT_EQ(opened, 1);
    app->setOpenSettingsTab([] { throw std::runtime_error("no shell"); });
    QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(zoneErrors.isEmpty()) << "an action swallows its own failure";
}

TEST_F(RootViewTest, TheLockKeyLocksWithAPinSet)
{
    // The flag goes to the preferences and the hash to the secure store before initialize() runs,
    // so the service comes up with a PIN. It is then unlocked with that PIN, so that it is the key
    // press further down which locks it.
    prefs->setBool(QStringLiteral("app_lock.has_pin"), true);
    await(SecureStore::instance().write(QStringLiteral("app_lock.pin_hash"), pinHash(QStringLiteral("2468"))));
    AppLockService& lock = AppLockService::instance();
    await(lock.initialize());
    ASSERT_TRUE(await(lock.unlock(QStringLiteral("2468"))));
    start();
    showWindow();
    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(lock.isLocked());
}

TEST_F(RootViewTest, TheLockKeyEmptiesASensitiveClipboardAlsoWithoutAPin)
{
    start();
    showWindow();
    await(SecureClipboardService::copySensitiveText(QStringLiteral("a copied recovery phrase")));
    // Makes sure that the text did arrive; otherwise the empty clipboard below would prove
    // nothing.
    ASSERT_EQ(clipboard->text(), QStringLiteral("a copied recovery phrase"));
    // One key press has two effects, and they are independent: the clipboard is emptied even when
    // the lock has no PIN to work with.
    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(AppLockService::instance().isLocked()) << "no PIN to lock with";
    EXPECT_EQ(clipboard->text(), QString());
    SecureClipboardService::resetForTests();
}

TEST_F(RootViewTest, APressOutsideATextFieldTakesItsFocus)
{
    QLineEdit* field = nullptr;
    QWidget* blank = nullptr;
    // The builder runs inside start() and fills in the two pointers through its reference
    // captures, so both can be used once start() has returned.
    start([&] {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        field = new QLineEdit;
        blank = new QWidget;
        blank->setMinimumHeight(200);
        column->addWidget(field);
        column->addWidget(blank);
        return page;
    });
    showWindow();
    // A widget has keyboard focus just while its window is the active one, so the window has to be
    // active before focus is set and checked.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus()) << "a press on the field keeps it";
    // The blank widget is at least 200 pixels high, so the point (20, 20) lies inside it and clear
    // of the field.
    QTest::mouseClick(blank, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(RootViewTest, LifecycleChangesReachWalletStateAndTheClipboardObserver)
{
    start();
    EXPECT_TRUE(SecureClipboardService::isLifecycleObserverAttached());
    WalletProviderLifecycleTestAccess access{*wallet};
    // Starts the timers first, so that finding them stopped after the change means something.
    access.armTimers();
    AppLifecycle::instance().setState(AppLifecycleState::inactive);
    EXPECT_FALSE(access.pollTimerActive());
    EXPECT_FALSE(access.pendingMonitorActive());

    // Back to resumed first, so that the next switch to inactive is a real change of state. It
    // also means that the address is copied while the app is in front.
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    await(SecureClipboardService::copyAddress(kAddress));
    // Even an address goes to the clipboard marked as sensitive.
    EXPECT_EQ(clipboard->sensitive.last(), true);
    AppLifecycle::instance().setState(AppLifecycleState::inactive);
    // Going inactive empties the clipboard and also forgets the remembered address, so neither can
    // be read once the app has left the front.
    EXPECT_EQ(clipboard->text(), QString());
    EXPECT_EQ(SecureClipboardService::lastCopiedAddress(), std::nullopt);
}

// ---- transaction result notices ----------------------------------------------------------

TEST_F(RootViewTest, NoticesSayWhatHappenedWhereWithTheirAction)
{
    const QString failedHash = QStringLiteral("0xfa11");
    const QString incomingHash = QStringLiteral("0x1c0e");
    // Puts a failed outgoing transaction on chain 8453 and an incoming one on chain 42161. Entries
    // with these hashes can take their chain and direction from the wallet when the metadata says
    // nothing.
    start({}, [&](WalletProvider& w) {
        WalletProviderTestAccess{w}.setTransactions({record(failedHash, 8453), record(incomingHash, 42161, true)});
    });
    const QString base = wallet->chainModelForChainId(8453).name;
    const QString arbitrum = wallet->chainModelForChainId(42161).name;
    using T = AppNotificationType;
    // An entry and what should be seen for it. The chain name comes from the metadata if present
    // and not empty, then from the transaction found in the wallet, and otherwise reads "this
    // network".
    struct Case {
        AppNotificationModel entry;
        QString message;  // empty: nothing shown
        QString action;
    };
    // The transfer type is matched without regard to case: Bridge_Out reads as Bridge, NFT_SEND as
    // NFT transfer. With no type given, the found transaction's direction decides between Send and
    // Receive. Details appears for a failed transaction that the wallet knows; 0xb1 failed too but
    // is unknown, so it gets View. The last four entries show nothing: a missing hash, a blank
    // hash, a pending transaction and a warning about something else.
    const Case cases[] = {
        {entry(T::txConfirmed, QStringLiteral("tx_result:") + kHash + QStringLiteral(":ok"),
               {{"txHash", kHash}, {"chainName", "Base"}, {"transferType", "swap"}}),
         QStringLiteral("Swap confirmed on Base."), QStringLiteral("View")},
        {entry(T::txFailed, QStringLiteral("tx_result:0xfa11:fail"), {{"txHash", failedHash}}),
         QStringLiteral("Send failed on ") + base + u'.', QStringLiteral("Details")},
        {entry(T::securityWarning, QStringLiteral("tx_unknown:0xabc"), {{"txHash", "0xabc"}}),
         QStringLiteral("Transaction is taking longer than expected on this network."), QStringLiteral("View")},
        {entry(T::txConfirmed, QStringLiteral("tx_result:0x1c0e:ok"), {{"txHash", incomingHash}}),
         QStringLiteral("Receive confirmed on ") + arbitrum + u'.', QStringLiteral("View")},
        {entry(T::txFailed, QStringLiteral("tx_result:0xb1:fail"), {{"txHash", "0xb1"}, {"transferType", "Bridge_Out"}, {"chainName", ""}}),
         QStringLiteral("Bridge failed on this network."), QStringLiteral("View")},
        {entry(T::txConfirmed, QStringLiteral("tx_result:0xn1:ok"), {{"txHash", "0xn1"}, {"transferType", "NFT_SEND"}, {"chainName", "Polygon"}}),
         QStringLiteral("NFT transfer confirmed on Polygon."), QStringLiteral("View")},
        {entry(T::txFailed, QStringLiteral("tx_result:0xfa11:fail2"), {{"txHash", failedHash}, {"transferType", "swap"}}),
         QStringLiteral("Swap failed on ") + base + u'.', QStringLiteral("Details")},
        {entry(T::txConfirmed, QStringLiteral("tx_result::ok"), {{"chainName", "Base"}}), {}, {}},
        {entry(T::txConfirmed, QStringLiteral("tx_result:  :ok"), {{"txHash", "  "}}), {}, {}},
        {entry(T::txPending, QStringLiteral("tx_pending:0x1"), {{"txHash", "0x1"}}), {}, {}},
        {entry(T::securityWarning, QStringLiteral("phishing:0x1"), {{"txHash", "0x1"}}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.id.toStdString());
        // Result notices stay until dismissed. Without this, the cases that expect nothing would
        // read the notice of the case before.
        snackBars().clear();
        // 3000 ms lie beyond the two seconds in which a repeated entry is held back.
        clock->advance(3000);
        push(c.entry);
        EXPECT_EQ(noticeText(), c.message);
        EXPECT_EQ(actionText(), c.action);
    }

    // What the centre itself sends is understood the same way.
    snackBars().clear();
    clock->advance(3000);
    await(NotificationCenterService().emitTxResult(QStringLiteral("Base"), true, QStringLiteral("ETH"), kHash,
                                                   QStringLiteral("swap")));
    EXPECT_EQ(noticeText(), QStringLiteral("Swap confirmed on Base."));
    // Sent without clearing first: the newer notice takes the place of the one on show.
    await(NotificationCenterService().emitTxUnknown(QString(), QStringLiteral("0xdef")));
    EXPECT_EQ(noticeText(), QStringLiteral("Transaction is taking longer than expected on this network."));
}

TEST_F(RootViewTest, TheSameEntryWithinTwoSecondsShowsOnce)
{
    start();
    // Counts the notices put on show. current() alone could not tell a repeated notice from the
    // one already there.
    QSignalSpy shown(&snackBars(), &SnackBarHost::shown);
    const AppNotificationModel ok =
        entry(AppNotificationType::txConfirmed, QStringLiteral("tx_result:0x1:ok"), {{"txHash", "0x1"}, {"chainName", "Base"}});
    push(ok);
    // The steps add up to 999, 1999 and 2000 ms since the first notice, and the entry comes
    // through again at exactly 2000. The time runs from the last notice shown, not from the last
    // push: if the pushes held back restarted it, the final one would come just 1 ms later and be
    // held back too.
    clock->advance(999);
    push(ok);
    EXPECT_EQ(shown.count(), 1);
    clock->advance(1000);
    push(ok);
    EXPECT_EQ(shown.count(), 1) << "1999 ms after the last one shown";
    clock->advance(1);
    push(ok);
    EXPECT_EQ(shown.count(), 2);
    // Another entry between resets nothing for the first; it is simply not the last one.
    push(entry(AppNotificationType::txConfirmed, QStringLiteral("tx_result:0x2:ok"), {{"txHash", "0x2"}}));
    // No time has passed since this entry was last shown, yet it shows again, because the one
    // remembered is now 0x2. The count goes from 2 to 4.
    push(ok);
    EXPECT_EQ(shown.count(), 4);
}

TEST_F(RootViewTest, ANoticeStaysUntilActedOnOrDismissed)
{
    start();
    showWindow();
    push(entry(AppNotificationType::txConfirmed, QStringLiteral("tx_result:0x1:ok"), {{"txHash", "0x1"}}));
    SnackBarView* view = snackBars().current();
    ASSERT_NE(view, nullptr);
    // Both are set on a result notice, and persistence wins over the duration; the next step
    // proves it with a much shorter time.
    EXPECT_TRUE(view->spec().persistent);
    EXPECT_EQ(view->spec().duration, 5000ms);

    // A stay-on notice with a short time still stays.
    SnackBarSpec spec = view->spec();
    spec.duration = 10ms;
    snackBars().clear();
    snackBars().enqueue(spec);
    // Six times the duration given, so a notice that followed its timer would be gone by now.
    spinFor(60ms);
    ASSERT_NE(snackBars().current(), nullptr);

    // The page under it stays usable outside its box; a click on it dismisses it.
    QWidget* page = app->navigator().currentRoute()->page();
    // The point lies 30 pixels above the notice's top edge. The overlay host spans the page, so
    // finding the page there shows that it lets presses outside the box through.
    const QPoint above = snackBars().current()->mapTo(window.get(), QPoint(10, -30));
    EXPECT_EQ(window->childAt(above), page);
    // Near the corner, away from the action button, so this tests the dismissal and not the
    // action.
    QTest::mouseClick(snackBars().current(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(snackBars().current(), nullptr);
}

TEST_F(RootViewTest, DetailsOpensTheFailedTransactionsPage)
{
    const QString failedHash = QStringLiteral("0xfa11");
    start({}, [&](WalletProvider& w) { WalletProviderTestAccess{w}.setTransactions({record(failedHash, 8453)}); });
    showWindow();
    const AppNotificationModel failed =
        entry(AppNotificationType::txFailed, QStringLiteral("tx_result:0xfa11:fail"), {{"txHash", failedHash}});

    // Not part of this build: a plain page says so.
    push(failed);
    pressAction();
    // The page may open on a later turn of the event loop, so the depth is waited for and not read
    // at once.
    ASSERT_TRUE(spinUntil([&] { return app->navigator().depth() == 2; }));
    EXPECT_NE(qobject_cast<UnavailableScreenPage*>(app->navigator().currentRoute()->page()), nullptr);
    app->navigator().pop();

    QString opened;
    // Registered after the first visit, and the next press finds it: the screen is looked up when
    // the action is pressed, not when the app starts.
    ScreenRegistry::instance().transactionDetailScreen.registerScreen([&](TransactionModel tx) {
        opened = tx.hash;
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("transactionDetailStandIn"));
        return page;
    });
    // The same entry is pushed a second time, so the clock has to pass the two-second window or no
    // notice would appear.
    clock->advance(3000);
    push(failed);
    pressAction();
    ASSERT_TRUE(spinUntil([&] { return app->navigator().depth() == 2; }));
    EXPECT_EQ(app->navigator().currentRoute()->page()->objectName(), QStringLiteral("transactionDetailStandIn"));
    EXPECT_EQ(opened, failedHash);
    EXPECT_EQ(snackBars().current(), nullptr) << "the notice left when pressed";
    // Details stays inside the app; the explorer is opened by View.
    EXPECT_TRUE(urlLauncher->launched.isEmpty());
}

TEST_F(RootViewTest, ViewOpensTheExplorerPageOrSaysItCannot)
{
    const QString known = QStringLiteral("0xc0ffee");
    start({}, [&](WalletProvider& w) { WalletProviderTestAccess{w}.setTransactions({record(known, 8453)}); });
    showWindow();

    // A found transaction's own chain; else the selected chain.
    push(entry(AppNotificationType::txConfirmed, QStringLiteral("tx_result:0xc0ffee:ok"), {{"txHash", known}}));
    pressAction();
    ASSERT_TRUE(spinUntil([&] { return urlLauncher->launched.size() == 1; }));
    // The hash is in the wallet, so the link uses that transaction's own chain, 8453, whichever
    // chain is selected.
    EXPECT_EQ(urlLauncher->launched.last(), QUrl(wallet->explorerTxUrlForChain(8453, known)));
    clock->advance(3000);
    // This hash is not among the wallet's transactions, so the link falls back to the selected
    // chain.
    push(entry(AppNotificationType::txConfirmed, QStringLiteral("tx_result:0xd1:ok"), {{"txHash", "0xd1"}}));
    pressAction();
    ASSERT_TRUE(spinUntil([&] { return urlLauncher->launched.size() == 2; }));
    EXPECT_EQ(urlLauncher->launched.last(), QUrl(wallet->explorerTxUrlForChain(wallet->currentChain().chainId, QStringLiteral("0xd1"))));
    EXPECT_EQ(urlLauncher->launched.last().scheme(), QStringLiteral("https"));

    // Both ways refuse: one notice says so.
    urlLauncher->accept = false;
    clock->advance(3000);
    push(entry(AppNotificationType::txConfirmed, QStringLiteral("tx_result:0xd2:ok"), {{"txHash", "0xd2"}}));
    pressAction();
    ASSERT_TRUE(spinUntil([&] { return noticeText() == TxResultSnackBarListener::explorerFailureMessage; }));
    // Refused attempts are recorded too. Two links were opened before, and this press tried two
    // ways, which makes 4.
    EXPECT_EQ(urlLauncher->launched.size(), 4);
    // Unlike a result notice, this one goes away by itself: it is not persistent, so its 4000 ms
    // count.
    EXPECT_EQ(snackBars().current()->spec().duration, 4000ms);
    EXPECT_FALSE(snackBars().current()->spec().persistent);
}

TEST_F(RootViewTest, TheThreeLooksOfANotice)
{
    start({}, [&](WalletProvider& w) { WalletProviderTestAccess{w}.setTransactions({record(QStringLiteral("0xfa11"), 8453)}); });
    showWindow();
    using T = AppNotificationType;
    using O = TxResultSnackBarListener::Outcome;
    // One kind of notice with its expected colours, written as ARGB values. The accent is also
    // compared with what lookFor() gives for the outcome.
    struct Look {
        const char* name;
        AppNotificationModel entry;
        O outcome;
        QRgb background;
        QRgb accent;
    };
    const Look looks[] = {
        {"taking_long", entry(T::securityWarning, QStringLiteral("tx_unknown:0x9"), {{"txHash", "0x9"}, {"chainName", "Ethereum"}}),
         O::takingLong, 0xFF3A2A0B, 0xFFF5A623},
        {"confirmed", entry(T::txConfirmed, QStringLiteral("tx_result:0x8:ok"), {{"txHash", "0x8"}, {"chainName", "Base"}, {"transferType", "swap"}}),
         O::confirmed, 0xFF0D3320, 0xFF00D98B},
        {"failed", entry(T::txFailed, QStringLiteral("tx_result:0xfa11:fail"), {{"txHash", "0xfa11"}}), O::failed, 0xFF3D0D0D,
         0xFFFF4D6A},
    };
    for (const Look& look : looks) {
        for (int width : {720, 1100, 1400}) {
            SCOPED_TRACE(std::string(look.name) + " " + std::to_string(width));
            window->resize(width, 780);
            QCoreApplication::processEvents();
            // The same entry is pushed once for each of the three widths, so the old notice is
            // cleared and the clock moved past the repeat window before it is sent again.
            snackBars().clear();
            clock->advance(3000);
            push(look.entry);
            QCoreApplication::processEvents();
            SnackBarView* view = snackBars().current();
            ASSERT_NE(view, nullptr);
            const QImage image = savePicture(*window, QStringLiteral("tx_notice_%1_%2").arg(QLatin1String(look.name)).arg(width));
            // The notice and the overlay host are both mapped to the window, so their edges can be
            // compared with each other and with the picture.
            const QRect box(view->mapTo(window.get(), QPoint(0, 0)), view->size());
            const QRect host(app->overlayHost().mapTo(window.get(), QPoint(0, 0)), app->overlayHost().size());
            EXPECT_EQ(box.left() - host.left(), 16);
            // QRect::right() and bottom() give the last pixel inside. Both rectangles are read the
            // same way, so the difference is still the true margin.
            EXPECT_EQ(host.right() - box.right(), 16);
            EXPECT_EQ(host.bottom() - box.bottom(), 20);
            // 6 pixels in from the left edge lies before the strip sampled next, which starts at
            // 14, so there is plain background here and the colour has to match exactly.
            EXPECT_EQ(image.pixelColor(box.left() + 6, box.center().y()), QColor::fromRgba(look.background));
            // Looks at a strip 18 pixels wide near the left edge, with 8 pixels left off at the
            // top and bottom. The strongest ink there is the accent, compared with a tolerance
            // because drawn edges are blended with the background.
            EXPECT_LE(colourDistance(strongestInk(image, QRect(box.left() + 14, box.top() + 8, 18, box.height() - 16)),
                                     QColor::fromRgba(look.accent)), 40);
            QAbstractButton* action = view->actionButton();
            ASSERT_NE(action, nullptr);
            const QRect actionBox(action->mapTo(window.get(), QPoint(0, 0)), action->size());
            EXPECT_LE(box.right() - actionBox.right(), 16);
            EXPECT_LE(colourDistance(strongestInk(image, actionBox), QColor::fromRgba(0xFFF0F4FF)), 24);
            EXPECT_EQ(view->spec().messageColor, QColor::fromRgba(0xFFF0F4FF));
            EXPECT_EQ(view->spec().messageWeight, 600);
            EXPECT_EQ(view->spec().accent, TxResultSnackBarListener::lookFor(look.outcome).accent);
        }
    }
}

} // namespace
