// The home shell's price lines over a chart source that answers as the market-data service
// does: the portfolio series, the source of each row, the staggered sparklines and the
// bounded asset chart cache.
#include "features/redesign/corvane_redesign_shell.h"

#include "ui/home_shell_fixture.h"

#include <QJsonArray>
#include <QLabel>
#include <QUrlQuery>

namespace corvane::test {
namespace {

// In milliseconds, the unit of nowMs() and of the chart timestamps, so offsets such as 30 * kHour
// can be taken straight from the clock.
constexpr qint64 kHour = 3600 * 1000;

/// Answers market-chart requests from scripted histories by coin id or contract; a coin it
/// is told to fail gets a 503 as from an overloaded host, an unknown one a 404; every other
/// request is refused as by a down host.
class ChartHttpClient : public HttpClient {
public:
    // Keyed by the path segment before market_chart, with each pair holding a time in milliseconds
    // and a value. The lookup is case-sensitive, so a contract has to be scripted in the letter
    // case the request uses.
    QMap<QString, QList<std::pair<qint64, double>>> charts;
    // Looked up before the histories, so a coin that is both scripted and listed here still gets
    // the 503.
    QSet<QString> failing;
    /// "<id or contract>|<days>|<currency>" of every chart request, in order.
    QStringList asked;

    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        HttpResponse response;
        const QStringList segments = request.url.path().split(u'/', Qt::SkipEmptyParts);
        // The id is the segment just before the last one: a path ending in bitcoin/market_chart
        // yields bitcoin, and one ending in a contract address and market_chart yields the
        // address. Other requests leave before anything is recorded, so they don't show up in
        // asked.
        if (segments.size() < 2 || segments.last() != QLatin1String("market_chart")) {
            response.failure = HttpFailure::transport;
            response.errorText = QStringLiteral("Connection refused");
            response.neverSent = true;
            co_return response;
        }
        const QString id = segments[segments.size() - 2];
        const QUrlQuery query(request.url);
        // Recorded before the answer is chosen, so failed and unknown coins count as asked too.
        // Tests compare the text literally, for example "bitcoin|7|eur".
        asked.append(id + u'|' + query.queryItemValue(QStringLiteral("days")) + u'|' +
                     query.queryItemValue(QStringLiteral("vs_currency")));
        if (failing.contains(id)) {
            response.status = 503;
            response.body = "Service Unavailable";
            co_return response;
        }
        if (!charts.contains(id)) {
            response.status = 404;
            response.body = R"({"error":"coin not found"})";
            co_return response;
        }
        QJsonArray prices;
        // Each point goes out as a [time, value] pair. JSON numbers are doubles, which hold
        // present-day millisecond times exactly.
        for (const auto& [t, v] : charts.value(id)) prices.append(QJsonArray{double(t), v});
        response.status = 200;
        response.body = QJsonDocument(QJsonObject{{QStringLiteral("prices"), prices}}).toJson(QJsonDocument::Compact);
        co_return response;
    }
    // Keeps the part before the first bar and drops order and repeats: it tells which coins were
    // asked for, not how often.
    QSet<QString> askedIds() const
    {
        QSet<QString> ids;
        for (const QString& a : asked) ids.insert(a.section(u'|', 0, 0));
        return ids;
    }
};

// Makes a priced row on the eth chain. The fiat argument is the worth of the whole holding, not a
// unit price, and leaving out the contract makes the row native.
ShellAsset holding(const QString& symbol, double fiat, double amount, std::optional<QString> contract = std::nullopt)
{
    ShellAsset a;
    a.symbol = symbol;
    a.name = symbol;
    a.chainKey = QStringLiteral("eth");
    a.amount = amount;
    a.fiatValue = fiat;
    a.hasPrice = true;
    a.contract = std::move(contract);
    // Reads the member and not the parameter, which has been moved from by now.
    a.isNative = !a.contract;
    return a;
}

class HomeChartSeriesTest : public HomeShellTest {
protected:
    void SetUp() override
    {
        HomeShellTest::SetUp();
        charts = std::make_shared<ChartHttpClient>();
        // The same object is kept by the fixture, so a test can change the scripted histories
        // later and the next request sees them.
        HttpClient::install(charts);
    }
    std::shared_ptr<ChartHttpClient> charts;
    // Read through the fixture pointer each time the shell builds its assets, so an assignment
    // here takes effect at the next build.
    QList<ShellAsset> rows;
};

/// A shell whose own price service and wallet state both ask the chart source.
class HomeChartSeriesShellTest : public HomeChartSeriesTest {
protected:
    // Pushes the shell, waits until its first load has begun and its start-up has settled, then
    // forgets the requests made so far. A test's request list therefore starts empty, whatever the
    // start-up asked for.
    CorvaneRedesignShell& makeSeriesShell()
    {
        CorvaneRedesignShell::Options options;
        // The home tab's views would start the series themselves; the tests start them.
        options.homeTab = [](CorvaneRedesignShell&) { return new QLabel(QStringLiteral("home")); };
        // The key depends on the number of rows alone: two different lists of two rows both give
        // "rows2". A test that swaps lists of equal length has to pass through another length in
        // between.
        options.buildAssets = [this](CorvaneRedesignShell&) {
            return ShellAssetRows{QStringLiteral("rows") + QString::number(rows.size()), rows};
        };
        options.loadMiniBalances = [](int, std::optional<QString>, bool, std::optional<SecretBytes>,
                                      QString) -> QCoro::Task<HomeMiniBalanceMap> { co_return HomeMiniBalanceMap{}; };
        // Completes at once, like the empty mini balances above, so neither wallet state nor
        // balances hold up the start-up.
        options.refreshWalletData = [](WalletProvider&, bool) -> QCoro::Task<void> { co_return; };
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(900, 860);
        host->show();
        options.priceHttpClient = charts;
        // The options are copied into the route because the page may be built after this method's
        // locals have changed or gone. The builder also sets shellPtr, which is why the wait below
        // tests the pointer before using it.
        host->navigator()->push(new Route([this, options] { return shellPtr = new CorvaneRedesignShell(*graph, options); }));
        EXPECT_TRUE(spinUntil([&] { return shellPtr && shellPtr->loadGeneration() >= 1; }));
        settleStartup();
        charts->asked.clear();
        return *shellPtr;
    }
};

TEST_F(HomeChartSeriesShellTest, PortfolioSeriesFromTheLargestHoldings)
{
    // Far enough back that the latest scripted point, t0 plus 20 hours, still lies 10 hours in the
    // past.
    const qint64 t0 = clock->nowMs() - 30 * kHour;
    // Two points of equal value, because a history with a single point is left out, as the last
    // case shows.
    const auto flat = [t0](double v) { return QList<std::pair<qint64, double>>{{t0, v}, {t0 + 10 * kHour, v}}; };
    // Here asked holds the coin ids expected in the requests, and values the expected number of
    // points. The first and last totals are checked when the series has points.
    struct Case {
        const char* name;
        QList<ShellAsset> rows;
        QMap<QString, QList<std::pair<qint64, double>>> charts;
        QSet<QString> failing;
        QSet<QString> asked;
        qsizetype values;
        double first;
        double last;
        ChartRange range = ChartRange::w1;
    };
    const QString pepe = QStringLiteral("0x6982508145454ce325ddbe47a25d4ec3d2311933");
    // In the window case the histories overlap from t5 to t10. BTC rises from 10 to 20 over t0 to
    // t10, so it stands at 15 at t5; two SOL at 1 add 2, giving 17 at the start and 22 at the end.
    // In the seven-coin case six holdings at 1 make 6, and PEPE at 1000 would stand out at once if
    // it were counted.
    const QList<Case> cases{
        {"a holding worth 0.40 is left out", {holding("BTC", 0.4, 0.00001)}, {{"bitcoin", flat(40000)}}, {}, {}, 0, 0, 0},
        {"only the six largest of seven are fetched",
         {holding("BTC", 700, 1), holding("SOL", 600, 1), holding("SUI", 500, 1), holding("TRX", 400, 1),
          holding("USDT", 300, 1), holding("USDC", 200, 1), holding("PEPE", 100, 1, pepe)},
         {{"bitcoin", flat(1)}, {"solana", flat(1)}, {"sui", flat(1)}, {"tron", flat(1)}, {"tether", flat(1)},
          {"usd-coin", flat(1)}, {pepe, flat(1000)}},
         {},
         {"bitcoin", "solana", "sui", "tron", "tether", "usd-coin"},
         25, 6, 6},
        {"the common window of [t0, t10] and [t5, t20]",
         {holding("BTC", 20, 1), holding("SOL", 2, 2)},
         {{"bitcoin", {{t0, 10}, {t0 + 10 * kHour, 20}}}, {"solana", {{t0 + 5 * kHour, 1}, {t0 + 20 * kHour, 1}}}},
         {},
         {"bitcoin", "solana"},
         25, 15 + 2, 20 + 2},
        // Over a range no earlier case cached, so the failed coin has no stored chart to fall back on.
        {"a failed history counts as none", {holding("BTC", 20, 1), holding("SOL", 2, 2)},
         {{"solana", flat(3)}}, {"bitcoin"}, {"bitcoin", "solana"}, 25, 6, 6, ChartRange::d1},
        {"a one-point history is left out", {holding("BTC", 20, 1), holding("SOL", 2, 2)},
         {{"bitcoin", {{t0, 50}}}, {"solana", flat(3)}}, {}, {"bitcoin", "solana"}, 25, 6, 6},
    };
    makeSeriesShell();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Price state is shared between service instances, so it is reset to keep one case's
        // answers from standing in for the next one's requests.
        PriceService::resetSharedStateForTests();
        charts->charts = c.charts;
        charts->failing = c.failing;
        // Emptied before the range changes, so a build during the spin finds no holdings. It also
        // puts the key "rows0" between cases that each have two rows.
        rows.clear();
        shell().selectChartRange(c.range);
        spinFor(5ms);
        // Whatever the range change set off has had its turn by now, so the requests counted below
        // belong to the explicit load.
        charts->asked.clear();
        rows = c.rows;
        const QList<double> series = await(shell().loadHomeChartPoints());
        EXPECT_EQ(series.size(), c.values);
        EXPECT_EQ(charts->askedIds(), c.asked);
        const QString tail = u'|' + QString::number(chartRangeDays(c.range)) + QStringLiteral("|usd");
        // Checks the days and currency of each request, which the comparison of ids leaves out.
        // With no requests it holds trivially, as in the first case.
        EXPECT_TRUE(std::all_of(charts->asked.cbegin(), charts->asked.cend(),
                                [&](const QString& a) { return a.endsWith(tail); }));
        // The first case expects an empty list, on which first() and last() must not be called.
        if (!series.isEmpty()) {
            EXPECT_NEAR(series.first(), c.first, 1e-9);
            EXPECT_NEAR(series.last(), c.last, 1e-9);
        }
    }
}

