// The home shell's frame: tab stack, bottom bar, overlays, fallback screens, tick and start-up.
#include "features/redesign/corvane_redesign_shell.h"
#include "features/redesign/shell_bottom_bar.h"
#include "features/redesign/shell_fallback_screens.h"
#include "features/redesign/shell_tab_scope.h"

#include "core/chain_registry.h"
#include "platform/clock_timer.h"
#include "platform/http_client.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/swap_live_execution.h"
#include "state/wallet_provider.h"
#include "ui_kit/failed_view_fallback.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "utils/logger.h"

#include "support/wallet_provider_test_access.h"
#include "ui/ui_test_support.h"

#include <QAction>
#include <QAccessible>
#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

/// Answers every request as a refused connection and remembers what was asked.
class RecordingHttpClient : public HttpClient {
public:
    QList<QUrl> urls;
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        urls.append(request.url);
        HttpResponse response;
        response.failure = HttpFailure::transport;
        response.errorText = QStringLiteral("Connection refused");
        response.neverSent = true;
        co_return response;
    }
};

/// The swap state's seam, recording what the shell hands it.
class FakeSwapState : public QObject, public SwapLiveExecutionTarget {
    Q_OBJECT
public:
    int configured = 0;
    SwapLiveExecution execution;
    void configureLiveExecution(SwapLiveExecution e) override
    {
        ++configured;
        execution = std::move(e);
    }
Q_SIGNALS:
    void changed();
};

/// A module whose load ends when the test says so (or fails).
struct SlowModule {
    bool fail = false;
    int loads = 0;
    std::shared_ptr<QAction> gate = std::make_shared<QAction>();
    DeferredModule::Loader loader()
    {
        return [this]() -> QCoro::Task<void> {
            ++loads;
            std::shared_ptr<QAction> g = gate;
            co_await qCoro(g.get(), &QAction::triggered);
            if (fail) throw ModuleLoadError(QStringLiteral("module broken"));
        };
    }
    void release() { gate->trigger(); }
};

QWidget* standIn(const QString& name)
{
    auto* w = new QLabel(name);
    w->setObjectName(name);
    return w;
}

ShellAsset row(const QString& symbol, double fiat, const QString& chain = QStringLiteral("eth"), const QString& name = {})
{
    ShellAsset a;
    a.symbol = symbol;
    a.name = name.isEmpty() ? symbol : name;
    a.chainKey = chain;
    a.amount = 1;
    a.fiatValue = fiat;
    a.hasPrice = true;
    return a;
}

class ShellTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        // Endpoint validation counts as just done, so nothing probes a public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        ScreenRegistry::resetForTesting();
        PriceService::resetSharedStateForTests();
        http = std::make_shared<RecordingHttpClient>();
        HttpClient::install(http);
        ClockTimer::setPollStepForTests(2ms);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        graph = std::make_unique<ProviderGraph>();
        graph->fill<WalletProvider>(ProviderGraph::Slot::wallet,
                                    [](ProviderGraph&) { return new WalletProvider(withoutPassLoads()); });
        wallet = &graph->walletProvider();
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
    }
    void TearDown() override
    {
        shell.reset();
        navigator.reset();
        graph.reset();
        spinFor(5ms);
        Logger::setHook({});
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        ScreenRegistry::resetForTesting();
        ClockTimer::setPollStepForTests(0ms);
        HttpClient::install(nullptr);
        ChainRegistry::resetInstanceForTests();
        UiTest::TearDown();
    }

    CorvaneRedesignShell& makeShell(CorvaneRedesignShell::Options options = {}, QSize size = {1280, 800})
    {
        options.priceHttpClient = http;
        shell = std::make_unique<CorvaneRedesignShell>(*graph, std::move(options));
        shell->resize(size);
        shell->show();
        // The first frame's steps: the first live load has started, the delays count from now.
        EXPECT_TRUE(spinUntil([&] { return shell->loadGeneration() >= 1; }));
        return *shell;
    }

    /// Runs the delayed start-up steps (4 s, 5 s, 8 s) to their end, and the market-snapshot
    /// debounce that the forced load arms.
    void settleStartup()
    {
        clock->advance(9000);
        EXPECT_TRUE(spinUntil([&] {
            return shell->builtTabs().size() == 5 && shell->loadGeneration() >= 2 && !shell->isLoading();
        })) << "the start-up loads did not end";
        clock->advance(300);
        EXPECT_TRUE(spinUntil([&] { return !shell->isTrackedSnapshotRefreshPending(); }));
        EXPECT_TRUE(spinUntil([&] { return !shell->isMiniBalanceLoadPending(); }));
    }

    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(5ms);
    }

    BottomBarTabItem* item(const QString& id) const { return shell->bottomBar()->item(id); }

    QStringList selectedItems() const
    {
        QStringList ids;
        for (BottomBarTabItem* i : shell->bottomBar()->items())
            if (i->isSelected()) ids.append(i->item().id);
        return ids;
    }

    int shownSlot() const
    {
        for (int i = 0; i < 5; ++i)
            if (shell->tabSlot(i)->isVisible()) return i;
        return -1;
    }

    void applyAdmin(std::function<void(AdminConfigModel&)> edit)
    {
        auto model = std::make_shared<AdminConfigModel>(graph->adminConfigProvider().config());
        edit(*model);
        graph->adminConfigProvider().applyConfig(model);
        spinFor(5ms);
    }

    std::shared_ptr<RecordingHttpClient> http;
    std::unique_ptr<ProviderGraph> graph;
    WalletProvider* wallet = nullptr;
    std::unique_ptr<CorvaneRedesignShell> shell;
    std::unique_ptr<Navigator> navigator;
};

