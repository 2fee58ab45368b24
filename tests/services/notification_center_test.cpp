#include "core/notifications/notification_center_service.h"

#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <limits>

namespace corvane {
namespace {

using test::await;

class NotificationCenterTest : public test::PlatformTest {
protected:
    QList<AppNotificationModel> stored() { return await(center.loadEvents()); }

    AppNotificationModel model(const QString& id)
    {
        AppNotificationModel m;
        m.id = id;
        m.type = AppNotificationType::announcement;
        m.title = id;
        m.createdAt = QDateTime::fromMSecsSinceEpoch(clock->nowMs()).toLocalTime();
        return m;
    }

    NotificationCenterService center;
};

TEST_F(NotificationCenterTest, ShortHash)
{
    EXPECT_EQ(NotificationCenterService::shortHash(QStringLiteral("0x123456789abcd")), QStringLiteral("0x123456789abcd"));
    const QString hash = QStringLiteral("0x") + QString(64, QLatin1Char('a')).replace(60, 4, QStringLiteral("beef"));
    ASSERT_EQ(hash.size(), 66);
    EXPECT_EQ(NotificationCenterService::shortHash(hash), QStringLiteral("0xaaaaaaaa...aabeef"));
    EXPECT_EQ(NotificationCenterService::shortHash(QStringLiteral("  abc  ")), QStringLiteral("abc"));
}

TEST_F(NotificationCenterTest, The201stPushDropsTheOldestAndBroadcastsInOrder)
{
    QStringList broadcast;
    auto connection = QObject::connect(&NotificationCenterService::events(), &NotificationEventStream::notificationAdded,
                                       [&](const AppNotificationModel& m) { broadcast.append(m.id); });
    for (int i = 0; i < 201; ++i) {
        clock->advance(1000);
        await(center.push(model(QStringLiteral("n%1").arg(i))));
    }
    QObject::disconnect(connection);

    const auto list = stored();
    ASSERT_EQ(list.size(), 200);
    EXPECT_EQ(list.first().id, QStringLiteral("n200"));
    EXPECT_EQ(list.last().id, QStringLiteral("n1"));
    ASSERT_EQ(broadcast.size(), 201);
    EXPECT_EQ(broadcast.first(), QStringLiteral("n0"));
    EXPECT_EQ(broadcast.last(), QStringLiteral("n200"));
}

TEST_F(NotificationCenterTest, GasAlertsInOneTenMinuteBucketLeaveOneUnreadEntryOnTop)
{
    // Start at a bucket boundary so a five-minute step stays inside the bucket.
    clock->setWall(1'750'000'200'000 - 1'750'000'200'000 % 600'000);
    await(center.emitGasAlert(QStringLiteral("Ethereum"), QStringLiteral("high")));
    await(center.markAllRead());
    clock->advance(300'000);
    await(center.emitTxUnknown(QStringLiteral("Base"), QStringLiteral("0xabc")));
    clock->advance(299'999);
    await(center.emitGasAlert(QStringLiteral("Ethereum"), QStringLiteral("extreme")));

    auto list = stored();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].type, AppNotificationType::gasAlert);
    EXPECT_EQ(list[0].body, QStringLiteral("Ethereum congestion is extreme right now"));
    EXPECT_FALSE(list[0].isRead);

    clock->advance(1);  // next bucket: a new entry
    await(center.emitGasAlert(QStringLiteral("Ethereum"), QStringLiteral("low")));
    EXPECT_EQ(stored().size(), 3);
}

TEST_F(NotificationCenterTest, SwitchesGateTheirEmitters)
{
    prefs->setBool(NotificationCenterService::kTxConfirmedKey, false);
    await(center.emitTxResult(QStringLiteral("Ethereum"), true, QStringLiteral("ETH"), QStringLiteral("0x1")));
    EXPECT_TRUE(stored().isEmpty()) << "the failed switch being on does not let a success through";

    await(center.emitTxResult(QStringLiteral("Ethereum"), false, QStringLiteral("ETH"), QStringLiteral("0x1"),
                              QStringLiteral("erc20")));
    auto list = stored();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, QStringLiteral("tx_result:0x1:fail"));
    EXPECT_EQ(list[0].title, QStringLiteral("Transaction failed"));
    EXPECT_EQ(list[0].metadata.value(QStringLiteral("transferType")).toString(), QStringLiteral("erc20"));

    const auto preferences = await(center.loadPreferences());
    EXPECT_FALSE(preferences.txConfirmed);
    EXPECT_TRUE(preferences.txFailed && preferences.promoAnnouncements);
    EXPECT_THROW(await(center.setPreference(QStringLiteral("notify.other"), true)), InvalidArgumentError);
}

TEST_F(NotificationCenterTest, SecurityWarningsInOneMillisecondAreBothKept)
{
    await(center.emitSecurityWarning(QStringLiteral("Suspicious site"), QStringLiteral("a"), QJsonObject{{"origin", "x"}}));
    await(center.emitSecurityWarning(QStringLiteral("Suspicious site"), QStringLiteral("b")));
    const auto list = stored();
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[0].id.startsWith(QStringLiteral("security:")));
    EXPECT_NE(list[0].id, list[1].id);
    EXPECT_EQ(list[1].metadata.value(QStringLiteral("origin")).toString(), QStringLiteral("x"));
}

TEST_F(NotificationCenterTest, PriceMovementTexts)
{
    struct Case {
        double change;
        double price;
        QString title;
        QString bodyEnd;
    } cases[] = {
        {-3.456, 1234.5, QStringLiteral("ETH price dropped 3.5% in 24h"), QStringLiteral("— now $1235")},
        {0.0, 0.5, QStringLiteral("ETH price surged 0.0% in 24h"), QStringLiteral("— now $0.50")},
        {std::numeric_limits<double>::quiet_NaN(), 999.999, QStringLiteral("ETH price dropped"), QStringLiteral("— now $1000.00")},
    };
    for (const auto& c : cases) {
        await(center.clear());
        await(center.emitPriceMovementAlert(QStringLiteral("ETH"), c.change, c.price));
        const auto list = stored();
        ASSERT_EQ(list.size(), 1);
        EXPECT_TRUE(list[0].title.startsWith(c.title)) << list[0].title.toStdString();
        EXPECT_TRUE(list[0].body.endsWith(c.bodyEnd)) << list[0].body.toStdString();
    }
}

TEST_F(NotificationCenterTest, LenientReadingAndSorting)
{
    const QString text = QStringLiteral(R"([
        {"id": "old", "type": "txPending", "title": "a", "body": "b", "createdAt": "2024-01-01T10:00:00.000"},
        {"id": "nodate", "type": "gasAlert"},
        {"id": "odd", "type": "somethingNew", "createdAt": "2024-03-01T10:00:00.000", "isRead": "true", "metadata": [1]},
        {"id": "", "type": "txPending", "createdAt": "2025-01-01T10:00:00.000"},
        {"id": "new", "type": "txConfirmed", "createdAt": "2024-06-01T10:00:00.123456", "isRead": true},
        42
    ])");
    prefs->setString(NotificationCenterService::kStorageKey, text);
    const auto list = stored();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].id, QStringLiteral("new"));
    EXPECT_TRUE(list[0].isRead);
    EXPECT_EQ(list[1].id, QStringLiteral("odd"));
    EXPECT_EQ(list[1].type, AppNotificationType::securityWarning);
    EXPECT_FALSE(list[1].isRead);
    EXPECT_TRUE(list[1].metadata.isEmpty());
    EXPECT_EQ(list[2].id, QStringLiteral("old"));
    EXPECT_EQ(list[3].id, QStringLiteral("nodate"));
    EXPECT_EQ(list[3].createdAt, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
}

