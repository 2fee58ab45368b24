/*
 * Exercises WalletProvider's price loading, portfolio figures, market alerts, home widget feed and
 * spotlight symbols without leaving the machine. The base fixture points the price hosts at
 * loopback HTTP servers whose handlers read the fixture's tables at request time, so a test fills
 * the tables, puts rows into the provider through the access object, awaits a load and reads the
 * public getters. PriceService keeps state shared between providers, so tests reset it when a
 * cached answer must not hide a new one. Ages and cooldowns run on the fixture's clock, which
 * tests advance by hand. The alert fixture mostly skips the load and sets prices, rates and rows
 * directly.
 */
#include "state/wallet_provider.h"

#include "core/chains.h"
#include "core/portfolio_history_service.h"
#include "core/price/price_api_hosts.h"
#include "core/price_alert_service.h"
#include "core/price_service.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/wallet_provider_prices_test_access.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cmath>

namespace corvane {
namespace {

using test::await;
using test::LocalHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;

// Mixed-case form on purpose: the price tables are keyed by lower-case addresses, so tests using
// it also cover the provider's handling of case.
const QString kUsdc = QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48");  // curated, chain 1
const QString kDai = QStringLiteral("0x6B175474E89094C44Da98b954EedeAC495271d0F");   // curated, chain 1
const QString kPyusd = QStringLiteral("0x6c3ea9036406852006290770BEdFcAbA0e23A0e8");
// Carried by a row that also calls itself USDC, so the address is the sole difference from the
// curated token.
const QString kFakeUsdc = QStringLiteral("0x00000000000000000000000000000000000bad01");
// Forty hex digits, so it passes as an EVM address, unlike the short "0x1234" used in the euro
// test.
const QString kTokenA = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kTokenB = QStringLiteral("0x2222222222222222222222222222222222222222");

// Rounds to millionths, then scales: 0.0049 at 18 decimals becomes 4900 * 10^12 wei, and 50 at 6
// decimals becomes 50,000,000 * 10^0. `decimals` must be at least 6, and digits finer than a
// millionth are lost.
BigInt wholeUnits(double amount, int decimals = 18)
{
    // Exact for the small decimal amounts these tests use.
    return BigInt(static_cast<qint64>(std::llround(amount * 1e6))) * pow10(decimals - 6);
}

// The native coin is the row with an empty address. No price is set here, so a price seen later
// was put there by a load or by copyWith.
TokenModel nativeRow(const BigInt& wei, const QString& symbol = QStringLiteral("ETH"))
{
    return TokenModel{.address = QString(), .symbol = symbol, .name = QStringLiteral("Ethereum"), .decimals = 18,
                      .balance = wei, .isNative = true};
}

// `amount` is in whole tokens, not base units, and `decimals` has to match the token for the value
// to come out right: USDC and PYUSD pass 6.
TokenModel tokenRow(const QString& address, const QString& symbol, double amount, int decimals = 18)
{
    return TokenModel{.address = address, .symbol = symbol, .name = symbol, .decimals = decimals,
                      .balance = wholeUnits(amount, decimals)};
}

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

/// One DexScreener pair quoting `address` in USD on `chain`.
QJsonObject dexPair(const QString& chain, const QString& address, double priceUsd)
{
    // The price travels as a JSON string while the liquidity is a number. QString::number keeps
    // six significant digits by default, so test prices should stay short.
    return QJsonObject{{QStringLiteral("chainId"), chain},
                       {QStringLiteral("dexId"), QStringLiteral("uniswap")},
                       {QStringLiteral("baseToken"), QJsonObject{{QStringLiteral("address"), address}}},
                       {QStringLiteral("quoteToken"), QJsonObject{{QStringLiteral("symbol"), QStringLiteral("USDC")}}},
                       {QStringLiteral("priceUsd"), QString::number(priceUsd)},
                       {QStringLiteral("liquidity"), QJsonObject{{QStringLiteral("usd"), 250000.0}}}};
}

/// Wallet state with every price source on a loopback stand-in: CoinGecko answers from the
/// tables below (per currency), DexScreener from `dexPricesUsd`.
class WalletProviderPricesTest : public test::PlatformTest {
protected:
    // The order matters: shared price state is cleared and the hosts are redirected before the
    // provider is built, because its bootstrap starts on construction and would otherwise run
    // against the previous hosts.
    void SetUp() override
    {
        PlatformTest::SetUp();
        PriceService::resetSharedStateForTests();
        // Sources a test should not depend on go to `unrouted`, a server that this fixture gives
        // no routes.
        PriceApiHosts hosts;
        hosts.coinGeckoPublic = coinGecko.url();
        hosts.coinGeckoPaid = coinGecko.url();
        hosts.jupiter = unrouted.url();
        hosts.dexScreener = dexScreener.url();
        hosts.birdeye = unrouted.url();
        hosts.binance = unrouted.url();
        PriceApiHosts::setCurrent(hosts);

        // The handlers capture `this` and look the tables up on each request, so a test can change
        // prices or statuses after SetUp and the next request sees it.
        coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"), [this](const RecordedRequest& r) {
            const QString currency = r.query.queryItemValue(QStringLiteral("vs_currencies"));
            // A status set for a currency wins over its prices, and it hits each coin asked for in
            // that currency. Other currencies keep answering, which lets a test fail USD while EUR
            // works.
            if (nativeStatus.contains(currency)) return ScriptedResponse::text("busy", nativeStatus.value(currency));
            QJsonObject body;
            const auto prices = nativePrices.value(currency);
            for (auto it = prices.cbegin(); it != prices.cend(); ++it) {
                body.insert(it.key(), QJsonObject{{currency, it->first}, {currency + QStringLiteral("_24h_change"), it->second}});
            }
            return ScriptedResponse::json(compact(body));
        });
        coinGecko.route("GET", QStringLiteral("/api/v3/simple/token_price/*"), [this](const RecordedRequest& r) {
            const QString currency = r.query.queryItemValue(QStringLiteral("vs_currencies"));
            // Fully decoded because the commas between the addresses may arrive percent-encoded,
            // and the split below needs them plain.
            const QString asked = r.query.queryItemValue(QStringLiteral("contract_addresses"), QUrl::FullyDecoded);
            QJsonObject body;
            for (const QString& address : asked.split(u',')) {
                const auto prices = tokenPrices.value(currency);
                // The lookup is by exact text against lower-case keys. An unknown address is left
                // out of the body, which is different from answering with a price of 0.
                if (!prices.contains(address)) continue;
                // The 24-hour change is fixed at 4.0 for tokens, so a test that sees 4.0 knows
                // that the change came from this route.
                body.insert(address, QJsonObject{{currency, prices.value(address)}, {currency + QStringLiteral("_24h_change"), 4.0}});
            }
            return ScriptedResponse::json(compact(body));
        });
        coinGecko.route("GET", QStringLiteral("/api/v3/coins/ethereum/market_chart"), [this](const RecordedRequest&) {
            QJsonArray points;
            // One point per day: the timestamps are in milliseconds and 86,400,000 ms is 24 hours,
            // so index distance equals days.
            for (qsizetype i = 0; i < chartValues.size(); ++i)
                points.append(QJsonArray{1'700'000'000'000.0 + 86'400'000.0 * double(i), chartValues.at(i)});
            return ScriptedResponse::json(compact(QJsonObject{{QStringLiteral("prices"), points}}));
        });
        dexScreener.route("GET", QStringLiteral("/latest/dex/tokens/*"), [this](const RecordedRequest& r) {
            // The addresses are part of the path, not the query, so they are cut off after the
            // prefix and decoded before splitting at commas.
            const QString tail = QUrl::fromPercentEncoding(r.path.mid(QStringLiteral("/latest/dex/tokens/").size()).toUtf8());
            QJsonArray pairs;
            for (const QString& address : tail.split(u',')) {
                // Looked up in lower case, but the pair below repeats the address in the spelling
                // that was asked for.
                const QString key = address.toLower();
                if (dexPricesUsd.contains(key)) pairs.append(dexPair(QStringLiteral("ethereum"), address, dexPricesUsd.value(key)));
            }
            // With no match, `pairs` is JSON null and not an empty array, so the provider's
            // fallback has to cope with both shapes.
            return ScriptedResponse::json(compact(QJsonObject{{QStringLiteral("schemaVersion"), QStringLiteral("1.0.0")},
                                                              {QStringLiteral("pairs"), pairs.isEmpty() ? QJsonValue() : QJsonValue(pairs)}}));
        });