TEST_F(ShellTest, EachBarItemSelectsItsTabAndOnlyItsItem)
{
    makeShell();
    EXPECT_EQ(shell->activeTab(), QStringLiteral("home"));
    EXPECT_EQ(selectedItems(), QStringList{QStringLiteral("home")});
    EXPECT_EQ(shownSlot(), 0);

    struct Case {
        const char* id;
        int slot;
        bool overlay;
    };
    const Case cases[] = {{"activity", 1, false}, {"swap", 2, false},  {"discover", 3, false},
                          {"insights", 0, true},  {"settings", 4, false}, {"home", 0, false}};
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        const qsizetype clicksBefore = haptics->played.count(QStringLiteral("selection"));
        click(item(id));
        spinFor(BottomBarTabItem::kSelectionMs * 1ms + 80ms);
        EXPECT_EQ(shell->activeTab(), id);
        EXPECT_EQ(shell->activeScreen(), id);
        EXPECT_EQ(shownSlot(), c.slot) << c.id;
        EXPECT_EQ(shell->overlay() != nullptr, c.overlay) << c.id;
        EXPECT_EQ(selectedItems(), QStringList{id});
        EXPECT_TRUE(shell->builtTabs().contains(c.slot));
        EXPECT_EQ(haptics->played.count(QStringLiteral("selection")), clicksBefore + 1);

        // What is drawn: the selected item's icon box carries the accent tint, the others none.
        const QImage image = savePicture(*shell, QStringLiteral("shell_bar_") + id);
        for (BottomBarTabItem* tile : shell->bottomBar()->items()) {
            const QRectF box = tile->iconBoxRect();
            const QPoint corner = tile->mapTo(shell.get(), QPoint(int(box.left()) + 4, int(box.top()) + 18));
            const QColor fill = image.pixelColor(corner);
            const QColor plain = Theme::current().surface;
            if (tile->item().id == id) {
                EXPECT_GT(colourDistance(fill, plain), 8) << c.id << " " << tile->item().id.toStdString();
            } else {
                EXPECT_LE(colourDistance(fill, plain), 2) << c.id << " " << tile->item().id.toStdString();
            }
        }
    }
    EXPECT_EQ(shell->builtTabs(), (QSet<int>{0, 1, 2, 3, 4}));
}

TEST_F(ShellTest, BarItemsAreLabelledButtonsAndTheSelectedOneSaysSo)
{
    makeShell();
    const QStringList labels{QStringLiteral("Home"), QStringLiteral("Activity"), QStringLiteral("Swap"),
                             QStringLiteral("Discover"), QStringLiteral("Insights"), QStringLiteral("Settings")};
    ASSERT_EQ(shell->bottomBar()->items().size(), 6);
    for (int i = 0; i < 6; ++i) {
        BottomBarTabItem* tile = shell->bottomBar()->items()[i];
        EXPECT_EQ(tile->accessibleName(), labels[i]);
        EXPECT_EQ(tile->cursor().shape(), Qt::PointingHandCursor);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tile);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), labels[i]);
        EXPECT_EQ(a->state().selected, i == 0) << labels[i].toStdString();
        EXPECT_EQ(a->childCount(), 0);  // icon, label and indicator are not announced apart
    }
    // The highlighted Insights item draws in its own colours.
    EXPECT_EQ(item(QStringLiteral("insights"))->idleColor(), QColor::fromRgba(0xFFB7872E));
    EXPECT_EQ(item(QStringLiteral("insights"))->accentColor(), QColor::fromRgba(0xFF8CAEFF));
    EXPECT_EQ(item(QStringLiteral("home"))->idleColor(), QColor::fromRgba(WalletUiColors::muted));
}

TEST_F(ShellTest, TappingTheSelectedItemSwitchesAgainAndSprings)
{
    makeShell();
    settleStartup();
    const int builds = shell->frameBuildCount();
    click(item(QStringLiteral("home")));
    EXPECT_EQ(shell->frameBuildCount(), builds + 1);
    EXPECT_EQ(haptics->played.count(QStringLiteral("selection")), 1);
    BottomBarTabItem* home = item(QStringLiteral("home"));
    EXPECT_TRUE(home->isSpringRunning());
    EXPECT_DOUBLE_EQ(BottomBarTabItem::scaleForSpringValue(0.0), 0.82);
    EXPECT_DOUBLE_EQ(BottomBarTabItem::scaleForSpringValue(1.0), 1.0);
    ASSERT_TRUE(spinUntil([&] { return !home->isSpringRunning(); }));
    EXPECT_DOUBLE_EQ(home->springScale(), 1.0);
    EXPECT_TRUE(home->isSelected());
}

