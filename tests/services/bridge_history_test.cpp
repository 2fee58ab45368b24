// Bridge transfer records and their store: the stored text keeps its key order to the byte,
// one unreadable record hides only itself and survives a rewrite, and demonstration
// transfers follow their timeline on the fake clock.
#include "core/bridge/bridge_status_service.h"
#include "models/bridge_transfer_model.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::test {
namespace {

const QString kKey = QString::fromLatin1(BridgeStatusService::storageKey);
constexpr qint64 kSecondUs = 1'000'000;

QByteArray recordText(const QByteArray& id, const QByteArray& createdAt, const QByteArray& status = "\"pending\"",
                      const QByteArray& simulated = "false")
{
    return "{\"id\":" + id + ",\"provider\":\"LI.FI\",\"sourceChainId\":1,\"destinationChainId\":42161,"
           "\"assetSymbol\":\"USDC\",\"destinationAssetSymbol\":null,\"amountIn\":100.5,\"amountOutExpected\":99.8,"
           "\"minReceived\":99.1,\"status\":" + status + ",\"sourceTxHash\":\"0x" + QByteArray(64, 'a') + "\","
           "\"destinationTxHash\":null,\"failureReason\":null,\"walletAddress\":\"0x52908400098527886E0F7030069857D2E4169EE7\","
           "\"destinationPreBalance\":12.25,\"destinationExpectedMinReceive\":null,\"isSimulated\":" + simulated + ","
           "\"statusSource\":\"Recorded\",\"createdAt\":\"" + createdAt + "\",\"updatedAt\":\"" + createdAt + "\"}";
}

BridgeTransferModel transfer(const QString& id, qint64 createdUs, bool simulated = false)
{
    BridgeTransferModel t;
    t.id = id;
    t.provider = QStringLiteral("LI.FI");
    t.sourceChainId = 1;
    t.destinationChainId = 42161;
    t.assetSymbol = QStringLiteral("USDC");
    t.amountIn = 2;
    t.isSimulated = simulated;
    t.statusSource = QStringLiteral("Recorded");
    t.createdAt = bridgeTransferTime(createdUs, &t.createdAtSubMs);
    t.updatedAt = t.createdAt;
    t.updatedAtSubMs = t.createdAtSubMs;
    return t;
}

class BridgeHistory : public PlatformTest {
protected:
    void store(const QByteArray& text) { prefs->setString(kKey, QString::fromUtf8(text)); }
    void store(const QList<BridgeTransferModel>& list)
    {
        QByteArray text("[");
        for (const auto& t : list) text += (text.size() > 1 ? "," : "") + t.toJsonText();
        store(text + "]");
    }
    QStringList ids(const QList<BridgeTransferModel>& list) const
    {
        QStringList out;
        for (const auto& t : list) out.append(t.id);
        return out;
    }
    QList<BridgeTransferModel> load() { return await(service.loadHistory()); }
    BridgeStatusService service;
};

TEST_F(BridgeHistory, TheStoredFormRoundTripsToTheByteWithItsKeyOrderMicrosecondsAndAUtcDate)
{
    for (const QByteArray& date : {QByteArray("2025-03-01T14:05:09.123"), QByteArray("2025-03-01T14:05:09.123456"),
                                   QByteArray("2025-03-01T14:05:09.000Z"), QByteArray("2025-03-01T14:05:09.123004Z")}) {
        const QByteArray text = recordText("\"t-1\"", date);
        const BridgeTransferModel read = BridgeTransferModel::fromJson(QJsonDocument::fromJson(text).object());
        EXPECT_EQ(read.toJsonText(), text) << date.constData();
        EXPECT_EQ(BridgeTransferModel::fromJson(read.toJson()), read);
    }
    const BridgeTransferModel utc = BridgeTransferModel::fromJson(
        QJsonDocument::fromJson(recordText("\"t\"", "2025-03-01T16:05:09.123+02:00")).object());
    EXPECT_EQ(utc.createdAt, QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::UTC));
    EXPECT_TRUE(utc.toJsonText().contains("\"createdAt\":\"2025-03-01T14:05:09.123Z\""));

