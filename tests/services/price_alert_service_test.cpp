/*
 * Exercises price alerts from creation to notification, with a fake clock for ids and fake
 * preferences for storage. An evaluation takes a map of prices by symbol, pushes a notification
 * for each alert that hits, and then stores the triggered flags in one write. Pushes go to the
 * notification center unless a test installs its own pusher, which is used to record, delay or
 * fail them. The later tests cover what must survive when a push or write fails, when calls
 * overlap, or when stored entries cannot be read.
 */
#include "core/notifications/notification_center_service.h"
#include "core/price_alert_service.h"

#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

class PriceAlertServiceTest : public PlatformTest {
protected:
    // The pusher is set on the class, not on an object, so it would outlive the test. It has to be
    // cleared here because the installed lambdas capture the fixture or a test's local variables.
    void TearDown() override
    {
        PriceAlertService::setPusherForTests(nullptr);
        PlatformTest::TearDown();
    }

    /// Sends notifications to `pushed` instead of the notification center.
    void recordPushes()
    {
        PriceAlertService::setPusherForTests([this](AppNotificationModel model) -> QCoro::Task<void> {
            pushed.append(model);
            co_return;
        });
    }

    // Advances the clock by one millisecond first because ids are built from symbol, direction and
    // time. Two alike alerts added without this step would share an id.
    PriceAlert add(PriceAlertDirection direction, const QString& symbol, double target)
    {
        clock->advance(1);
        return await(PriceAlertService::addAlert(direction, symbol, target));
    }
    QList<PriceAlert> alerts() { return await(PriceAlertService::loadAlerts()); }
    // Flags come in stored order, which is the order of adding, so tests compare them by position.
    QList<bool> triggered()
    {
        QList<bool> flags;
        for (const auto& a : alerts()) flags.append(a.triggered);
        return flags;
    }
    void evaluate(QMap<QString, double> prices) { await(PriceAlertService::evaluate(std::move(prices))); }

    QList<AppNotificationModel> pushed;
};

