#include "state/onramp_provider.h"

#include "core/config/firestore_admin_config_service.h"
#include "core/onramp/public_onramp_config_service.h"
#include "platform/clock_timer.h"
#include "platform/http_client.h"
#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/offramp_provider.h"
#include "state/provider_graph.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "support/latch.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
// Order times are in microseconds while `clock->advance` takes milliseconds, so this factor
// belongs to the former: `agoUs(60)` subtracts 60'000'000.
constexpr qint64 kSecondUs = 1'000'000;
const QString kWallet = QStringLiteral("0x00000000000000000000000000000000000a11ce");
const QString kHash = QStringLiteral("0x") + QString(64, u'c');

/// A latch: a coroutine waits for `open`.

/// JSON-RPC peer in place of the process's HTTP client: records each call's method and,
/// while `hold` is set, answers only when the test releases the calls.
class HeldRpcClient : public HttpClient {
public:
    bool hold = false;
    QStringList methods;
    // Called when the answer is built, after any wait, so replacing it while a call is held also
    // changes what that call receives. The default answers with a JSON null.
    std::function<QJsonValue(const QString& method)> result = [](const QString&) { return QJsonValue(); };
    int waiting() const { return static_cast<int>(m_latches.size()); }
    void release()
    {
        // The list is emptied before the first latch opens. A resumed call that sends again while
        // `hold` is still set then adds its latch to the fresh list, not to the one being walked,
        // and stays held until the next release.
        const auto latches = std::exchange(m_latches, {});
        for (const auto& latch : latches) latch->open();
    }
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        // Recorded before the wait, so `methods` already names a call that is still held.
        const QString method = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("method")).toString();
        methods.append(method);
        if (hold) {
            auto latch = std::make_shared<Latch>();
            m_latches.append(latch);
            QFuture<void> opened = latch->opened();
            co_await std::move(opened);
        }
        HttpResponse response;
        response.status = 200;
        response.body = QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result(method)}}).toJson();
        co_return response;
    }

private:
    QList<std::shared_ptr<Latch>> m_latches;
};

/// Quote service builds the test finishes in the order it chooses. The first adapter of a
/// built service carries the settings' environment as its key, so a test can tell services
/// apart.
struct Builds {
    bool hold = false;
    QList<TransakConfig> configs;
    QList<std::shared_ptr<Latch>> latches;
    FiatOnRampService::Providers providers;  ///< when set, every build uses these
};

// Both arguments are taken by value because the coroutine may be suspended at the latch long after
// the factory call has returned; its own `shared_ptr` keeps the record alive.
QCoro::Task<FiatOnRampService> build(std::shared_ptr<Builds> builds, TransakConfig config)
{
    builds->configs.append(config);
    if (builds->hold) {
        auto latch = std::make_shared<Latch>();
        builds->latches.append(latch);
        QFuture<void> opened = latch->opened();
        co_await std::move(opened);
    }
    // `providers` is read after the latch, so what counts is its content when the build finishes,
    // not when it started.
    if (!builds->providers.isEmpty()) co_return FiatOnRampService(builds->providers, false);
    co_return FiatOnRampService(FiatOnRampService::Providers{std::make_shared<MoonPayAdapter>(config.environment)}, false);
}

QString environmentOf(const FiatOnRampService& service)
{
    // `value(0)` gives a null pointer for a service without providers, and the cast of null is
    // null, so such a service yields an empty string instead of a crash.
    const auto* adapter = dynamic_cast<const FiatBuyAdapter*>(service.providers().value(0).get());
    return adapter ? adapter->apiKey() : QString();
}

/// A buy provider whose answers the test releases: each quote is for the amount asked.
class HeldAdapter : public MoonPayAdapter {
public:
    QList<std::shared_ptr<Latch>> latches;
    // The quote echoes the amount of its own request, which lets a test tell overlapping loads
    // apart: asking for 250 gives a fiat amount of 250 and a crypto amount of 25.
    QCoro::Task<std::optional<FiatQuoteModel>> quote(FiatBuyQuoteRequest request) override
    {
        auto latch = std::make_shared<Latch>();
        latches.append(latch);
        QFuture<void> opened = latch->opened();
        co_await std::move(opened);
        FiatQuoteModel q;
        q.provider = QStringLiteral("MoonPay");
        q.fiatAmount = request.fiatAmount;
        q.cryptoAmount = request.fiatAmount / 10;
        co_return q;
    }
};

