// The bridge state: its poll period follows the open transfers, a tick during a running
// refresh starts no second one, a completion seen while watching posts exactly one notice,
// only real changes are stored, and the provider graph fills slot 9 with it.
#include "state/bridge_provider.h"

#include "core/bridge/bridge_status_service.h"
#include "platform/clock_timer.h"
#include "platform/http_client.h"
#include "state/provider_graph.h"
#include "support/coro.h"
#include "support/latch.h"
#include "support/platform_fixture.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
constexpr qint64 kSecondUs = 1'000'000;
const QString kKey = QString::fromLatin1(BridgeStatusService::storageKey);
const QString kSource = QStringLiteral("0x") + QString(64, u'a');
const QString kDestination = QStringLiteral("0x") + QString(64, u'b');

/// A JSON-RPC peer in place of the process's HTTP client: receipts by hash; while `hold` is
/// set, answers only when the test releases the calls.
class ReceiptRpc : public HttpClient {
public:
    bool hold = false;
    int calls = 0;
    QHash<QString, QJsonValue> receipts;
    int waiting() const { return static_cast<int>(m_held.size()); }
    void release()
    {
        const auto held = std::exchange(m_held, {});
        for (const auto& latch : held) latch->open();
    }
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        ++calls;
        const QJsonObject call = QJsonDocument::fromJson(request.body).object();
        const QString hash = call.value("params").toArray().at(0).toString();
        if (hold) {
            auto latch = std::make_shared<Latch>();
            m_held.append(latch);
            QFuture<void> opened = latch->opened();
            co_await std::move(opened);
        }
        HttpResponse response;
        response.status = 200;
        response.body = QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", receipts.value(hash, QJsonValue::Null)}})
                            .toJson(QJsonDocument::Compact);
        co_return response;
    }

private:
    QList<std::shared_ptr<Latch>> m_held;
};

class BridgeState : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ClockTimer::setPollStepForTests(2ms);
        rpc = std::make_shared<ReceiptRpc>();
        HttpClient::install(rpc);
        notices = QObject::connect(&NotificationEventStream::instance(), &NotificationEventStream::notificationAdded,
                                   [this](const AppNotificationModel& n) { posted.append(n); });
    }
    void TearDown() override
    {
        rpc->hold = false;
        rpc->release();
        drainEvents();
        provider.reset();
        drainEvents();
        QObject::disconnect(notices);
        HttpClient::install(nullptr);
        ClockTimer::setPollStepForTests(0ms);
        PlatformTest::TearDown();
    }

    BridgeTransferModel live(const QString& id, BridgeTransferStatus status, qint64 ageSeconds = 60)
    {
        BridgeTransferModel t;
        t.id = id;
        t.provider = QStringLiteral("deBridge");
        t.sourceChainId = 1;
        t.destinationChainId = 42161;
        t.assetSymbol = QStringLiteral("ETH");
        t.amountIn = 1.5;
        t.status = status;
        t.sourceTxHash = kSource;
        t.destinationTxHash = kDestination;
        t.statusSource = QStringLiteral("Recorded");
        t.createdAt = bridgeTransferTime(clock->nowUs() - ageSeconds * kSecondUs, &t.createdAtSubMs);
        t.updatedAt = t.createdAt;
        t.updatedAtSubMs = t.createdAtSubMs;
        return t;
    }
    void store(const QList<BridgeTransferModel>& list)
    {
        QByteArray text("[");
        for (const auto& t : list) text += (text.size() > 1 ? "," : "") + t.toJsonText();
        prefs->setString(kKey, QString::fromUtf8(text + "]"));
    }
    BridgeProvider& make()
    {
        BridgeSettlementService::Options options;
        options.chainResolver = [](qint64 chainId) -> std::optional<ChainModel> {
            ChainModel chain;
            chain.chainId = chainId;
            chain.symbol = QStringLiteral("ETH");
            chain.rpcUrl = QStringLiteral("https://rpc.example");
            return chain;
        };
        provider = std::make_unique<BridgeProvider>(options);
        QObject::connect(provider.get(), &BridgeProvider::changed, [this] { ++changes; });
        return *provider;
    }
    /// Moves the clock to the poll and waits for the refresh it starts to end.
    void tick()
    {
        const int before = provider->completedRefreshes();
        clock->advance(provider->pollTimer().remaining().count());
        ASSERT_TRUE(spinUntil([&] { return provider->completedRefreshes() > before; }));
    }
    void settled(const QString& hash) { rpc->receipts.insert(hash, QJsonObject{{"status", "0x1"}}); }

    std::shared_ptr<ReceiptRpc> rpc;
    std::unique_ptr<BridgeProvider> provider;
    QList<AppNotificationModel> posted;
    QMetaObject::Connection notices;
    int changes = 0;
};