// The id keeps the symbol as typed while the symbol field is upper-cased, so "eth" gives an id
// starting with eth_above_ and the symbol ETH.
TEST_F(PriceAlertServiceTest, AddStoresAnUntriggeredAlertWithItsIdAndUpperCaseSymbol)
{
    const PriceAlert alert = add(PriceAlertDirection::above, QStringLiteral("eth"), 4000);
    EXPECT_EQ(alert.id, QStringLiteral("eth_above_") + QString::number(clock->nowMs()));
    EXPECT_EQ(alert.symbol, QStringLiteral("ETH"));
    EXPECT_FALSE(alert.triggered);
    EXPECT_EQ(alert.createdAt.toMSecsSinceEpoch(), clock->nowMs());
    EXPECT_EQ(alerts(), QList<PriceAlert>({alert}));

    const QStringList stored = *prefs->getStringList(PriceAlertService::kStorageKey);
    ASSERT_EQ(stored.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(stored[0].toUtf8()).object();
    EXPECT_EQ(json.value(QStringLiteral("direction")).toString(), QStringLiteral("above"));
    EXPECT_EQ(json.value(QStringLiteral("targetPrice")).toDouble(), 4000);
    // Comparing with a JSON false also proves that the key was written; toBool would return false
    // for a missing key as well.
    EXPECT_EQ(json.value(QStringLiteral("triggered")), QJsonValue(false));
    EXPECT_EQ(json.value(QStringLiteral("createdAt")).toString(),
              alert.createdAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
}

// The target itself counts as a hit in both directions: 4000 fires an above alert at 4000 and
// 3999.99 does not. A NaN price must not fire.
TEST_F(PriceAlertServiceTest, WhenAnAlertFires)
{
    recordPushes();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        PriceAlertDirection direction;
        double target;
        double price;
        bool fires;
    } cases[] = {
        {PriceAlertDirection::above, 4000, 4000, true},   {PriceAlertDirection::above, 4000, 3999.99, false},
        {PriceAlertDirection::above, 4000, 4012, true},   {PriceAlertDirection::below, 2500, 2500, true},
        {PriceAlertDirection::below, 2500, 2500.01, false}, {PriceAlertDirection::below, 2500, 10, true},
        {PriceAlertDirection::above, 4000, nan, false},
    };
    for (const auto& c : cases) {
        // Each row starts from an empty store; otherwise alerts from earlier rows would add to the
        // pushes and flags being checked.
        prefs->remove(PriceAlertService::kStorageKey);
        pushed.clear();
        add(c.direction, QStringLiteral("eth"), c.target);
        // Prices are keyed by upper-case symbol, so this lookup works only because the alert added
        // as "eth" was stored as ETH.
        evaluate({{QStringLiteral("ETH"), c.price}});
        EXPECT_EQ(pushed.size(), c.fires ? 1 : 0) << c.target << " at " << c.price;
        EXPECT_EQ(triggered(), QList<bool>({c.fires})) << c.target << " at " << c.price;
    }
}

// NaN and infinity are rejected before anything is stored, so the key does not even exist
// afterwards. The valid add that follows would hang if the refusal had kept the lock.
TEST_F(PriceAlertServiceTest, ATargetThatIsNotFiniteIsRefused)
{
    for (double target : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(add(PriceAlertDirection::above, QStringLiteral("ETH"), target), InvalidArgumentError);
    }
    EXPECT_FALSE(prefs->contains(PriceAlertService::kStorageKey));
    add(PriceAlertDirection::above, QStringLiteral("ETH"), 1);
    EXPECT_EQ(alerts().size(), 1) << "the lock was not left taken";
}

// No pusher is installed, so the notifications take the real path and are read back from the
// notification center.
TEST_F(PriceAlertServiceTest, TheNotificationTellsSymbolPriceAndTarget)
{
    const PriceAlert above = add(PriceAlertDirection::above, QStringLiteral("eth"), 4000);
    const PriceAlert below = add(PriceAlertDirection::below, QStringLiteral("SOL"), 1500.75);
    const PriceAlert small = add(PriceAlertDirection::above, QStringLiteral("ARB"), 0.5);
    evaluate({{QStringLiteral("ETH"), 4012.4}, {QStringLiteral("SOL"), 999.5}, {QStringLiteral("ARB"), 0.5}});

    const QList<AppNotificationModel> list = await(NotificationCenterService().loadEvents());
    ASSERT_EQ(list.size(), 3);
    // Indexing by id keeps the checks independent of the order in which the center returns its
    // events. The id is a fixed prefix plus the alert's own id.
    QHash<QString, AppNotificationModel> byId;
    for (const auto& n : list) byId.insert(n.id, n);
    const AppNotificationModel eth = byId.value(QStringLiteral("price_alert_hit:") + above.id);
    EXPECT_EQ(eth.type, AppNotificationType::priceAlert);
    EXPECT_EQ(eth.title, QStringLiteral("ETH hit $4000"));
    EXPECT_EQ(eth.body, QStringLiteral("ETH is now $4012 \u2014 above your target of $4000"));
    EXPECT_FALSE(eth.isRead);
    EXPECT_EQ(eth.metadata.value(QStringLiteral("symbol")).toString(), QStringLiteral("ETH"));
    EXPECT_EQ(eth.metadata.value(QStringLiteral("targetPrice")).toDouble(), 4000);
    // The metadata keeps the exact price, while the body shows it rounded to $4012.
    EXPECT_EQ(eth.metadata.value(QStringLiteral("currentPrice")).toDouble(), 4012.4);
    EXPECT_EQ(eth.metadata.value(QStringLiteral("direction")).toString(), QStringLiteral("above"));
    EXPECT_EQ(eth.metadata.size(), 4);
    const AppNotificationModel sol = byId.value(QStringLiteral("price_alert_hit:") + below.id);
    EXPECT_EQ(sol.title, QStringLiteral("SOL hit $1501"));
    // Price and target are formatted separately, each by its own size: 999.5 keeps its cents,
    // while 1500.75 becomes 1501.
    EXPECT_EQ(sol.body, QStringLiteral("SOL is now $999.50 \u2014 below your target of $1501"));
    EXPECT_EQ(byId.value(QStringLiteral("price_alert_hit:") + small.id).title, QStringLiteral("ARB hit $0.50"));
}

TEST_F(PriceAlertServiceTest, TwoHitsGiveTwoNotificationsAndOneWriteThenNeverAgain)
{
    // Recording the pushes also keeps the notification center from writing to the same
    // preferences, which would spoil the write count below.
    recordPushes();
    add(PriceAlertDirection::above, QStringLiteral("ETH"), 4000);
    add(PriceAlertDirection::below, QStringLiteral("btc"), 60000);
    add(PriceAlertDirection::above, QStringLiteral("SOL"), 500);
    const int writes = prefs->writeCount;
    evaluate({{QStringLiteral("ETH"), 4100}, {QStringLiteral("BTC"), 59000}, {QStringLiteral("SOL"), 100}});
    EXPECT_EQ(pushed.size(), 2);
    // Two alerts fired, yet the list is saved once, after both pushes, not once per alert.
    EXPECT_EQ(prefs->writeCount, writes + 1);
    EXPECT_EQ(triggered(), QList<bool>({true, true, false}));

    evaluate({{QStringLiteral("ETH"), 5000}, {QStringLiteral("BTC"), 1}});
    EXPECT_EQ(pushed.size(), 2) << "a triggered alert fires once";
    EXPECT_EQ(prefs->writeCount, writes + 1) << "nothing fired, nothing written";
    // A symbol without any alert must not cause a write either.
    evaluate({{QStringLiteral("XRP"), 1}});
    EXPECT_EQ(prefs->writeCount, writes + 1);
}

// Flags are stored only after every push has succeeded. A failure on the second alert therefore
// leaves the first unmarked too, although its notification already landed, and a later evaluation
// sends both again.
TEST_F(PriceAlertServiceTest, AFailedPushMarksNothingAndTheAlertsFireAgain)
{
    add(PriceAlertDirection::above, QStringLiteral("ETH"), 4000);
    add(PriceAlertDirection::above, QStringLiteral("BTC"), 60000);
    // The first notification lands; the second push is stored too but its answer is lost.
    int calls = 0;
    // The counter is captured by reference, so this pusher must be replaced before the test
    // returns. It throws after the push has completed, as if only the reply were lost.
    PriceAlertService::setPusherForTests([&calls](AppNotificationModel model) -> QCoro::Task<void> {
        co_await NotificationCenterService().push(model);
        if (++calls == 2) throw StorageError(QStringLiteral("Preferences could not be saved"));
    });
    const QMap<QString, double> prices{{QStringLiteral("ETH"), 4000}, {QStringLiteral("BTC"), 60000}};
    EXPECT_THROW(evaluate(prices), StorageError);
    EXPECT_EQ(triggered(), QList<bool>({false, false}));

    PriceAlertService::setPusherForTests(nullptr);
    // Only the notification center's key fails here. The alert list could still be written, so
    // flags that stay false show that the failed push prevented it.
    prefs->failingKeys.insert(NotificationCenterService::kStorageKey);
    EXPECT_THROW(evaluate(prices), StorageError);
    EXPECT_EQ(triggered(), QList<bool>({false, false}));

    prefs->failingKeys.clear();
    evaluate(prices);
    EXPECT_EQ(triggered(), QList<bool>({true, true}));
    // A notification id depends only on the alert id, so pushing again overwrites the earlier
    // entry and two remain.
    EXPECT_EQ(await(NotificationCenterService().loadEvents()).size(), 2) << "a repeated push replaces its entry";
}

// The evaluation is held inside its push while an add and a remove are started. If it later wrote
// back the list it had read without keeping the others waiting, the new BTC alert would be lost.
TEST_F(PriceAlertServiceTest, AnAlertAddedWhileAnEvaluationWaitsOnASlowPushIsKept)
{
    PriceAlertService::setPusherForTests([this](AppNotificationModel model) -> QCoro::Task<void> {
        pushed.append(model);
        co_await QCoro::sleepFor(60ms);
    });
    add(PriceAlertDirection::above, QStringLiteral("ETH"), 4000);
    QCoro::Task<void> evaluation = PriceAlertService::evaluate({{QStringLiteral("ETH"), 4200}});
    // Waits until the evaluation has reached the push, so that the next calls really overlap with
    // it. The pusher records the model before sleeping for this reason.
    ASSERT_TRUE(spinUntil([&] { return !pushed.isEmpty(); }));
    clock->advance(5);
    QCoro::Task<PriceAlert> adding = PriceAlertService::addAlert(PriceAlertDirection::below, QStringLiteral("BTC"), 1);
    // The id matches nothing, so this removal must leave both alerts alone while still taking its
    // turn among the overlapping calls.
    QCoro::Task<void> removing = PriceAlertService::removeAlert(QStringLiteral("none"));
    const PriceAlert added = await(std::move(adding));
    await(std::move(evaluation));
    await(std::move(removing));

    const QList<PriceAlert> list = alerts();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].symbol, QStringLiteral("ETH"));
    EXPECT_TRUE(list[0].triggered);
    EXPECT_EQ(list[1], added);
}