// Keeps the most recent listener and lets the test push snapshots through it. `deliver` needs an
// earlier `subscribe`, since it calls the stored listener without a check; text that is not a JSON
// object arrives as an empty object.
class ScriptedFeed : public LiveDocumentFeed {
public:
    int subscriptions = 0;
    QString path;
    Listener listener;
    void subscribe(QString collection, QString id, Listener l) override
    {
        ++subscriptions;
        path = collection + u'/' + id;
        listener = std::move(l);
    }
    void deliver(const QByteArray& json) const { listener(QJsonDocument::fromJson(json).object()); }
};

OnRampOrderModel storedOrder(const QString& id, qint64 createdUs, OnRampOrderStatus status = OnRampOrderStatus::pending)
{
    OnRampOrderModel o;
    o.id = id;
    o.provider = QStringLiteral("MoonPay");
    o.status = status;
    o.statusSource = QStringLiteral("Checkout initiated");
    // The time is split in two: the returned value, and the part below a millisecond written
    // through the pointer. The update time is copied from both afterwards, so this line has to
    // come first.
    o.createdAt = onRampOrderTime(createdUs, &o.createdAtSubMs);
    o.updatedAt = o.createdAt;
    o.updatedAtSubMs = o.createdAtSubMs;
    return o;
}

QStringList idsOf(const QList<OnRampOrderModel>& orders)
{
    QStringList ids;
    for (const auto& o : orders) ids.append(o.id);
    return ids;
}

class OnRampState : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        ClockTimer::setPollStepForTests(2ms);
        rpc = std::make_shared<HeldRpcClient>();
        HttpClient::install(rpc);
        PublicOnRampConfigService::resetForTesting();
    }
    // The order matters. Held calls and builds are let go and the event loop drained while the
    // provider still exists, so suspended coroutines can finish against a live object. The global
    // client and feed are removed after the provider is gone.
    void TearDown() override
    {
        // Cleared before the release, so that a follow-up call from a resumed coroutine is
        // answered at once and does not park again.
        rpc->hold = false;
        rpc->release();
        // Null in a test that does not call `make`, such as the one that uses the graph.
        if (builds) {
            builds->hold = false;
            // This list is not emptied as the test goes, so latches that a test opened itself are
            // opened here a second time.
            for (const auto& latch : builds->latches) latch->open();
        }
        drainEvents();
        provider.reset();
        drainEvents();
        HttpClient::install(nullptr);
        LiveDocumentFeed::install(nullptr);
        PublicOnRampConfigService::resetForTesting();
        ClockTimer::setPollStepForTests(0ms);
        BackendTest::TearDown();
    }

    // Pass false when `builds->hold` is set: start-up waits for its first quote service build, so
    // waiting here would block before the test could open that latch. A new call replaces the
    // previous provider.
    OnRampProvider& make(bool waitForStart = true)
    {
        // A test that needs held builds or its own adapters prepares `builds` beforehand, and that
        // setup must survive.
        if (!builds) builds = std::make_shared<Builds>();
        OnRampProvider::Options options;
        options.quoteServiceFactory = [b = builds](TransakConfig config) { return build(b, std::move(config)); };
        options.chainResolver = [this](qint64 chainId) -> std::optional<ChainModel> {
            ++resolved;
            ChainModel chain;
            chain.chainId = chainId;
            chain.symbol = QStringLiteral("ETH");
            chain.rpcUrl = QStringLiteral("https://rpc.example");
            return chain;
        };
        provider = std::make_unique<OnRampProvider>(std::move(options));
        // Connected after construction, so a signal emitted inside the constructor is not counted.
        // Tests compare against a saved count or reset it to zero.
        QObject::connect(provider.get(), &OnRampProvider::changed, [this] { ++notices; });
        if (waitForStart) {
            EXPECT_TRUE(spinUntil([&] { return provider->isInitialized(); }));
        }
        return *provider;
    }
    // Writes from the back, so the first order of the list is saved last. It uses its own service
    // object and goes past the provider, which therefore does not learn of the new orders by
    // itself.
    void store(const QList<OnRampOrderModel>& orders)
    {
        for (auto it = orders.crbegin(); it != orders.crend(); ++it) await(OnRampOrderService().upsertOrder(*it));
    }
    qint64 agoUs(qint64 seconds) const { return clock->nowUs() - seconds * kSecondUs; }

    std::shared_ptr<HeldRpcClient> rpc;
    std::shared_ptr<Builds> builds;
    std::unique_ptr<OnRampProvider> provider;
    int resolved = 0;
    int notices = 0;
};

