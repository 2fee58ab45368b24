// The bridge state's refresh on the UI thread (every 10 to 30 s): loading the stored bridge
// history of 1,000 records and one reconcile pass over it with no transfer open, so the
// chains are asked nothing. Aim: at most 10 ms.
#include "bench_summary.h"
#include "core/bridge/bridge_status_service.h"
#include "platform/preferences_store.h"
#include "state/bridge_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>

namespace {

using namespace corvane;

class BenchPreferences : public PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override
    {
        const auto it = m_strings.constFind(key);
        if (it == m_strings.cend()) return std::nullopt;
        return *it;
    }
    std::optional<bool> getBool(const QString&) const override { return std::nullopt; }
    std::optional<qint64> getInt(const QString&) const override { return std::nullopt; }
    std::optional<double> getDouble(const QString&) const override { return std::nullopt; }
    std::optional<QStringList> getStringList(const QString&) const override { return std::nullopt; }
    void setString(const QString& key, const QString& value) override { m_strings.insert(key, value); }
    void setBool(const QString&, bool) override {}
    void setInt(const QString&, qint64) override {}
    void setDouble(const QString&, double) override {}
    void setStringList(const QString&, const QStringList&) override {}
    void remove(const QString& key) override { m_strings.remove(key); }
    bool contains(const QString& key) const override { return m_strings.contains(key); }
    QStringList keys() const override { return m_strings.keys(); }
    void clear() override { m_strings.clear(); }

private:
    QHash<QString, QString> m_strings;
};

QCoro::Task<void> finish(QCoro::Task<void> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

void drive(QCoro::Task<void>&& task)
{
    bool done = false;
    auto runner = finish(std::move(task), &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

QString storedHistory(int count)
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    QByteArray text("[");
    for (int i = 0; i < count; ++i) {
        BridgeTransferModel t;
        t.id = QStringLiteral("transfer-%1").arg(i);
        t.provider = i % 2 ? QStringLiteral("LI.FI") : QStringLiteral("Across");
        t.sourceChainId = 1;
        t.destinationChainId = i % 3 ? 42161 : 101;
        t.assetSymbol = QStringLiteral("USDC");
        t.amountIn = 100 + i;
        t.amountOutExpected = 99.5 + i;
        t.minReceived = 99 + i;
        t.status = i % 5 ? BridgeTransferStatus::completed : BridgeTransferStatus::failed;
        t.sourceTxHash = QStringLiteral("0x%1").arg(i, 64, 16, QLatin1Char('0'));
        t.destinationTxHash = QStringLiteral("0x%1").arg(i + 1, 64, 16, QLatin1Char('0'));
        t.walletAddress = QStringLiteral("0x5a0b54d5dc17e0aadc383d2db43b0a0d3e029c4c");
        t.destinationPreBalance = 12.5;
        t.statusSource = QStringLiteral("Destination on-chain confirmed");
        t.createdAt = bridgeTransferTime((nowMs - i * 60'000) * 1000 + 123, &t.createdAtSubMs);
        t.updatedAt = t.createdAt;
        t.updatedAtSubMs = t.createdAtSubMs;
        if (i) text.append(',');
        text.append(t.toJsonText());
    }
    return QString::fromUtf8(text + "]");
}

void BM_BridgeRefreshOverSettledHistory(benchmark::State& state)
{
    auto prefs = std::make_shared<BenchPreferences>();
    PreferencesStore::install(prefs);
    const int count = static_cast<int>(state.range(0));
    prefs->setString(QString::fromLatin1(BridgeStatusService::storageKey), storedHistory(count));
    BridgeProvider provider;
    drive(provider.refreshHistory());
    if (provider.history().size() != count) state.SkipWithError("the history did not read whole");
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        drive(provider.refreshHistory());
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["measured_ms"] = state.iterations() ? totalMs / static_cast<double>(state.iterations()) : 0;
    state.counters["aim_ms"] = 10;
    provider.dispose();
    PreferencesStore::install(nullptr);
}
BENCHMARK(BM_BridgeRefreshOverSettledHistory)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