TEST_F(ShellTest, AnUnknownNameShowsHomeAndHighlightsNothing)
{
    makeShell();
    shell->changeTab(QStringLiteral("nowhere"));
    EXPECT_EQ(shell->activeTab(), QStringLiteral("nowhere"));
    EXPECT_EQ(shell->activeScreen(), QStringLiteral("nowhere"));
    EXPECT_EQ(shell->tabIndex(), 0);
    EXPECT_EQ(shownSlot(), 0);
    EXPECT_TRUE(selectedItems().isEmpty());
    EXPECT_EQ(shell->overlay(), nullptr);
}

TEST_F(ShellTest, ContentColumnAndBarFollowTheWindowWidth)
{
    struct Case {
        int width;
        int column;
    };
    for (const Case c : {Case{899, 899}, Case{900, 520}, Case{1280, 560}, Case{1600, 560}}) {
        makeShell({}, QSize(c.width, 700));
        const QRect column = rectIn(shell->contentColumn(), shell.get());
        const QRect bar = rectIn(shell->bottomBar(), shell.get());
        EXPECT_EQ(column.width(), c.column) << c.width;
        EXPECT_EQ(column.left(), (c.width - c.column) / 2) << c.width;
        EXPECT_EQ(bar.width(), c.column) << c.width;
        EXPECT_EQ(bar.left(), (c.width - c.column) / 2) << c.width;
        EXPECT_EQ(bar.bottom(), shell->height() - 1);
        EXPECT_EQ(column.bottom() + 1, bar.top());
        // The bar's top line is drawn across the bar only.
        const QImage image = shell->grab().toImage();
        EXPECT_EQ(image.pixelColor(bar.left() + 4, bar.top()), QColor::fromRgba(ShellBottomBar::kBorderColor));
        if (bar.left() > 4) {
            EXPECT_NE(image.pixelColor(bar.left() - 4, bar.top()), QColor::fromRgba(ShellBottomBar::kBorderColor));
        }
        EXPECT_TRUE(clippingProblems(shell.get()).isEmpty()) << clippingProblems(shell.get()).join(u'\n').toStdString();
        shell.reset();
    }
}

TEST_F(ShellTest, WithoutRoomTheContentShowsOnlyTheLoadingText)
{
    makeShell();
    const int barHeight = shell->bottomBar()->sizeHint().height();
    shell->resize(800, barHeight);
    spinFor(5ms);
    EXPECT_TRUE(shell->loadingLabel()->isVisibleTo(shell.get()));
    EXPECT_EQ(shell->loadingLabel()->text(), QStringLiteral("Loading wallet UI..."));
    EXPECT_FALSE(shell->contentColumn()->isVisibleTo(shell.get()));
    EXPECT_TRUE(shell->bottomBar()->isVisibleTo(shell.get()));
    shell->resize(800, 600);
    spinFor(5ms);
    EXPECT_FALSE(shell->loadingLabel()->isVisibleTo(shell.get()));
    EXPECT_TRUE(shell->contentColumn()->isVisibleTo(shell.get()));
}

