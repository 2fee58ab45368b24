// One refresh of a 100-coin launchpad tab as the screen runs it: the tab's model takes the
// new list (rows updated in place) and the list paints one window of rows; and the live
// pulse alone, which repaints only its badge. Goals: the refresh under 8 ms, the pulse under
// 1 ms.
#include "features/discover/pumpfun_screen.h"
#include "ui_kit/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <array>
#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

QList<PumpFunToken> coins(int count, int generation)
{
    QList<PumpFunToken> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        PumpFunToken t;
        t.mint = QStringLiteral("Mint%1").arg(i);
        t.name = QStringLiteral("Launchpad coin number %1").arg(i);
        t.symbol = QStringLiteral("C%1").arg(i);
        t.usdMarketCap = 1'000.0 * ((i * 7 + generation) % 90);
        t.holderCount = 100 + i;
        t.complete = i % 9 == 0;
        t.createdTimestamp = 1'750'000'000'000 - qint64(i) * 3'600'000;
        list.append(t);
    }
    return list;
}

void BM_RefreshAndPaintWindow(benchmark::State& state)
{
    PumpFunTokenListModel model;
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(new PumpFunRowDelegate(true, &view));
    view.setUniformItemSizes(true);
    view.resize(868, 700);
    view.show();
    model.setTokens(coins(100, 0));
    // The first layout of the rows runs on a posted event; settle it so the loop times only
    // the refresh and the painting.
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    view.doItemsLayout();
    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Two answers of the feed, made before timing: each refresh swaps one for the other.
    const std::array<QList<PumpFunToken>, 2> answers{coins(100, 1), coins(100, 2)};
    int generation = 0;
    for (auto _ : state) {
        model.setTokens(answers[++generation % 2]);
        QPainter painter(&target);
        view.viewport()->render(&painter);
    }
}

void BM_PulseAlone(benchmark::State& state)
{
    LiveBadge badge;
    badge.resize(badge.sizeHint());
    badge.show();
    QImage target(badge.size(), QImage::Format_ARGB32_Premultiplied);
    bool live = true;
    for (auto _ : state) {
        live = !live;
        badge.setLive(live);
        QPainter painter(&target);
        badge.render(&painter);
    }
}

BENCHMARK(BM_RefreshAndPaintWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PulseAlone)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