// The wait is 5 s for ticks 0 to 11, 15 s for 12 to 31 and 30 s from 32 on. The table probes both
// sides of each boundary, then the running timer is checked against the same steps.
TEST_F(OnRampState, ThePollWaitFollowsTheTickFromStartUp)
{
    struct Case {
        int tick;
        std::chrono::milliseconds wait;
    };
    for (const Case& c : {Case{0, 5s}, Case{11, 5s}, Case{12, 15s}, Case{13, 15s}, Case{31, 15s}, Case{32, 30s}, Case{33, 30s},
                          Case{500, 30s}}) {
        EXPECT_EQ(OnRampProvider::pollDelayForTick(c.tick), c.wait) << c.tick;
    }

    OnRampProvider& state = make();
    EXPECT_EQ(state.pollTick(), 0);
    EXPECT_EQ(state.pollTimer().remaining(), 5s);
    for (int tick = 1; tick <= 33; ++tick) {
        // Moves the clock by exactly the wait that is left, so one pass gives one tick. Reaching
        // tick 33 takes 12 waits of 5 s, 20 of 15 s and one of 30 s, 390 s of test time.
        clock->advance(state.pollTimer().remaining().count());
        ASSERT_TRUE(spinUntil([&] { return state.pollTick() == tick; })) << tick;
        if (tick == 13) {
            EXPECT_EQ(state.pollTimer().remaining(), 15s);
        }
    }
    EXPECT_EQ(state.pollTimer().remaining(), 30s);
    // Polling with nothing stored asks no chain.
    EXPECT_TRUE(rpc->methods.isEmpty());
}