        WalletProvider::Options options;
        // Records each widget call in place of a real home widget. The parameters are taken by
        // value and the body never suspends, so the record is complete as soon as the call
        // returns.
        options.portfolioWidgetUpdate = [this](QStringList top, double change, double value) -> QCoro::Task<void> {
            widgetUpdates.append({top, change, value});
            co_return;
        };
        wallet = std::make_unique<WalletProvider>(options);
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
        // The wallet is the context object of this connection, so Qt drops it when the wallet is
        // destroyed and `pushed` gets nothing after that.
        QObject::connect(&NotificationCenterService::events(), &NotificationEventStream::notificationAdded,
                         wallet.get(), [this](const AppNotificationModel& n) { pushed.append(n); });
    }

    void TearDown() override
    {
        // The provider goes first, so it no longer exists when the hosts and the shared price
        // state are put back.
        wallet.reset();
        PriceAlertService::setPusherForTests(nullptr);
        PriceApiHosts::reset();
        PriceService::resetSharedStateForTests();
        PlatformTest::TearDown();
    }

    // Built anew on each call around the current wallet; it must not be used after TearDown has
    // reset the wallet.
    WalletProviderPricesTestAccess access() { return WalletProviderPricesTestAccess{*wallet}; }

    void loadPrices()
    {
        await(access().loadPrices());
        test::spinFor(std::chrono::milliseconds(30));  // the steps started behind the load
    }

    // Finds a row by its exact address, case included, so pass the same constant that built the
    // row. A missing row records a test failure and yields an empty model, which lets the
    // remaining checks of the test still run.
    const TokenModel& row(const QString& address) const
    {
        for (const TokenModel& r : wallet->tokens())
            if (r.address == address) return r;
        ADD_FAILURE() << "no row " << address.toStdString();
        static const TokenModel none{};
        return none;
    }

    // Filters everything received since SetUp. The list is not cleared between checks, so callers
    // compare growing totals or subtract an earlier count.
    QList<AppNotificationModel> pushedOfType(AppNotificationType type) const
    {
        QList<AppNotificationModel> out;
        for (const auto& n : pushed)
            if (n.type == type) out.append(n);
        return out;
    }

    // The arguments of one widget callback: the formatted top holdings, the 24-hour change and the
    // portfolio value.
    struct WidgetUpdate {
        QStringList top;
        double change = 0;
        double value = 0;
    };

    // The servers are declared before the wallet, so even without TearDown they would be destroyed
    // after it.
    LocalHttpServer coinGecko;
    LocalHttpServer dexScreener;
    LocalHttpServer unrouted;
    /// currency -> coin id -> (price, 24-hour change)
    QHash<QString, QHash<QString, QPair<double, double>>> nativePrices;
    /// currency -> HTTP status that replaces the answer
    QHash<QString, int> nativeStatus;
    /// currency -> lower-case address -> price
    QHash<QString, QHash<QString, double>> tokenPrices;
    // Lower-case address -> price in USD. Reaching it takes a DexScreener request, so a hit shows
    // that the fallback ran.
    QHash<QString, double> dexPricesUsd;
    // Daily prices of the Ethereum chart, oldest first.
    QList<double> chartValues;
    QList<WidgetUpdate> widgetUpdates;
    QList<AppNotificationModel> pushed;
    std::unique_ptr<WalletProvider> wallet;
};

// ---- prices ------------------------------------------------------------------------------

TEST_F(WalletProviderPricesTest, UnpricedStablecoinCountsAtOneOnlyAtItsCuratedContract)
{
    // Prices ETH alone; the tokens get no answer from CoinGecko or DexScreener, so a price on them
    // can come from the stablecoin rule and nothing else.
    nativePrices[QStringLiteral("usd")][QStringLiteral("ethereum")] = {3000, 2.0};
    access().setTokens({nativeRow(wholeUnits(1)), tokenRow(kUsdc, QStringLiteral("USDC"), 50, 6),
                        tokenRow(kDai, QStringLiteral("DAI"), 10), tokenRow(kPyusd, QStringLiteral("PYUSD"), 20, 6),
                        tokenRow(kFakeUsdc, QStringLiteral("USDC"), 1000, 6)});
    loadPrices();

    const struct {
        QString address;
        double price;
    } cases[] = {
        {kUsdc, 1.0},      // curated USDC, no price anywhere
        {kDai, 1.0},       // curated DAI
        {kPyusd, 0.0},     // not one of the seven
        {kFakeUsdc, 0.0},  // the symbol alone proves nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // `priceUsd` is optional, so comparing with 0.0 demands a price that is set to zero; an
        // unset one would fail here.
        EXPECT_EQ(row(c.address).priceUsd, c.price);
        EXPECT_EQ(row(c.address).priceChange24h, 0.0);
    }
    EXPECT_DOUBLE_EQ(wallet->nativePrice(), 3000);
    // One ETH at 3000 plus 50 USDC and 10 DAI gives 3060. The 20 PYUSD and the 1000 units of the
    // look-alike add nothing.
    EXPECT_DOUBLE_EQ(wallet->portfolioValue(), 3000 + 50 + 10);
    // The row carries its price now, so the symbol-only estimate no longer applies to it.
    EXPECT_FALSE(row(kFakeUsdc).isStablecoinEstimate());
}