TEST_F(ShellTest, ATapOutsideAnyControlTakesTheKeyboardFocusAway)
{
    auto* field = new QLineEdit;
    CorvaneRedesignShell::Options options;
    options.homeTab = [&field](CorvaneRedesignShell&) {
        auto* page = new QWidget;
        field->setParent(page);
        field->setGeometry(10, 10, 200, 30);
        return page;
    };
    makeShell(std::move(options));
    shell->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
    field->setFocus();
    spinFor(5ms);
    ASSERT_TRUE(field->hasFocus());
    QTest::mouseClick(shell->tabSlot(0), Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(ShellTest, UiTickRebuildsOnlyWhenTheUpdatedLabelMayChange)
{
    makeShell();
    settleStartup();
    struct Case {
        qint64 ageAtTickMs;
        bool rebuilds;
    };
    for (const Case c : {Case{59000, true}, Case{90000, false}, Case{120000, true}, Case{150000, false}}) {
        // Restart the tick now, so its next beat is exactly 30 s away.
        AppLifecycle::instance().setState(AppLifecycleState::inactive);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        shell->setLastUpdatedAt(QDateTime::fromMSecsSinceEpoch(clock->nowMs() + 30000 - c.ageAtTickMs, Qt::UTC));
        const int before = shell->frameBuildCount();
        clock->advance(30000);
        if (c.rebuilds) {
            EXPECT_TRUE(spinUntil([&] { return shell->frameBuildCount() > before; })) << c.ageAtTickMs;
        }
        spinFor(20ms);
        EXPECT_EQ(shell->frameBuildCount() - before, c.rebuilds ? 1 : 0) << c.ageAtTickMs;
    }
    // Under the insights overlay the tick does nothing.
    shell->changeTab(QStringLiteral("insights"));
    AppLifecycle::instance().setState(AppLifecycleState::inactive);
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    shell->setLastUpdatedAt(QDateTime::fromMSecsSinceEpoch(clock->nowMs() - 29000, Qt::UTC));
    const int before = shell->frameBuildCount();
    clock->advance(30000);
    spinFor(20ms);
    EXPECT_EQ(shell->frameBuildCount(), before);
    EXPECT_EQ(shell->tabIndex(), 0);
    EXPECT_EQ(selectedItems(), QStringList{QStringLiteral("insights")});
}

TEST_F(ShellTest, LeavingTheForegroundStopsTheTickAndReturningRestartsItOnce)
{
    makeShell();
    EXPECT_TRUE(shell->isUiTickRunning());
    AppLifecycle::instance().setState(AppLifecycleState::inactive);
    EXPECT_FALSE(shell->isUiTickRunning());
    AppLifecycle::instance().setState(AppLifecycleState::hidden);
    EXPECT_FALSE(shell->isUiTickRunning());
    int before = shell->frameBuildCount();
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    EXPECT_TRUE(shell->isUiTickRunning());
    EXPECT_EQ(shell->frameBuildCount(), before + 1);
    // A second "resumed" (from another source) neither restarts nor rebuilds.
    before = shell->frameBuildCount();
    shell->didChangeAppLifecycleState(AppLifecycleState::resumed);
    EXPECT_EQ(shell->frameBuildCount(), before);
    // Hidden straight away, then shown: restarted too.
    AppLifecycle::instance().setState(AppLifecycleState::hidden);
    EXPECT_FALSE(shell->isUiTickRunning());
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    EXPECT_TRUE(shell->isUiTickRunning());
}

TEST_F(ShellTest, StartUpBuildsTabsInTheBackgroundAndForcesALoadAt5s)
{
    SlowModule swap, send, browser;
    ScreenRegistry& registry = ScreenRegistry::instance();
    registry.swapScreen.registerScreen([](std::optional<TokenModel>) { return standIn(QStringLiteral("swapStandIn")); }, swap.loader());
    registry.unifiedSendWizardScreen.registerScreen(
        [](std::optional<PaymentUriParseResult>, bool) { return standIn(QStringLiteral("sendStandIn")); }, send.loader());
    registry.browserScreen.registerScreen(
        [](QString, std::optional<QString>, qint64) { return standIn(QStringLiteral("browserStandIn")); }, browser.loader());
    makeShell();
    // Idle pre-load: the three modules and the popular prices.
    EXPECT_EQ(swap.loads, 1);
    EXPECT_EQ(send.loads, 1);
    EXPECT_EQ(browser.loads, 1);
    EXPECT_TRUE(std::any_of(http->urls.cbegin(), http->urls.cend(),
                            [](const QUrl& u) { return u.toString().contains(QStringLiteral("ethereum")); }));
    swap.release();
    send.release();
    browser.release();
    spinFor(5ms);

    EXPECT_EQ(shell->builtTabs(), QSet<int>{0});
    EXPECT_EQ(shell->loadGeneration(), 1);  // the unforced load of the first frame
    clock->advance(4000);
    EXPECT_TRUE(spinUntil([&] { return shell->builtTabs().size() > 1; }));
    EXPECT_EQ(shell->builtTabs(), (QSet<int>{0, 3, 4}));
    EXPECT_EQ(shell->loadGeneration(), 1);
    clock->advance(1000);
    EXPECT_TRUE(spinUntil([&] { return shell->loadGeneration() > 1; }));
    EXPECT_EQ(shell->loadGeneration(), 2);  // forced, inside the 12 s throttle
    clock->advance(3000);
    EXPECT_TRUE(spinUntil([&] { return shell->builtTabs().size() > 3; }));
    EXPECT_EQ(shell->builtTabs(), (QSet<int>{0, 1, 2, 3, 4}));
    // Built in the background, but still not shown.
    EXPECT_EQ(shownSlot(), 0);
    EXPECT_NE(shell->tabSlot(2)->findChild<QWidget*>(QStringLiteral("swapStandIn")), nullptr);
}

TEST_F(ShellTest, LiveLoadsAreThrottledOnTheMonotonicClock)
{
    makeShell();
    settleStartup();
    const int generation = shell->loadGeneration();
    clock->advance(12000);
    await(shell->loadLiveWalletData(false));
    EXPECT_EQ(shell->loadGeneration(), generation + 1);
    EXPECT_FALSE(shell->isLoading());
    EXPECT_EQ(shell->lastUpdatedAt(), clock->now());
    clock->advance(11900);
    await(shell->loadLiveWalletData(false));
    EXPECT_EQ(shell->loadGeneration(), generation + 1);
    // The wall clock jumping ahead (a changed system time) does not open the throttle.
    clock->setWall(clock->nowMs() + 3'600'000);
    await(shell->loadLiveWalletData(false));
    EXPECT_EQ(shell->loadGeneration(), generation + 1);
    await(shell->loadLiveWalletData(true));
    EXPECT_EQ(shell->loadGeneration(), generation + 2);
    clock->advance(100);
    await(shell->loadLiveWalletData(false));
    EXPECT_EQ(shell->loadGeneration(), generation + 2);
    clock->advance(11900);
    await(shell->loadLiveWalletData(false));
    EXPECT_EQ(shell->loadGeneration(), generation + 3);  // exactly 12 s is not throttled
}

TEST_F(ShellTest, OnlyTheSelectedWalletValuesUpdateTheFrame)
{
    makeShell();
    settleStartup();
    WalletProviderTestAccess access{*wallet};
    int before = shell->frameBuildCount();
    access.setTransactions({TransactionModel{}});
    access.setBalance(QStringLiteral("1.5"));
    access.scheduleNotify();
    spinFor(10ms);
    EXPECT_EQ(shell->frameBuildCount(), before);

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"account index", [&] { access.setAccountIndex(3); }},
        {"address", [&] { access.setAddress(QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7")); }},
        {"data state", [&] { access.setDataState(WalletDataState::networkError); }},
        {"hd flag (not selected)", [&] { access.setHdWallet(!wallet->isHdWallet()); }},
    };
    const int expected[] = {1, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        before = shell->frameBuildCount();
        changes[i].apply();
        access.scheduleNotify();
        spinFor(10ms);
        EXPECT_EQ(shell->frameBuildCount() - before, expected[i]) << changes[i].what;
    }
}

TEST_F(ShellTest, VisibleRowsPinOperatorTokensFilterAndKeepTheTotalOfAllRows)
{
    QList<ShellAsset> rows{row(QStringLiteral("BTC"), 500, QStringLiteral("btc")),
                           row(QStringLiteral("ETH"), 300),
                           row(QStringLiteral("DUST"), 0.004),
                           row(QStringLiteral("USDT"), 50, QStringLiteral("eth"), QStringLiteral("Tether USD")),
                           row(QStringLiteral("USDC"), 40)};
    int calls = 0;
    CorvaneRedesignShell::Options options;
    options.buildAssets = [&](CorvaneRedesignShell&) {
        ++calls;
        return ShellAssetRows{QStringLiteral("k1"), rows};
    };
    makeShell(std::move(options));
    applyAdmin([](AdminConfigModel& m) { m.defaultHomeTokens = QStringList{QStringLiteral("usdc"), QStringLiteral("eth")}; });

    auto symbols = [&] {
        QStringList s;
        for (const ShellAsset& a : shell->visibleAssets()) s.append(a.symbol);
        return s.join(u',');
    };
    EXPECT_DOUBLE_EQ(shell->portfolioTotal(), 890.004);
    EXPECT_EQ(symbols(), QStringLiteral("USDC,ETH,BTC,USDT"));  // hide-zero is on by default
    EXPECT_TRUE(shell->visibleAssetsMemoKey()->startsWith(QStringLiteral("k1|usdc,eth|true|all|")));

    shell->setHomeSearchText(QStringLiteral("  uSd "));
    EXPECT_EQ(symbols(), QStringLiteral("USDC,USDT"));
    shell->setHomeSearchText(QStringLiteral("tether"));
    EXPECT_EQ(symbols(), QStringLiteral("USDT"));
    shell->setHomeSearchText({});
    shell->setSelectedChainFilter(QStringLiteral("btc"));
    EXPECT_EQ(symbols(), QStringLiteral("BTC"));
    EXPECT_DOUBLE_EQ(shell->portfolioTotal(), 890.004);
    shell->setSelectedChainFilter(QStringLiteral("all"));
    await(graph->settingsProvider().setHideZeroBalance(false));
    spinFor(5ms);
    EXPECT_EQ(symbols(), QStringLiteral("USDC,ETH,BTC,DUST,USDT"));
    EXPECT_GT(calls, 0);
}

TEST_F(ShellTest, DefaultRowsComeFromWalletStateVisibleTokens)
{
    makeShell();
    EXPECT_TRUE(shell->assets().isEmpty());
    EXPECT_DOUBLE_EQ(shell->portfolioTotal(), 0);
    EXPECT_TRUE(shell->visibleAssetsMemoKey().has_value());
}

TEST_F(ShellTest, SwitchedOffTabsShowTheDisabledScreenAndBackToHome)
{
    applyAdmin([](AdminConfigModel& m) {
        m.swapEnabled = false;
        m.discoverEnabled = false;
    });
    makeShell({}, QSize(900, 760));
    struct Case {
        const char* id;
        const char* title;
    };
    for (const Case c : {Case{"swap", "Swap is currently unavailable"}, Case{"discover", "Discover is currently unavailable"}}) {
        const QString id = QString::fromLatin1(c.id);
        for (int round = 0; round < 2; ++round) {
            click(item(id));
            QWidget* slot = shell->tabSlot(CorvaneRedesignShell::tabIndexForId(id));
            auto* screen = slot->findChild<FeatureDisabledScreen*>();
            ASSERT_NE(screen, nullptr) << c.id;
            ASSERT_TRUE(screen->isVisible());
            auto* title = screen->findChild<QLabel*>(QStringLiteral("featureDisabledTitle"));
            EXPECT_EQ(title->text(), QString::fromLatin1(c.title));
            EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("featureDisabledNotice"))->text(),
                      FeatureDisabledScreen::kNotice);
            if (round == 0) {
                const QImage image = savePicture(*shell, QStringLiteral("shell_disabled_") + id);
                // The amber badge is drawn above the title.
                const QRect titleRect = rectIn(title, shell.get());
                const int y = titleRect.top() - 16 - 6;
                const QColor badge = image.pixelColor(titleRect.center().x(), y);
                const QColor under = image.pixelColor(titleRect.center().x() - 60, y);
                EXPECT_LE(colourDistance(badge, blended(under, QColor::fromRgba(WalletUiColors::warning), 0.15)), 3);
                EXPECT_TRUE(clippingProblems(shell.get()).isEmpty()) << clippingProblems(shell.get()).join(u'\n').toStdString();
            }
            click(screen->findChild<QWidget*>(QStringLiteral("backToHome")));
            EXPECT_EQ(shell->activeTab(), QStringLiteral("home"));
            EXPECT_EQ(shell->activeScreen(), QStringLiteral("home"));
            EXPECT_EQ(selectedItems(), QStringList{QStringLiteral("home")});
            EXPECT_EQ(shownSlot(), 0);
        }
    }
    // Switched on again: the Swap slot gets its deferred screen.
    applyAdmin([](AdminConfigModel& m) { m.swapEnabled = true; });
    click(item(QStringLiteral("swap")));
    EXPECT_EQ(shell->tabSlot(2)->findChild<FeatureDisabledScreen*>(), nullptr);
    EXPECT_NE(shell->tabSlot(2)->findChild<DeferredSwapScreen*>(), nullptr);
}

TEST_F(ShellTest, VaultCorruptedKeepsTheBarAndRestoreOpensImportOverTheChooser)
{
    ScreenRegistry& registry = ScreenRegistry::instance();
    registry.onboardScreen.registerScreen([] { return standIn(QStringLiteral("onboardStandIn")); });
    registry.importWalletScreen.registerScreen([] { return standIn(QStringLiteral("importStandIn")); });
    WalletProviderTestAccess access{*wallet};
    for (const bool withDetail : {false, true}) {
        access.setVaultCorruptionMessage(withDetail ? std::optional<QString>(QStringLiteral("DecryptionError: mac mismatch"))
                                                    : std::nullopt);
        access.setDataState(WalletDataState::vaultCorrupted);
        spinFor(5ms);
        makeShell({}, QSize(900, 760));
        auto* screen = shell->findChild<VaultCorruptedScreen*>();
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(screen->isVisible());
        EXPECT_FALSE(shell->tabSlot(0)->isVisible());
        EXPECT_TRUE(shell->bottomBar()->isVisible());
        EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("vaultCorruptedTitle"))->text(), QStringLiteral("Wallet Unavailable"));
        EXPECT_EQ(screen->detailLabel() != nullptr, withDetail);
        if (withDetail) {
            EXPECT_EQ(screen->detailLabel()->text(), QStringLiteral("DecryptionError: mac mismatch"));
        }
        EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("restoreWallet")), nullptr);
        savePicture(*shell, withDetail ? QStringLiteral("shell_vault_corrupted_detail") : QStringLiteral("shell_vault_corrupted"));
        // The tabs still switch under it, and the screen stays.
        click(item(QStringLiteral("settings")));
        EXPECT_TRUE(screen->isVisible());
        EXPECT_EQ(selectedItems(), QStringList{QStringLiteral("settings")});
        shell.reset();
    }

    // Restore: the shell as a page of the navigator, replaced by the chooser with import on top.
    navigator = std::make_unique<Navigator>();
    navigator->setAnimationsEnabled(false);
    navigator->resize(900, 760);
    navigator->show();
    QPointer<CorvaneRedesignShell> page;
    navigator->push(new WalletPageRoute([&]() -> QWidget* {
        CorvaneRedesignShell::Options options;
        options.priceHttpClient = http;
        page = new CorvaneRedesignShell(*graph, options);
        return page;
    }));
    spinFor(10ms);
    ASSERT_TRUE(page);
    click(page->findChild<QWidget*>(QStringLiteral("restoreWallet")));
    ASSERT_TRUE(spinUntil([&] { return navigator->depth() == 2; }));
    EXPECT_EQ(navigator->routes()[0]->page()->objectName(), QStringLiteral("onboardStandIn"));
    EXPECT_EQ(navigator->routes()[1]->page()->objectName(), QStringLiteral("importStandIn"));
    navigator->pop();
    spinFor(5ms);
    EXPECT_EQ(navigator->currentRoute()->page()->objectName(), QStringLiteral("onboardStandIn"));
    EXPECT_TRUE(spinUntil([&] { return page.isNull(); }));
}