TEST_F(OnRampState, SettlementOffStopsTicksAndManualRefreshesUntilItIsBackOn)
{
    OnRampOrderModel paid = storedOrder(QStringLiteral("paid"), agoUs(60));
    // With a transaction hash as its reference, the order is settled by asking for that
    // transaction's receipt, as the recorded method below shows.
    paid.providerReference = kHash;
    store({paid});
    OnRampProvider& state = make();
    ASSERT_EQ(idsOf(state.orders()), QStringList{"paid"});

    // The first flag is for live quotes, the second for live settlement.
    state.setRuntimePolicy(false, false);
    // Even a forced refresh must respect the switch.
    await(state.refreshOrderStatuses(true));
    clock->advance(5'000);
    // The tick counter keeps moving while settlement is off; what stops is the work of a tick.
    // Waiting for tick 1 shows that the poll really came round before the absence of calls is
    // checked.
    EXPECT_TRUE(spinUntil([&] { return state.pollTick() == 1; }));
    drainEvents();
    EXPECT_EQ(resolved, 0);
    EXPECT_TRUE(rpc->methods.isEmpty());

    state.setRuntimePolicy(false, true);
    // A receipt status of 0x1 marks a successful transaction, which turns the pending order into a
    // completed one.
    rpc->result = [](const QString&) { return QJsonObject{{"status", "0x1"}}; };
    await(state.refreshOrderStatuses());
    EXPECT_EQ(rpc->methods, QStringList{"eth_getTransactionReceipt"});
    EXPECT_EQ(state.orders().first().status, OnRampOrderStatus::completed);
    EXPECT_EQ(await(OnRampOrderService().loadOrders()).first().status, OnRampOrderStatus::completed);
}

TEST_F(OnRampState, AForcedRefreshWithoutPendingOrdersReadsTheStoreAgain)
{
    store({storedOrder(QStringLiteral("x"), agoUs(100), OnRampOrderStatus::completed)});
    OnRampProvider& state = make();
    // Saved behind the provider's back, after it has loaded its list.
    store({storedOrder(QStringLiteral("y"), agoUs(50), OnRampOrderStatus::failed)});

    // With no pending order an unforced refresh has nothing to check and does not read the store,
    // so "y" stays unknown. The forced one below picks it up and sends a single notice.
    await(state.refreshOrderStatuses());
    EXPECT_EQ(idsOf(state.orders()), QStringList{"x"});
    const int before = notices;
    await(state.refreshOrderStatuses(true));
    EXPECT_EQ(idsOf(state.orders()), (QStringList{"y", "x"}));
    EXPECT_EQ(notices, before + 1);
    EXPECT_EQ(resolved, 0);
}

TEST_F(OnRampState, ACheckoutDuringAHeldRefreshIsStoredListedAndCheckedNext)
{
    OnRampOrderModel paid = storedOrder(QStringLiteral("paid"), agoUs(60));
    paid.providerReference = kHash;
    store({paid});
    OnRampProvider& state = make();

    rpc->hold = true;
    // The receipt says success and other methods, such as the balance query, get zero.
    rpc->result = [](const QString& method) -> QJsonValue {
        if (method == u"eth_getTransactionReceipt") return QJsonObject{{"status", "0x1"}};
        return QStringLiteral("0x0");
    };
    auto refreshing = state.refreshOrderStatuses();
    // One waiting call means that the refresh has begun and is suspended on the receipt, so the
    // checkout below really falls in the middle of it.
    ASSERT_TRUE(spinUntil([&] { return rpc->waiting() == 1; }));

    FiatQuoteModel quote;
    quote.provider = QStringLiteral("Transak");
    quote.assetSymbol = QStringLiteral("ETH");
    quote.chainId = 1;
    quote.fiatAmount = 150;
    quote.cryptoAmount = 0.04;
    quote.checkoutUrl = QStringLiteral("https://checkout.example/?apiKey=tk-secret&fiatCurrency=USD");
    // Finishes while RPC answers are still held, so a checkout does not depend on the running
    // refresh.
    const OnRampOrderModel made = await(state.startCheckout(quote, kWallet, 0.036, 0));
    EXPECT_TRUE(made.checkoutUrl.contains(QStringLiteral("apiKey=tk-secret")));
    EXPECT_EQ(idsOf(state.orders()), (QStringList{made.id, "paid"}));

    // `hold` is still set, so the await below can finish only if this refresh sends no further
    // call.
    rpc->release();
    await(std::move(refreshing));
    const QList<OnRampOrderModel> stored = await(OnRampOrderService().loadOrders());
    // The refresh must save its result without dropping an order that appeared after it started.
    // Writing back the list it began with would lose the new one.
    EXPECT_EQ(idsOf(stored), (QStringList{made.id, "paid"}));
    EXPECT_EQ(idsOf(state.orders()), (QStringList{made.id, "paid"}));
    EXPECT_EQ(state.orders().at(1).status, OnRampOrderStatus::completed);
    EXPECT_EQ(state.orders().at(0).status, OnRampOrderStatus::pending);
    // The caller gets the full checkout address, key included, because it has to open it; the key
    // must not reach the preferences.
    EXPECT_FALSE(prefs->getString(QString::fromLatin1(OnRampOrderService::storageKey))->contains(QStringLiteral("tk-secret")));

    // Old enough for its balance check: the next refresh looks at the new order.
    rpc->hold = false;
    // Emptied so that a call from the earlier refresh cannot satisfy the check below.
    rpc->methods.clear();
    // This also passes the 5 s poll wait, so a tick may start a refresh of its own. The check
    // therefore spins until the balance query shows up.
    clock->advance(25'000);
    await(state.refreshOrderStatuses());
    EXPECT_TRUE(spinUntil([&] { return rpc->methods.contains(QStringLiteral("eth_getBalance")); }));
}

TEST_F(OnRampState, ClearDuringAHeldRefreshKeepsTheOrdersGone)
{
    OnRampOrderModel paid = storedOrder(QStringLiteral("paid"), agoUs(60));
    paid.providerReference = kHash;
    store({paid});
    OnRampProvider& state = make();

    rpc->hold = true;
    rpc->result = [](const QString& method) -> QJsonValue {
        if (method == u"eth_getTransactionReceipt") return QJsonObject{{"status", "0x1"}};
        return QStringLiteral("0x0");
    };
    auto refreshing = state.refreshOrderStatuses(true);
    ASSERT_TRUE(spinUntil([&] { return rpc->waiting() == 1; }));
    // The clear completes while the receipt is outstanding. The refresh still holds an order that
    // no longer exists and must drop its result when it resumes.
    await(state.clearOrders());
    EXPECT_TRUE(state.orders().isEmpty());

    // The settlement answers "completed" after the clear: nothing is stored or listed again.
    rpc->hold = false;
    rpc->release();
    await(std::move(refreshing));
    drainEvents();
    EXPECT_TRUE(state.orders().isEmpty());
    EXPECT_TRUE(await(OnRampOrderService().loadOrders()).isEmpty());
    // A discarded result must still end the refresh, or the state would go on showing it as
    // running.
    EXPECT_FALSE(state.isRefreshingStatuses());
}

TEST_F(OnRampState, TheRuntimePolicyNotifiesOnlyWhenItChangesSomething)
{
    OnRampProvider& state = make();
    // Drops the signals of start-up, so the counts below belong to the policy calls alone.
    notices = 0;
    state.setRuntimePolicy(false, true);  // as it already is
    EXPECT_EQ(notices, 0);
    state.setRuntimePolicy(true, true);
    state.setRuntimePolicy(true, true);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(state.liveQuotesRequested());
    state.setRuntimePolicy(true, false);
    EXPECT_EQ(notices, 2);
    EXPECT_FALSE(state.liveSettlementEnabled());
}

// "staging" and "STAGING" must count as different settings; otherwise the second call would build
// nothing and there would be two latches instead of three. The newer build is finished first, and
// the older one that ends after it must not replace it.
TEST_F(OnRampState, TheLastStartedRebuildWinsAndLetterCaseCounts)
{
    builds = std::make_shared<Builds>();
    builds->hold = true;
    OnRampProvider& state = make(false);
    ASSERT_TRUE(spinUntil([&] { return builds->latches.size() == 1; }));
    // Latch 0 belongs to the start-up build; 1 and 2 belong to the two rebuilds below.
    builds->latches[0]->open();
    ASSERT_TRUE(spinUntil([&] { return state.isInitialized(); }));
    state.setRuntimePolicy(true, true);

    AdminOnRampConfig lower;
    lower.transakEnvironment = QStringLiteral("staging");
    AdminOnRampConfig upper = lower;
    upper.transakEnvironment = QStringLiteral("STAGING");
    auto first = state.applyAdminRuntimeConfig(lower);
    auto second = state.applyAdminRuntimeConfig(upper);
    // Checked without spinning: both calls have already reached their build by the time they
    // return their tasks.
    ASSERT_EQ(builds->latches.size(), 3);
    // The settings change as soon as a rebuild starts, while the service follows when its build
    // ends.
    EXPECT_EQ(state.transakConfig().environment, QStringLiteral("STAGING"));

    builds->latches[2]->open();
    await(std::move(second));
    EXPECT_EQ(environmentOf(state.quoteService()), QStringLiteral("STAGING"));
    // The overtaken build completes normally, but its service is thrown away.
    builds->latches[1]->open();
    await(std::move(first));
    EXPECT_EQ(environmentOf(state.quoteService()), QStringLiteral("STAGING"));
    // The installed service carries the state's switch, not its own keyless default.
    EXPECT_TRUE(state.liveQuotesRequested());

    // The same settings again build nothing; an absent section changes nothing.
    await(state.applyAdminRuntimeConfig(upper));
    await(state.applyAdminRuntimeConfig(std::nullopt));
    EXPECT_EQ(builds->configs.size(), 3);
}

TEST_F(OnRampState, TheBackEndDocumentIsReadOnceThenWatchedAndAMistypedSnapshotIsSkipped)
{
    // Must come before `make`, since the document is read during start-up.
    openGate();
    auto feed = std::make_shared<ScriptedFeed>();
    LiveDocumentFeed::install(feed);
    documents->documents.insert(QStringLiteral("admin_config/onramp"),
                                DocumentFields{{QStringLiteral("transakEnabled"), true},
                                               {QStringLiteral("transakApiKey"), QStringLiteral(" tk-key ")},
                                               {QStringLiteral("transakEnvironment"), QStringLiteral("staging")},
                                               {QStringLiteral("transakDefaultFiat"), QStringLiteral("eur")}});
    OnRampProvider& state = make();
    // The read tidies the stored values: " tk-key " loses its spaces, and "staging" and "eur"
    // become upper case.
    const TransakConfig fromDocument{QStringLiteral("tk-key"), QStringLiteral("STAGING"), QStringLiteral("EUR"), true};
    EXPECT_EQ(state.transakConfig(), fromDocument);
    EXPECT_TRUE(state.hasDirectTransakCheckout());
    EXPECT_EQ(log->count(QStringLiteral("docs.get admin_config/onramp")), 1);
    EXPECT_EQ(feed->subscriptions, 1);
    EXPECT_EQ(feed->path, QStringLiteral("admin_config/onramp"));
    const qsizetype built = builds->configs.size();

    // A string stands where a boolean belongs. The whole snapshot is refused, so the well-formed
    // key beside it is not taken either.
    feed->deliver(R"({"transakEnabled":"yes","transakApiKey":"other"})");
    drainEvents();
    EXPECT_EQ(state.transakConfig(), fromDocument);
    EXPECT_EQ(builds->configs.size(), built);

    // The admin configuration writes its environment as the operator typed it.
    AdminOnRampConfig admin;
    admin.transakEnabled = true;
    admin.transakApiKey = QStringLiteral("tk-key");
    admin.transakEnvironment = QStringLiteral("staging");
    admin.transakDefaultFiat = QStringLiteral("EUR");
    await(state.applyAdminRuntimeConfig(admin));
    EXPECT_EQ(state.transakConfig().environment, QStringLiteral("staging"));
    // One more build, although only the letter case of the environment differs from the document.
    EXPECT_EQ(builds->configs.size(), built + 1);

    // A later snapshot replaces what the admin configuration set, so neither source has lasting
    // priority; the latest one applies.
    feed->deliver(R"({"transakEnabled":true,"transakApiKey":"  ","transakEnvironment":"STAGING","transakDefaultFiat":"EUR"})");
    EXPECT_TRUE(spinUntil([&] { return environmentOf(state.quoteService()) == QStringLiteral("STAGING"); }));
    EXPECT_EQ(state.transakConfig().environment, QStringLiteral("STAGING"));
    EXPECT_FALSE(state.hasDirectTransakCheckout());  // enabled, but the key is only spaces

    // A mistyped stored document reads as the defaults.
    documents->rawDocuments.insert(QStringLiteral("admin_config/onramp"), QJsonObject{{"transakEnabled", "yes"}});
    EXPECT_EQ(await(PublicOnRampConfigService::instance().loadTransakConfig()), TransakConfig{});
    // A failed read ends in the defaults too and does not reach the caller as an error.
    documents->failReads = true;
    EXPECT_EQ(await(PublicOnRampConfigService::instance().loadTransakConfig()), TransakConfig{});
}

TEST_F(OnRampState, WithTheGateShutNoBackEndIsTouched)
{
    auto feed = std::make_shared<ScriptedFeed>();
    LiveDocumentFeed::install(feed);
    // The document is there and would enable Transak, so the defaults seen below come from the
    // shut gate and not from an empty store.
    documents->documents.insert(QStringLiteral("admin_config/onramp"), DocumentFields{{QStringLiteral("transakEnabled"), true}});
    OnRampProvider& state = make();
    EXPECT_EQ(state.transakConfig(), TransakConfig{});
    EXPECT_FALSE(log->contains(QStringLiteral("docs.get admin_config/onramp")));
    EXPECT_EQ(feed->subscriptions, 0);
}

TEST_F(OnRampState, OverlappingQuoteLoadsShowTheLastStarted)
{
    auto adapter = std::make_shared<HeldAdapter>();
    builds = std::make_shared<Builds>();
    // Set before `make`, so the service built at start-up already uses the held adapter.
    builds->providers = {adapter};
    OnRampProvider& state = make();

    // Runs both finishing orders. With true, latch 1 (the load for 250) opens first and the older
    // load ends last; with false, the older one ends first.
    for (const bool olderEndsLast : {true, false}) {
        SCOPED_TRACE(olderEndsLast);
        // Makes index 0 the older load and index 1 the newer one in the second round as well.
        adapter->latches.clear();
        auto older = state.loadQuotes(QStringLiteral("ETH"), 1, {}, QStringLiteral("USD"), QStringLiteral("US"), 100);
        auto newer = state.loadQuotes(QStringLiteral("ETH"), 1, {}, QStringLiteral("USD"), QStringLiteral("US"), 250);
        ASSERT_EQ(adapter->latches.size(), 2);
        adapter->latches[olderEndsLast ? 1 : 0]->open();
        if (olderEndsLast) {
            await(std::move(newer));
        } else {
            await(std::move(older));
            // The older load has ended, but the newer one is still running and keeps the loading
            // flag up.
            EXPECT_TRUE(state.isLoadingQuotes());
            // The list may be empty or still show the 250 of the previous round; the 100 of the
            // overtaken load must not appear.
            EXPECT_TRUE(state.quotes().isEmpty() || state.quotes().first().fiatAmount == 250);
        }
        adapter->latches[olderEndsLast ? 0 : 1]->open();
        await(std::move(olderEndsLast ? older : newer));
        ASSERT_EQ(state.quotes().size(), 1);
        EXPECT_EQ(state.quotes().first().fiatAmount, 250);
        EXPECT_FALSE(state.isLoadingQuotes());
        EXPECT_FALSE(state.quoteError().has_value());
    }

    // An empty answer and a refused amount become texts, with no quotes.
    builds->providers.clear();
    await(state.applyAdminRuntimeConfig(AdminOnRampConfig{.transakEnvironment = QStringLiteral("other")}));
    await(state.loadQuotes(QStringLiteral("ETH"), 43114, {}, QStringLiteral("USD"), QStringLiteral("US"), 150));
    EXPECT_EQ(state.quoteError(), QStringLiteral("No providers available for selected pair/region."));
    EXPECT_TRUE(state.quotes().isEmpty());
    // Another currency without its exchange rate: the estimate cannot be priced, and the text
    // names the cause and the currency; with the rate the estimate comes.
    await(state.loadQuotes(QStringLiteral("ETH"), 1, {}, QStringLiteral("eur"), QStringLiteral("DE"), 150));
    EXPECT_EQ(state.quoteError(), QStringLiteral("Exchange rate for EUR unavailable \u2014 try again or use USD"));
    EXPECT_TRUE(state.quotes().isEmpty());
    await(state.loadQuotes(QStringLiteral("ETH"), 1, {}, QStringLiteral("EUR"), QStringLiteral("DE"), 150, 0.92));
    EXPECT_FALSE(state.quoteError().has_value());
    EXPECT_FALSE(state.quotes().isEmpty());
    await(state.loadQuotes(QStringLiteral("ETH"), 1, {}, QStringLiteral("USD"), QStringLiteral("US"), 0));
    EXPECT_EQ(state.quoteError(), QStringLiteral("Fiat amount must be greater than 0"));
}

TEST_F(OnRampState, TheGraphFillsBothSlotsAndFeedsTheOnRampStateBothConfigurations)
{
    store({storedOrder(QStringLiteral("kept"), agoUs(100), OnRampOrderStatus::completed)});
    ProviderGraph graph;
    // The app configuration does not refresh on construction, so the flag override written later
    // takes effect at the explicit `refresh`. The on-ramp and off-ramp slots are left for the
    // graph to fill.
    graph.fill<AppConfigProvider>(ProviderGraph::Slot::appConfig, [](ProviderGraph&) {
        AppConfigProvider::Options o;
        o.refreshOnConstruction = false;
        return new AppConfigProvider(std::move(o));
    });
    auto* onRamp = graph.readAs<OnRampProvider>(ProviderGraph::Slot::onRamp);
    ASSERT_NE(onRamp, nullptr);
    ASSERT_NE(graph.readAs<OffRampProvider>(ProviderGraph::Slot::offRamp), nullptr);
    ASSERT_TRUE(spinUntil([&] { return onRamp->isInitialized(); }));
    // What the activity history reads.
    auto* source = graph.readAs<OnRampOrderSource>(ProviderGraph::Slot::onRamp);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(idsOf(source->orders()), QStringList{"kept"});
    EXPECT_TRUE(onRamp->liveSettlementEnabled());

    // Stored under the override prefix plus the flag's key, and read at the next refresh. The
    // graph then has to pass the new value on to the on-ramp state.
    prefs->setBool(AppConfigProvider::kOverridePrefix + featureFlagKey(AppFeatureFlag::buyLiveSettlement), false);
    await(graph.appConfigProvider().refresh());
    EXPECT_TRUE(spinUntil([&] { return !onRamp->liveSettlementEnabled(); }));

    AdminConfigModel admin;
    admin.onramp = AdminOnRampConfig{.transakEnabled = true, .transakApiKey = QStringLiteral("op-key"),
                                     .transakEnvironment = QStringLiteral("STAGING")};
    graph.adminConfigProvider().applyConfig(std::make_shared<const AdminConfigModel>(admin));
    EXPECT_TRUE(spinUntil([&] { return onRamp->transakConfig().apiKey == QStringLiteral("op-key"); }));
    EXPECT_TRUE(onRamp->hasDirectTransakCheckout());
    // The graph is a local object and is destroyed before `TearDown` runs, so network work is
    // settled while its providers still exist.
    EXPECT_TRUE(settleNetwork());
}

} // namespace
} // namespace corvane::test
