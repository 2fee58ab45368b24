// The stored lists that wallet state reads and rewrites on its hot paths: decoding the local
// transaction list of 1,000 records (on its worker, as a load runs it), and one token
// metadata save into a cache that already holds 1,000 entries (read, change and write of the
// whole cached object).
#include "core/token_metadata_cache_service.h"
#include "core/transaction_service.h"
#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QVariant>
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

template <typename T>
QCoro::Task<void> finish(QCoro::Task<T> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

template <typename T>
void drive(QCoro::Task<T>&& task)
{
    bool done = false;
    auto runner = finish(std::move(task), &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

TransactionModel record(int i)
{
    TransactionModel tx;
    tx.hash = QStringLiteral("0x%1").arg(i, 64, 16, QLatin1Char('0'));
    tx.from = QStringLiteral("0x5a0b54d5dc17e0aadc383d2db43b0a0d3e029c4c");
    tx.to = QStringLiteral("0x3f5ce5fbfe3e9af3971dd833d26ba9b5c936f0be");
    tx.valueWei = BigInt("1234567890123456789") + i;
    tx.timestamp = 1'700'000'000 - i;
    tx.isIncoming = i % 2 == 0;
    tx.chainId = 1;
    if (i % 3 == 0) {
        tx.tokenAddress = QStringLiteral("0xdac17f958d2ee523a2206206994597c13d831ec7");
        tx.symbol = QStringLiteral("USDT");
        tx.tokenDecimals = 6;
        tx.transferType = QStringLiteral("token");
    } else {
        tx.tokenDecimals = 18;
        tx.transferType = QStringLiteral("native");
    }
    tx.gasUsed = BigInt(21000);
    tx.gasPriceWei = BigInt("30000000000");
    tx.gasFeeWei = *tx.gasUsed * *tx.gasPriceWei;
    tx.nonce = i;
    tx.blockNumber = 19'000'000 + i;
    tx.status = QStringLiteral("confirmed");
    return tx;
}

void BM_DecodeLocalTransactions(benchmark::State& state)
{
    auto prefs = std::make_shared<BenchPreferences>();
    PreferencesStore::install(prefs);
    const int count = static_cast<int>(state.range(0));
    QList<TransactionModel> records;
    for (int i = 0; i < count; ++i) records.append(record(i));
    TransactionService service;
    drive(service.saveLocalTransactions(records));
    for (auto _ : state) {
        QList<TransactionModel> loaded;
        auto load = [](TransactionService* s, QList<TransactionModel>* out) -> QCoro::Task<void> {
            *out = co_await s->loadLocalTransactions();
        };
        drive(load(&service, &loaded));
        if (loaded.size() != count) state.SkipWithError("decoded list is incomplete");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel("records/s as items");
    PreferencesStore::install(nullptr);
}
BENCHMARK(BM_DecodeLocalTransactions)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MetadataSaveEntry(benchmark::State& state)
{
    auto prefs = std::make_shared<BenchPreferences>();
    PreferencesStore::install(prefs);
    const int count = static_cast<int>(state.range(0));
    TokenMetadataCacheService cache;
    for (int i = 0; i < count; ++i) {
        drive(cache.saveEntry(QStringLiteral("0x%1").arg(i, 40, 16, QLatin1Char('0')), 1 + i % 4, 18,
                              QStringLiteral("https://tokens.example/%1.png").arg(i), QStringLiteral("Token %1").arg(i),
                              QStringLiteral("T%1").arg(i)));
    }
    int next = 0;
    for (auto _ : state) {
        // Refreshes an existing entry, so the cache keeps its size.
        const int i = next++ % count;
        drive(cache.saveEntry(QStringLiteral("0x%1").arg(i, 40, 16, QLatin1Char('0')), 1 + i % 4, 18, std::nullopt,
                              QStringLiteral("Token %1").arg(i), QStringLiteral("T%1").arg(i)));
    }
    state.SetItemsProcessed(state.iterations());
    PreferencesStore::install(nullptr);
}
BENCHMARK(BM_MetadataSaveEntry)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