TEST_F(NotificationCenterTest, JsonRoundTrip)
{
    AppNotificationModel m = model(QStringLiteral("x"));
    m.createdAt = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 45), Qt::LocalTime);
    m.metadata = QJsonObject{{"txHash", "0x1"}, {"success", true}, {"balance", 0.25}};
    const QJsonObject json = m.toJson();
    EXPECT_EQ(json.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2024-05-01T10:20:30.045"));
    EXPECT_EQ(json.value(QStringLiteral("type")).toString(), QStringLiteral("announcement"));
    EXPECT_EQ(AppNotificationModel::fromJson(json), m);
}

// A damaged entry must not cost the user the readable ones, and nothing is thrown away
// without a copy.
TEST_F(NotificationCenterTest, AnUnreadableEntryKeepsTheReadableOnes)
{
    const QString text = QStringLiteral(R"([
        {"id": "good1", "type": "txPending", "createdAt": "2024-01-02T10:00:00.000"},
        {"id": 7, "type": "txPending", "title": "bad"},
        {"id": "good2", "type": "gasAlert", "createdAt": "2024-01-01T10:00:00.000"}
    ])");
    prefs->setString(NotificationCenterService::kStorageKey, text);
    EXPECT_EQ(stored().size(), 2);

    await(center.push(model(QStringLiteral("fresh"))));
    const auto list = stored();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].id, QStringLiteral("fresh"));
    EXPECT_EQ(list[1].id, QStringLiteral("good1"));
    EXPECT_EQ(list[2].id, QStringLiteral("good2"));
    EXPECT_EQ(prefs->getString(NotificationCenterService::kUnreadableKey), text);
}

