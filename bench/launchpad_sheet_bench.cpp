// A launchpad coin whose description is 1 MiB, as anyone launching a coin can publish: the
// answer is read as the feed reads it (off the UI thread in the program, here before timing),
// then the coin's detail sheet opens over the screen and draws its first frame. Aim: the sheet
// opens within one frame budget (16 ms).
#include "bench_summary.h"
#include "features/discover/pumpfun_screen.h"
#include "services/pumpfun_service.h"
#include "state/theme_provider.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

QByteArray answerWithHugeDescription()
{
    // Words and line breaks, so the layout has real lines to break.
    QString description;
    description.reserve(1 << 20);
    while (description.size() < (1 << 20)) description += QStringLiteral("to the moon and back again, ");
    description.truncate(1 << 20);
    const QJsonObject coin{{QStringLiteral("mint"), QStringLiteral("MintHuge1111111111111111111111111111111111")},
                           {QStringLiteral("name"), QStringLiteral("Huge Coin")},
                           {QStringLiteral("symbol"), QStringLiteral("HUGE")},
                           {QStringLiteral("description"), description},
                           {QStringLiteral("usd_market_cap"), 42'000},
                           {QStringLiteral("holder_count"), 1234},
                           {QStringLiteral("created_timestamp"), 1'750'000'000'000.0}};
    return QJsonDocument(QJsonArray{coin}).toJson(QJsonDocument::Compact);
}

void BM_SheetOpensWithAHugeDescription(benchmark::State& state)
{
    const QList<PumpFunToken> coins = PumpFunService::parseAnswer(answerWithHugeDescription());
    if (coins.size() != 1) {
        state.SkipWithError("the answer did not read as one coin");
        return;
    }
    OverlayHost host;
    host.setAnimationsEnabled(false);
    host.resize(900, 860);
    host.show();
    QCoreApplication::processEvents();
    QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
    // The screen under the sheet has drawn its rows already: its fonts and glyphs are warm.
    if (Overlay* warm = PumpFunTokenSheet::showFor(&host, coins.first())) {
        QCoreApplication::processEvents();
        warm->close(QVariant());
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qint64 longestNs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Overlay* sheet = PumpFunTokenSheet::showFor(&host, coins.first());
        if (!sheet) {
            state.SkipWithError("no sheet opened");
            return;
        }
        QCoreApplication::processEvents();
        QPainter painter(&frame);
        host.render(&painter);
        painter.end();
        longestNs = std::max(longestNs, timer.nsecsElapsed());
        state.PauseTiming();
        sheet->close(QVariant());
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["description_KiB"] = 1024;
    state.counters["measured_ms"] = double(longestNs) / 1e6;
    state.counters["aim_ms"] = 16;
}

BENCHMARK(BM_SheetOpensWithAHugeDescription)->Iterations(corvane::bench::smokeMode() ? 1 : 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    corvane::Theme::apply(corvane::ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
    return corvane::bench::runBenchmarks(argc, argv);
}
