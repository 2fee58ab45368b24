/*
 * Drives PriceService's chart calls against scripted servers and checks three things: the points
 * answered, the requests sent and the copies left in the preference store. A call is answered from
 * memory while its entry is fresh, else by CoinGecko, and when that fails by an older copy or, for
 * some coins in usd, by Binance candles. Memory and cool-down are shared between service instances
 * and are emptied by resetSharedStateForTests, while the preference store survives that reset. The
 * clock moves when a test advances it, so a step past 300 s is needed to force a refetch. Routes
 * must be in place before the call that uses them.
 */
#include "price_test_support.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Kept in mixed case on purpose: the request path carries the address as given, while the cache
// key carries it in lower case, and the two checks need to differ.
const QString kWeth = QStringLiteral("0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2");
const QString kUsdc = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
const QString kUni = QStringLiteral("0x1f9840a85d5af5bf1d1762f925bdaddc4201f984");
// A chart's preference key is this prefix followed by its cache key. The index holds the bare
// cache keys, without the prefix.
const QString kEntryPrefix = QStringLiteral("wallet.price_cache.chart.entry.v1.");
const QString kIndexKey = QStringLiteral("wallet.price_cache.chart.index.v1");
// Typed as 64-bit because the tests multiply it: 3650 * kDay is 315,360,000,000 ms, far beyond a
// 32-bit int.
constexpr qint64 kDay = 24LL * 60 * 60 * 1000;

// Builds a market_chart answer with one point per hour and values rising by 1 from base, so
// chartBody(3, start, 0.92) holds 0.92, 1.92 and 2.92. No two points are equal, which lets
// whole-chart comparisons notice a lost or swapped one.
QByteArray chartBody(int points, qint64 startMs = 1'700'000'000'000, double base = 100)
{
    QJsonArray prices;
    for (int i = 0; i < points; ++i) prices.append(QJsonArray{QJsonValue(startMs + i * 3'600'000LL), base + i});
    return jsonBytes(QJsonObject{{QStringLiteral("prices"), prices}});
}

class PriceChartTest : public PriceTest {
protected:
    // A missing or unparsable entry comes back as an empty object, so a test that expected one
    // fails on its value checks and not on the lookup.
    QJsonObject diskEntry(const QString& key) const
    {
        return QJsonDocument::fromJson(prefs->getString(kEntryPrefix + key).value_or(QString()).toUtf8()).object();
    }
    QStringList diskIndex() const { return prefs->getStringList(kIndexKey).value_or(QStringList{}); }
    // Puts the key at the front of the index, as the newest chart. It does not look for
    // duplicates, so storing the same key twice would list it twice.
    void storeDiskEntry(const QString& key, const QJsonObject& entry)
    {
        prefs->setString(kEntryPrefix + key, QString::fromUtf8(jsonBytes(entry)));
        QStringList index = diskIndex();
        index.prepend(key);
        prefs->setStringList(kIndexKey, index);
    }
    // ts is the time of storing and decides the age of the entry. The points keep fixed times, one
    // day apart, so a test can age an entry without changing its chart.
    static QJsonObject entryWithPoints(qint64 ts, int points)
    {
        QJsonArray p;
        for (int i = 0; i < points; ++i) p.append(QJsonArray{QJsonValue(1'700'000'000'000LL + i * kDay), 50.0 + i});
        return QJsonObject{{QStringLiteral("v"), 1}, {QStringLiteral("ts"), QJsonValue(ts)}, {QStringLiteral("p"), p}};
    }
    // Answers 500 on every path below /api/v3, which counts as a failure but starts no cool-down;
    // a 429 would also block later requests.
    void coinGeckoDown() { coinGecko.route("GET", QStringLiteral("/api/v3/*"), ScriptedResponse::json(R"({"error":"down"})", 500)); }

    PriceService service;
};

