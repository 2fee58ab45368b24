// Start-up of the real program as the X server sees it: from the spawn to the first mapped
// and painted window titled "Corvane", on a private Xvfb, with a fresh profile, its own D-Bus
// session and unlocked keyring holding a stored wallet, and no network. Memory (VmRSS and
// VmHWM) is read 3 s after that first frame. Targets: 300 ms and 100 MB without the web view.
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
            co_await vault.storeMnemonic(SecretBytes(QByteArrayView(kPhrase)));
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

void BM_SpawnToFirstPaintedWindow(benchmark::State& state)
{
    XvfbServer xvfb;
    if (!xvfb.start()) {
        state.SkipWithError(qPrintable(xvfb.error()));
        return;
    }
    XClient x(xvfb.display());
    for (auto _ : state) {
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
                << g_self << stamp << programPath();
        process.start(command.takeFirst(), command);
        std::optional<quint32> window;
        const bool shown = waitUntil([&] {
            if (process.state() == QProcess::NotRunning) return true;
            window = x.viewableWindow(QStringLiteral("Corvane"));
            return window && isPainted(x.grab(*window));
        }, 120s);
        const qint64 paintedUs = QDateTime::currentMSecsSinceEpoch() * 1000;
        if (!shown || !window) {
            state.SkipWithError("no painted window");
            break;
        }
        QFile f(stamp);
        f.open(QIODevice::ReadOnly);
        const QByteArray text = f.readAll().trimmed().replace(',', '.');
        const qint64 spawnedUs = qint64(text.toDouble() * 1e6);
        state.SetIterationTime(double(paintedUs - spawnedUs) / 1e6);

        const std::optional<qint64> pid = x.pid(*window);
        QThread::sleep(3);
        QFile status(QStringLiteral("/proc/%1/status").arg(pid.value_or(0)));
        if (pid && status.open(QIODevice::ReadOnly)) {
            const QByteArray s = status.readAll();
            state.counters["VmRSS_MB"] = double(kib(s, "VmRSS:")) / 1024.0;
            state.counters["VmHWM_MB"] = double(kib(s, "VmHWM:")) / 1024.0;
        }
        if (pid) ::kill(pid_t(*pid), SIGTERM);
        if (!process.waitForFinished(30000)) process.kill();
        process.waitForFinished(5000);
    }
}
BENCHMARK(BM_SpawnToFirstPaintedWindow)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    if (argc > 1 && std::strcmp(argv[1], "--seed-wallet") == 0) return seedWallet();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
