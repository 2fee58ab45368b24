/*
 * Drives the notification provider from both of its sources: pushes delivered through a fake
 * client, and events emitted by a notification center that shares its storage and event stream. A
 * push passes the type's switch, a cooldown and a metadata filter before it is stored; an emitted
 * event appears in the provider's list at once. The handlers are registered by refresh, so tests
 * that deliver a push must await it first. The rest covers the runtime chain policy, the delayed
 * warm start, remote push staying off, and behaviour after disposal or a failed write.
 */
#include "state/notification_provider.h"

#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QSignalSpy>

namespace corvane {
namespace {

using test::await;

/// Holds the handlers the push service registers, so a test can deliver as the back end would.
class FakePushClient : public PushMessagingClient {
public:
    int initializeCalls = 0;
    // The answer given by isPushEnabled. setPushEnabled only records its argument and does not
    // change this, so a test sets it by hand.
    bool storedSwitch = false;
    QList<bool> setCalls;
    // Empty until the provider registers its handlers during refresh.
    Handler onMessage;
    Handler onOpened;

    QCoro::Task<void> initialize() override
    {
        ++initializeCalls;
        co_return;
    }
    bool isPushEnabled() const override { return storedSwitch; }
    QCoro::Task<void> setPushEnabled(bool enabled) override
    {
        setCalls.append(enabled);
        co_return;
    }
    void setHandlers(Handler message, Handler opened) override
    {
        onMessage = std::move(message);
        onOpened = std::move(opened);
    }
};

class NotificationProviderTest : public test::PlatformTest {
protected:
    void SetUp() override
    {
        // The platform fixture is set up before the provider is built on it, and TearDown goes the
        // other way round, so the provider never outlives the clock and preferences it uses.
        PlatformTest::SetUp();
        client = std::make_shared<FakePushClient>();
        provider = std::make_unique<NotificationProvider>(client);
    }
    void TearDown() override
    {
        provider.reset();
        PlatformTest::TearDown();
    }

    // Builds a push stamped with the fixture's clock, so its creation time agrees with the time
    // the test has set.
    AppNotificationModel message(AppNotificationType type, const QString& id, QJsonObject metadata = {})
    {
        AppNotificationModel m;
        m.id = id;
        m.type = type;
        m.createdAt = QDateTime::fromMSecsSinceEpoch(clock->nowMs()).toLocalTime();
        m.metadata = std::move(metadata);
        return m;
    }

    // Reads the store rather than the provider's list, in the center's order, newest first.
    QStringList storedIds()
    {
        QStringList ids;
        for (const auto& entry : await(center.loadEvents())) ids.append(entry.id);
        return ids;
    }