// Thinning applies to the disk copy alone: the caller and the memory cache get 365 points, the
// preference store gets 140. The currency is passed as " USD" and must reach both the request and
// the key as "usd".
TEST_F(PriceChartTest, AYearOfPointsIsAnsweredWholeAndStoredThinnedWithBothEnds)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/coins/ethereum/market_chart"),
                    ScriptedResponse::json(priceFixture(QStringLiteral("coingecko_market_chart_365d.json"))));
    const PriceChart chart = await(service.getNativePriceChart(QStringLiteral("ethereum"), 365, QStringLiteral(" USD")));
    ASSERT_EQ(chart.size(), 365);
    // Stops the test here when no request was made, because the next lines index into the list.
    ASSERT_EQ(coinGecko.requests().size(), 1);
    EXPECT_EQ(coinGecko.requests()[0].query.queryItemValue(QStringLiteral("vs_currency")), QStringLiteral("usd"));
    EXPECT_EQ(coinGecko.requests()[0].query.queryItemValue(QStringLiteral("days")), QStringLiteral("365"));

    // The key is made of kind, coin id, days and currency. Changing its form would orphan the
    // entries already on disk, as they are found by this text.
    const QString key = QStringLiteral("chart:native:ethereum:365:usd");
    const QJsonObject stored = diskEntry(key);
    EXPECT_EQ(stored.value(QLatin1String("v")).toInt(), 1);
    EXPECT_EQ(stored.value(QLatin1String("ts")).toInteger(), clock->nowMs());
    const QJsonArray points = stored.value(QLatin1String("p")).toArray();
    ASSERT_EQ(points.size(), 140);
    // Thinning has to keep both ends; otherwise a chart restored from disk would cover a shorter
    // span than the one that was fetched.
    EXPECT_EQ(points.first().toArray()[0].toInteger(), chart.first().timeMs());
    EXPECT_EQ(points.first().toArray()[1].toDouble(), chart.first().value);
    EXPECT_EQ(points.last().toArray()[0].toInteger(), chart.last().timeMs());
    EXPECT_EQ(diskIndex(), QStringList{key});

    // Kept whole in memory: a second call within 300 s answers all 365 without a request.
    EXPECT_EQ(await(service.getNativePriceChart(QStringLiteral("ethereum"), 365, QStringLiteral("usd"))), chart);
    EXPECT_EQ(coinGecko.requests().size(), 1);
}

// Checks the storage filter by itself at its edges: one and two points, exactly 140, one more than
// that, and far more.
TEST_F(PriceChartTest, ThinningKeepsAtMost140EvenlySpacedPoints)
{
    struct Case {
        int points;
        qsizetype stored;
    };
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{140, 140}, Case{141, 140}, Case{1000, 140}}) {
        PriceChart points;
        // Feeding the points in falling time order makes the sort visible: for 2 points the input
        // times are 1001, 1000 and the result must start at 1000.
        for (int i = c.points - 1; i >= 0; --i) points.append(PricePoint::fromMs(1000 + i, 1.0 + i));  // newest first
        const PriceChart kept = PriceService::sanitizeChartPointsForStorage(points);
        ASSERT_EQ(kept.size(), c.stored) << c.points;
        EXPECT_EQ(kept.first().timeMs(), 1000) << c.points;
        EXPECT_EQ(kept.last().timeMs(), 1000 + c.points - 1) << c.points;
        // With 141 points the result runs from 1000 to 1140 in 140 steps of the list, so a single
        // inner point goes. The strict comparison catches a rounding error that would pick one
        // point twice.
        for (qsizetype i = 1; i < kept.size(); ++i) EXPECT_LT(kept[i - 1].timeMs(), kept[i].timeMs()) << c.points;
        // A list of exactly 140 must pass through unchanged, so filtering a copy that was already
        // filtered does not wear it down further.
        if (c.points == 140) {
            EXPECT_EQ(kept, PriceService::sanitizeChartPointsForStorage(kept));
        }
    }
    // Values that are no price are dropped before thinning.
    const PriceChart mixed = {PricePoint::fromMs(3, 2.0), PricePoint::fromMs(1, 0.0), PricePoint::fromMs(2, -1.0),
                              PricePoint::fromMs(4, std::numeric_limits<double>::infinity()), PricePoint::fromMs(0, 1.0)};
    // The values 0, -1 and infinity go, leaving times 3 and 0, which are then sorted to 0 and 3.
    EXPECT_EQ(PriceService::sanitizeChartPointsForStorage(mixed), (PriceChart{PricePoint::fromMs(0, 1.0), PricePoint::fromMs(3, 2.0)}));
}

