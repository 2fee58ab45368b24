// The activity history over 10,000 records, as a rebuild and a frame see it: the presenter's
// filter, summary, options and day grouping (aim ≤ 5 ms per rebuild), the model's row rebuild
// with the view's layout (≤ 10 ms), one 1280 × 900 viewport painted to a QImage (≤ 4 ms), and
// scrolling through every row page by page (median frame ≤ 8 ms). Rows per second are reported.
#include "features/history/activity_feed_model.h"
#include "features/history/activity_feed_view.h"
#include "features/history/activity_row_delegate.h"
#include "features/history/history_feed_presenter.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using namespace corvane;

constexpr int kRecords = 10'000;

QList<TransactionModel> records()
{
    static const QList<TransactionModel> list = [] {
        QList<TransactionModel> out;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const qint64 chains[] = {1, 10, 8453, 42161, 137, 100001, 100002, 100003, 100004, 424242};
        const char* symbols[] = {"ETH", "USDC", "SOL", "BTC", "ETH\u2192USDC", "POL", "TRX", "SUI"};
        const char* statuses[] = {"confirmed", "confirmed", "confirmed", "failed", "pending", "dropped", "success"};
        for (int i = 0; i < kRecords; ++i) {
            TransactionModel t;
            t.hash = QStringLiteral("0x") + QString::number(i, 16).rightJustified(64, u'0');
            t.from = QStringLiteral("0x") + QString::number(i * 7, 16).rightJustified(40, u'1');
            t.to = QStringLiteral("0x") + QString::number(i * 13, 16).rightJustified(40, u'2');
            t.valueWei = BigInt(1'000'000'000'000ULL) * (i % 977 + 1);
            t.timestamp = now - i * 900;
            t.chainId = chains[i % 10];
            t.symbol = QString::fromUtf8(symbols[i % 8]);
            t.status = QString::fromLatin1(statuses[i % 7]);
            t.isPending = t.status == u"pending";
            t.isIncoming = i % 3 == 0;
            if (i % 11 == 0) t.tokenAddress = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
            out.append(t);
        }
        return out;
    }();
    return list;
}

ActivityFeedModel::Context context()
{
    ActivityFeedModel::Context c;
    c.explorerUrl = [](const TransactionModel& tx) { return QStringLiteral("https://etherscan.io/tx/") + tx.hash; };
    c.capabilities = [](const TransactionModel& tx) {
        WalletProvider::PendingTransactionCapabilities caps;
        if (tx.isPending && !tx.isIncoming) {
            caps.canSpeedUp = caps.canCancel = true;
            caps.speedUpLabel = QStringLiteral("Speed up");
            caps.cancelLabel = QStringLiteral("Cancel tx");
        }
        return caps;
    };
    c.tokens = {TokenModel{.symbol = "ETH", .decimals = 18, .isNative = true, .priceUsd = 3000.0}};
    c.priceScope = HistoryPriceScope{.chainId = 1, .nativePrice = 3000.0};
    return c;
}

/// What a rebuild computes from the whole history before any row exists.
void BM_FilterSummaryOptionsAndDays(benchmark::State& state)
{
    const QList<TransactionModel> all = records();
    const HistoryQuery query{.searchText = QStringLiteral("0x"), .status = HistoryStatusFilter::all};
    for (auto _ : state) {
        const auto order = HistoryFeedPresenter::filterIndices(all, query);
        benchmark::DoNotOptimize(HistoryFeedPresenter::summarize(all));
        benchmark::DoNotOptimize(HistoryFeedPresenter::buildNetworkOptions(all));
        benchmark::DoNotOptimize(HistoryFeedPresenter::buildAssetOptions(all));
        QDate previous;
        int groups = 0;
        HistoryDayGrouper days;
        for (const qsizetype i : order) {
            const TransactionModel& tx = all[i];
            const QDate day = days.dayOf(tx.timestamp);
            if (day != previous) {
                benchmark::DoNotOptimize(days.labelOf(day));
                previous = day;
                ++groups;
            }
        }
        benchmark::DoNotOptimize(groups);
    }
    state.counters["rows/s"] = benchmark::Counter(double(all.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilterSummaryOptionsAndDays)->Unit(benchmark::kMillisecond);

struct Feed {
    ActivityFeedModel model;
    ActivityRowDelegate delegate{&model};
    ActivityFeedView view{&model, &delegate};
    QList<TransactionModel> filtered = HistoryFeedPresenter::filterTransactions(records(), {});
    Feed()
    {
        delegate.setHeaderHeight([](int) { return 600; });
        view.resize(1280, 900);
        view.show();
        model.rebuild(filtered, kRecords, ActivityFeedModel::Body::rows, context());
        view.doItemsLayout();
    }
};

/// Every record turned into rows, and the view laid out over them.
void BM_ModelResetAllRows(benchmark::State& state)
{
    Feed feed;
    for (auto _ : state) {
        feed.model.rebuild(feed.filtered, kRecords, ActivityFeedModel::Body::rows, context());
        feed.view.doItemsLayout();
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModelResetAllRows)->Unit(benchmark::kMillisecond);

/// One full viewport painted, texts not yet cached (as after a rebuild).
void BM_PaintViewport(benchmark::State& state)
{
    Feed feed;
    QImage image(1280, 900, QImage::Format_ARGB32_Premultiplied);
    feed.view.verticalScrollBar()->setValue(2000);
    for (auto _ : state) {
        state.PauseTiming();
        feed.model.rebuild(feed.filtered, kRecords, ActivityFeedModel::Body::rows, context());
        feed.view.doItemsLayout();
        feed.view.verticalScrollBar()->setValue(2000);
        image.fill(Qt::black);
        state.ResumeTiming();
        feed.view.viewport()->render(&image);
    }
}
BENCHMARK(BM_PaintViewport)->Unit(benchmark::kMillisecond);

/// Every row scrolled past a page at a time, each page painted; the median frame is reported.
void BM_ScrollAllRows(benchmark::State& state)
{
    Feed feed;
    QImage image(1280, 900, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        QScrollBar* bar = feed.view.verticalScrollBar();
        for (int y = 0; y <= bar->maximum(); y += feed.view.viewport()->height()) {
            const auto start = std::chrono::steady_clock::now();
            bar->setValue(y);
            feed.view.viewport()->render(&image);
            frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(frames.begin(), frames.end());
    state.counters["median_frame_ms"] = frames.empty() ? 0 : frames[frames.size() / 2];
    state.counters["frames"] = double(frames.size());
    state.counters["rows/s"] = benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScrollAllRows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
