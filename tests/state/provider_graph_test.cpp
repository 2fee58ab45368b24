#include "state/provider_graph.h"

#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/notification_provider.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "platform/clock_timer.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "support/wallet_provider_test_access.h"

#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::drainEvents;
using test::spinFor;
using test::spinUntil;
using Slot = ProviderGraph::Slot;

/// Stands in for the swap state until its area lands: records the policies it was given.
class StandInSwap : public QObject {
public:
    QList<QPair<bool, bool>> policies;  // (live quotes, live execution)
    void setRuntimePolicy(bool liveQuotes, bool liveExecution) { policies.append({liveQuotes, liveExecution}); }
};

/// Stands in for the WalletConnect state: debounces its initialisation as the real one does.
/// Its debounce runs on the fake clock, so a burst is a burst however busy the machine is.
class StandInWalletConnect : public QObject {
public:
    explicit StandInWalletConnect(std::chrono::milliseconds delay) : m_delay(delay)
    {
        QObject::connect(&m_timer, &ClockTimer::timeout, this, [this] { initialisations.append(m_wallet ? *m_wallet->address() : QString()); });
    }
    void scheduleInit(WalletProvider& wallet)
    {
        ++updates;
        m_timer.stop();
        if (!wallet.address()) {
            m_wallet = nullptr;
            return;
        }
        m_wallet = &wallet;
        m_timer.start(m_delay);
    }
    int updates = 0;
    QStringList initialisations;

private:
    std::chrono::milliseconds m_delay;
    ClockTimer m_timer;
    QPointer<WalletProvider> m_wallet;
};

/// Stands in for the app lock service, which is handed in.
class StandInAppLock : public QObject {};

class Graph : public test::PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ClockTimer::setPollStepForTests(2ms);
        graph = std::make_unique<ProviderGraph>();
        graph->fill<AppConfigProvider>(Slot::appConfig, [](ProviderGraph&) {
            AppConfigProvider::Options o;
            o.refreshOnConstruction = false;
            return new AppConfigProvider(std::move(o));
        });
        graph->fill<StandInSwap>(
            Slot::swap, [](ProviderGraph&) { return new StandInSwap; },
            [](ProviderGraph& g, StandInSwap& swap) {
                const AppConfigProvider& config = g.appConfigProvider();
                swap.setRuntimePolicy(config.isFeatureEnabled(AppFeatureFlag::swapLiveQuotes),
                                      config.isFeatureEnabled(AppFeatureFlag::swapLiveExecution));
            });
        connect();
    }
    void TearDown() override
    {
        // A wallet state destroyed in the middle of its bootstrap leaves loads of its services
        // running; these tests are about the graph, so the bootstrap ends first.
        if (graph && created.contains(Slot::wallet)) {
            EXPECT_TRUE(spinUntil([&] { return !graph->walletProvider().isBootstrapping(); }));
            spinFor(20ms);
        }
        graph.reset();
        ClockTimer::setPollStepForTests(0ms);
        PlatformTest::TearDown();
    }
    void connect()
    {
        QObject::connect(graph.get(), &ProviderGraph::providerCreated, graph.get(), [this](Slot s) { created.append(s); });
    }
    void fillWalletConnect(std::chrono::milliseconds delay)
    {
        graph->fill<StandInWalletConnect>(
            Slot::walletConnect, [delay](ProviderGraph&) { return new StandInWalletConnect(delay); },
            [](ProviderGraph& g, StandInWalletConnect& wc) { wc.scheduleInit(g.walletProvider()); });
    }
    StandInSwap& swap() { return *static_cast<StandInSwap*>(graph->read(Slot::swap)); }

    std::unique_ptr<ProviderGraph> graph;
    QList<Slot> created;
};

TEST_F(Graph, ProvidersAreMadeOnFirstReadSourcesFirstThenUpdated)
{
    for (int i = 1; i <= ProviderGraph::slotCount; ++i) EXPECT_FALSE(graph->isCreated(static_cast<Slot>(i))) << i;

    StandInSwap& s = swap();
    EXPECT_EQ(created, QList<Slot>({Slot::appConfig, Slot::swap}));
    EXPECT_EQ(s.policies, (QList<QPair<bool, bool>>{{true, true}}));

    // A second read makes nothing new and runs no update.
    EXPECT_EQ(&swap(), &s);
    graph->notificationProvider();
    EXPECT_EQ(created, QList<Slot>({Slot::appConfig, Slot::swap, Slot::wallet, Slot::adminConfig, Slot::notification}));
    EXPECT_EQ(s.policies.size(), 1);

    // Slots whose areas have not landed read as null; the app lock slot is declared and empty.
    EXPECT_TRUE(graph->isFilled(Slot::premium));
    EXPECT_TRUE(graph->isFilled(Slot::walletConnect));
    for (Slot empty : {Slot::appLock}) {
        EXPECT_FALSE(graph->isFilled(empty)) << int(empty);
        EXPECT_EQ(graph->read(empty), nullptr) << int(empty);
    }
    EXPECT_EQ(graph->appLockService(), nullptr);
}

