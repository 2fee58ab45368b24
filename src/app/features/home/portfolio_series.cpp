/*
 * Prepares price histories for drawing: it combines several holdings into one value line, thins a
 * single history to a given number of points and loads many histories with a limited number of
 * workers. The combined line is sampled over the time window the holdings share, with prices
 * interpolated between points. Loading hands out indexes from one shared run, so the results keep
 * the order of the requests whichever finishes first.
 */
#include "features/home/portfolio_series.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace corvane {

// Histories must be in ascending time, as their first and last points are taken as bounds. The
// window runs from the latest start to the earliest end: 0 to 100 and 40 to 120 give 40 to 100.
// Holdings with fewer than two points are left out of the sum. The amount is constant across the
// window, so the line reflects price moves and not trades.
QList<double> PortfolioSeries::buildPortfolioSeries(const QList<Holding>& holdings)
{
    QList<const Holding*> kept;
    for (const Holding& h : holdings) {
        if (h.history.size() > 1) kept.append(&h);
    }
    if (kept.isEmpty()) return {};
    qint64 start = std::numeric_limits<qint64>::min();
    qint64 end = std::numeric_limits<qint64>::max();
    for (const Holding* h : kept) {
        start = std::max(start, h->history.first().timeMs());
        end = std::min(end, h->history.last().timeMs());
    }
    if (start >= end) return {};
    QList<double> values;
    values.reserve(kPortfolioPoints);
    const double span = static_cast<double>(end - start);
    for (int i = 0; i < kPortfolioPoints; ++i) {
        const auto t = static_cast<qint64>(std::llround(static_cast<double>(i) / (kPortfolioPoints - 1) * span +
                                                        static_cast<double>(start)));
        double sum = 0;
        for (const Holding* h : kept) sum += interpolatePrice(h->history, t) * h->amount;
        // Unusable sums are skipped rather than replaced, so the result can be shorter than the
        // requested number of points.
        if (std::isfinite(sum) && sum >= 0) values.append(sum);
    }
    return values.size() > 1 ? values : QList<double>{};
}

// Outside the history the nearest end value holds. Inside it is linear: between 100 at 0 and 110
// at 60000, time 15000 gives 102.5.
double PortfolioSeries::interpolatePrice(const PriceChart& history, qint64 timeMs)
{
    if (history.isEmpty()) return 0;
    if (history.size() == 1) return history.first().value;
    if (timeMs <= history.first().timeMs()) return history.first().value;
    if (timeMs >= history.last().timeMs()) return history.last().value;
    for (qsizetype i = 0; i + 1 < history.size(); ++i) {
        const qint64 t0 = history[i].timeMs();
        const qint64 t1 = history[i + 1].timeMs();
        if (t0 <= timeMs && timeMs <= t1) {
            // Two points at the same time would otherwise divide by zero.
            if (t0 == t1) return history[i].value;
            const double share = static_cast<double>(timeMs - t0) / static_cast<double>(t1 - t0);
            return history[i].value + share * (history[i + 1].value - history[i].value);
        }
    }
    return history.last().value;
}

// Filters out non-positive and non-finite prices first, then picks by position and not by time: 10
// values thinned to 4 use indexes 0, 3, 6 and 9. A count of 1 is handled apart because the step
// divides by count - 1.
QList<double> PortfolioSeries::toSeries(const PriceChart& history, int count)
{
    QList<double> values;
    values.reserve(history.size());
    for (const PricePoint& p : history) {
        if (std::isfinite(p.value) && p.value > 0) values.append(p.value);
    }
    if (values.isEmpty() || count >= values.size()) return values;
    if (count <= 0) return {};
    if (count == 1) return {values.first()};
    QList<double> picked;
    picked.reserve(count);
    const auto last = static_cast<double>(values.size() - 1);
    for (int i = 0; i < count; ++i) {
        const auto index = std::clamp<qsizetype>(std::llround(static_cast<double>(i) / (count - 1) * last), 0,
                                                 values.size() - 1);
        picked.append(values[index]);
    }
    return picked;
}

int PortfolioSeries::daysForAssetPeriod(const QString& period)
{
    static const QHash<QString, int> days{{QStringLiteral("1H"), 1},   {QStringLiteral("1D"), 1},
                                          {QStringLiteral("1W"), 7},   {QStringLiteral("1M"), 30},
                                          {QStringLiteral("1Y"), 365}, {QStringLiteral("All"), 1825}};
    // An unknown period, including one in different letter case, falls back to a week.
    return days.value(period, 7);
}

namespace {

// Shared by the workers without a lock, so they must all resume on one thread.
struct FetchRun {
    int count = 0;
    int next = 0;
    std::function<QCoro::Task<PriceChart>(int)> fetch;
    QList<PriceChart> results;
};

// Taking the shared pointer by value keeps the run, and the fetch function's captures, alive while
// the coroutine is suspended.
QCoro::Task<void> fetchWorker(std::shared_ptr<FetchRun> run)
{
    while (true) {
        const int index = run->next++;
        if (index >= run->count) co_return;
        try {
            QCoro::Task<PriceChart> request = run->fetch(index);
            run->results[index] = co_await std::move(request);
        } catch (...) {
            // A failed request leaves an empty chart in its slot, and the worker goes on to the
            // next index.
            run->results[index] = {};
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(PortfolioSeries::kFetchPauseMs));
    }
}

} // namespace

QCoro::Task<QList<PriceChart>> PortfolioSeries::fetchPriceSeries(int count,
                                                                 std::function<QCoro::Task<PriceChart>(int)> fetch)
{
    if (count <= 0) co_return QList<PriceChart>{};
    auto run = std::make_shared<FetchRun>();
    run->count = count;
    run->fetch = std::move(fetch);
    // The slots must exist before the workers start, since they write by index.
    run->results.resize(count);
    const int workers = std::min(kFetchWorkers, count);
    std::vector<QCoro::Task<void>> running;
    running.reserve(static_cast<std::size_t>(workers));
    // QCoro tasks start running when created, so the workers overlap here and the loop below just
    // waits for them to finish.
    for (int i = 0; i < workers; ++i) running.push_back(fetchWorker(run));
    for (auto& worker : running) co_await std::move(worker);
    co_return run->results;
}

} // namespace corvane