    NotificationCenterService center;
    std::shared_ptr<FakePushClient> client;
    std::unique_ptr<NotificationProvider> provider;
};

TEST_F(NotificationProviderTest, RefreshLoadsSwitchesAndListAndRegistersBothHandlersOnce)
{
    prefs->setBool(NotificationCenterService::kGasAlertsKey, false);
    await(center.emitTxPending(QStringLiteral("Ethereum"), QStringLiteral("ETH"), QStringLiteral("0x1")));
    // Created after the emit, so it counts only the notices of the two refreshes.
    QSignalSpy changed(provider.get(), &NotificationProvider::changed);
    await(provider->refresh());
    await(provider->refresh());
    EXPECT_FALSE(provider->gasAlerts());
    // No value was stored for this switch, so true is its default, while the gas switch shows the
    // false written above.
    EXPECT_TRUE(provider->txPending());
    ASSERT_EQ(provider->notifications().size(), 1);
    EXPECT_EQ(provider->unreadCount(), 1);
    EXPECT_EQ(changed.count(), 2) << "one notice per refresh";
    EXPECT_EQ(client->initializeCalls, 1);
    EXPECT_TRUE(client->onMessage && client->onOpened);
}

TEST_F(NotificationProviderTest, GasAlertCooldownBoundary)
{
    await(provider->refresh());
    await(client->onMessage(message(AppNotificationType::gasAlert, QStringLiteral("g1"))));
    // g2 comes 599 s after g1 and is dropped. g3 comes at exactly 600 s and is kept, so the limit
    // itself is already outside the cooldown. It is also only 1 s after g2, which shows that a
    // dropped alert does not restart the wait.
    clock->advance(599'000);
    await(client->onMessage(message(AppNotificationType::gasAlert, QStringLiteral("g2"))));
    EXPECT_EQ(storedIds(), QStringList{QStringLiteral("g1")});

    clock->advance(1'000);  // 600 s after the last delivery
    // This one arrives through the other handler, so opened and received messages go through the
    // same storing path.
    await(client->onOpened(message(AppNotificationType::gasAlert, QStringLiteral("g3"))));
    EXPECT_EQ(storedIds(), (QStringList{QStringLiteral("g3"), QStringLiteral("g1")}));
}

TEST_F(NotificationProviderTest, CooldownsIgnoreWallClockJumps)
{
    await(provider->refresh());
    await(client->onMessage(message(AppNotificationType::priceAlert, QStringLiteral("p1"))));
    // Only the wall clock moves. Measured by it, a day would have passed and p2 would be let in;
    // the cooldown has to follow elapsed time, so p2 is dropped.
    clock->setWall(clock->nowMs() + 86'400'000);  // the user moves the system clock a day ahead
    await(client->onMessage(message(AppNotificationType::priceAlert, QStringLiteral("p2"))));
    EXPECT_EQ(storedIds(), QStringList{QStringLiteral("p1")});
}

TEST_F(NotificationProviderTest, SwitchesGatePushesExceptUngatedTypes)
{
    for (const QString& key : {NotificationCenterService::kTxPendingKey, NotificationCenterService::kTxConfirmedKey,
                               NotificationCenterService::kTxFailedKey, NotificationCenterService::kGasAlertsKey,
                               NotificationCenterService::kMarketAlertsKey, NotificationCenterService::kLowBalanceAlertsKey,
                               NotificationCenterService::kPromoAnnouncementsKey}) {
        prefs->setBool(key, false);
    }
    // The switches are written first because refresh is what loads them into the provider.
    await(provider->refresh());
    const AppNotificationType gated[] = {AppNotificationType::txPending, AppNotificationType::txConfirmed,
                                         AppNotificationType::txFailed,  AppNotificationType::gasAlert,
                                         AppNotificationType::lowBalance, AppNotificationType::priceAlert,
                                         AppNotificationType::announcement};
    // All seven share one id, so a single leak from any of them would show up as "gated" in the
    // stored list.
    for (auto type : gated) await(client->onMessage(message(type, QStringLiteral("gated"))));
    // These two types have no switch, so they are stored even with every switch above turned off.
    await(client->onMessage(message(AppNotificationType::swapSubmitted, QStringLiteral("swap"))));
    await(client->onMessage(message(AppNotificationType::sessionExpiring, QStringLiteral("session"))));
    EXPECT_EQ(storedIds(), (QStringList{QStringLiteral("session"), QStringLiteral("swap")}));
}

TEST_F(NotificationProviderTest, SensitiveMetadataNeverReachesTheCenter)
{
    await(provider->refresh());
    // The filter goes by the field name, as the values here are single letters. Names holding
    // privKey, seed, password or secret are removed in mixed case too, while keyId stays: the word
    // "key" alone is not enough.
    await(client->onMessage(message(AppNotificationType::txConfirmed, QStringLiteral("t"),
                                    QJsonObject{{"privKeyHint", "x"}, {"seedWords", "y"}, {"txHash", "0x1"},
                                                {"userPassword", "z"}, {"apiSecret", "w"}, {"keyId", "k"}})));
    const auto list = await(center.loadEvents());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].metadata, (QJsonObject{{"txHash", "0x1"}, {"keyId", "k"}}));
}

TEST_F(NotificationProviderTest, StreamEntriesShowUntilTheNextRefreshDeduplicates)
{
    await(provider->refresh());
    await(center.emitSwapSubmitted(QStringLiteral("ETH/USDC"), QStringLiteral("0xab")));
    // Called on the center, this marks the stored entry only; the provider's own list still holds
    // it as unread.
    await(center.markAllRead());
    // The same swap is emitted again. The store keeps one entry for it, unread again, while the
    // provider has appended both events: 2 in memory until the refresh reloads the store and shows
    // 1.
    await(center.emitSwapSubmitted(QStringLiteral("ETH/USDC"), QStringLiteral("0xab")));
    ASSERT_EQ(provider->notifications().size(), 2);
    EXPECT_EQ(provider->unreadCount(), 2) << "counts the in-memory list, not the store";
    await(provider->refresh());
    EXPECT_EQ(provider->notifications().size(), 1);
    EXPECT_EQ(provider->unreadCount(), 1);

    await(provider->markAllRead());
    EXPECT_EQ(provider->unreadCount(), 0);
    await(provider->clear());
    EXPECT_TRUE(provider->notifications().isEmpty());
    EXPECT_TRUE(storedIds().isEmpty());
}

TEST_F(NotificationProviderTest, RuntimePolicySyncTurnsPromotionsOff)
{
    prefs->setBool(NotificationCenterService::kPromoAnnouncementsKey, true);
    await(provider->refresh());
    QSignalSpy changed(provider.get(), &NotificationProvider::changed);
    // Zero and negative ids are discarded, leaving 1 and 137. The promotion switch goes off both
    // in memory and in the preferences, with a single notice for the whole change.
    await(provider->syncRuntimePolicy({137, 1, 0, -5}));
    EXPECT_FALSE(provider->promotionalAnnouncements());
    EXPECT_EQ(prefs->getBool(NotificationCenterService::kPromoAnnouncementsKey), false);
    EXPECT_EQ(provider->runtimeChainIds(), (QSet<int>{1, 137}));
    EXPECT_EQ(changed.count(), 1);

    await(provider->syncRuntimePolicy({1, 137}));
    EXPECT_EQ(changed.count(), 1) << "the same ids in another order change nothing";
}

TEST_F(NotificationProviderTest, GraphUpdateKeepsTheFirst24TransactionsAndWarmStartsOnce)
{
    // Shortened so the test does not wait for the normal delay.
    provider->warmStartDelay = std::chrono::milliseconds(1);
    prefs->setBool(NotificationCenterService::kGasAlertsKey, false);
    // Thirty transactions on chain 10, with a 0 at index 5 that is ignored and 8453 at index 24,
    // the 25th entry. With the active chain 1 that leaves {1, 10}.
    QList<int> txChains(30, 10);
    txChains[5] = 0;
    txChains[24] = 8453;  // beyond the first 24: not used
    provider->update(1, txChains, true);
    // The second update must not schedule another warm start, which the single initialize call
    // confirms below.
    provider->update(1, txChains, true);
    // The stored false reaches the provider when a refresh loads it, so seeing it here proves that
    // the delayed refresh ran.
    ASSERT_TRUE(test::spinUntil([&] { return !provider->gasAlerts(); })) << "the warm start refreshed";
    EXPECT_EQ(provider->runtimeChainIds(), (QSet<int>{1, 10}));
    EXPECT_EQ(client->initializeCalls, 1);
}

TEST_F(NotificationProviderTest, PushStaysOffWhateverIsAsked)
{
    client->storedSwitch = true;
    await(provider->refresh());
    EXPECT_FALSE(await(provider->enablePush()));
    EXPECT_FALSE(provider->isPushEnabled());
    EXPECT_FALSE(provider->supportsRemotePush());

    // Blocking first makes the following call a real change of policy. The spy is placed between
    // the two, so it counts only the answer to the second, which arrives later through the event
    // loop.
    provider->applyAdminPushPolicy(false);
    QSignalSpy changed(provider.get(), &NotificationProvider::changed);
    provider->applyAdminPushPolicy(true);
    ASSERT_TRUE(test::spinUntil([&] { return changed.count() == 1; }));
    EXPECT_FALSE(provider->isPushEnabled()) << "unsupported remote push keeps it off even when stored on";

    await(provider->disablePush());
    // Disabling is still passed on to the client. The list holds only this false, so the refused
    // enablePush never asked the client to turn push on.
    EXPECT_EQ(client->setCalls, QList<bool>{false});
}

TEST_F(NotificationProviderTest, DisposalIgnoresLateEventsAndAnswers)
{
    await(provider->refresh());
    provider->applyAdminPushPolicy(false);
    provider->applyAdminPushPolicy(true);  // answer arrives on a later turn
    // Disposed while the policy answer is still pending and the center's stream is still
    // connected, so both a late answer and a late event have to be ignored.
    provider->dispose();
    QSignalSpy changed(provider.get(), &NotificationProvider::changed);
    await(center.emitSwapSubmitted(QStringLiteral("a"), QStringLiteral("0x1")));
    // Gives anything still queued time to arrive; checking at once would pass even if a late event
    // were handled afterwards.
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(provider->notifications().isEmpty());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(NotificationProviderTest, ASetterStoresItsSwitchAndAFailedStoreReachesTheCaller)
{
    await(provider->setGasAlerts(false));
    EXPECT_EQ(prefs->getBool(NotificationCenterService::kGasAlertsKey), false);
    prefs->failWrites = true;
    EXPECT_THROW(await(provider->setTxFailed(false)), StorageError);
    // Writes are allowed again just long enough to store one entry and load it, so the failing
    // markAllRead has a list it could damage.
    prefs->failWrites = false;
    await(center.emitTxPending(QStringLiteral("Ethereum"), QStringLiteral("ETH"), QStringLiteral("0x1")));
    await(provider->refresh());
    prefs->failWrites = true;
    EXPECT_THROW(await(provider->markAllRead()), StorageError);
    EXPECT_EQ(provider->notifications().size(), 1) << "a failed operation leaves the list in place";
}

} // namespace
} // namespace corvane