TEST_F(Graph, ADependentIsUpdatedOncePerLoopTurnAfterItsSourcesNotify)
{
    StandInSwap& s = swap();
    AppConfigProvider& config = graph->appConfigProvider();
    Q_EMIT config.changed();
    Q_EMIT config.changed();
    Q_EMIT config.changed();
    EXPECT_EQ(s.policies.size(), 1);  // not inside the notifying call
    spinFor(5ms);
    EXPECT_EQ(s.policies.size(), 2);
    spinFor(5ms);
    EXPECT_EQ(s.policies.size(), 2);
    Q_EMIT config.changed();
    spinFor(5ms);
    EXPECT_EQ(s.policies.size(), 3);

    // The update reads the flags the source holds now.
    prefs->setBool(AppConfigProvider::kOverridePrefix + featureFlagKey(AppFeatureFlag::swapLiveQuotes), false);
    test::await(config.refresh());
    spinFor(5ms);
    EXPECT_EQ(s.policies.last(), qMakePair(false, true));
    const qsizetype afterRefresh = s.policies.size();

    // A provider that is not one of its sources does not update it.
    Q_EMIT graph->settingsProvider().changed();
    Q_EMIT graph->walletProvider().changed();
    spinFor(5ms);
    EXPECT_EQ(s.policies.size(), afterRefresh);
}

TEST_F(Graph, NotificationChainIdsComeFromTheSelectedChainAndTheFirst24Transactions)
{
    WalletProvider& wallet = graph->walletProvider();
    const int selected = static_cast<int>(wallet.currentChain().chainId);
    NotificationProvider& notifications = graph->notificationProvider();

    struct Case {
        QList<qint64> transactionChains;
        QSet<int> expected;
    };
    QList<qint64> many(24, 56);
    many.append({137, 10});  // entries 25 and 26
    const Case cases[] = {
        {{0, -5, 56, 0, 137, 56}, {selected, 56, 137}},
        {many, {selected, 56}},
        {{}, {selected}},
    };
    for (const Case& c : cases) {
        QList<TransactionModel> rows;
        for (qint64 id : c.transactionChains) {
            TransactionModel t;
            t.chainId = id;
            rows.append(t);
        }
        WalletProviderTestAccess access{wallet};
        access.setTransactions(rows);
        access.notifyNow();
        EXPECT_TRUE(spinUntil([&] { return notifications.runtimeChainIds() == c.expected; }))
            << c.transactionChains.size();
    }
}

TEST_F(Graph, ABurstOfWalletNotificationsLeadsToOneWalletConnectStart)
{
    fillWalletConnect(70ms);
    WalletProvider& wallet = graph->walletProvider();
    // The notifications of the bootstrap end before the counting starts.
    ASSERT_TRUE(spinUntil([&] { return !wallet.isBootstrapping(); }));
    spinFor(20ms);
    WalletProviderTestAccess access{wallet};
    access.setAddress(QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7"));
    auto* wc = static_cast<StandInWalletConnect*>(graph->read(Slot::walletConnect));
    EXPECT_EQ(wc->updates, 1);

    for (int i = 0; i < 10; ++i) {
        access.notifyNow();
        drainEvents();
        clock->advance(10);
    }
    EXPECT_EQ(wc->updates, 11);
    spinFor(5ms);
    EXPECT_TRUE(wc->initialisations.isEmpty());
    clock->advance(60);
    EXPECT_TRUE(spinUntil([&] { return !wc->initialisations.isEmpty(); }));
    EXPECT_EQ(wc->initialisations, QStringList({QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7")}));
}

TEST_F(Graph, AWalletWithoutAnAddressStartsNoWalletConnect)
{
    fillWalletConnect(20ms);
    ASSERT_TRUE(spinUntil([&] { return !graph->walletProvider().isBootstrapping(); }));
    spinFor(20ms);
    auto* wc = static_cast<StandInWalletConnect*>(graph->read(Slot::walletConnect));
    WalletProviderTestAccess access{graph->walletProvider()};
    access.notifyNow();
    EXPECT_TRUE(spinUntil([&] { return wc->updates == 2; }));
    clock->advance(80);
    spinFor(10ms);
    EXPECT_EQ(wc->updates, 2);
    EXPECT_TRUE(wc->initialisations.isEmpty());
}

TEST_F(Graph, DisposesWhatItMadeButNotWhatWasHandedIn)
{
    StandInAppLock appLock;
    graph->fillExisting(Slot::appLock, &appLock);
    EXPECT_EQ(graph->appLockService(), &appLock);
    QPointer<WalletProvider> wallet = &graph->walletProvider();
    QPointer<NotificationProvider> notifications = &graph->notificationProvider();
    QPointer<SettingsProvider> settings = &graph->settingsProvider();
    EXPECT_THROW(graph->fill<SettingsProvider>(Slot::settings, [](ProviderGraph&) { return new SettingsProvider; }), std::logic_error);

    // The graph deleting a provider it was handed (here one on the stack) would crash.
    graph.reset();
    EXPECT_TRUE(wallet.isNull());
    EXPECT_TRUE(notifications.isNull());
    EXPECT_TRUE(settings.isNull());
}

} // namespace
} // namespace corvane
