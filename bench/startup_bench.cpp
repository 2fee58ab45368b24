// Start-up of the real program as the X server sees it: from the spawn to the first mapped
// and painted window titled "Corvane", on a private Xvfb, with a fresh profile, its own D-Bus
// session and unlocked keyring holding a stored wallet, and no network; beside it, started the
// same way in the same repetition, a bare Qt Widgets window of the same size (the floor).
// Memory (VmRSS and VmHWM) is read 3 s after the first frame. Targets: at most 1.3 times the
// floor, at most 300 ms, and under 60 MB without the web view.
#include "bench_summary.h"
#include "program_under_x.h"

#include "core/vault_service.h"
#include "keychain_secure_store.h"
#include "platform/secure_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <csignal>
#include <optional>
#include <cstring>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

const char* kPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
QString g_self;

/// Run inside the program's session before it starts: stores the wallet in its keyring.
int seedWallet()
{
    auto store = std::make_shared<KeychainSecureStore>();
    SecureStore::install(store);
    VaultService vault(store);
    bool done = false;
    bool ok = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            auto storing = vault.storeMnemonic(SecretBytes(QByteArrayView(kPhrase)));
            co_await std::move(storing);
            ok = true;
        } catch (...) {
        }
        done = true;
    };
    QCoro::Task<void> task = run();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return ok ? 0 : 1;
}

qint64 kib(const QByteArray& status, const char* field)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Launch {
    double ms = 0;
    double rssMb = 0;
    double hwmMb = 0;
};

// One start of `program` as a user's session starts it: from the spawn to its first mapped
// and painted window titled `title`; memory read 3 s after that frame.
std::optional<Launch> launch(XClient& x, const XvfbServer& xvfb, const QString& program, const QString& title)
{
    PrivateProfile profile;
    const QString stamp = profile.home() + QStringLiteral("/spawned");
    QProcess process;
    process.setProcessEnvironment(profile.environment(xvfb.display()));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList command;
    if (canUnshareNetwork()) command << QStringLiteral("unshare") << QStringLiteral("-n");
    // The spawn is stamped by the shell just before it becomes the program.
    command << QStringLiteral("dbus-run-session") << QStringLiteral("--") << QStringLiteral("bash") << QStringLiteral("-c")
            << QStringLiteral("eval \"$(printf corvane-bench | gnome-keyring-daemon --unlock --components=secrets)\"; "
                              "export GNOME_KEYRING_CONTROL; \"$0\" --seed-wallet || exit 3; "
                              "echo \"$EPOCHREALTIME\" > \"$1\"; exec \"$2\"")
            << g_self << stamp << program;
    process.start(command.takeFirst(), command);
    std::optional<quint32> window;
    const bool shown = waitUntil([&] {
        if (process.state() == QProcess::NotRunning) return true;
        window = x.viewableWindow(title);
        return window && isPainted(x.grab(*window));
    }, 120s);
    const qint64 paintedUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    if (!shown || !window) {
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    QFile f(stamp);
    f.open(QIODevice::ReadOnly);
    const QByteArray text = f.readAll().trimmed().replace(',', '.');
    const qint64 spawnedUs = qint64(text.toDouble() * 1e6);
    Launch result;
    result.ms = double(paintedUs - spawnedUs) / 1e3;

    const std::optional<qint64> pid = x.pid(*window);
    QThread::sleep(3);
    QFile status(QStringLiteral("/proc/%1/status").arg(pid.value_or(0)));
    if (pid && status.open(QIODevice::ReadOnly)) {
        const QByteArray s = status.readAll();
        result.rssMb = double(kib(s, "VmRSS:")) / 1024.0;
        result.hwmMb = double(kib(s, "VmHWM:")) / 1024.0;
    }
    if (pid) ::kill(pid_t(*pid), SIGTERM);
    if (!process.waitForFinished(30000)) process.kill();
    process.waitForFinished(5000);
    return result;
}

// Each repetition starts the floor (a bare Qt Widgets window, bench/floor) and then the
// program, the same way; the iteration time is the program's.
void BM_SpawnToFirstPaintedWindow(benchmark::State& state)
{
    XvfbServer xvfb;
    if (!xvfb.start()) {
        state.SkipWithError(qPrintable(xvfb.error()));
        return;
    }
    XClient x(xvfb.display());
    for (auto _ : state) {
        const std::optional<Launch> floor = launch(x, xvfb, QStringLiteral(CORVANE_BARE_WINDOW), QStringLiteral("Corvane floor"));
        const std::optional<Launch> program = launch(x, xvfb, programPath(), QStringLiteral("Corvane"));
        if (!floor || !program) {
            state.SkipWithError(floor ? "no painted window of the program" : "no painted window of the floor");
            break;
        }
        state.SetIterationTime(program->ms / 1e3);
        state.counters["measured_ms"] = program->ms;
        state.counters["floor_ms"] = floor->ms;
        state.counters["ratio"] = program->ms / floor->ms;
        state.counters["VmRSS_MB"] = program->rssMb;
        state.counters["VmHWM_MB"] = program->hwmMb;
        state.counters["floor_VmRSS_MB"] = floor->rssMb;
        state.counters["aim_ratio"] = 1.3;
        state.counters["aim_ms"] = 300;
        state.counters["aim_rss_mb"] = 60;
    }
}
BENCHMARK(BM_SpawnToFirstPaintedWindow)
    ->Iterations(1)
    ->Repetitions(corvane::bench::repetitions(20))
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    if (argc > 1 && std::strcmp(argv[1], "--seed-wallet") == 0) return seedWallet();
    return corvane::bench::runBenchmarks(argc, argv);
}
