// Wallet state's history merge: 150 stored records and 600 fetched ones (explorer pages of six
// chains, a third of them copies of stored transfers, token and internal rows among them)
// keyed by identity key, merged and sorted newest first, then cut for storage. Goal: under
// 5 ms. The sort alone of the same 750 records is the reference.
#include "state/transaction_history_merge.h"

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

QString hashOf(int n)
{
    return QStringLiteral("0x%1").arg(n, 64, 16, QLatin1Char('0'));
}

TransactionModel recordOf(int n, qint64 timestamp)
{
    TransactionModel tx;
    tx.hash = hashOf(n);
    tx.from = QStringLiteral("0x5a0b54d5dc17e0aadc383d2db43b0a0d3e029c4c");
    tx.to = QStringLiteral("0x3f5ce5fbfe3e9af3971dd833d26ba9b5c936f0be");
    tx.valueWei = BigInt(1'000'000'000'000'000'000ULL) * (n + 1);
    tx.timestamp = timestamp;
    tx.status = QStringLiteral("confirmed");
    if (n % 5 == 0) tx.tokenAddress = QStringLiteral("0xdac17f958d2ee523a2206206994597c13d831ec7");
    if (n % 7 == 0) {
        tx.transferType = QStringLiteral("internal");
        tx.traceId = QStringLiteral("0-%1").arg(n % 3);
    }
    return tx;
}

struct Inputs {
    QList<TransactionModel> stored;
    QList<TransactionModel> fetched;
};

Inputs inputs()
{
    Inputs in;
    for (int i = 0; i < 150; ++i) {
        TransactionModel tx = recordOf(i, 1'700'000'000 - i * 60);
        tx.isPending = i < 3;
        tx.status = i < 3 ? QStringLiteral("pending") : tx.status;
        tx.nonce = i;
        in.stored.append(tx);
    }
    // 200 copies of stored transfers, 400 older ones, in six chains' page order.
    for (int i = 0; i < 600; ++i) {
        const int n = i < 200 ? i : 1000 + i;
        TransactionModel tx = recordOf(n, 1'700'000'000 - n * 60 + 5);
        tx.chainId = QList<qint64>{1, 56, 137, 42161, 8453, 10}.at(i % 6);
        tx.blockNumber = 19'000'000 + n;
        in.fetched.append(tx);
    }
    return in;
}

void BM_MergeStoredAndFetchedHistory(benchmark::State& state)
{
    const Inputs in = inputs();
    for (auto _ : state) {
        QList<TransactionModel> merged = history::mergeHistory(in.stored, in.fetched, {});
        QList<TransactionModel> kept = history::cappedForStorage(merged);
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_MergeStoredAndFetchedHistory)->Unit(benchmark::kMillisecond);

void BM_SortTheSameRecordsOnly(benchmark::State& state)
{
    const Inputs in = inputs();
    QList<TransactionModel> all = in.stored + in.fetched;
    for (auto _ : state) {
        QList<TransactionModel> copy = all;
        history::sortNewestFirst(copy);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SortTheSameRecordsOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