TEST_F(PriceAlertServiceTest, AnUnreadableAlertIsSkippedAndDroppedByTheNextWrite)
{
    const PriceAlert good = add(PriceAlertDirection::above, QStringLiteral("ETH"), 4000);
    QStringList stored = *prefs->getStringList(PriceAlertService::kStorageKey);
    // The target price is a string here, which makes the alert unreadable. Putting it first shows
    // that a bad entry does not stop the ones after it from loading.
    stored.prepend(QStringLiteral(R"({"id":"x","symbol":"BTC","targetPrice":"60000","direction":"above","createdAt":"2024-05-01T10:00:00.000"})"));
    stored.append(QStringLiteral("not json"));
    stored.append(QStringLiteral(R"({"id":"y","symbol":"SOL","targetPrice":1,"direction":"below","triggered":null,"createdAt":"2024-05-01T10:00:00.000"})"));
    stored.append(QStringLiteral(R"({"id":"z","symbol":"SOL","targetPrice":1,"direction":"sideways","triggered":"yes","createdAt":"2024-05-01T10:00:00.000"})"));
    stored.append(QStringLiteral(R"({"id":"w","symbol":"SOL","targetPrice":1,"direction":"sideways","createdAt":"later"})"));
    prefs->setStringList(PriceAlertService::kStorageKey, stored);

    QList<PriceAlert> list = alerts();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], good);
    EXPECT_EQ(list[1].id, QStringLiteral("y"));
    EXPECT_EQ(list[1].direction, PriceAlertDirection::below);
    EXPECT_FALSE(list[1].triggered) << "null reads as false";

    // This write saves the two readable alerts plus DOGE, and the removal then leaves two.
    add(PriceAlertDirection::below, QStringLiteral("DOGE"), 0.1);
    await(PriceAlertService::removeAlert(good.id));
    list = alerts();
    ASSERT_EQ(list.size(), 2);
    // Counts the raw strings rather than the parsed alerts. Had the four unreadable entries been
    // kept, there would be six.
    EXPECT_EQ(prefs->getStringList(PriceAlertService::kStorageKey)->size(), 2);
}

