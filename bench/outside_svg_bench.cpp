// An outside SVG of nearly 1 MiB (the cap for outside documents) shown by the image view, as
// NFT artwork arrives: load, first paint, repaints, and a resize that draws it again. What
// counts is the UI thread: the longest single event it handled from the view's creation
// until the image at the new size is on screen. Aim: no stall above one frame (16 ms).
#include "bench_summary.h"
#include "state/theme_provider.h"
#include "ui_kit/theme.h"
#include "widgets/ipfs_fallback_image.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>

namespace {

using namespace corvane;

/// Times every event the UI thread handles at the outermost level.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0 || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        longestNs = std::max<qint64>(longestNs, timer.nsecsElapsed());
        --m_depth;
        return handled;
    }
    qint64 longestNs = 0;

private:
    int m_depth = 0;
};

/// Overlapping curves with gradients and transparency: heavy to parse and to draw, as
/// generated artwork is.
QByteArray heavySvg(qsizetype bytes)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 1000\">"
                     "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#4F7EFF\"/>"
                     "<stop offset=\"1\" stop-color=\"#9945FF\"/></linearGradient></defs>";
    quint32 seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 22);  // 0..1023
    };
    const QByteArray end = "</svg>";
    while (svg.size() + end.size() + 200 < bytes) {
        svg += QStringLiteral("<path d=\"M%1 %2 C%3 %4 %5 %6 %7 %8 S%9 %10 %1 %2Z\" fill=\"%11\" fill-opacity=\"0.4\" "
                              "stroke=\"#F0F4FF\" stroke-width=\"3\"/>")
                   .arg(next()).arg(next()).arg(next()).arg(next()).arg(next()).arg(next()).arg(next()).arg(next())
                   .arg(next()).arg(next())
                   .arg(next() % 2 ? QStringLiteral("url(#g)") : QStringLiteral("#%1").arg(next() * 16000, 6, 16, QLatin1Char('0')))
                   .toLatin1();
    }
    svg += end;
    return svg;
}

TimedApplication* app() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

template <typename Done>
bool runUntil(Done done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > 60'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void BM_OutsideSvgLoadPaintAndResize(benchmark::State& state)
{
    const QByteArray svg = heavySvg((qsizetype(1) << 20) - 4096);
    const QString url = QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toBase64());
    qint64 longestNs = 0;
    for (auto _ : state) {
        app()->longestNs = 0;
        IpfsFallbackImage::Params params;
        params.url = url;
        params.width = 180;
        params.height = 180;
        auto view = std::make_unique<IpfsFallbackImage>(params);
        view->resize(180, 180);
        view->show();
        if (!runUntil([&] { return view->displayedPixels() == view->size() * view->devicePixelRatioF(); })) {
            state.SkipWithError("the SVG was never drawn");
            return;
        }
        for (int i = 0; i < 5; ++i) view->repaint();
        view->resize(360, 360);
        if (!runUntil([&] { return view->displayedPixels() == QSize(360, 360) * view->devicePixelRatioF(); })) {
            state.SkipWithError("the SVG was never drawn at the new size");
            return;
        }
        for (int i = 0; i < 5; ++i) view->repaint();
        if (view->showing() != IpfsFallbackImage::Showing::svg) {
            state.SkipWithError("the view does not show the SVG");
            return;
        }
        view.reset();
        QCoreApplication::processEvents();
        longestNs = std::max(longestNs, app()->longestNs);
    }
    state.counters["svg_KiB"] = double(svg.size()) / 1024;
    state.counters["measured_ms"] = double(longestNs) / 1e6;
    state.counters["aim_ms"] = 16;
}

BENCHMARK(BM_OutsideSvgLoadPaintAndResize)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    corvane::Theme::apply(corvane::ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
    return corvane::bench::runBenchmarks(argc, argv);
}