TEST_F(ShellTest, OverlayRenderFailureIsLoggedAndReloadHomeEndsOnHome)
{
    QStringList logged;
    Logger::setHook([&](const LoggedError& e, const std::optional<QString>&) { logged.append(e.text); });
    CorvaneRedesignShell::Options options;
    options.buildAssets = [](CorvaneRedesignShell&) { return ShellAssetRows{QStringLiteral("k"), {row(QStringLiteral("ETH"), 10)}}; };
    options.assetOverlay = [](CorvaneRedesignShell&, const ShellAsset&) -> QWidget* {
        throw std::runtime_error("chart exploded");
    };
    makeShell(std::move(options), QSize(900, 760));
    settleStartup();
    click(item(QStringLiteral("discover")));
    shell->openAssetOverlay(std::nullopt);
    auto* failure = qobject_cast<OverlayFailureView*>(shell->overlay());
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisible());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0], QStringLiteral("[CorvaneRedesignShell] Subscreen render error: Exception: chart exploded\n"));
    savePicture(*shell, QStringLiteral("shell_render_failure"));
    const int generation = shell->loadGeneration();
    click(failure->findChild<QWidget*>(QStringLiteral("reloadHome")));
    spinFor(5ms);
    EXPECT_EQ(shell->activeTab(), QStringLiteral("home"));
    EXPECT_EQ(shell->activeScreen(), QStringLiteral("home"));
    EXPECT_EQ(selectedItems(), QStringList{QStringLiteral("home")});
    EXPECT_EQ(shell->overlay(), nullptr);
    EXPECT_EQ(shownSlot(), 0);
    EXPECT_EQ(shell->loadGeneration(), generation + 1);  // a forced load, inside the throttle
}

