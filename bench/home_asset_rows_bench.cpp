// The home asset rows as every frame update reads them, over 300 token rows and the five mini
// balances: a full build (key, rows, merge and sort; goal under 2 ms), a memo hit (the key
// built and compared with the last one; goal under 100 µs) and the visible-row filter of one
// search keystroke (goal under 200 µs).
#include "features/redesign/home_asset_list.h"

#include "utils/big_int.h"

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

struct Fixture {
    QList<TokenModel> tokens;
    QMap<QString, HomeMiniBalance> minis;
    ShellAssetInputs inputs;

    Fixture()
    {
        TokenModel eth;
        eth.symbol = QStringLiteral("ETH");
        eth.name = QStringLiteral("Ethereum");
        eth.decimals = 18;
        eth.balance = BigInt("3000000000000000000");
        eth.isNative = true;
        eth.priceUsd = 3000.0;
        eth.priceChange24h = 1.25;
        tokens.append(eth);
        for (int i = 1; i < 300; ++i) {
            TokenModel t;
            t.address = QStringLiteral("0x") + QString::number(0x10000 + i, 16).rightJustified(40, u'0');
            t.symbol = i % 25 == 1 ? QStringLiteral("USDC") : QStringLiteral("T%1").arg(i);
            t.name = QStringLiteral("Token %1").arg(i);
            t.decimals = 6;
            t.balance = BigInt((i * 7919) % 100'000 + 1) * BigInt(1'000'000);
            if (i % 3 == 0) t.priceUsd = 0.5 + i % 17;
            if (i % 4 == 0) t.priceChange24h = (i % 9) - 4.5;
            tokens.append(t);
        }
        const char* symbols[] = {"BTC", "ETH", "SOL", "SUI", "TRX"};
        for (int i = 0; i < 5; ++i) {
            HomeMiniBalance b;
            b.symbol = QString::fromLatin1(symbols[i]);
            b.amount = 0.5 + i;
            b.fiatValue = 100.0 * (i + 1);
            b.fiatCurrency = QStringLiteral("usd");
            b.isAvailable = true;
            minis.insert(b.symbol, b);
        }
        inputs.sortOrder = AssetSortOrder::valueDesc;
        inputs.chainId = 1;
        inputs.nativeSymbol = QStringLiteral("ETH");
        inputs.fiatCurrency = QStringLiteral("usd");
        inputs.tokens = &tokens;
        inputs.miniBalances = &minis;
    }
};

void BM_FullBuild(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        QString key = home_asset_list::memoKey(f.inputs);
        QList<ShellAsset> rows = home_asset_list::buildRows(f.inputs);
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_FullBuild)->Unit(benchmark::kMicrosecond);

void BM_MemoHit(benchmark::State& state)
{
    Fixture f;
    const QString last = home_asset_list::memoKey(f.inputs);
    for (auto _ : state) {
        const QString key = home_asset_list::memoKey(f.inputs);
        bool hit = key == last;
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_MemoHit)->Unit(benchmark::kMicrosecond);

void BM_SearchKeystroke(benchmark::State& state)
{
    Fixture f;
    const QList<ShellAsset> rows = home_asset_list::buildRows(f.inputs);
    const std::optional<QStringList> pinned = QStringList{QStringLiteral("usdc"), QStringLiteral("eth")};
    for (auto _ : state) {
        ShellVisibleRows visible = home_asset_list::visibleRows(rows, pinned, true, QStringLiteral("all"), QStringLiteral("token 1"));
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
