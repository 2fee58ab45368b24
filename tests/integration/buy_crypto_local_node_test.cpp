// Buying ETH through the buy page's widgets, end to end: live quotes from loopback stand-ins
// of MoonPay, Transak and Ramp, a checkout that records a pending order with its on-chain
// baseline and opens the decorated provider link, and a delivery on a real local chain
// started as chain 1 that the poll then settles.
#include "core/chains.h"
#include "core/firebase/default_firebase_options.h"
#include "core/firebase/firebase_analytics_service.h"
#include "core/firebase/firebase_service.h"
#include "core/observability/telemetry_service.h"
#include "core/onramp/fiat_onramp_service.h"
#include "core/onramp/fiat_ramp_hosts.h"
#include "core/onramp/onramp_order_service.h"
#include "features/onramp/buy_crypto_screen.h"
#include "features/onramp/ramp_widgets.h"
#include "local_evm_node.h"
#include "platform/clock_timer.h"
#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/onramp_provider.h"
#include "state/wallet_provider.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/ui_test.h"
#include "support/wallet_provider_prices_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/snack_bar_host.h"
#include "utils/decimal_amount.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// One address plays three parts: the wallet's own address, the target of both on-chain payments,
// and the address the stored order must carry. The wallet only receives here, so no key for it is
// needed; the node's first unlocked account pays.
const QString kWallet = QStringLiteral("0x00000000000000000000000000000000000b0b42");

class BuyCryptoLocalNodeTest : public LocalEvmNodeTest {
protected:
    // The id must be 1 because SetUp puts the wallet on the built-in model of chain 1, and the
    // chain resolver below swaps only that model's addresses, not its id.
    static void SetUpTestSuite() { startNode(1); }

    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // A skip or fatal assertion in the base SetUp only returns from that function, so both
        // flags are checked before anything here relies on the node.
        if (IsSkipped() || HasFatalFailure()) return;
        platform.SetUpForEmbedding();
        // The step is process-wide, so TearDown has to put it back to 0 ms or later tests would
        // inherit it.
        ClockTimer::setPollStepForTests(5ms);
        // The three API hosts lead to loopback servers whose answers the test scripts. The three
        // page hosts are example names that are never loaded: the fake launcher records the link
        // and the test compares its host.
        FiatRampHosts hosts;
        hosts.moonPayApi = moonPay.url();
        hosts.transakApi = transak.url();
        hosts.rampApi = ramp.url();
        hosts.moonPayBuy = QUrl(QStringLiteral("https://buy.example/"));
        hosts.transakCheckout = QUrl(QStringLiteral("https://checkout.example"));
        hosts.rampWeb = QUrl(QStringLiteral("https://ramp-web.example"));
        FiatRampHosts::setCurrent(hosts);
        // The scripted amounts fix the expected ranking: MoonPay gives 0.05, Ramp 0.0425 and
        // Transak 0.0421. Changing one of them can reorder the tiles and also moves the minimum
        // the order expects.
        moonPay.route("GET", QStringLiteral("/v3/currencies/eth/buy_quote"),
                      ScriptedResponse::json(R"({"quoteCurrencyAmount":"0.05","baseCurrencyAmount":153.5})"));
        transak.route("GET", QStringLiteral("/api/v2/currencies/price"),
                      ScriptedResponse::json(R"({"cryptoAmount":"0.0421","totalFee":"2.1","gasFee":1.2})"));
        ramp.route("GET", QStringLiteral("/api/host-api/quote"), ScriptedResponse::json(R"([{"receiverAmount":"0.0425","serviceFee":0.9}])"));

        // The fixture keeps its own pointer to the fake as well as installing it, so that the test
        // can read the recorded events afterwards.
        analytics = std::make_shared<FakeAnalytics>(std::make_shared<QStringList>());
        BackendAnalytics::install(analytics);
        FirebaseService::setInitializedForTesting(true);
        DefaultFirebaseOptions::setWebApiKeyForTesting(QStringLiteral("corvane-web-key-ProductionKey-000000000"));
        FirebaseAnalyticsService::resetForTesting();
        TelemetryService::resetForTesting();