TEST_F(ShellTest, AssetOverlayTakesTheSelectionOrTheFirstRowAndItsActionBarReplacesTheBar)
{
    QList<ShellAsset> rows;
    QStringList shown;
    CorvaneRedesignShell::Options options;
    options.buildAssets = [&](CorvaneRedesignShell&) { return ShellAssetRows{QString::number(rows.size()), rows}; };
    options.assetOverlay = [&](CorvaneRedesignShell&, const ShellAsset& asset) {
        shown.append(asset.symbol);
        return standIn(QStringLiteral("assetOverlay"));
    };
    options.assetActionBar = [](CorvaneRedesignShell&) { return standIn(QStringLiteral("assetActions")); };
    makeShell(std::move(options));
    click(item(QStringLiteral("activity")));

    shell->openAssetOverlay(std::nullopt);
    ASSERT_NE(shell->overlay(), nullptr);
    EXPECT_EQ(shell->overlay()->objectName(), QStringLiteral("noAssetSelected"));
    EXPECT_EQ(qobject_cast<QLabel*>(shell->overlay())->text(), QStringLiteral("No asset selected."));
    EXPECT_FALSE(shell->bottomBar()->isVisible());
    EXPECT_NE(shell->findChild<QWidget*>(QStringLiteral("assetActions")), nullptr);

    rows = {row(QStringLiteral("BTC"), 9), row(QStringLiteral("ETH"), 5)};
    shell->backToTab();
    EXPECT_TRUE(shell->bottomBar()->isVisible());
    EXPECT_EQ(selectedItems(), QStringList{QStringLiteral("activity")});
    EXPECT_EQ(shell->activeScreen(), QStringLiteral("activity"));
    shell->openAssetOverlay(std::nullopt);
    shell->openAssetOverlay(rows[1]);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("BTC"), QStringLiteral("ETH")}));
    // Any tab switch closes it.
    click(item(QStringLiteral("home")));
    EXPECT_EQ(shell->overlay(), nullptr);
    EXPECT_FALSE(shell->selectedAsset().has_value());
    EXPECT_TRUE(shell->bottomBar()->isVisible());
}