TEST_F(BridgeState, ThePollWaitsThirtySecondsThenTenWhileATransferIsOpenAndOneCompletionIsPostedOnce)
{
    store({live(QStringLiteral("t-1"), BridgeTransferStatus::pending)});
    settled(kSource);  // the source is mined, the destination not yet known
    BridgeProvider& p = make();
    // Created with an empty history: the first poll is 30 s away, whatever is stored.
    EXPECT_EQ(p.pollTimer().remaining(), 30s);
    ASSERT_TRUE(spinUntil([&] { return p.completedRefreshes() == 1; }));
    ASSERT_EQ(p.history().size(), 1);
    EXPECT_EQ(p.history()[0].status, BridgeTransferStatus::inTransit);
    EXPECT_EQ(p.history()[0].statusSource, QStringLiteral("Destination tx observed"));

    tick();  // at 30 s; the history before it was open
    EXPECT_EQ(p.pollTimer().remaining(), 10s);
    settled(kDestination);
    tick();  // at 40 s: the destination is confirmed
    EXPECT_EQ(p.history()[0].status, BridgeTransferStatus::completed);
    EXPECT_EQ(p.pollTimer().remaining(), 10s);
    tick();  // the history before this tick was final
    EXPECT_EQ(p.pollTimer().remaining(), 30s);

    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].id, QStringLiteral("bridge:t-1:done"));
    EXPECT_EQ(posted[0].title, QStringLiteral("Bridge completed"));
    EXPECT_EQ(posted[0].body, QStringLiteral("1 → 42161"));
    // The completion was stored, so a new state reads it as final and asks the chain nothing.
    const QJsonArray stored = QJsonDocument::fromJson(prefs->getString(kKey)->toUtf8()).array();
    EXPECT_EQ(stored[0].toObject().value("status").toString(), QStringLiteral("completed"));
}

TEST_F(BridgeState, ATransferAlreadyCompletedAtFirstSightPostsNothing)
{
    store({live(QStringLiteral("done"), BridgeTransferStatus::completed), live(QStringLiteral("gone"), BridgeTransferStatus::failed, 90)});
    BridgeProvider& p = make();
    ASSERT_TRUE(spinUntil([&] { return p.completedRefreshes() == 1; }));
    EXPECT_EQ(p.history().size(), 2);
    tick();
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(rpc->calls, 0);
    EXPECT_EQ(p.pollTimer().remaining(), 30s);
}

TEST_F(BridgeState, AReconciliationThatChangesOnlyTheTimeWritesNothing)
{
    BridgeTransferModel waiting = live(QStringLiteral("t-1"), BridgeTransferStatus::pending);
    waiting.statusSource = QStringLiteral("Source tx pending confirmation");
    store({waiting});
    const QString before = *prefs->getString(kKey);
    BridgeProvider& p = make();
    ASSERT_TRUE(spinUntil([&] { return p.completedRefreshes() == 1; }));
    EXPECT_GT(rpc->calls, 0);
    EXPECT_EQ(p.history()[0].updatedAtUs(), clock->nowUs());
    EXPECT_EQ(*prefs->getString(kKey), before);
}

TEST_F(BridgeState, ATickDuringARunningRefreshStartsNoSecondOne)
{
    store({live(QStringLiteral("t-1"), BridgeTransferStatus::inTransit)});
    rpc->hold = true;
    BridgeProvider& p = make();
    ASSERT_TRUE(spinUntil([&] { return rpc->waiting() == 1; }));
    clock->advance(30'000);
    ASSERT_TRUE(spinUntil([&] { return p.pollTimer().remaining() == 30s; }));  // the tick ran and re-armed
    EXPECT_EQ(rpc->calls, 1);
    EXPECT_TRUE(p.isRefreshing());
    rpc->hold = false;
    rpc->release();
    ASSERT_TRUE(spinUntil([&] { return p.completedRefreshes() == 1; }));
    EXPECT_FALSE(p.isRefreshing());
}

TEST_F(BridgeState, AnOlderRefreshThatEndsLastLeavesTheNewerHistory)
{
    store({live(QStringLiteral("older"), BridgeTransferStatus::inTransit)});
    rpc->hold = true;
    BridgeProvider& p = make();
    // The first refresh read the store and now waits on the chain.
    ASSERT_TRUE(spinUntil([&] { return rpc->waiting() == 1; }));

    store({live(QStringLiteral("newer-1"), BridgeTransferStatus::completed), live(QStringLiteral("newer-2"), BridgeTransferStatus::failed, 90)});
    await(p.refreshHistory());
    ASSERT_EQ(p.history().size(), 2);

    // The first one's answer comes last: what it read is older, so it replaces nothing.
    rpc->hold = false;
    rpc->release();
    ASSERT_TRUE(spinUntil([&] { return !p.isRefreshing(); }));
    drainEvents();
    QStringList ids;
    for (const BridgeTransferModel& t : p.history()) ids.append(t.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("newer-1"), QStringLiteral("newer-2")}));
}

TEST_F(BridgeState, ThePolicyNotifiesOnlyWhenItChangesAndTheGraphFillsSlotNine)
{
    BridgeProvider& p = make();
    ASSERT_TRUE(spinUntil([&] { return p.completedRefreshes() == 1; }));
    const int before = changes;
    p.setRuntimePolicy(true, false);
    p.setRuntimePolicy(true, false);
    EXPECT_EQ(changes, before + 1);
    EXPECT_TRUE(p.bridgeService().liveQuotesEnabled());
    EXPECT_FALSE(p.bridgeService().liveExecutionEnabled());

    store({live(QStringLiteral("t-1"), BridgeTransferStatus::completed)});
    ProviderGraph graph;
    auto* slot = graph.readAs<BridgeProvider>(ProviderGraph::Slot::bridge);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(graph.readAs<BridgeTransferSource>(ProviderGraph::Slot::bridge), slot);
    // Every flag is on in the built-in configuration.
    EXPECT_TRUE(slot->bridgeService().liveQuotesEnabled());
    EXPECT_TRUE(slot->bridgeService().liveExecutionEnabled());
    ASSERT_TRUE(spinUntil([&] { return slot->history().size() == 1; }));
}

} // namespace
} // namespace corvane::test