// Calls addAlert directly, since the fixture's helper would advance the clock. The target price is
// not part of the id, so targets 1 and 2 get the same one, and removing that id takes out both.
TEST_F(PriceAlertServiceTest, AlertsAddedInOneMillisecondShareAnIdAndGoTogether)
{
    const PriceAlert a = await(PriceAlertService::addAlert(PriceAlertDirection::above, QStringLiteral("ETH"), 1));
    const PriceAlert b = await(PriceAlertService::addAlert(PriceAlertDirection::above, QStringLiteral("ETH"), 2));
    const PriceAlert other = add(PriceAlertDirection::below, QStringLiteral("ETH"), 3);
    EXPECT_EQ(a.id, b.id);
    await(PriceAlertService::removeAlert(a.id));
    EXPECT_EQ(alerts(), QList<PriceAlert>({other}));
}

// A refused write must surface as an error from both add and remove, and the stored list must stay
// as it was, without the new alert and with the old one.
TEST_F(PriceAlertServiceTest, AStoreThatRefusesTheWriteFailsTheAddAndKeepsTheList)
{
    const PriceAlert kept = add(PriceAlertDirection::above, QStringLiteral("ETH"), 1);
    prefs->failWrites = true;
    EXPECT_THROW(add(PriceAlertDirection::above, QStringLiteral("BTC"), 1), StorageError);
    EXPECT_THROW(await(PriceAlertService::removeAlert(kept.id)), StorageError);
    prefs->failWrites = false;
    EXPECT_EQ(alerts(), QList<PriceAlert>({kept}));
    // The lock was released by the failures.
    add(PriceAlertDirection::above, QStringLiteral("SOL"), 1);
    EXPECT_EQ(alerts().size(), 2);
}

// The format is chosen from the value before rounding. That is why 999.995, still below 1000, is
// printed with cents and rounds up to 1000.00, while 1000 itself prints without any. Very small
// prices can show as 0.00.
TEST(PriceAlertFormat, WholeDollarsFromOneThousand)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.5, "0.50"}, {999.994, "999.99"}, {999.995, "1000.00"}, {1000, "1000"}, {1500.75, "1501"},
                 {4012.4, "4012"}, {0.001, "0.00"}};
    for (const auto& c : cases) EXPECT_EQ(PriceAlertService::formatPrice(c.value), QString::fromLatin1(c.text)) << c.value;
}

} // namespace
