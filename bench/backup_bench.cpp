// The contacts and custom-token backup at 5,000 contacts and 1,000 tokens: export and import
// with the key derivation taken out (aim: 50 ms each), and the derivation itself against bare
// OpenSSL PBKDF2 over the same input (aim: ratio at most 1.1).

#include "bench_summary.h"

#include "core/crypto/kdf.h"
#include "core/sync/wallet_backup_service.h"
#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QVariant>
#include <openssl/evp.h>

using namespace corvane;

namespace {

/// Preferences in memory, so the import's writes cost what the store's own code costs.
class MemoryStore : public PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override { return read<QString>(key); }
    std::optional<bool> getBool(const QString& key) const override { return read<bool>(key); }
    std::optional<qint64> getInt(const QString& key) const override { return read<qint64>(key); }
    std::optional<double> getDouble(const QString& key) const override { return read<double>(key); }
    std::optional<QStringList> getStringList(const QString& key) const override { return read<QStringList>(key); }
    void setString(const QString& key, const QString& value) override { m_values.insert(key, value); }
    void setBool(const QString& key, bool value) override { m_values.insert(key, value); }
    void setInt(const QString& key, qint64 value) override { m_values.insert(key, value); }
    void setDouble(const QString& key, double value) override { m_values.insert(key, value); }
    void setStringList(const QString& key, const QStringList& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }
    bool contains(const QString& key) const override { return m_values.contains(key); }
    QStringList keys() const override { return m_values.keys(); }
    void clear() override { m_values.clear(); }

private:
    template <typename T>
    std::optional<T> read(const QString& key) const
    {
        const auto found = m_values.constFind(key);
        if (found == m_values.cend()) return std::nullopt;
        return found->value<T>();
    }
    QHash<QString, QVariant> m_values;
};

const QByteArray kPassword = "bench password";

QList<WalletContactModel> contacts()
{
    QList<WalletContactModel> list;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    for (int i = 0; i < 5000; ++i) {
        WalletContactModel c;
        c.chainId = 1 + i % 5;
        c.address = QStringLiteral("0x%1").arg(i, 40, 16, QLatin1Char('0'));
        c.label = QStringLiteral("Contact number %1").arg(i);
        c.createdAt = when;
        c.updatedAt = when;
        list.append(c);
    }
    return list;
}

QList<BackupCustomTokenEntry> tokens()
{
    QList<BackupCustomTokenEntry> list;
    for (int i = 0; i < 1000; ++i) {
        list.append(BackupCustomTokenEntry{.chainId = 1 + i % 4, .chainFamily = QStringLiteral("evm"),
                                           .address = QStringLiteral("0x%1").arg(i + 100000, 40, 16, QLatin1Char('0')),
                                           .symbol = QStringLiteral("T%1").arg(i), .name = QStringLiteral("Token %1").arg(i),
                                           .decimals = 18, .iconUrl = QStringLiteral("https://icons.example/%1.png").arg(i)});
    }
    return list;
}

/// Bare OpenSSL PBKDF2 of the backup's parameters, in milliseconds (best of three).
double opensslDerivationMs()
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        unsigned char salt[32] = {1};
        unsigned char key[32];
        QElapsedTimer timer;
        timer.start();
        PKCS5_PBKDF2_HMAC(kPassword.constData(), static_cast<int>(kPassword.size()), salt, 32,
                          WalletBackupService::kIterations, EVP_sha256(), 32, key);
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

void BM_BackupDerivation(benchmark::State& state)
{
    const QByteArray salt(32, '\x01');
    const double floor = opensslDerivationMs();
    double best = 1e9;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        SecretBytes key = pbkdf2HmacSha256(kPassword, salt, WalletBackupService::kIterations, 32);
        best = std::min(best, timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(key.data());
    }
    state.counters["measured_ms"] = best;
    state.counters["floor_ms"] = floor;
    state.counters["ratio"] = best / floor;
    state.counters["aim_ratio"] = 1.1;
}

void BM_BackupExport(benchmark::State& state)
{
    PreferencesStore::install(std::make_shared<MemoryStore>());
    const QList<WalletContactModel> book = contacts();
    const QList<BackupCustomTokenEntry> entries = tokens();
    const WalletBackupService service;
    const double derivation = opensslDerivationMs();
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString text = QCoro::waitFor(service.exportBackup(book, entries, SecretBytes(QByteArrayView(kPassword))));
        total += timer.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(text.size());
    }
    state.counters["measured_ms"] = total / static_cast<double>(state.iterations()) - derivation;
    state.counters["aim_ms"] = 50;
}

void BM_BackupImport(benchmark::State& state)
{
    const WalletBackupService service;
    PreferencesStore::install(std::make_shared<MemoryStore>());
    const QString text = QCoro::waitFor(service.exportBackup(contacts(), tokens(), SecretBytes(QByteArrayView(kPassword))));
    const double derivation = opensslDerivationMs();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PreferencesStore::install(std::make_shared<MemoryStore>());
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const BackupImportResult result = QCoro::waitFor(service.importBackup(text, SecretBytes(QByteArrayView(kPassword))));
        total += timer.nsecsElapsed() / 1e6;
        if (result.importedCount != 6000) state.SkipWithError("the import restored the wrong count");
    }
    state.counters["measured_ms"] = total / static_cast<double>(state.iterations()) - derivation;
    state.counters["aim_ms"] = 50;
}

BENCHMARK(BM_BackupDerivation)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BackupExport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BackupImport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