    // The times the wallet sets are local and written without a zone.
    const BridgeTransferModel local = transfer(QStringLiteral("l"), clock->nowUs() + 7);
    EXPECT_TRUE(local.toJsonText().contains("\"createdAt\":\"" +
                                            local.createdAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8() + "007\""));
    EXPECT_EQ(local.createdAtUs(), clock->nowUs() + 7);
}

TEST_F(BridgeHistory, ReadingTakesDefaultsExactStatusNamesAndRefusesWrongKinds)
{
    const BridgeTransferModel empty = BridgeTransferModel::fromJson({});
    EXPECT_EQ(empty.status, BridgeTransferStatus::pending);
    EXPECT_EQ(empty.createdAt, QDateTime::fromMSecsSinceEpoch(0).toLocalTime());
    EXPECT_FALSE(empty.isSimulated);
    EXPECT_EQ(empty.destinationAssetSymbol, std::nullopt);

    const struct {
        const char* status;
        BridgeTransferStatus expected;
    } statuses[] = {{"inTransit", BridgeTransferStatus::inTransit}, {"failed", BridgeTransferStatus::failed},
                    {"Completed", BridgeTransferStatus::pending},   {"in_transit", BridgeTransferStatus::pending},
                    {"", BridgeTransferStatus::pending}};
    for (const auto& c : statuses) {
        EXPECT_EQ(BridgeTransferModel::fromJson({{"status", c.status}}).status, c.expected) << c.status;
    }
    const BridgeTransferModel numbers = BridgeTransferModel::fromJson(
        {{"sourceChainId", 137.9}, {"amountIn", 3}, {"createdAt", "yesterday"}, {"destinationPreBalance", QJsonValue::Null}});
    EXPECT_EQ(numbers.sourceChainId, 137);
    EXPECT_EQ(numbers.amountIn, 3.0);
    EXPECT_EQ(numbers.createdAtUs(), 0);
    EXPECT_EQ(numbers.destinationPreBalance, std::nullopt);

    for (const QJsonObject& wrong : {QJsonObject{{"id", 7}}, QJsonObject{{"amountIn", "1.5"}}, QJsonObject{{"isSimulated", "true"}},
                                     QJsonObject{{"sourceChainId", "1"}}}) {
        EXPECT_THROW(BridgeTransferModel::fromJson(wrong), FormatError) << QJsonDocument(wrong).toJson().constData();
    }
}

TEST_F(BridgeHistory, CopyWithNeverClearsTheDestinationHashOrTheReason)
{
    BridgeTransferModel t = transfer(QStringLiteral("t"), clock->nowUs());
    t.destinationTxHash = QStringLiteral("0xdest");
    t.failureReason = QStringLiteral("old reason");
    const qint64 later = clock->nowUs() + 5 * kSecondUs + 3;
    const BridgeTransferModel kept = t.copyWith(BridgeTransferStatus::inTransit, QStringLiteral("checked"), later);
    EXPECT_EQ(kept.destinationTxHash, t.destinationTxHash);
    EXPECT_EQ(kept.failureReason, t.failureReason);
    EXPECT_EQ(kept.status, BridgeTransferStatus::inTransit);
    EXPECT_EQ(kept.statusSource, QStringLiteral("checked"));
    EXPECT_EQ(kept.updatedAtUs(), later);
    EXPECT_EQ(kept.createdAtUs(), t.createdAtUs());
    const BridgeTransferModel replaced = t.copyWith(BridgeTransferStatus::failed, QStringLiteral("x"), later,
                                                    QStringLiteral("0xnew"), QStringLiteral("new reason"));
    EXPECT_EQ(replaced.destinationTxHash, QStringLiteral("0xnew"));
    EXPECT_EQ(replaced.failureReason, QStringLiteral("new reason"));
}

TEST_F(BridgeHistory, LoadingSortsNewestFirstSkipsWhatDoesNotReadAndNeverFails)
{
    EXPECT_TRUE(load().isEmpty());
    store(QByteArray("not json"));
    EXPECT_TRUE(load().isEmpty());
    store(QByteArray("{\"id\":\"a\"}"));
    EXPECT_TRUE(load().isEmpty());

    // Non-objects and a record with a numeric id are skipped; the others read.
    store("[" + recordText("\"old\"", "2025-03-01T10:00:00.000") + ",42,\"text\"," + recordText("7", "2025-03-02T10:00:00.000") +
          "," + recordText("\"new\"", "2025-03-03T10:00:00.000") + "]");
    EXPECT_EQ(ids(load()), QStringList({QStringLiteral("new"), QStringLiteral("old")}));
    EXPECT_EQ(prefs->getString(kKey)->count(u'{'), 3);  // loading writes nothing
}