TEST_F(ShellTest, InsightsShowsProgressUntilItsModuleLoadsAndLaterAtOnce)
{
    SlowModule module;
    ScreenRegistry::instance().insightsScreen.registerScreen([] { return standIn(QStringLiteral("insightsStandIn")); },
                                                             module.loader());
    makeShell({}, QSize(900, 760));
    click(item(QStringLiteral("insights")));
    auto* deferred = qobject_cast<DeferredInsightsScreen*>(shell->overlay());
    ASSERT_NE(deferred, nullptr);
    EXPECT_FALSE(deferred->isLoaded());
    QWidget* progress = deferred->findChild<QWidget*>(QStringLiteral("deferredProgress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(shell->tabIndex(), 0);
    savePicture(*shell, QStringLiteral("shell_deferred_loading"));
    module.release();
    ASSERT_TRUE(spinUntil([&] { return deferred->isLoaded(); }));
    EXPECT_EQ(deferred->content()->objectName(), QStringLiteral("insightsStandIn"));

    click(item(QStringLiteral("home")));
    click(item(QStringLiteral("insights")));
    deferred = qobject_cast<DeferredInsightsScreen*>(shell->overlay());
    ASSERT_NE(deferred, nullptr);
    spinFor(1ms);
    EXPECT_TRUE(deferred->isLoaded());
    EXPECT_EQ(module.loads, 1);
}

TEST_F(ShellTest, AModuleThatFailsToLoadShowsTheFailedViewAndLoadsAgainNextTime)
{
    SlowModule module;
    module.fail = true;
    ScreenRegistry::instance().insightsScreen.registerScreen([] { return standIn(QStringLiteral("insightsStandIn")); },
                                                             module.loader());
    makeShell();
    click(item(QStringLiteral("insights")));
    auto* deferred = qobject_cast<DeferredInsightsScreen*>(shell->overlay());
    ASSERT_NE(deferred, nullptr);
    module.release();
    ASSERT_TRUE(spinUntil([&] { return deferred->hasFailed(); }));
    EXPECT_NE(qobject_cast<FailedViewFallback*>(deferred->content()), nullptr);
    module.fail = false;
    click(item(QStringLiteral("home")));
    click(item(QStringLiteral("insights")));
    deferred = qobject_cast<DeferredInsightsScreen*>(shell->overlay());
    module.release();
    ASSERT_TRUE(spinUntil([&] { return deferred->isLoaded() && !deferred->hasFailed(); }));
    EXPECT_EQ(module.loads, 2);
}

TEST_F(ShellTest, TheScopeIsFoundInsideTheSwapTabButNotFromAPushedPage)
{
    ScreenRegistry::instance().swapScreen.registerScreen([](std::optional<TokenModel>) { return standIn(QStringLiteral("swapStandIn")); });
    makeShell();
    click(item(QStringLiteral("swap")));
    QWidget* swap = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (swap = shell->tabSlot(2)->findChild<QWidget*>(QStringLiteral("swapStandIn"))); }));
    ShellTabScope* scope = ShellTabScope::maybeOf(swap);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->activeTab(), QStringLiteral("swap"));
    int notices = 0;
    QObject::connect(scope, &ShellTabScope::activeTabChanged, [&notices] { ++notices; });
    shell->rebuild();
    EXPECT_EQ(notices, 0);  // same tab: no notice
    scope->changeTab(QStringLiteral("activity"));
    EXPECT_EQ(shell->activeTab(), QStringLiteral("activity"));
    EXPECT_EQ(notices, 1);

    Navigator pages;
    pages.setAnimationsEnabled(false);
    pages.push(new WalletPageRoute([] { return standIn(QStringLiteral("pushedSwap")); }));
    EXPECT_EQ(ShellTabScope::maybeOf(pages.currentRoute()->page()), nullptr);
}