TEST_F(NotificationCenterTest, AListThatIsNotJsonIsKeptAsideBeforeItIsReplaced)
{
    const QString text = QStringLiteral("[{\"id\": \"a\", truncated");
    prefs->setString(NotificationCenterService::kStorageKey, text);
    EXPECT_TRUE(stored().isEmpty());
    await(center.push(model(QStringLiteral("fresh"))));
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(prefs->getString(NotificationCenterService::kUnreadableKey), text);
}

TEST_F(NotificationCenterTest, ConcurrentOperationsLoseNothing)
{
    await(center.push(model(QStringLiteral("a"))));
    NotificationCenterService other;
    bool doneA = false, doneB = false, doneC = false;
    auto run = [](QCoro::Task<void> task, bool* done) -> QCoro::Task<void> {
        co_await std::move(task);
        *done = true;
    };
    auto t1 = run(center.markRead(QStringLiteral("a")), &doneA);
    auto t2 = run(other.push(model(QStringLiteral("b"))), &doneB);
    auto t3 = run(other.emitLowBalanceWarning(QStringLiteral("Ethereum"), QStringLiteral("ETH"), 0.001), &doneC);
    ASSERT_TRUE(test::spinUntil([&] { return doneA && doneB && doneC; }));

    const auto list = stored();
    ASSERT_EQ(list.size(), 3);
    for (const auto& entry : list) EXPECT_EQ(entry.isRead, entry.id == QStringLiteral("a")) << entry.id.toStdString();
}

TEST_F(NotificationCenterTest, MarkReadOfAnUnknownIdAndClear)
{
    await(center.push(model(QStringLiteral("a"))));
    const auto before = stored();
    await(center.markRead(QStringLiteral("missing")));
    EXPECT_EQ(stored(), before);
    await(center.clear());
    EXPECT_FALSE(prefs->contains(NotificationCenterService::kStorageKey));
}

TEST_F(NotificationCenterTest, StoreErrorsReachTheCaller)
{
    prefs->failWrites = true;
    EXPECT_THROW(await(center.push(model(QStringLiteral("a")))), StorageError);
    EXPECT_THROW(await(center.setPreference(NotificationCenterService::kGasAlertsKey, false)), StorageError);
}

} // namespace
} // namespace corvane
