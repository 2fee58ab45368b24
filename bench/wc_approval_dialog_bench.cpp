// Opening a WalletConnect approval for a dApp's 512 KiB message, as the program's dialog shows
// it: built, shown at the main window's size, laid out and painted once. The aim is one frame
// (16 ms); before the details were laid out a part at a time, a 256 KiB message took 3.7 s.
// The floor is the same dialog with a one-line message.
#include "bench_summary.h"
#include "features/wallet_connect/widgets/wallet_connect_approval_dialog.h"
#include "state/theme_provider.h"
#include "ui_kit/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

WalletConnectApprovalRequest request(qsizetype bytes)
{
    WalletConnectApprovalRequest r;
    r.title = QStringLiteral("WalletConnect Sign Message");
    // Hex digits with no break: the hardest text to wrap.
    r.message = QStringLiteral("0x") + QString(bytes * 2, u'a');
    r.method = QStringLiteral("personal_sign");
    r.topic = QStringLiteral("topic");
    r.dappName = QStringLiteral("Test dApp");
    r.dappHost = QStringLiteral("dapp.example");
    return r;
}

double openOnceMs(const WalletConnectApprovalRequest& r)
{
    QElapsedTimer timer;
    timer.start();
    auto* dialog = new WalletConnectApprovalDialog(r);
    dialog->resize(560, 640);
    dialog->show();
    QCoreApplication::sendPostedEvents();
    QPixmap frame(dialog->size());
    dialog->render(&frame);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    delete dialog;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

void BM_OpenApprovalWith512KiBMessage(benchmark::State& state)
{
    const WalletConnectApprovalRequest large = request(512 * 1024);
    const WalletConnectApprovalRequest small = request(16);
    openOnceMs(small);  // fonts and styles loaded once, outside the measurement
    double total = 0;
    double floor = 0;
    int runs = 0;
    for (auto _ : state) {
        total += openOnceMs(large);
        state.PauseTiming();
        floor += openOnceMs(small);
        state.ResumeTiming();
        ++runs;
    }
    state.counters["measured_ms"] = runs ? total / runs : 0;
    state.counters["floor_ms"] = runs ? floor / runs : 0;
    state.counters["aim_ms"] = 16;
}
BENCHMARK(BM_OpenApprovalWith512KiBMessage)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
    return corvane::bench::runBenchmarks(argc, argv);
}