// Traces the age of a price: answered at time 0, still usable at 200 s after a failed load, stale
// at 300.001 s. A failed load must not renew the timestamp, or the second half would never turn
// stale.
TEST_F(WalletProviderPricesTest, FailedNativeSnapshotKeepsTheLastPriceAndItsAge)
{
    nativePrices[QStringLiteral("usd")][QStringLiteral("ethereum")] = {3000, 2.5};
    access().setTokens({nativeRow(wholeUnits(1))});
    EXPECT_FALSE(wallet->isPriceDataStale());  // nothing attempted yet

    loadPrices();
    // ASSERT, not EXPECT: the optional is dereferenced on the next line.
    ASSERT_TRUE(wallet->lastPriceUpdate());
    const QDateTime firstUpdate = *wallet->lastPriceUpdate();
    EXPECT_EQ(firstUpdate.toMSecsSinceEpoch(), clock->nowMs());
    EXPECT_FALSE(wallet->isPriceDataStale());

    // The source fails with nothing cached: the last price and change stay, and so does
    // the time of the last real answer.
    PriceService::resetSharedStateForTests();
    nativeStatus[QStringLiteral("usd")] = 500;
    clock->advance(200'000);
    loadPrices();
    EXPECT_DOUBLE_EQ(wallet->nativePrice(), 3000);
    EXPECT_DOUBLE_EQ(wallet->nativePriceChange24h(), 2.5);
    // The row is repriced from the retained 3000 too, so the list and the headline price stay in
    // agreement.
    EXPECT_EQ(wallet->tokens().first().priceUsd, 3000.0);
    EXPECT_EQ(*wallet->lastPriceUpdate(), firstUpdate);
    EXPECT_FALSE(wallet->isPriceDataStale());
    clock->advance(100'001);
    EXPECT_TRUE(wallet->isPriceDataStale());
}

// Unlike the test before, the shared price state is not reset, so the service still holds its old
// copy when CoinGecko answers 429. At 250 s the price is served but keeps its first timestamp; at
// 300.001 s it counts as stale although a load has just run.
TEST_F(WalletProviderPricesTest, RateLimitedAnswerFromTheCacheIsNotShownAsFresh)
{
    nativePrices[QStringLiteral("usd")][QStringLiteral("ethereum")] = {3000, 1.0};
    access().setTokens({nativeRow(wholeUnits(1))});
    loadPrices();
    const qint64 answeredAt = clock->nowMs();

    // Past the 35 s lifetime CoinGecko refuses; the service answers the stale copy, which
    // carries its price but not a new age.
    nativeStatus[QStringLiteral("usd")] = 429;
    clock->advance(250'000);
    loadPrices();
    EXPECT_DOUBLE_EQ(wallet->nativePrice(), 3000);
    EXPECT_EQ(wallet->lastPriceUpdate()->toMSecsSinceEpoch(), answeredAt);
    clock->advance(50'001);
    loadPrices();  // still the old copy, now more than 300 s old
    EXPECT_TRUE(wallet->isPriceDataStale());
}

// Separates "never tried", which is not stale, from "tried and got nothing", which is: the attempt
// is recorded while the update time stays empty.
TEST_F(WalletProviderPricesTest, FirstLoadWithoutAnyPriceIsStale)
{
    nativeStatus[QStringLiteral("usd")] = 500;
    access().setTokens({nativeRow(wholeUnits(1))});
    loadPrices();
    EXPECT_FALSE(wallet->lastPriceUpdate());
    EXPECT_TRUE(wallet->lastPriceAttempt());
    EXPECT_TRUE(wallet->isPriceDataStale());
    EXPECT_DOUBLE_EQ(wallet->nativePrice(), 0);
}

// The USD-to-EUR rate is derived from ETH quoted in both currencies: 2700 / 3000 = 0.9. The direct
// euro price is used as it is, while the DexScreener price and the one-dollar stablecoin value are
// multiplied by the rate.
TEST_F(WalletProviderPricesTest, EuroUserGetsFallbackAndStablecoinPricesConvertedFromUsd)
{
    access().setFiatCurrency(QStringLiteral("EUR"));
    nativePrices[QStringLiteral("eur")][QStringLiteral("ethereum")] = {2700, 1.0};
    nativePrices[QStringLiteral("usd")][QStringLiteral("ethereum")] = {3000, 1.0};
    tokenPrices[QStringLiteral("eur")][kTokenB.toLower()] = 5.0;  // priced in euros directly
    dexPricesUsd[kTokenA.toLower()] = 2.0;                        // only the USD fallback knows A
    access().setTokens({nativeRow(wholeUnits(1)), tokenRow(kTokenA, QStringLiteral("AAA"), 10),
                        tokenRow(kTokenB, QStringLiteral("BBB"), 1), tokenRow(kUsdc, QStringLiteral("USDC"), 100, 6),
                        tokenRow(QStringLiteral("0x1234"), QStringLiteral("BAD"), 1)});
    loadPrices();

    EXPECT_DOUBLE_EQ(wallet->nativePrice(), 2700);
    ASSERT_TRUE(wallet->usdToFiatRate());
    EXPECT_DOUBLE_EQ(*wallet->usdToFiatRate(), 0.9);
    EXPECT_DOUBLE_EQ(*row(kTokenA).priceUsd, 1.8);  // 2 USD in euros
    EXPECT_DOUBLE_EQ(*row(kTokenB).priceUsd, 5.0);
    EXPECT_DOUBLE_EQ(*row(kUsdc).priceUsd, 0.9);    // 1 USD in euros
    // One ETH at 2700, ten A at 1.8, one B at 5 and a hundred USDC at 0.9 add up to 2813; the row
    // with the malformed address adds nothing.
    EXPECT_DOUBLE_EQ(wallet->portfolioValue(), 2700 + 18 + 5 + 90);
    // One fallback batch, without the token whose address is no EVM address.
    ASSERT_EQ(dexScreener.requests().size(), 1);
    const QString asked = QUrl::fromPercentEncoding(dexScreener.requests().first().path.toUtf8()).toLower();
    // USDC is asked for as well, since it had no spot price; its one-dollar value applies after
    // the fallback also has no answer.
    EXPECT_TRUE(asked.contains(kTokenA.toLower()));
    EXPECT_TRUE(asked.contains(kUsdc.toLower()));
    // The two checks cover the bad address before a comma and at the end of the list. Matching the
    // bare "0x1234" could also hit the start of a longer address.
    EXPECT_FALSE(asked.contains(QStringLiteral("0x1234,"))) << asked.toStdString();
    EXPECT_FALSE(asked.endsWith(QStringLiteral("0x1234"))) << asked.toStdString();
}

TEST_F(WalletProviderPricesTest, EuroUserWithoutUsdRateLeavesFallbackPricesOut)
{
    access().setFiatCurrency(QStringLiteral("EUR"));
    nativePrices[QStringLiteral("eur")][QStringLiteral("ethereum")] = {2700, 1.0};
    // Failing the USD quote takes away one half of the rate calculation; the euro price of ETH is
    // still available.
    nativeStatus[QStringLiteral("usd")] = 500;
    dexPricesUsd[kTokenA.toLower()] = 2.0;
    access().setTokens({nativeRow(wholeUnits(1)), tokenRow(kTokenA, QStringLiteral("AAA"), 10),
                        tokenRow(kUsdc, QStringLiteral("USDC"), 100, 6)});
    loadPrices();

    EXPECT_FALSE(wallet->usdToFiatRate());
    EXPECT_EQ(row(kTokenA).priceUsd, 0.0);  // never a dollar figure shown as euros
    EXPECT_EQ(row(kUsdc).priceUsd, 0.0);
    // DexScreener would know token A, but without a rate its dollar answer could not be used, so
    // no request is sent.
    EXPECT_TRUE(dexScreener.requests().isEmpty());
    EXPECT_DOUBLE_EQ(wallet->portfolioValue(), 2700);
}

TEST_F(WalletProviderPricesTest, ZeroPricedTokenIsSentToTheFallback)
{
    // In euros the spot service fills no gaps itself, so the answer of 0 reaches the fallback.
    access().setFiatCurrency(QStringLiteral("EUR"));
    nativePrices[QStringLiteral("eur")][QStringLiteral("ethereum")] = {2700, 1.0};
    nativePrices[QStringLiteral("usd")][QStringLiteral("ethereum")] = {3000, 1.0};
    tokenPrices[QStringLiteral("eur")][kTokenA.toLower()] = 0.0;
    dexPricesUsd[kTokenA.toLower()] = 3.5;
    access().setTokens({nativeRow(0), tokenRow(kTokenA, QStringLiteral("AAA"), 2)});
    loadPrices();
    // 3.5 USD at the rate of 0.9 gives 3.15 EUR. The ETH balance is zero, yet its two quotes are
    // still needed to get that rate.
    EXPECT_DOUBLE_EQ(*row(kTokenA).priceUsd, 3.5 * 0.9);
    EXPECT_DOUBLE_EQ(*row(kTokenA).priceChange24h, 4.0);  // the change of the spot answer
}

// The selection epoch tells a running load that the chain has changed. Results that arrive under
// an older epoch are dropped: the native price stays 0, the row stays unpriced and the widget is
// not called.
TEST_F(WalletProviderPricesTest, ChainSwitchDuringTheLoadDropsItsPrices)
{
    nativePrices[QStringLiteral("usd")][QStringLiteral("ethereum")] = {3000, 1.0};
    // The fixed answer is held back for 150 ms so the request is still under way when the epoch
    // moves.
    coinGecko.route("GET", QStringLiteral("/api/v3/simple/price"),
                    ScriptedResponse{.status = 200, .body = R"({"ethereum":{"usd":3000}})", .delayMs = 150});
    access().setTokens({nativeRow(wholeUnits(1))});
    bool done = false;
    // The access object and the flag are parameters, not captures: the lambda is a temporary that
    // is gone after this statement, while the coroutine runs on and keeps copies of its
    // parameters.
    auto run = [](WalletProviderPricesTestAccess a, bool* flag) -> QCoro::Task<void> {
        co_await a.loadPrices();
        *flag = true;
    }(access(), &done);
    // Reached while the load waits for its answer, since the task started running at the call
    // above.
    access().advanceSelectionEpoch();
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_DOUBLE_EQ(wallet->nativePrice(), 0);
    // Unset, not 0.0: a dropped load writes no price at all, unlike a completed one that found
    // none.
    EXPECT_FALSE(wallet->tokens().first().priceUsd);
    EXPECT_TRUE(widgetUpdates.isEmpty());
}

// Follows the last known native price per chain. Ethereum's 3000 disappears on the switch to chain
// 56, does not come back there through a failed load, and is restored on return to chain 1.
TEST_F(WalletProviderPricesTest, TheChainLeftNeverLendsItsNativePrice)
{
    nativePrices[QStringLiteral("usd")][QStringLiteral("ethereum")] = {3000, 2.0};
    access().setTokens({nativeRow(wholeUnits(1))});
    loadPrices();
    ASSERT_DOUBLE_EQ(wallet->nativePrice(), 3000);

    // On BNB Smart Chain the price source fails: 1 BNB is not worth Ethereum's 3000.
    await(wallet->switchChainModel(*Chains::tryByChainId(56)));
    EXPECT_DOUBLE_EQ(wallet->nativePrice(), 0);
    // The failure applies to each coin quoted in USD, so it also covers the later return to
    // Ethereum.
    nativeStatus[QStringLiteral("usd")] = 500;
    access().setTokens({nativeRow(wholeUnits(1), QStringLiteral("BNB"))});
    loadPrices();
    EXPECT_DOUBLE_EQ(wallet->nativePrice(), 0);
    EXPECT_DOUBLE_EQ(wallet->nativePriceChange24h(), 0);
    EXPECT_EQ(wallet->tokens().first().priceUsd, 0.0);
    EXPECT_DOUBLE_EQ(wallet->portfolioValue(), 0);

    // Back on Ethereum, still failing: Ethereum's own last price.
    await(wallet->switchChainModel(*Chains::tryByChainId(1)));
    // Restored by the switch itself, before a load has run.
    EXPECT_DOUBLE_EQ(wallet->nativePrice(), 3000);
    // Clears the service's cache, so the 3000 checked below has to come from the provider's own
    // per-chain memory.
    PriceService::resetSharedStateForTests();
    access().setTokens({nativeRow(wholeUnits(1))});
    loadPrices();
    EXPECT_DOUBLE_EQ(wallet->nativePrice(), 3000);
    EXPECT_DOUBLE_EQ(wallet->nativePriceChange24h(), 2.0);
}

// Guards against keying token prices by address alone. Token A costs 2.0 on Ethereum, and on chain
// 56 it must show that chain's own answer or 0.0.
TEST_F(WalletProviderPricesTest, OneContractAddressOnTwoChainsKeepsTwoPrices)
{
    // CoinGecko prices the address per platform.
    auto prices = std::make_shared<QHash<QString, double>>();
    QHash<QString, double>& byPlatform = *prices;
    // The route captures the shared pointer by value because the server belongs to the fixture and
    // outlives the locals of this test.
    coinGecko.route("GET", QStringLiteral("/api/v3/simple/token_price/*"), [prices](const RecordedRequest& r) {
        const QHash<QString, double>& byPlatform = *prices;
        // The last path segment names the platform, which is how one handler can price the same
        // address differently per chain.
        const QString platform = r.path.section(u'/', -1);
        const QString asked = r.query.queryItemValue(QStringLiteral("contract_addresses"), QUrl::FullyDecoded);
        QJsonObject body;
        // The whole `contract_addresses` text serves as the key, which works because each load
        // here has a single token.
        if (byPlatform.contains(platform))
            body.insert(asked, QJsonObject{{QStringLiteral("usd"), byPlatform.value(platform)}, {QStringLiteral("usd_24h_change"), 1.0}});
        return ScriptedResponse::json(compact(body));
    });
    nativePrices[QStringLiteral("usd")][QStringLiteral("ethereum")] = {3000, 0};
    nativePrices[QStringLiteral("usd")][QStringLiteral("binancecoin")] = {600, 0};
    const struct {
        const char* name;
        std::optional<double> bscPrice;
        double shown;
    } cases[] = {
        {"no answer on the second chain", std::nullopt, 0.0},  // never the first chain's 2.0
        {"each chain its own answer", 5.0, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without cached answers; otherwise the second case could be served the
        // prices of the first.
        PriceService::resetSharedStateForTests();
        byPlatform = {{QStringLiteral("ethereum"), 2.0}};
        if (c.bscPrice) byPlatform.insert(QStringLiteral("binance-smart-chain"), *c.bscPrice);
        // Changes the chain alone and leaves the rows in place, which is what sets up the
        // stale-row situation further down.
        access().setChain(*Chains::tryByChainId(1));
        access().setTokens({nativeRow(0), tokenRow(kTokenA, QStringLiteral("AAA"), 10)});
        loadPrices();
        ASSERT_EQ(row(kTokenA).priceUsd, 2.0);

        // The rows shown when the next chain's load begins are still the first chain's.
        access().setChain(*Chains::tryByChainId(56));
        loadPrices();
        EXPECT_EQ(row(kTokenA).priceUsd, c.shown);
    }
    // The first chain, its source failing now, falls back to its own price only.
    PriceService::resetSharedStateForTests();
    byPlatform.clear();
    access().setChain(*Chains::tryByChainId(1));
    loadPrices();
    // Before this load the row still carried the 5.0 of chain 56, so 2.0 shows that the value was
    // looked up under chain 1.
    EXPECT_EQ(row(kTokenA).priceUsd, 2.0);
}

// ---- portfolio values --------------------------------------------------------------------

TEST_F(WalletProviderPricesTest, PortfolioValueAndChangeLeaveOutUntrustedSpamOnly)
{
    // Holds exactly one unit, so the price of the row equals its value.
    auto priced = [](const QString& address, double value, double change) {
        return tokenRow(address, QStringLiteral("T"), 1).copyWith({.priceUsd = value, .priceChange24h = change});
    };
    // The row carries the checksummed form; the sets hold canonical ids.
    const QString spam = QStringLiteral("0xABCDEF0000000000000000000000000000000003");
    const QString spamId = spam.toLower();
    const QList<TokenModel> rows{priced(kTokenA, 100, 10), priced(kTokenB, 300, -2), priced(spam, 1000, 50)};
    // The change is weighted by value: (1000 - 600 + 50000) / 1400 = 36. Without the spam row it
    // is (1000 - 600) / 400 = 1.
    const double all = (100 * 10 - 300 * 2 + 1000 * 50) / 1400.0;
    const struct {
        const char* name;
        QStringList spam;
        QStringList trusted;
        double value;
        double change;
    } cases[] = {
        {"no sets", {}, {}, 1400, all},
        {"untrusted spam left out", {spamId}, {}, 400, 1.0},
        {"trusted spam counts", {spamId}, {spamId}, 1400, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Mind the argument order: the spam ids come before the rows and the trusted ids after
        // them, and both lists have the same type, so a swap would compile.
        EXPECT_DOUBLE_EQ(WalletProvider::computeVisiblePortfolioUsd(ChainFamily::evm, c.spam, rows, c.trusted), c.value);
        EXPECT_DOUBLE_EQ(WalletProvider::computeVisiblePortfolioChange24h(ChainFamily::evm, c.spam, rows, c.trusted),
                         c.change);
    }
    // With no rows the total value is 0, and the result has to be 0 and not a division by it.
    EXPECT_DOUBLE_EQ(WalletProvider::computeVisiblePortfolioChange24h(ChainFamily::evm, {}, {}, {}), 0.0);
}

TEST_F(WalletProviderPricesTest, AllocationsGiveAStablecoinOfFiftyAQuarterOfTwoHundred)
{
    EXPECT_TRUE(wallet->portfolioAllocations().isEmpty());  // worth nothing yet
    nativePrices[QStringLiteral("usd")][QStringLiteral("ethereum")] = {3000, 1.0};
    // 0.05 ETH at 3000 is 150, which with 50 USDC makes 200, hence the shares of 75 and 25
    // percent.
    access().setTokens({nativeRow(wholeUnits(0.05)), tokenRow(kUsdc, QStringLiteral("USDC"), 50, 6),
                        tokenRow(kTokenA, QStringLiteral("AAA"), 5)});
    loadPrices();
    ASSERT_DOUBLE_EQ(wallet->portfolioValue(), 200);
    const auto allocations = wallet->portfolioAllocations();
    ASSERT_EQ(allocations.size(), 2);  // the unpriced token has no share
    EXPECT_EQ(allocations.at(0).token.symbol, QStringLiteral("ETH"));
    EXPECT_DOUBLE_EQ(allocations.at(0).percent, 75);
    EXPECT_EQ(allocations.at(1).token.symbol, QStringLiteral("USDC"));
    EXPECT_DOUBLE_EQ(allocations.at(1).percent, 25);
}

// Changes are measured from the point 7 or 30 places before the last. A shorter chart uses its
// first point, so 100 to 150 gives 50 percent for both, and two points are too few, which leaves
// the given 24-hour change of 7.5.
TEST_F(WalletProviderPricesTest, ThirtyDayChartGivesWeeklyAndMonthlyChanges)
{
    const struct {
        const char* name;
        QList<double> chart;
        double change7d;
        double change30d;
    } cases[] = {
        {"5 points: both from the first", {100, 110, 120, 130, 150}, 50, 50},
        {"2 points: the 24-hour change", {100, 150}, 7.5, 7.5},
        {"last point 0", {100, 110, 0}, 0, 0},
        {"reference 0 counts as the last", {0, 110, 120}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset a chart held from the case before could answer in place of the new
        // one.
        PriceService::resetSharedStateForTests();
        chartValues = c.chart;
        access().setNativePrice(2000, 7.5);
        await(access().loadPortfolioPerformanceIndicators());
        EXPECT_DOUBLE_EQ(wallet->nativePriceChange7d(), c.change7d);
        EXPECT_DOUBLE_EQ(wallet->nativePriceChange30d(), c.change30d);
    }

    QList<double> longChart;
    // With 40 points the last index is 39, so 7 back is index 32 (330) and 30 back is index 9
    // (100): about 21.2 and exactly 300 percent.
    for (int i = 1; i <= 40; ++i) longChart.append(i * 10);  // last 400, 7 back 330, 30 back 100
    PriceService::resetSharedStateForTests();
    chartValues = longChart;
    await(access().loadPortfolioPerformanceIndicators());
    EXPECT_DOUBLE_EQ(wallet->nativePriceChange7d(), (400.0 - 330) / 330 * 100);
    EXPECT_DOUBLE_EQ(wallet->nativePriceChange30d(), (400.0 - 100) / 100 * 100);

    // A chain without a CoinGecko id has no chart to ask for; the 21.2 and 300 left from the step
    // above must give way to 0.
    ChainModel noCoin = *Chains::tryByChainId(1);
    noCoin.coingeckoId.reset();
    access().setChain(noCoin);
    await(access().loadPortfolioPerformanceIndicators());
    EXPECT_EQ(wallet->nativePriceChange7d(), 0);
    EXPECT_EQ(wallet->nativePriceChange30d(), 0);
}

// One load has two further effects, run behind it: the day's value goes into the history with its
// currency, and the widget is called once. 0.25 ETH at 2000 is 500, plus 300 USDC makes 800.
TEST_F(WalletProviderPricesTest, LoadRecordsTheDayInItsCurrencyAndFeedsTheWidget)
{
    nativePrices[QStringLiteral("usd")][QStringLiteral("ethereum")] = {2000, 1.0};
    access().setTokens({nativeRow(wholeUnits(0.25)), tokenRow(kUsdc, QStringLiteral("USDC"), 300, 6)});
    loadPrices();
    // Read through a separate service object, so the entry is checked as stored and not as
    // remembered by the wallet.
    const auto history = await(PortfolioHistoryService().getHistory());
    ASSERT_EQ(history.size(), 1);
    EXPECT_DOUBLE_EQ(history.first().v, 800);
    EXPECT_EQ(history.first().currency, QStringLiteral("USD"));
    ASSERT_EQ(widgetUpdates.size(), 1);
    EXPECT_EQ(widgetUpdates.first().top, (QStringList{QStringLiteral("ETH:$500.00"), QStringLiteral("USDC:$300.00")}));
}

// ---- market alerts -----------------------------------------------------------------------

class WalletProviderMarketAlertsTest : public WalletProviderPricesTest {
protected:
    /// An ETH holding worth `value` at 2000 per coin, with the given 24-hour change.
    void holdEth(double value, double change)
    {
        // Sets rate, native price and rows together without a request. The alert checks read
        // these, so changing one alone gives a state that a load would not produce.
        access().setUsdToFiatRate(QStringLiteral("USD"), 1.0);
        access().setNativePrice(2000, change);
        access().setTokens({nativeRow(wholeUnits(value / 2000)).copyWith({.priceUsd = 2000.0, .priceChange24h = change})});
    }
    int priceAlerts() const { return int(pushedOfType(AppNotificationType::priceAlert).size()); }
    // Runs one check and then spins briefly, because a notification may reach `pushed` after the
    // awaited call has returned.
    void movementCheck()
    {
        await(access().maybeEmitPriceMovementAlert());
        test::spinFor(std::chrono::milliseconds(5));
    }
};

// Both limits are inclusive and the direction does not matter: 10 percent up or down on a holding
// of exactly 100 raises an alert, while 9.9 percent or a holding of 99.99 does not.
TEST_F(WalletProviderMarketAlertsTest, PriceMovementNeedsTenPercentOnAHundred)
{
    const struct {
        double change;
        double holding;
        bool raised;
    } cases[] = {
        {-10, 100, true},
        {10, 100, true},
        {-9.9, 100, false},
        {-10, 99.99, false},
    };
    int chainId = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.change << "% on " << c.holding);
        // A chain of its own per case, so no cooldown carries over.
        ChainModel chain = *Chains::tryByChainId(1);
        // Copies of Ethereum that differ in id are enough, since the cooldown is stored under a
        // key that ends in the chain id.
        chain.chainId = chainId++;
        access().setChain(chain);
        holdEth(c.holding, c.change);
        const int before = priceAlerts();
        movementCheck();
        EXPECT_EQ(priceAlerts() - before, c.raised ? 1 : 0);
    }
}

// At 3 h 59 min the second alert is held back, and one minute later, at exactly 4 h, it goes out.
// The preference stores the time of the last alert in milliseconds and moves forward with each
// one.
TEST_F(WalletProviderMarketAlertsTest, PriceMovementCooldownIsFourHoursPerChain)
{
    holdEth(500, -12);
    movementCheck();
    ASSERT_EQ(priceAlerts(), 1);
    EXPECT_EQ(prefs->getInt(QStringLiteral("wallet.notify.price_alert.1")), clock->nowMs());

    clock->advance((3 * 60 + 59) * 60'000LL);
    movementCheck();
    EXPECT_EQ(priceAlerts(), 1);
    clock->advance(60'000);
    movementCheck();
    EXPECT_EQ(priceAlerts(), 2);
    EXPECT_EQ(prefs->getInt(QStringLiteral("wallet.notify.price_alert.1")), clock->nowMs());
}

// The alert text is in dollars whatever the display currency: 1800 EUR / 0.9 = 2000 USD.
TEST_F(WalletProviderMarketAlertsTest, PriceMovementAlertStatesTheUsdPrice)
{
    access().setFiatCurrency(QStringLiteral("EUR"));
    access().setUsdToFiatRate(QStringLiteral("EUR"), 0.9);
    access().setNativePrice(1800, 15);
    access().setTokens({nativeRow(wholeUnits(1)).copyWith({.priceUsd = 1800.0, .priceChange24h = 15.0})});
    movementCheck();
    const auto alerts = pushedOfType(AppNotificationType::priceAlert);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().body.endsWith(QStringLiteral("now $2000"))) << alerts.first().body.toStdString();

    // Without a rate the price cannot be written in dollars: no alert.
    access().clearUsdToFiatRate();
    // Five hours is past the four-hour cooldown, so the missing rate is the sole reason for
    // silence here.
    clock->advance(5 * 3'600'000LL);
    movementCheck();
    EXPECT_EQ(priceAlerts(), 1);
}

TEST_F(WalletProviderMarketAlertsTest, NoPriceMovementAlertWithoutPriceOrWhenSwitchedOff)
{
    // The movement is large enough to alert, so each half of the test shows one condition blocking
    // it. The first half raises nothing and so starts no cooldown that could explain the second.
    holdEth(500, -20);
    access().setNativePrice(0, -20);
    movementCheck();
    EXPECT_EQ(priceAlerts(), 0);

    access().setNativePrice(2000, -20);
    await(NotificationCenterService().setPreference(NotificationCenterService::kMarketAlertsKey, false));
    movementCheck();
    EXPECT_EQ(priceAlerts(), 0);
}

// Fixes the order of push first, then store. When saving the time fails, the user has already been
// told once and no cooldown exists, so the next check alerts again without the clock moving.
TEST_F(WalletProviderMarketAlertsTest, PriceMovementStoreFailureLetsTheAlertComeAgain)
{
    holdEth(500, -12);
    prefs->failingKeys.insert(QStringLiteral("wallet.notify.price_alert.1"));
    EXPECT_THROW(await(access().maybeEmitPriceMovementAlert()), StorageError);
    EXPECT_EQ(priceAlerts(), 1);
    prefs->failingKeys.clear();
    movementCheck();
    EXPECT_EQ(priceAlerts(), 2);
}

// Ethereum, BNB Smart Chain, Polygon and the non-EVM chains have fixed thresholds, while chain
// 42161 gets one only from a gas suggestion. At 0.1 gwei it is 0.0000042, which is 4.2 * 10^12 wei
// or 42,000 times the fee of 10^8 wei.
TEST_F(WalletProviderMarketAlertsTest, LowBalanceThresholdsByChain)
{
    auto chain = [this](qint64 id) { return wallet->chainModelForChainId(id); };
    GasFeeSuggestion tenthGwei = WalletProvider::buildFallbackGasSuggestion();
    tenthGwei.market.maxFee = BigInt(100'000'000);
    const struct {
        ChainModel chain;
        std::optional<GasFeeSuggestion> gas;
        std::optional<double> threshold;
    } cases[] = {
        {chain(1), std::nullopt, 0.005},
        {chain(56), std::nullopt, 0.005},
        {chain(137), std::nullopt, 0.01},
        {chain(42161), std::nullopt, std::nullopt},
        {chain(42161), tenthGwei, 0.0000042},
        {chain(PseudoChainId::bitcoin), std::nullopt, 0.00002},
        {chain(PseudoChainId::solana), std::nullopt, 0.01},
        {chain(PseudoChainId::tron), std::nullopt, 2.0},
        {chain(PseudoChainId::sui), std::nullopt, 0.02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain.name.toStdString());
        access().setChain(c.chain);
        access().setGasSuggestion(c.gas);
        const std::optional<double> threshold = access().lowNativeBalanceThreshold();
        // Compared as "has a value" first, because both optionals are dereferenced in the check
        // below.
        ASSERT_EQ(threshold.has_value(), c.threshold.has_value());
        if (threshold) {
            EXPECT_NEAR(*threshold, *c.threshold, 1e-15);
        }
    }
    ChainModel monero = chain(1);
    // The id is still 1, which alone would give 0.005; the empty result shows that the chain
    // family is looked at as well.
    monero.chainFamily = ChainFamily::monero;
    access().setChain(monero);
    EXPECT_FALSE(access().lowNativeBalanceThreshold());
}

TEST_F(WalletProviderMarketAlertsTest, LowBalanceOnChainOneWarnsOncePerDay)
{
    auto lowBalance = [this] { return int(pushedOfType(AppNotificationType::lowBalance).size()); };
    auto check = [this] {
        await(access().maybeEmitLowNativeBalanceAlert());
        test::spinFor(std::chrono::milliseconds(5));
    };

    // Zero is below the threshold, but an empty wallet is not warned about it.
    access().setTokens({nativeRow(0), tokenRow(kTokenA, QStringLiteral("AAA"), 0)});
    check();
    EXPECT_EQ(lowBalance(), 0);  // a wallet that holds nothing

    const BigInt justUnder = wholeUnits(0.0049);
    // The balance figure and the native row are set to the same amount, so the check sees one
    // consistent wallet.
    access().setNativeBalanceWei(justUnder);
    access().setTokens({nativeRow(justUnder)});
    check();
    ASSERT_EQ(lowBalance(), 1);
    EXPECT_DOUBLE_EQ(pushedOfType(AppNotificationType::lowBalance).first().metadata.value(QStringLiteral("balance")).toDouble(), 0.0049);
    // One millisecond short of 24 hours still holds the warning back; the next millisecond
    // releases it, so the limit is inclusive.
    clock->advance(86'400'000 - 1);
    check();
    EXPECT_EQ(lowBalance(), 1);
    clock->advance(1);
    check();
    EXPECT_EQ(lowBalance(), 2);

    access().setChain(*Chains::tryByChainId(56));
    access().setNativeBalanceWei(wholeUnits(0.005));
    access().setTokens({nativeRow(wholeUnits(0.005))});
    check();
    EXPECT_EQ(lowBalance(), 2);  // at the threshold is not below it
}

TEST_F(WalletProviderMarketAlertsTest, NoLowBalanceWarningOnOtherEvmChainsWithoutGas)
{
    access().setChain(*Chains::tryByChainId(42161));
    // A balance of 1 wei is about as low as it gets, so silence here comes from the missing
    // threshold and not from the amount.
    access().setNativeBalanceWei(1);
    access().setTokens({nativeRow(1)});
    await(access().maybeEmitLowNativeBalanceAlert());
    test::spinFor(std::chrono::milliseconds(5));
    EXPECT_TRUE(pushedOfType(AppNotificationType::lowBalance).isEmpty());
}

// User alerts compare against dollar prices, with display prices converted back through the rate.
// In the euro case 2700 / 0.9 = 3000 exceeds 2900; without a rate nothing is evaluated and no
// alert is marked as triggered.
TEST_F(WalletProviderMarketAlertsTest, UserPriceAlertsAreEvaluatedInUsdWithoutUntrustedSpam)
{
    const QString spam = QStringLiteral("0x3333333333333333333333333333333333333333");
    struct Case {
        const char* name;
        QString fiat;
        std::optional<double> usdToFiat;
        QStringList trusted;
        QStringList fired;  // symbols, in any order
    };
    const Case cases[] = {
        // ETH from the native price though no row is named ETH; the spam "USDC" at 0.01 stays out.
        {"usd", QStringLiteral("USD"), 1.0, {}, {QStringLiteral("ETH")}},
        // 2700 EUR is 3000 USD: above 2900. Without conversion it would not be.
        {"eur", QStringLiteral("EUR"), 0.9, {}, {QStringLiteral("ETH")}},
        {"trusted token counts", QStringLiteral("USD"), 1.0, {spam}, {QStringLiteral("ETH"), QStringLiteral("USDC")}},
        {"no rate, no evaluation", QStringLiteral("EUR"), std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Triggered alerts stay in storage, so they are removed before each case to keep one case
        // from passing on the result of another.
        prefs->remove(PriceAlertService::kStorageKey);
        await(PriceAlertService::addAlert(PriceAlertDirection::above, QStringLiteral("ETH"), 2900));
        // Entered in lower case but expected back as "USDC", so the stored symbol is upper case.
        await(PriceAlertService::addAlert(PriceAlertDirection::below, QStringLiteral("usdc"), 0.5));
        access().setFiatCurrency(c.fiat);
        if (c.usdToFiat) {
            access().setUsdToFiatRate(c.fiat, *c.usdToFiat);
        } else {
            access().clearUsdToFiatRate();
        }
        access().setNativePrice(c.fiat == u"EUR" ? 2700 : 3000, 0);
        access().setSpamTokenIds({spam});
        access().setTrustedTokenIds(c.trusted);
        // The native row has no price of its own, so the ETH price must come from setNativePrice.
        // The spam row at 0.01 would trigger the "below 0.5" alert as soon as it counted.
        access().setTokens({nativeRow(wholeUnits(1)), tokenRow(spam, QStringLiteral("USDC"), 1).copyWith({.priceUsd = 0.01})});
        await(access().checkUserPriceAlerts());

        QStringList fired;
        for (const PriceAlert& alert : await(PriceAlertService::loadAlerts()))
            if (alert.triggered) fired.append(alert.symbol);
        fired.sort();
        QStringList expected = c.fired;
        expected.sort();
        EXPECT_EQ(fired, expected);
    }
}

TEST_F(WalletProviderMarketAlertsTest, WidgetGetsTheThreeLargestHoldings)
{
    auto worth = [](const QString& symbol, double value) {
        // Repeats the one-letter symbol 40 times, so the symbols a to e give distinct addresses
        // made of hex digits.
        return tokenRow(QStringLiteral("0x%1").arg(symbol.toLower().repeated(40).left(40)), symbol, 1)
            .copyWith({.priceUsd = value});
    };
    // Deliberately out of order, so the expected a, b, c shows sorting by value; the 50 of d comes
    // fourth and is cut off.
    access().setTokens({worth(QStringLiteral("d"), 50), worth(QStringLiteral("b"), 300), worth(QStringLiteral("a"), 500),
                        worth(QStringLiteral("c"), 200), worth(QStringLiteral("e"), 0)});
    access().setPortfolio(1050, 2.5);
    await(access().updateHomeWidget());
    ASSERT_EQ(widgetUpdates.size(), 1);
    EXPECT_EQ(widgetUpdates.at(0).top,
              (QStringList{QStringLiteral("a:$500.00"), QStringLiteral("b:$300.00"), QStringLiteral("c:$200.00")}));
    EXPECT_DOUBLE_EQ(widgetUpdates.at(0).change, 2.5);
    EXPECT_DOUBLE_EQ(widgetUpdates.at(0).value, 1050);

    // With nothing of value left, the widget still gets an update with an empty list, so it can
    // drop the holdings it showed before.
    access().setTokens({worth(QStringLiteral("a"), 0)});
    access().setPortfolio(0, -1);
    await(access().updateHomeWidget());
    ASSERT_EQ(widgetUpdates.size(), 2);
    EXPECT_TRUE(widgetUpdates.at(1).top.isEmpty());
    EXPECT_DOUBLE_EQ(widgetUpdates.at(1).change, -1);
}

// ---- spotlight symbols -------------------------------------------------------------------

TEST_F(WalletProviderPricesTest, SpotlightSymbolsNormaliseAndNeverEmpty)
{
    int notifications = 0;
    QObject::connect(wallet.get(), &WalletProvider::changed, [&] { ++notifications; });
    await(wallet->setHomeSpotlightSymbolEnabled(QStringLiteral("  eth "), false));
    EXPECT_EQ(wallet->homeSpotlightSymbols(), (QStringList{QStringLiteral("BTC"), QStringLiteral("SOL")}));
    EXPECT_EQ(notifications, 1);  // at once
    EXPECT_FALSE(wallet->isHomeSpotlightSymbolEnabled(QStringLiteral("eth")));
    EXPECT_TRUE(wallet->isHomeSpotlightSymbolEnabled(QStringLiteral(" sol")));

    await(wallet->setHomeSpotlightSymbolEnabled(QStringLiteral("bnb"), true));
    EXPECT_EQ(prefs->getStringList(QStringLiteral("wallet.home.spotlight_symbols")),
              (QStringList{QStringLiteral("BNB"), QStringLiteral("BTC"), QStringLiteral("SOL")}));  // sorted

    // Removing BTC and SOL leaves BNB; switching that off empties the list, which brings the
    // default three back, ETH included.
    for (const char* symbol : {"BTC", "SOL", "BNB"}) await(wallet->setHomeSpotlightSymbolEnabled(QString::fromLatin1(symbol), false));
    EXPECT_EQ(wallet->homeSpotlightSymbols(), (QStringList{QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("SOL")}));

    await(wallet->setHomeSpotlightSymbolEnabled(QStringLiteral("   "), true));  // nothing happens
    EXPECT_EQ(wallet->homeSpotlightSymbols().size(), 3);

    // A failed save changes nothing the user would not find again after a restart.
    prefs->failingKeys.insert(QStringLiteral("wallet.home.spotlight_symbols"));
    EXPECT_THROW(await(wallet->setHomeSpotlightSymbolEnabled(QStringLiteral("DOGE"), true)), StorageError);
    EXPECT_FALSE(wallet->isHomeSpotlightSymbolEnabled(QStringLiteral("DOGE")));
}

// A missing key and a list of blanks both load as the default three. Otherwise entries are
// trimmed, put in upper case and merged, so "ETH" and "eth" become one.
TEST_F(WalletProviderPricesTest, StoredSpotlightSymbolsAreReadLeniently)
{
    const struct {
        std::optional<QStringList> stored;
        QStringList loaded;
    } cases[] = {
        {std::nullopt, {QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("SOL")}},
        {QStringList{QStringLiteral(" "), QString()}, {QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("SOL")}},
        {QStringList{QStringLiteral(" doge"), QStringLiteral("ETH"), QStringLiteral("eth")},
         {QStringLiteral("DOGE"), QStringLiteral("ETH")}},
    };
    for (const auto& c : cases) {
        if (c.stored) {
            prefs->setStringList(QStringLiteral("wallet.home.spotlight_symbols"), *c.stored);
        } else {
            prefs->remove(QStringLiteral("wallet.home.spotlight_symbols"));
        }
        EXPECT_EQ(await(access().loadHomeSpotlightSymbols()), c.loaded);
    }
}

// Two warm-ups in a row send a single request between them.
TEST_F(WalletProviderPricesTest, WarmUpAsksOnceForFivePopularCoins)
{
    nativePrices[QStringLiteral("usd")][QStringLiteral("ethereum")] = {3000, 1.0};
    await(wallet->prewarmPopularPrices());
    await(wallet->prewarmPopularPrices());
    const auto requests = coinGecko.requestsTo(QStringLiteral("/api/v3/simple/price"));
    ASSERT_EQ(requests.size(), 1);
    const QStringList ids = requests.first().query.queryItemValue(QStringLiteral("ids"), QUrl::FullyDecoded).split(u',');
    // Compared as sets because the order of the ids in the request is not part of the expectation.
    EXPECT_EQ(QSet<QString>(ids.cbegin(), ids.cend()),
              (QSet<QString>{QStringLiteral("ethereum"), QStringLiteral("binancecoin"), QStringLiteral("matic-network"),
                             QStringLiteral("avalanche-2"), QStringLiteral("bitcoin")}));
    EXPECT_EQ(requests.first().query.queryItemValue(QStringLiteral("vs_currencies")), QStringLiteral("usd"));
    // Still true after both calls have completed, so it cannot be read as "a request is running
    // right now".
    EXPECT_TRUE(wallet->isPrewarmingPopularPrices());
}

TEST_F(WalletProviderPricesTest, ChartsNeedTwoPoints)
{
    // A single point draws no line, so the chart comes back empty; the three-point chart below is
    // returned in full.
    chartValues = {100};
    EXPECT_TRUE(await(wallet->loadNativePriceChart(30)).isEmpty());
    PriceService::resetSharedStateForTests();
    chartValues = {100, 120, 130};
    EXPECT_EQ(await(wallet->loadNativePriceChart(30)).size(), 3);
}

} // namespace
} // namespace corvane