TEST_F(HomeChartSeriesShellTest, EachRowTakesItsSource)
{
    const qint64 t0 = clock->nowMs() - 30 * kHour;
    const QString token = QStringLiteral("0x1f9840a85d5af5e604d1dc1c8b3b25f75f2f6ac0");
    charts->charts = {{QStringLiteral("bitcoin"), {{t0, 1}, {t0 + kHour, 2}}},
                      {QStringLiteral("ethereum"), {{t0, 3}, {t0 + kHour, 4}}},
                      {token, {{t0, 5}, {t0 + kHour, 6}}}};
    makeSeriesShell();
    // Set after the shell exists, so the expected "eur" shows that the currency is not fixed when
    // the shell is built.
    WalletProviderTestAccess{*wallet}.setFiatCurrencyCode(QStringLiteral("EUR"));
    struct Case {
        const char* name;
        ShellAsset row;
        QStringList asked;
        QList<double> values;
    };
    ShellAsset ethOnOtherChain = holding("ETH", 1, 1);
    const QList<Case> cases{
        {"BTC from the shell's price service", holding("BTC", 1, 1), {"bitcoin|7|eur"}, {1, 2}},
        {"ETH as the selected chain's coin", ethOnOtherChain, {"ethereum|7|eur"}, {3, 4}},
        {"a token by its contract", holding("UNI", 1, 1, token), {token + "|7|eur"}, {5, 6}},
        {"no source, no request", holding("XYZ", 1, 1), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PriceService::resetSharedStateForTests();
        charts->asked.clear();
        const PriceChart history = await(shell().priceHistoryForAsset(c.row, 7));
        // A comparison of the full list, so a second request for the same coin would fail it as
        // well as a wrong id.
        EXPECT_EQ(charts->asked, c.asked);
        // Just the values are compared; they differ between the three scripted coins, so they also
        // tell which history was returned.
        QList<double> values;
        for (const PricePoint& p : history) values.append(p.value);
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(HomeChartSeriesShellTest, SparklinesAreStaggeredAndCachedUntilInvalidated)
{
    const qint64 t0 = clock->nowMs() - 30 * kHour;
    QList<std::pair<qint64, double>> long_;
    // One point a minute with the values 1 to 100, so the reduced line can be checked by its ends.
    for (int i = 0; i < 100; ++i) long_.append({t0 + i * 60000, 1.0 + i});
    charts->charts = {{QStringLiteral("bitcoin"), long_}};
    // This coin fails so that the test can show how an unsuccessful sparkline is finished and
    // cached.
    charts->failing = {QStringLiteral("solana")};
    makeSeriesShell();

    const ShellAsset btc = holding("BTC", 1, 1);
    const ShellAsset sol = holding("SOL", 1, 1);
    // Chain, symbol, then "native" for a row without a contract.
    EXPECT_EQ(CorvaneRedesignShell::sparklineKey(btc), QStringLiteral("eth:BTC:native"));
    const auto first = shell().sparklineFutureForAsset(btc);
    const auto second = shell().sparklineFutureForAsset(sol);
    ASSERT_TRUE(spinUntil([&] { return first->isFinished(); }));
    // Gives the second request a chance to go out too early. The test clock has not moved, so one
    // request must remain.
    spinFor(5ms);
    EXPECT_EQ(charts->asked, (QStringList{QStringLiteral("bitcoin|7|usd")}));
    const QList<double> points = *first->value();
    // The 100 points are thinned to 12, and the checks below show that the first and last survive.
    ASSERT_EQ(points.size(), 12);
    EXPECT_EQ(points.first(), 1);
    EXPECT_EQ(points.last(), 100);
    EXPECT_FALSE(second->isFinished());
    // The second starts 80 ms after the first.
    clock->advance(80);
    EXPECT_TRUE(spinUntil([&] { return second->isFinished(); }));
    // The 503 ends as a finished, empty line, so a caller waiting on it is released.
    EXPECT_TRUE(second->value()->isEmpty());
    EXPECT_EQ(charts->asked.size(), 2);

    // Cached, the failed one as well, until the caches are dropped.
    EXPECT_TRUE(shell().sparklineFutureForAsset(sol)->sharesRunWith(*second));
    // Still two entries: looking up SOL again reused its entry instead of adding one.
    EXPECT_EQ(shell().sparklineFutureCount(), 2);
    shell().invalidateDerivedCaches();
    EXPECT_EQ(shell().sparklineFutureCount(), 0);
    // The same row now gets another run. The old result is still held in second, which keeps the
    // comparison meaningful.
    EXPECT_FALSE(shell().sparklineFutureForAsset(sol)->sharesRunWith(*second));
}

TEST_F(HomeChartSeriesShellTest, TheFourteenthAssetChartEvictsTheFirst)
{
    makeSeriesShell();
    QList<ShellAsset> assets;
    QList<SharedResult<QList<double>>> futures;
    for (int i = 0; i < 14; ++i) {
        // The symbol has no chart source, so the futures fill the cache without a request, as
        // checked near the end.
        ShellAsset a = holding("XYZ", 1, 1);
        // Symbol and amounts are the same in each row, so the chain key, c0 to c13, is what makes
        // the cache keys differ.
        a.chainKey = QStringLiteral("c%1").arg(i);
        assets.append(a);
        futures.append(shell().assetChartFutureFor(a));
    }
    // Fourteen were made and thirteen stay, so making c13 pushed out c0.
    EXPECT_EQ(shell().assetChartFutureCount(), 13);
    EXPECT_FALSE(shell().hasAssetChartFuture(shell().assetChartKey(assets[0])));
    EXPECT_TRUE(shell().hasAssetChartFuture(shell().assetChartKey(assets[1])));
    EXPECT_EQ(shell().assetChartKey(assets[1]), QStringLiteral("c1|XYZ|native|1W|usd|1"));
    // Reopening one still cached gives its run again; the evicted one starts a new run, which
    // evicts the oldest made, whatever was opened since.
    EXPECT_TRUE(shell().assetChartFutureFor(assets[1]).sharesRunWith(futures[1]));
    // Remaking c0 brings the cache over its bound again and drops c1, although c1 was opened just
    // before. Eviction goes by when a run was made, not by when it was last used, and c2 stays.
    EXPECT_FALSE(shell().assetChartFutureFor(assets[0]).sharesRunWith(futures[0]));
    EXPECT_FALSE(shell().hasAssetChartFuture(shell().assetChartKey(assets[1])));
    EXPECT_TRUE(shell().hasAssetChartFuture(shell().assetChartKey(assets[2])));
    EXPECT_TRUE(charts->asked.isEmpty());
    shell().setAssetChartPeriod(QStringLiteral("1M"));
    // The period is part of the key, and changing it empties the cache instead of leaving the 1W
    // entries behind.
    EXPECT_EQ(shell().assetChartFutureCount(), 0);
}

} // namespace
} // namespace corvane::test
