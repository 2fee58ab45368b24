// One search keystroke on the home tab as the user sees it: the key reaches the search field of
// a shown HomeScreen holding 50 asset rows (offscreen), the shell filters the rows and brings
// the screen up to date, and the posted layout and paint run (goal: at most 8 ms). Beside it,
// a frame update whose rows and query did not change, so the visible rows come from the memo
// (goal: at most 1 ms).
#include "bench_summary.h"
#include "features/redesign/home_asset_section.h"
#include "features/redesign/home_screen.h"

#include "ui/home_shell_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <benchmark/benchmark.h>

namespace corvane::test {
namespace {

QCoro::Task<QList<double>> chartPoints()
{
    co_return QList<double>{90, 95, 100, 98, 103};
}

// The home shell fixture of the widget tests, driven by the benchmark instead of a test.
class HomeSearchHarness : public HomeShellTest {
public:
    HomeSearchHarness()
    {
        SetUp();
        static const char* kSymbols[] = {"ETH", "USDC", "USDT", "DAI", "WBTC", "LINK", "UNI", "AAVE", "ARB", "OP"};
        for (int i = 0; i < 50; ++i) {
            ShellAsset a;
            a.symbol = QString::fromLatin1(kSymbols[i % 10]) + (i < 10 ? QString() : QString::number(i));
            a.name = QStringLiteral("Asset %1").arg(i);
            a.chainKey = QStringLiteral("eth");
            a.glyph = a.symbol.left(1);
            a.color = QColor(0xFF627EEA);
            a.amount = 1 + i;
            a.fiatValue = 1000.0 - i * 7;
            a.change24h = (i % 9) - 4;
            a.hasPrice = true;
            a.isNative = i == 0;
            if (i > 0) a.contract = QStringLiteral("0x%1").arg(QString::number(0x9000 + i, 16).rightJustified(40, u'0'));
            rows.append(a);
        }
        CorvaneRedesignShell::Options options;
        options.buildAssets = [this](CorvaneRedesignShell&) { return ShellAssetRows{QStringLiteral("rows"), rows}; };
        options.loadHomeChartPoints = [](CorvaneRedesignShell&) { return chartPoints(); };
        makeShell(options, {900, 860});
        settleStartup();
        home = shell().findChild<HomeScreen*>();
        QTest::mouseClick(home->searchButton(), Qt::LeftButton, {}, home->searchButton()->rect().center());
        spinFor(std::chrono::milliseconds(400));
    }
    ~HomeSearchHarness() override { TearDown(); }
    using HomeShellTest::shell;
    void TestBody() override {}

    QList<ShellAsset> rows;
    HomeScreen* home = nullptr;
};

double keystrokeMs(HomeSearchHarness& h, int key)
{
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(h.home->searchField(), Qt::Key(key));
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

void BM_SearchKeystroke(benchmark::State& state)
{
    HomeSearchHarness h;
    if (!h.home || !h.home->searchField()->isVisible()) {
        state.SkipWithError("the home search field is not shown");
        return;
    }
    qsizetype narrowed = 0;
    for (auto _ : state) {
        // Typing "1" narrows the 50 rows to those naming it; the backspace widens them again.
        const double typed = keystrokeMs(h, Qt::Key_1);
        narrowed = h.shell().visibleAssets().size();
        const double erased = keystrokeMs(h, Qt::Key_Backspace);
        state.SetIterationTime((typed + erased) / 2e3);
    }
    state.counters["aim_ms"] = 8;
    state.counters["rows"] = double(h.rows.size());
    state.counters["rows_matching"] = double(narrowed);
    state.counters["rows_after_backspace"] = double(h.shell().visibleAssets().size());
}
BENCHMARK(BM_SearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_MemoHitUpdate(benchmark::State& state)
{
    HomeSearchHarness h;
    QTest::keyClick(h.home->searchField(), Qt::Key_1);
    QCoreApplication::processEvents();
    const int builds = h.shell().frameBuildCount();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        h.shell().rebuild();
        QCoreApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["aim_ms"] = 1;
    state.counters["frames"] = double(h.shell().frameBuildCount() - builds);
}
BENCHMARK(BM_MemoHitUpdate)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
} // namespace corvane::test

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