TEST_F(ShellTest, OpenSettingsTabReachesOnlyALiveShell)
{
    EXPECT_EQ(CorvaneRedesignShell::current(), nullptr);
    CorvaneRedesignShell::openSettingsTab();  // before any shell: nothing
    makeShell();
    EXPECT_EQ(CorvaneRedesignShell::current(), shell.get());
    shell->changeTab(QStringLiteral("insights"));
    CorvaneRedesignShell::openSettingsTab();
    EXPECT_EQ(shell->activeTab(), QStringLiteral("settings"));
    EXPECT_EQ(shell->overlay(), nullptr);
    EXPECT_EQ(shownSlot(), 4);
    shell.reset();
    EXPECT_EQ(CorvaneRedesignShell::current(), nullptr);
    CorvaneRedesignShell::openSettingsTab();  // after it: nothing
}

TEST_F(ShellTest, LiveSwapExecutionIsWiredOnceWhenTheWalletHasAnAddress)
{
    FakeSwapState* swap = nullptr;
    graph->fill<FakeSwapState>(ProviderGraph::Slot::swap, [&swap](ProviderGraph&) { return swap = new FakeSwapState; });
    makeShell();
    EXPECT_FALSE(shell->swapLiveExecutionWired());  // no address yet
    shell.reset();

    WalletProviderTestAccess(*wallet).setAddress(QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7"));
    makeShell();
    settleStartup();
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(swap->configured, 1);
    EXPECT_TRUE(shell->swapLiveExecutionWired());
    ASSERT_TRUE(swap->execution.broadcaster && swap->execution.statusProbe && swap->execution.replacementLookup);
    EXPECT_EQ(await(swap->execution.replacementLookup(QStringLiteral("0xabc"))), std::nullopt);
    // Another start-up step of the same shell wires nothing again.
    settleStartup();
    EXPECT_EQ(swap->configured, 1);
}

TEST_F(ShellTest, TheRegistryBuildsTheShellOnceRegistered)
{
    ScreenRegistry& registry = ScreenRegistry::instance();
    EXPECT_FALSE(registry.homeShell.isReady());
    registerLandedScreens(registry, *graph);
    ASSERT_TRUE(registry.homeShell.isReady());
    std::unique_ptr<QWidget> built(registry.homeShell.build());
    EXPECT_NE(qobject_cast<CorvaneRedesignShell*>(built.get()), nullptr);
}

} // namespace
} // namespace corvane::test

#include "corvane_redesign_shell_test.moc"