        wallet = std::make_unique<WalletProvider>();
        // Address, balance and chain are set only once bootstrapping is over, so that start-up
        // work still running cannot replace them.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        WalletProviderTestAccess{*wallet}.setAddress(kWallet);
        // The provider's own balance is 0 while the chain will hold 0.2 ETH, so the 0.2 stored
        // with the order shows that the baseline did not come from this value.
        WalletProviderTestAccess{*wallet}.setBalance(QStringLiteral("0"));
        WalletProviderPricesTestAccess{*wallet}.setChain(*Chains::tryByChainId(1));

        OnRampProvider::Options options;
        // The lambda is a coroutine and captures nothing, so a suspended call cannot refer to
        // captures of a lambda already destroyed. Its config argument is ignored in favour of
        // three adapters with fixed keys.
        options.quoteServiceFactory = [](TransakConfig) -> QCoro::Task<FiatOnRampService> {
            co_return FiatOnRampService(FiatOnRampService::Providers{std::make_shared<MoonPayAdapter>(QStringLiteral("pk_live_moon")),
                                                                     std::make_shared<TransakAdapter>(QStringLiteral("tk-key")),
                                                                     std::make_shared<RampAdapter>(QStringLiteral("ramp-key"))},
                                        true);
        };
        const QString url = node->url();
        // The known chain keeps its id and symbol but points at the local node. The list of
        // further addresses is emptied so that no public endpoint remains in the model, and an
        // unknown id still gives nullopt.
        options.chainResolver = [url](qint64 chainId) -> std::optional<ChainModel> {
            std::optional<ChainModel> chain = Chains::tryByChainId(chainId);
            if (!chain) return std::nullopt;
            chain->rpcUrl = url;
            chain->rpcUrls = {};
            return chain;
        };
        onRamp = std::make_unique<OnRampProvider>(std::move(options));
        ASSERT_TRUE(spinUntil([&] { return onRamp->isInitialized(); }));
        admin = std::make_unique<AdminConfigProvider>();
        appConfig = std::make_unique<AppConfigProvider>();

        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 1500);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        // The route's builder hands back this screen instead of making its own, which lets the
        // fixture keep the pointer the test uses for the compare button and the signals.
        screen = new BuyCryptoScreen(*wallet, *onRamp, *admin, *appConfig);
        host->navigator()->push(new Route([s = screen] { return s; }));
        settle();
    }
    void TearDown() override
    {
        // The screen was built on the wallet, the order provider and both configs, so the host
        // goes first. Draining events then lets pending deletions and callbacks finish while those
        // objects still exist.
        host.reset();
        drainEvents();
        onRamp.reset();
        appConfig.reset();
        admin.reset();
        wallet.reset();
        drainEvents();
        TelemetryService::resetForTesting();
        FirebaseAnalyticsService::resetForTesting();
        FirebaseService::setInitializedForTesting(false);
        DefaultFirebaseOptions::setWebApiKeyForTesting(std::nullopt);
        BackendAnalytics::install(nullptr);
        FiatRampHosts::reset();
        ClockTimer::setPollStepForTests(0ms);
        // After a skip SetUp returned before installing the platform fakes, so there is nothing to
        // take down.
        if (!IsSkipped()) platform.TearDownForEmbedding();
        LocalEvmNodeTest::TearDown();
    }

    void settle()
    {
        // Handling one event can post another, so several rounds run before the short spin gives
        // timers a chance to fire.
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        spinFor(2ms);
    }
    QStringList labels(const QString& name) const
    {
        QStringList out;
        // Hidden or zero-sized labels are left out, so a label counts only when it is laid out on
        // the page. The result keeps the order of the widget tree, which the test reads as the
        // order of the tiles.
        for (auto* l : host->findChildren<QLabel*>(name))
            if (l->isVisibleTo(host.get()) && l->width() > 0 && l->height() > 0) out.append(l->text());
        return out;
    }
    QStringList chips(const QString& name) const
    {
        QStringList out;
        for (auto* c : host->findChildren<RampChip*>(name))
            if (c->isVisibleTo(host.get()) && c->width() > 0) out.append(c->text());
        return out;
    }
    void tap(QWidget* w)
    {
        // A failed assertion leaves only tap(), not the test that called it, so the test goes on
        // without the click having happened.
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisibleTo(host.get()) && w->isEnabled());
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }

    /// The platform fakes, installed as every test's fixture installs them.
    struct Platform : PlatformTest {
        using PlatformTest::clock;
        using PlatformTest::urlLauncher;
        // The fakes are a member here, not a base class, so the test framework does not run their
        // SetUp and TearDown. These two wrappers let the fixture call them at the right moment.
        void SetUpForEmbedding() { SetUp(); }
        void TearDownForEmbedding() { TearDown(); }
        // The framework's base class declares this pure virtual; without a body the struct could
        // not be a member.
        void TestBody() override {}
    } platform;

    // Each provider has its own server, so the requests sent to one can be counted apart from the
    // others.
    LocalHttpServer moonPay, transak, ramp;
    std::shared_ptr<FakeAnalytics> analytics;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<OnRampProvider> onRamp;
    std::unique_ptr<AdminConfigProvider> admin;
    std::unique_ptr<AppConfigProvider> appConfig;
    std::unique_ptr<OverlayHost> host;
    BuyCryptoScreen* screen = nullptr;
    QStringList notices;
};

