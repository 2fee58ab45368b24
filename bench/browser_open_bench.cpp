// Opening the dApp browser as the user does: the screen is made, its web view loads a local
// page and the page finishes loading. The first open also loads the engine module (goal: under
// 1 s); later opens reuse it (goal: under 300 ms). Resident memory is reported before the
// first open, while a page is open and after the last one closed, with the renderer processes
// still alive then (goal: none).
#include "bench_summary.h"
#include "features/browser/browser_screen.h"
#include "platform/preferences_store.h"
#include "platform/web_view.h"

#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/memory_preferences_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Renderer processes that descend from this one.
int renderersAlive()
{
    const QString self = QString::number(getpid());
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains("--type=renderer")) continue;
        QString current = pid;
        for (int depth = 0; depth < 8 && !current.isEmpty() && current != QLatin1String("1"); ++depth) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(current));
            if (!stat.open(QIODevice::ReadOnly)) break;
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            current = fields.size() > 1 ? QString::fromLatin1(fields[1]) : QString();
            if (current == self) {
                ++count;
                break;
            }
        }
    }
    return count;
}

struct Harness {
    Harness()
    {
        PreferencesStore::install(std::make_shared<MemoryPreferencesStore>());
        server.route("GET", QStringLiteral("/"),
                     ScriptedResponse{200, "<!doctype html><title>Bench</title><p>dApp</p>", {{"Content-Type", "text/html"}}});
    }
    // One open: screen made, page loaded. Milliseconds, or a negative value on failure.
    double open(std::unique_ptr<BrowserScreen>& screen)
    {
        QElapsedTimer timer;
        timer.start();
        screen = std::make_unique<BrowserScreen>(server.url(QStringLiteral("/")).toString(), std::nullopt, 1, nullptr);
        screen->resize(1100, 780);
        screen->show();
        WebView* view = screen->webView();
        if (!view) return -1;
        QSignalSpy finished(view, &WebView::loadFinished);
        if (finished.isEmpty() && !finished.wait(30000)) return -1;
        return double(timer.nsecsElapsed()) / 1e6;
    }
    LocalHttpServer server;
    double rssBefore = residentMb();
};

Harness& harness()
{
    static Harness h;
    return h;
}

void BM_FirstOpen(benchmark::State& state)
{
    Harness& h = harness();
    for (auto _ : state) {
        std::unique_ptr<BrowserScreen> screen;
        const double ms = h.open(screen);
        if (ms < 0) {
            state.SkipWithError("the page did not load");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        state.counters["measured_ms"] = ms;
        state.counters["aim_ms"] = 1000;
        state.counters["rss_before_mb"] = h.rssBefore;
        state.counters["rss_open_mb"] = residentMb();
        screen.reset();
        spinFor(50ms);
    }
}
BENCHMARK(BM_FirstOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LaterOpen(benchmark::State& state)
{
    Harness& h = harness();
    double total = 0;
    int opens = 0;
    for (auto _ : state) {
        std::unique_ptr<BrowserScreen> screen;
        const double ms = h.open(screen);
        if (ms < 0) {
            state.SkipWithError("the page did not load");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        ++opens;
        screen.reset();
        spinFor(20ms);
    }
    state.counters["measured_ms"] = opens ? total / opens : 0;
    state.counters["aim_ms"] = 300;
}
BENCHMARK(BM_LaterOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AfterClose(benchmark::State& state)
{
    for (auto _ : state) {
        // Renderers end shortly after their last page; wait for that, bounded.
        spinUntil([] { return renderersAlive() == 0; }, 5000ms);
        state.counters["renderers_left"] = renderersAlive();
        state.counters["rss_after_mb"] = residentMb();
    }
}
BENCHMARK(BM_AfterClose)->Iterations(1);

} // namespace
} // namespace corvane::test

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (geteuid() == 0) {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox --disable-gpu").trimmed());
    }
    QApplication app(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