TEST_F(BridgeHistory, TheSimulatedTimelineFollowsTheClockAndFinalStatesStay)
{
    const qint64 created = clock->nowUs();
    BridgeTransferModel settled = transfer(QStringLiteral("settled"), created - 1, true);
    settled.status = BridgeTransferStatus::completed;
    BridgeTransferModel live = transfer(QStringLiteral("live"), created - 2);
    store({transfer(QStringLiteral("sim"), created, true), settled, live});

    const struct {
        qint64 ageSeconds;
        BridgeTransferStatus status;
    } steps[] = {{10, BridgeTransferStatus::pending},
                 {25, BridgeTransferStatus::inTransit},
                 {180, BridgeTransferStatus::completed},
                 {20 * 60, BridgeTransferStatus::failed}};
    for (const auto& step : steps) {
        clock->advanceUs(created + step.ageSeconds * kSecondUs - clock->nowUs());
        const QList<BridgeTransferModel> history = load();
        ASSERT_EQ(history.size(), 3);
        const BridgeTransferModel& sim = history[0];
        EXPECT_EQ(sim.status, step.status) << step.ageSeconds;
        if (step.status != BridgeTransferStatus::pending) {
            EXPECT_EQ(sim.statusSource, QStringLiteral("Simulation timeline"));
            EXPECT_EQ(sim.updatedAtUs(), clock->nowUs());
        }
        EXPECT_EQ(history[1].status, BridgeTransferStatus::completed);
        EXPECT_EQ(history[2].status, BridgeTransferStatus::pending);  // live records follow the chain, not the clock
    }
    EXPECT_EQ(load()[0].failureReason, QStringLiteral("Route timeout. Funds may still arrive later."));
}

TEST_F(BridgeHistory, UpdatingReplacesByIdAddsNothingAndKeepsWhatDoesNotRead)
{
    const qint64 now = clock->nowUs();
    store("[" + transfer(QStringLiteral("a"), now - 3 * kSecondUs).toJsonText() + "," + recordText("5", "2025-03-02T10:00:00.000") +
          ",\"note\"," + transfer(QStringLiteral("b"), now - 2 * kSecondUs).toJsonText() + "," +
          transfer(QStringLiteral("sim"), now - 30 * kSecondUs, true).toJsonText() + "]");

    BridgeTransferModel next = load()[1];
    ASSERT_EQ(next.id, QStringLiteral("a"));
    next = next.copyWith(BridgeTransferStatus::completed, QStringLiteral("Destination on-chain confirmed"), now,
                         QStringLiteral("0x") + QString(64, u'd'));
    await(service.updateTransfer(next));
    await(service.updateTransfer(transfer(QStringLiteral("unknown"), now)));

    const QList<BridgeTransferModel> history = load();
    EXPECT_EQ(ids(history), QStringList({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("sim")}));
    EXPECT_EQ(history[1], next);
    const QJsonArray stored = QJsonDocument::fromJson(prefs->getString(kKey)->toUtf8()).array();
    ASSERT_EQ(stored.size(), 5);
    // The simulated record's derived state is stored with the rewrite; the unreadable ones stay.
    EXPECT_EQ(stored[2].toObject().value("status").toString(), QStringLiteral("inTransit"));
    EXPECT_EQ(stored[3].toObject().value("id"), QJsonValue(5));
    EXPECT_EQ(stored[4], QJsonValue(QStringLiteral("note")));
}

TEST_F(BridgeHistory, TextThatIsNotAListIsCopiedAsideBeforeARewrite)
{
    store(QByteArray("{broken"));
    await(service.updateTransfer(transfer(QStringLiteral("a"), clock->nowUs())));
    EXPECT_EQ(prefs->getString(QString::fromLatin1(BridgeStatusService::unreadableKey)), QStringLiteral("{broken"));
    EXPECT_EQ(prefs->getString(kKey), QStringLiteral("[]"));
}

} // namespace
} // namespace corvane::test