TEST_F(BuyCryptoLocalNodeTest, ALiveQuoteCheckedOutThroughThePageSettlesWhenTheChainDelivers)
{
    // Live quotes arrive, best first, with their tags.
    QSignalSpy loaded(screen, &BuyCryptoScreen::quotesLoaded);
    tap(screen->compareButton());
    ASSERT_TRUE(spinUntil([&] { return loaded.count() == 1; }, 15s));
    settle();
    EXPECT_EQ(labels(QStringLiteral("buyTileProvider")), (QStringList{"MoonPay", "Ramp", "Transak"}));
    EXPECT_EQ(labels(QStringLiteral("buyTileMode")).value(0), QStringLiteral("Quote mode: Live · MoonPay live quote API"));
    EXPECT_TRUE(chips(QStringLiteral("buyTileTag")).contains(QStringLiteral("Best price")));
    EXPECT_EQ(moonPay.requests().size(), 1);

    // The wallet held 0.2 ETH on chain before checkout.
    const QString owner = await(service->rawRequest(QStringLiteral("eth_accounts"))).toArray().at(0).toString();
    // Sends wei from the node's unlocked account and waits for the receipt, so the new balance is
    // on chain when the call returns.
    auto pay = [&](const BigInt& wei) {
        const QString hash = await(service->rawRequest(
                                       QStringLiteral("eth_sendTransaction"),
                                       {QJsonObject{{"from", owner}, {"to", kWallet}, {"value", QStringLiteral("0x") + toHexString(wei)}}}))
                                 .toString();
        ASSERT_TRUE(await(service->getTransactionReceipt(hash)).has_value());
    };
    // 2 * 10^17 wei is 0.2 ETH. It has to arrive before the tap, because checkout reads the
    // baseline; arriving later, it would count as growth and look like a delivery.
    pay(BigInt(2) * pow10(17));

    QSignalSpy finished(screen, &BuyCryptoScreen::checkoutFinished);
    RampActionButton* first = host->findChildren<RampActionButton*>(QStringLiteral("buyTileButton")).value(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->label(), QStringLiteral("Continue with Provider"));
    tap(first);
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }, 15s));
    settle();

    // A newly built service reads the orders, so this checks what was saved and not what the page
    // holds in memory.
    const QList<OnRampOrderModel> stored = await(OnRampOrderService().loadOrders());
    ASSERT_EQ(stored.size(), 1);
    const OnRampOrderModel& order = stored[0];
    EXPECT_EQ(order.status, OnRampOrderStatus::pending);
    EXPECT_EQ(order.provider, QStringLiteral("MoonPay"));
    // The fallback of -1 turns a missing baseline into a failed comparison instead of an access to
    // an empty optional.
    EXPECT_NEAR(order.preOrderBalance.value_or(-1), 0.2, 1e-12);
    // 0.045 is 90 percent of the quoted 0.05 ETH.
    EXPECT_DOUBLE_EQ(*order.expectedMinReceive, 0.045);
    EXPECT_EQ(order.walletAddress, kWallet);

    // The pointer leads into the fake's live event list, so it is looked up afresh on each try
    // while the event may still be on its way.
    auto redirectEvent = [&]() -> const FakeAnalytics::Event* {
        for (const auto& e : analytics->events)
            if (e.name == QStringLiteral("buyRedirectInitiated")) return &e;
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return redirectEvent() != nullptr; }));
    const FakeAnalytics::Event& event = *redirectEvent();
    ASSERT_TRUE(event.params.has_value());
    bool providerSent = false;
    for (const AnalyticsParam& p : *event.params)
        if (p.key == QStringLiteral("provider")) providerSent = std::get<QString>(p.value) == QStringLiteral("MoonPay");
    EXPECT_TRUE(providerSent);

    ASSERT_EQ(platform.urlLauncher->launched.size(), 1);
    const QUrl opened = platform.urlLauncher->launched[0];
    EXPECT_EQ(opened.host(), QStringLiteral("buy.example"));
    const QUrlQuery query(opened);
    // The order id travels twice, as a parameter of its own and inside the return address, so the
    // provider and the returning app can both name the same order.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("walletOrderId"), QUrl::FullyDecoded), order.id);
    const QString callback = QStringLiteral("corvane://onramp-callback?walletOrderId=") + order.id;
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirectURL"), QUrl::FullyDecoded), callback);
    // In the link itself the return address is encoded, so it cannot add parameters.
    EXPECT_TRUE(opened.toString(QUrl::FullyEncoded).contains(QStringLiteral("redirectURL=") +
                                                              QString::fromLatin1(QUrl::toPercentEncoding(callback))));
    EXPECT_EQ(notices.last(), QStringLiteral("Checkout opened with MoonPay. Return here to track your order."));
    EXPECT_EQ(labels(QStringLiteral("buyOrderSource")), QStringList{QStringLiteral("Checkout initiated")});
    EXPECT_EQ(chips(QStringLiteral("buyOrderStatus")), QStringList{QStringLiteral("Pending")});

    // The provider delivers 0.05 ETH; the shortened poll sees the growth and completes it.
    pay(BigInt(5) * pow10(16));
    // Balances are looked at from 20 s after checkout on; the poll runs every 5 s until then.
    platform.clock->advance(21'000);
    // The balance goes from 0.2 to 0.25 ETH, and the growth of 0.05 is above the expected minimum
    // of 0.045. The 21 s pass on the fake clock only; the 20 s limit here is real time.
    ASSERT_TRUE(spinUntil([&] { return chips(QStringLiteral("buyOrderStatus")) == QStringList{QStringLiteral("Completed")}; }, 20s));
    EXPECT_EQ(labels(QStringLiteral("buyOrderSource")), QStringList{QStringLiteral("On-chain balance delta confirmed")});
    // Loading the orders again shows that the completion was saved as well as displayed.
    EXPECT_EQ(await(OnRampOrderService().loadOrders()).value(0).status, OnRampOrderStatus::completed);
}

} // namespace
} // namespace corvane::test
