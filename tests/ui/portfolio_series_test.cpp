// The home shell's price lines: portfolio sums, resampling and the throttled fetch.
#include "features/home/portfolio_series.h"
#include "utils/errors.h"
#include "utils/shared_result.h"

#include "support/await.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace corvane::test {
namespace {

// Feeds short hand-made price histories to the series functions and compares the results with sums
// that can be checked on paper. history() builds them from pairs of a time in milliseconds and a
// price, and keeps the order given, which one test uses to pass times out of order. The
// asynchronous tests run their coroutines to the end through await(), with short sleeps inside so
// that runs can really overlap. The bounded cache and the shared result are tested here as well.
PriceChart history(std::initializer_list<std::pair<qint64, double>> points)
{
    PriceChart chart;
    for (const auto& [t, v] : points) chart.append(PricePoint::fromMs(t, v));
    return chart;
}

TEST(PortfolioSeriesTest, PortfolioCoversOnlyTheCommonWindowAtCurrentAmounts)
{
    // [t0, t10] and [t5, t20]: the window is [t5, t10].
    const QList<PortfolioSeries::Holding> holdings{
        {2, history({{0, 10}, {10, 20}})},
        {1, history({{5, 100}, {20, 100}})},
    };
    const QList<double> series = PortfolioSeries::buildPortfolioSeries(holdings);
    ASSERT_EQ(series.size(), 25);
    // At t5 the first holding's price is halfway between 10 and 20, so the sum is 2 * 15 + 100 =
    // 130. At t10 it is 140.
    EXPECT_DOUBLE_EQ(series.first(), 2 * 15 + 100);
    EXPECT_DOUBLE_EQ(series.last(), 2 * 20 + 100);

    struct Case {
        const char* name;
        QList<PortfolioSeries::Holding> holdings;
        qsizetype size;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The result has either 25 points or none. In the first case the one-point history must be
    // dropped before the windows are compared, or its single instant would leave nothing in common
    // to draw.
    const Case cases[] = {
        {"one-point history is dropped, the other alone counts",
         {{5, history({{0, 1}})}, {1, history({{0, 3}, {10, 3}})}}, 25},
        {"a failed (empty) history next to a good one", {{1, {}}, {2, history({{0, 1}, {10, 2}})}}, 25},
        {"windows that do not overlap", {{1, history({{0, 1}, {10, 2}})}, {1, history({{20, 1}, {30, 2}})}}, 0},
        {"nothing usable", {{1, history({{0, 1}})}}, 0},
        {"prices that are not numbers are skipped", {{1, history({{0, nan}, {10, nan}})}}, 0},
        {"negative sums are skipped", {{-1, history({{0, 1}, {10, 2}})}}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortfolioSeries::buildPortfolioSeries(c.holdings).size(), c.size) << c.name;
    }
}

TEST(PortfolioSeriesTest, InterpolationAndResampling)
{
    const PriceChart chart = history({{0, 10}, {10, 20}, {20, 40}});
    // Times before the first point or after the last take the price at that end. Between points
    // the price is linear: t15 lies halfway from 20 to 40, so 30.
    const std::pair<qint64, double> at[] = {{-5, 10}, {0, 10}, {5, 15}, {10, 20}, {15, 30}, {25, 40}};
    for (const auto& [t, v] : at) EXPECT_DOUBLE_EQ(PortfolioSeries::interpolatePrice(chart, t), v) << t;
    EXPECT_EQ(PortfolioSeries::interpolatePrice({}, 5), 0);
    EXPECT_EQ(PortfolioSeries::interpolatePrice(history({{3, 7}}), 100), 7);
    // Out of time order: no pair brackets the time, so the last value.
    EXPECT_EQ(PortfolioSeries::interpolatePrice(history({{0, 1}, {20, 2}, {10, 3}}), 15), 3);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero and values that are not numbers are left out before any resampling.
    EXPECT_EQ(PortfolioSeries::toSeries(history({{0, 0}, {1, 5}, {2, nan}, {3, 7}}), 12), (QList<double>{5, 7}));
    PriceChart hundred;
    for (int i = 0; i < 100; ++i) hundred.append(PricePoint::fromMs(i, i + 1));
    // Thinning from 100 to 12 keeps both ends and the order.
    const QList<double> twelve = PortfolioSeries::toSeries(hundred, 12);
    ASSERT_EQ(twelve.size(), 12);
    EXPECT_EQ(twelve.first(), 1);
    EXPECT_EQ(twelve.last(), 100);
    EXPECT_TRUE(std::is_sorted(twelve.begin(), twelve.end()));
    EXPECT_EQ(PortfolioSeries::toSeries(history({{0, 4}}), 12), QList<double>{4});

    // Labels are matched with their case: "All" is 1825 days, while "all" falls to the 7 given for
    // unknown labels.
    const std::pair<const char*, int> periods[] = {{"1H", 1}, {"1D", 1}, {"1W", 7}, {"1M", 30},
                                                   {"1Y", 365}, {"All", 1825}, {"all", 7}, {"", 7}};
    for (const auto& [label, days] : periods) {
        EXPECT_EQ(PortfolioSeries::daysForAssetPeriod(QString::fromLatin1(label)), days) << label;
    }
}

TEST(PortfolioSeriesTest, FetchRunsTwoAtATimeAndAFailureIsAnEmptyHistory)
{
    int inFlight = 0;
    int most = 0;
    QList<int> order;
    const QList<PriceChart> results = await(PortfolioSeries::fetchPriceSeries(
        5, [&](int index) -> QCoro::Task<PriceChart> {
            ++inFlight;
            most = std::max(most, inFlight);
            order.append(index);
            // Even indexes take 10 ms and odd ones 20 ms, so they do not finish in step; the
            // results must still come back by index.
            co_await QCoro::sleepFor(std::chrono::milliseconds(10 + 10 * (index % 2)));
            // Lowered before the throw, so the failing fetch does not stay counted as running.
            --inFlight;
            if (index == 2) throw SocketException(QStringLiteral("Connection reset"));
            co_return history({{0, static_cast<double>(index)}, {1, static_cast<double>(index)}});
        }));
    ASSERT_EQ(results.size(), 5);
    EXPECT_EQ(most, 2);
    EXPECT_EQ(order.size(), 5);
    EXPECT_TRUE(results[2].isEmpty());
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(results[i].first().value, i);
    // With nothing to fetch the function is not called, so an empty one is accepted.
    EXPECT_TRUE(await(PortfolioSeries::fetchPriceSeries(0, nullptr)).isEmpty());
}

TEST(PortfolioSeriesTest, AssetChartCacheKeepsThirteenInInsertionOrder)
{
    InsertionOrderedCache<int> cache(PortfolioSeries::kAssetChartCacheLimit);
    int made = 0;
    for (int i = 0; i < 13; ++i) cache.getOrCreate(QString::number(i), [&] { return ++made; });
    // Returns the value made first, so the maker did not run again. The read does not renew the
    // entry either: "0" is still the one dropped when a fourteenth key arrives.
    EXPECT_EQ(cache.getOrCreate(QStringLiteral("0"), [&] { return ++made; }), 1);  // still cached
    EXPECT_EQ(made, 13);
    cache.getOrCreate(QStringLiteral("13"), [&] { return ++made; });
    EXPECT_EQ(cache.size(), 13);
    EXPECT_FALSE(cache.contains(QStringLiteral("0")));
    EXPECT_TRUE(cache.contains(QStringLiteral("1")));
}

TEST(PortfolioSeriesTest, SharedResultRunsOnceAndKeepsItsFailure)
{
    int runs = 0;
    // Kept in a named variable because the coroutine reaches `runs` through the lambda object,
    // which must outlive every task made from it.
    auto make = [&](bool fail) -> QCoro::Task<int> {
        ++runs;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (fail) throw FormatError(QStringLiteral("bad chart"));
        co_return 42;
    };
    const SharedResult<int> shared = SharedResult<int>::start(make(false));
    // A copy stands for the same run: both waits give 42 and the count stays at 1.
    const SharedResult<int> copy = shared;
    EXPECT_FALSE(shared.isFinished());
    EXPECT_EQ(await(shared.wait()), 42);
    EXPECT_EQ(await(copy.wait()), 42);
    EXPECT_EQ(runs, 1);

    const SharedResult<int> failing = SharedResult<int>::start(make(true));
    EXPECT_THROW(await(failing.wait()), FormatError);
    EXPECT_TRUE(failing.hasFailed());
    // The second wait throws the kept failure again. `runs` is 2 because each start() ran its task
    // once.
    EXPECT_THROW(await(failing.wait()), FormatError);
    EXPECT_EQ(runs, 2);

    // A value that moving empties: every reader, and the stored value, keep all the points.
    auto points = []() -> QCoro::Task<QList<double>> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return QList<double>{1, 2, 3};
    };
    const SharedResult<QList<double>> series = SharedResult<QList<double>>::start(points());
    EXPECT_EQ(await(series.wait()).size(), 3);
    EXPECT_EQ(await(series.wait()).size(), 3);
    ASSERT_TRUE(series.value());
    EXPECT_EQ(series.value()->size(), 3);
}

} // namespace
} // namespace corvane::test