// Answering and storing have different rules. The one-element point is skipped, and the zero value
// is answered but does not count for storage. That leaves 42000.5 as the single storable point,
// and a chart needs two to be written.
TEST_F(PriceChartTest, OneValidPointIsAnsweredButNotStored)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/coins/bitcoin/market_chart"),
                    ScriptedResponse::json(R"({"prices":[[1700000000000, 0], [1700003600000, 42000.5], [1700007200000]]})"));
    const PriceChart chart = await(service.getNativePriceChart(QStringLiteral("bitcoin"), 1, QStringLiteral("usd")));
    EXPECT_EQ(chart, (PriceChart{PricePoint::fromMs(1'700'000'000'000, 0), PricePoint::fromMs(1'700'003'600'000, 42000.5)}));
    EXPECT_FALSE(prefs->contains(kEntryPrefix + QStringLiteral("chart:native:bitcoin:1:usd")));
    EXPECT_TRUE(diskIndex().isEmpty());
}

// On chain 1 the WETH contract is treated as the coin ethereum, after trimming the address and
// ignoring its case. The second call therefore finds the entry of the first, and the request count
// stays at 1.
TEST_F(PriceChartTest, WethOnChainOneSharesTheEthereumEntry)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/coins/*"), ScriptedResponse::json(chartBody(30)));
    const PriceChart coin = await(service.getNativePriceChart(QStringLiteral("ethereum"), 30, QStringLiteral("usd")));
    const PriceChart weth = await(service.getTokenPriceChart(1, QStringLiteral(" ") + kWeth, 30, QStringLiteral("usd")));
    EXPECT_EQ(weth, coin);
    ASSERT_EQ(coinGecko.requests().size(), 1);

    // The same address on chain 137 has no such mapping and is fetched as a contract of
    // polygon-pos, under a key of its own.
    await(service.getTokenPriceChart(137, kWeth, 30, QStringLiteral("usd")));
    ASSERT_EQ(coinGecko.requests().size(), 2);
    EXPECT_EQ(coinGecko.requests()[1].path, QStringLiteral("/api/v3/coins/polygon-pos/contract/") + kWeth + QStringLiteral("/market_chart"));
    EXPECT_TRUE(prefs->contains(kEntryPrefix + QStringLiteral("chart:token:polygon-pos:") + kWeth.toLower() + QStringLiteral(":30:usd")));
}

TEST_F(PriceChartTest, UsdStablecoinsOnChainOneGetAFlatChartWithoutARequest)
{
    // Also during a cool-down.
    coinGecko.route("GET", QStringLiteral("/api/v3/*"), ScriptedResponse::json("{}", 429));
    // A price call is used to trip the 429, because the cool-down it starts also holds for charts.
    // The requests are cleared afterwards so that the later check sees what the chart call sent.
    await(service.getNativePriceSnapshots({ChainModel{.chainId = 1, .coingeckoId = QStringLiteral("ethereum")}}));
    ASSERT_TRUE(PriceService::cooldownDeadlineMs().has_value());
    coinGecko.clearRequests();

    const PriceChart flat = await(service.getTokenPriceChart(1, QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48"), 7, QStringLiteral("usd")));
    // A flat chart has 24 equal steps and so 25 points. For 7 days that is 168 hours / 24 = 7
    // hours between neighbours, with the last point at the current time.
    ASSERT_EQ(flat.size(), 25);
    EXPECT_EQ(flat.last().timeMs(), clock->nowMs());
    EXPECT_EQ(flat.first().timeMs(), clock->nowMs() - 7 * kDay);
    for (qsizetype i = 0; i < flat.size(); ++i) {
        EXPECT_EQ(flat[i].value, 1.0);
        if (i > 0) {
            EXPECT_EQ(flat[i].timeMs() - flat[i - 1].timeMs(), 7 * 3'600'000LL);
        }
    }
    EXPECT_TRUE(coinGecko.requests().isEmpty());
    // The key names the stablecoin, its currency and the days but no chain, and the address is in
    // lower case although the call passed it in mixed case.
    EXPECT_EQ(diskIndex(), QStringList{QStringLiteral("chart:stable:usd:") + kUsdc + QStringLiteral(":7")});

    // In another currency it is charted like any token.
    PriceService::resetSharedStateForTests();
    // The 429 route has to go as well as the cool-down; otherwise the eur request could be refused
    // again.
    coinGecko.clearRoutes();
    coinGecko.route("GET", QStringLiteral("/api/v3/coins/*"), ScriptedResponse::json(chartBody(3, 1'700'000'000'000, 0.92)));
    EXPECT_EQ(await(service.getTokenPriceChart(1, kUsdc, 7, QStringLiteral("eur"))).size(), 3);
    EXPECT_EQ(coinGecko.requests().size(), 1);
}

// Days are held between 1 and 3650, so 0 gives one day and 99,999 gives ten years. Without the
// lower bound the 25 points would share a single time.
TEST_F(PriceChartTest, FlatChartDaysAreClamped)
{
    EXPECT_EQ(PriceService::buildFlatChartPoints(0).first().timeMs(), clock->nowMs() - kDay);
    EXPECT_EQ(PriceService::buildFlatChartPoints(99'999).first().timeMs(), clock->nowMs() - 3650 * kDay);
}

// Binance steps in for a coin charted in usd when CoinGecko fails and no older copy exists. Each
// case uses another number of days, hence another cache key, so an earlier case cannot answer a
// later one.
TEST_F(PriceChartTest, WithCoinGeckoDownAndNoCopyUsdCoinChartsComeFromCandles)
{
    coinGeckoDown();
    binance.route("GET", QStringLiteral("/api/v3/klines"),
                  ScriptedResponse::json(priceFixture(QStringLiteral("binance_klines_btcusdt_1d.json"))));
    struct Case {
        int days;
        QString interval;
        QString limit;
    };
    // Up to 1 day asks hourly candles (24), up to 7 days four-hour candles at 6 a day (3 days give
    // 18, 7 give 42), and beyond that daily ones, capped at 365. The value 0 is asked like 1 day,
    // and 8 is the first to switch to daily candles.
    const QList<Case> cases = {{30, QStringLiteral("1d"), QStringLiteral("30")},  {1, QStringLiteral("1h"), QStringLiteral("24")},
                               {0, QStringLiteral("1h"), QStringLiteral("24")},   {3, QStringLiteral("4h"), QStringLiteral("18")},
                               {7, QStringLiteral("4h"), QStringLiteral("42")},   {8, QStringLiteral("1d"), QStringLiteral("8")},
                               {90, QStringLiteral("1d"), QStringLiteral("90")},  {400, QStringLiteral("1d"), QStringLiteral("365")}};
    for (const Case& c : cases) {
        // Clearing per case keeps the count at 1 and makes requests()[0] the request of the
        // current case.
        binance.clearRequests();
        const PriceChart chart = await(service.getNativePriceChart(QStringLiteral("bitcoin"), c.days, QStringLiteral("usd")));
        // The server sends the same 30 candles whatever the limit says, so the size shows that
        // they were parsed, while the limit is checked in the query below.
        EXPECT_EQ(chart.size(), 30) << c.days;
        ASSERT_EQ(binance.requests().size(), 1) << c.days;
        const QUrlQuery& query = binance.requests()[0].query;
        EXPECT_EQ(query.queryItemValue(QStringLiteral("symbol")), QStringLiteral("BTCUSDT")) << c.days;
        EXPECT_EQ(query.queryItemValue(QStringLiteral("interval")), c.interval) << c.days;
        EXPECT_EQ(query.queryItemValue(QStringLiteral("limit")), c.limit) << c.days;
    }
    // The candles are kept like any chart: the next outage answers from memory.
    binance.clearRequests();
    EXPECT_EQ(await(service.getNativePriceChart(QStringLiteral("bitcoin"), 30, QStringLiteral("usd"))).size(), 30);
    EXPECT_TRUE(binance.requests().isEmpty());
    // Thirty points are under the storage limit of 140, so the candles land on disk unthinned.
    EXPECT_EQ(diskEntry(QStringLiteral("chart:native:bitcoin:30:usd")).value(QLatin1String("p")).toArray().size(), 30);

    // A coin without a market there, and tokens, get nothing.
    EXPECT_TRUE(await(service.getNativePriceChart(QStringLiteral("monero"), 30, QStringLiteral("usd"))).isEmpty());
    EXPECT_TRUE(await(service.getTokenPriceChart(137, kUni, 30, QStringLiteral("usd"))).isEmpty());
    // Neither call reached Binance: a coin without a known market and a token are turned away
    // before a request is built.
    EXPECT_TRUE(binance.requests().isEmpty());
}

// The candles are quoted in USDT, so showing them for eur would label a dollar price as euros. The
// call has to end empty, without a Binance request and without storing the empty chart.
TEST_F(PriceChartTest, CandlesNeverStandInForAnotherCurrency)
{
    coinGeckoDown();
    binance.route("GET", QStringLiteral("/api/v3/klines"),
                  ScriptedResponse::json(priceFixture(QStringLiteral("binance_klines_btcusdt_1d.json"))));
    EXPECT_TRUE(await(service.getNativePriceChart(QStringLiteral("bitcoin"), 30, QStringLiteral("eur"))).isEmpty());
    EXPECT_TRUE(binance.requests().isEmpty());
    EXPECT_TRUE(diskIndex().isEmpty());
}

TEST_F(PriceChartTest, CandlesWithoutUsablePricesGiveNothing)
{
    coinGeckoDown();
    struct Case {
        const char* name;
        ScriptedResponse response;
    };
    // The fifth element of a candle is its closing price. In the third case the closes are "0",
    // "abc" and "5", of which just the last is usable; in the fourth the second candle ends before
    // its close.
    const QList<Case> cases = {
        {"refused", ScriptedResponse::json(R"({"code":-1121,"msg":"Invalid symbol."})", 400)},
        {"no array", ScriptedResponse::json(R"({"code":0})")},
        {"closes of 0 and no number", ScriptedResponse::json(R"([[1,"0","0","0","0"],[2,"1","1","1","abc"],[3,"1","1","1","5"]])")},
        {"a short candle", ScriptedResponse::json(R"([[1,"1","1","1","5"],[2,"1"]])")},
    };
    for (const Case& c : cases) {
        // The cases ask for the same chart, so without the reset an earlier case could supply the
        // answer from memory.
        PriceService::resetSharedStateForTests();
        binance.clearRoutes();
        binance.route("GET", QStringLiteral("/api/v3/klines"), c.response);
        const PriceChart chart = await(service.getNativePriceChart(QStringLiteral("solana"), 30, QStringLiteral("usd")));
        // One usable candle may still be answered, so the size is bounded and not fixed. Nothing
        // may be stored, because a stored chart needs two points.
        EXPECT_LE(chart.size(), 1) << c.name;
        EXPECT_TRUE(diskIndex().isEmpty()) << c.name;
    }
}

// A null value fails the whole answer, unlike a one-element point, which is skipped. The first
// point, 1.5, is therefore not shown as a chart of its own; the caller gets the earlier ten
// points.
TEST_F(PriceChartTest, AMalformedPointIsAFailureThatFallsBackToTheLastChart)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/coins/*"), ScriptedResponse::json(chartBody(10)));
    const PriceChart good = await(service.getNativePriceChart(QStringLiteral("cardano"), 7, QStringLiteral("usd")));
    // One second past the 300 s for which a chart is fresh. Earlier, the call would be answered
    // from memory and the malformed body would not be read.
    clock->advance(301'000);
    coinGecko.clearRoutes();
    coinGecko.route("GET", QStringLiteral("/api/v3/coins/*"),
                    ScriptedResponse::json(R"({"prices":[[1700000000000, 1.5], [1700003600000, null]]})"));
    EXPECT_EQ(await(service.getNativePriceChart(QStringLiteral("cardano"), 7, QStringLiteral("usd"))), good);
    // The failure is recorded under the exception key, not an HTTP one, since the status was 200,
    // and its time comes from the monotonic clock.
    EXPECT_EQ(PriceService::lastDiagnosticAtMs(QStringLiteral("native_chart_exception")), clock->monotonicMs());
}

TEST_F(PriceChartTest, ChartFailuresWriteTheirLinesAndA429StartsTheCoolDown)
{
    struct Case {
        int status;
        QString logKey;
        bool coolDown;
    };
    // A 503 is recorded under a key with its status and leaves later calls free to ask. A 429 is
    // recorded under a key shared by the CoinGecko calls and sets the deadline.
    for (const Case& c : {Case{503, QStringLiteral("native_chart_http_503"), false}, Case{429, QStringLiteral("coingecko_rate_limited"), true}}) {
        PriceService::resetSharedStateForTests();
        coinGecko.clearRoutes();
        coinGecko.route("GET", QStringLiteral("/api/v3/*"), ScriptedResponse::json("{}", c.status));
        // Created anew in each round, so the lines of the 503 round do not count towards the 429
        // round.
        PriceLogCapture log;
        EXPECT_TRUE(await(service.getNativePriceChart(QStringLiteral("monero"), 7, QStringLiteral("usd"))).isEmpty());
        EXPECT_TRUE(PriceService::lastDiagnosticAtMs(c.logKey).has_value()) << c.status;
        EXPECT_EQ(PriceService::cooldownDeadlineMs().has_value(), c.coolDown) << c.status;
        if (c.coolDown) {
            EXPECT_EQ(log.lines, QStringList{QStringLiteral("CoinGecko rate-limited (HTTP 429) during native_chart. Cooldown 90s.")});
        } else {
            EXPECT_EQ(log.lines, QStringList{QStringLiteral("Native chart fetch failed with HTTP 503")});
        }
    }
    // Needed because the last round left a cool-down running, under which the token call would
    // send no request at all.
    PriceService::resetSharedStateForTests();
    coinGecko.clearRoutes();
    PriceLogCapture log;
    // With the routes cleared the server answers 404, which the service treats like other HTTP
    // failures: an empty chart, one log line and a diagnostic.
    EXPECT_TRUE(await(service.getTokenPriceChart(56, kUni, 7, QStringLiteral("usd"))).isEmpty());
    EXPECT_EQ(coinGecko.requests().last().path,
              QStringLiteral("/api/v3/coins/binance-smart-chain/contract/") + kUni + QStringLiteral("/market_chart"));
    EXPECT_TRUE(PriceService::lastDiagnosticAtMs(QStringLiteral("token_chart_http_404")).has_value());
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("Token chart fetch failed with HTTP 404")});
}

// Makes a round trip through the preference store. With 50 points the chart is below the storage
// limit, so the copy read back must equal the fetched one exactly.
TEST_F(PriceChartTest, ANewInstanceWithEmptyMemoryAnswersFromDiskDuringAnOutage)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/coins/*"), ScriptedResponse::json(chartBody(50)));
    const PriceChart fetched = await(service.getTokenPriceChart(8453, kUni, 30, QStringLiteral("usd")));
    ASSERT_EQ(fetched.size(), 50);

    // A restart: memory empty, CoinGecko down, a day later.
    PriceService::resetSharedStateForTests();
    clock->advance(kDay);
    coinGecko.clearRoutes();
    coinGeckoDown();
    // The new instance alone would prove little, since the memory cache is shared between
    // instances; the reset above is what empties it.
    PriceService restarted;
    EXPECT_EQ(await(restarted.getTokenPriceChart(8453, kUni, 30, QStringLiteral("usd"))), fetched);
    EXPECT_EQ(PriceService::chartCacheSize(), 1);  // the disk copy went back into memory
}

// Puts one entry on each side of the age limit: 15 days is too old even as a fallback, 13 days
// still serves. The eur currency keeps the candle fallback from filling the gap.
TEST_F(PriceChartTest, AFifteenDayOldDiskEntryGoesWithItsIndexKey)
{
    coinGeckoDown();
    const QString oldKey = QStringLiteral("chart:native:ethereum:30:eur");
    const QString freshKey = QStringLiteral("chart:native:ethereum:7:eur");
    storeDiskEntry(oldKey, entryWithPoints(clock->nowMs() - 15 * kDay, 5));
    storeDiskEntry(freshKey, entryWithPoints(clock->nowMs() - 13 * kDay, 5));

    // The removal happens on reading: asking for the old chart deletes its entry and its index key
    // together, and leaves the other chart alone.
    EXPECT_TRUE(await(service.getNativePriceChart(QStringLiteral("ethereum"), 30, QStringLiteral("eur"))).isEmpty());
    EXPECT_FALSE(prefs->contains(kEntryPrefix + oldKey));
    EXPECT_EQ(diskIndex(), QStringList{freshKey});
    EXPECT_EQ(await(service.getNativePriceChart(QStringLiteral("ethereum"), 7, QStringLiteral("eur"))).size(), 5);
}

TEST_F(PriceChartTest, UnreadableDiskEntriesAreDroppedOrIgnoredAsTheirFaultDeserves)
{
    coinGeckoDown();
    struct Case {
        const char* name;
        QString text;
        bool removed;
    };
    // The third flag says whether reading removes the entry and its index key. In the fourth text
    // [1,5] alone is usable, as a zero, a string and a missing value do not count, and one point
    // is too few for a chart. In the fifth 1e300 fits no date, which again leaves one point.
    const QList<Case> cases = {
        {"not JSON: kept", QStringLiteral("{\"v\":1,\"p\":["), false},
        {"not an object", QStringLiteral("[1,2]"), true},
        {"no point list", QStringLiteral(R"({"v":1,"ts":1,"p":{}})"), true},
        {"one usable point: kept", QStringLiteral(R"({"v":1,"p":[[1,5],[2,0],[3,"7"],[4]]})"), false},
        {"a time beyond any date", QStringLiteral(R"({"v":1,"p":[[1,5],[1e300,6]]})"), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own coin, so nothing read earlier can answer from memory. Field 2 of
        // the key, counted from 0 between the colons, is that coin id, for example coin-0.
        const QString key = QStringLiteral("chart:native:coin-%1:30:eur").arg(n++);
        prefs->setString(kEntryPrefix + key, c.text);
        prefs->setStringList(kIndexKey, {key});
        EXPECT_TRUE(await(service.getNativePriceChart(key.section(u':', 2, 2), 30, QStringLiteral("eur"))).isEmpty()) << c.name;
        EXPECT_EQ(prefs->contains(kEntryPrefix + key), !c.removed) << c.name;
        EXPECT_EQ(diskIndex().contains(key), !c.removed) << c.name;
    }
    // Usable points among bad ones are read; reading does not move the index.
    const QString key = QStringLiteral("chart:native:mixed:30:eur");
    // Reading from disk is more lenient than reading an answer: the null point and the "x" are
    // passed over, and the extra 9 is ignored. The entry is read although it has neither a version
    // nor a storing time.
    prefs->setString(kEntryPrefix + key, QStringLiteral(R"({"p":[[1,5],[2,null],"x",[3,6,9]]})"));
    prefs->setStringList(kIndexKey, {QStringLiteral("other"), key});
    EXPECT_EQ(await(service.getNativePriceChart(QStringLiteral("mixed"), 30, QStringLiteral("eur"))),
              (PriceChart{PricePoint::fromMs(1, 5), PricePoint::fromMs(3, 6)}));
    EXPECT_EQ(diskIndex(), (QStringList{QStringLiteral("other"), key}));
}

// Both places must shrink together: when the 49th chart is listed, the oldest key leaves the index
// and its entry is deleted, else entries that nothing lists would pile up.
TEST_F(PriceChartTest, TheDiskIndexKeeps48ChartsAndDropsTheEntryThatFallsOff)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/coins/*"), ScriptedResponse::json(chartBody(3)));
    // The days are part of the key, so this writes 49 charts of one coin. The last one written,
    // 49, stands first, and 1 falls off the end.
    for (int days = 1; days <= 49; ++days) await(service.getNativePriceChart(QStringLiteral("bitcoin"), days, QStringLiteral("usd")));
    const QStringList index = diskIndex();
    ASSERT_EQ(index.size(), 48);
    EXPECT_EQ(index.first(), QStringLiteral("chart:native:bitcoin:49:usd"));
    EXPECT_EQ(index.last(), QStringLiteral("chart:native:bitcoin:2:usd"));
    EXPECT_FALSE(prefs->contains(kEntryPrefix + QStringLiteral("chart:native:bitcoin:1:usd")));
    qsizetype entries = 0;
    // The index key does not begin with the entry prefix, so it is not counted.
    for (const QString& k : prefs->keys()) entries += k.startsWith(kEntryPrefix) ? 1 : 0;
    EXPECT_EQ(entries, 48);

    // Writing a listed chart again moves it to the front without growing the list.
    clock->advance(301'000);
    // After 301 s the 10-day chart is fetched and written again; within the fresh time it would
    // come from memory and the index would not change.
    await(service.getNativePriceChart(QStringLiteral("bitcoin"), 10, QStringLiteral("usd")));
    EXPECT_EQ(diskIndex().first(), QStringLiteral("chart:native:bitcoin:10:usd"));
    EXPECT_EQ(diskIndex().size(), 48);
}

// Storing is an extra: whether each write fails, just the index write fails, or no store is
// installed, the fetched chart must still be answered.
TEST_F(PriceChartTest, AFailingStoreNeverReachesTheCaller)
{
    prefs->failWrites = true;
    coinGecko.route("GET", QStringLiteral("/api/v3/coins/*"), ScriptedResponse::json(chartBody(5)));
    EXPECT_EQ(await(service.getNativePriceChart(QStringLiteral("near"), 7, QStringLiteral("usd"))).size(), 5);

    // An entry whose index update failed after the entry landed is still a valid copy.
    prefs->failWrites = false;
    // The entry is written before the index, so this leaves an entry that the index does not list.
    prefs->failingKeys = {kIndexKey};
    clock->advance(301'000);
    EXPECT_EQ(await(service.getNativePriceChart(QStringLiteral("near"), 7, QStringLiteral("usd"))).size(), 5);
    EXPECT_TRUE(prefs->contains(kEntryPrefix + QStringLiteral("chart:native:near:7:usd")));

    PreferencesStore::install(nullptr);
    // Each stage needs this step, since a fresh entry in memory would answer without touching the
    // store.
    clock->advance(301'000);
    EXPECT_EQ(await(service.getNativePriceChart(QStringLiteral("near"), 7, QStringLiteral("usd"))).size(), 5);
}

TEST_F(PriceChartTest, ContractAddressesAndCoinIdsStayInsideTheirPathSegment)
{
    coinGecko.route("GET", QStringLiteral("/api/v3/coins/*"), ScriptedResponse::json(chartBody(3)));
    // The coin id holds characters with a meaning in a URL. Left raw, the ? would end the path
    // before /market_chart and add a query of its own, and the ../ could climb out of /coins/.
    await(service.getNativePriceChart(QStringLiteral("../simple/price?ids=x"), 7, QStringLiteral("usd")));
    ASSERT_EQ(coinGecko.requests().size(), 1);
    EXPECT_TRUE(coinGecko.requests()[0].path.startsWith(QStringLiteral("/api/v3/coins/")));
    EXPECT_TRUE(coinGecko.requests()[0].path.endsWith(QStringLiteral("/market_chart")));
    EXPECT_EQ(coinGecko.requests()[0].query.queryItemValue(QStringLiteral("vs_currency")), QStringLiteral("usd"));
}

} // namespace
