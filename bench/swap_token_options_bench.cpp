// What the swap screen and its token selector compute on every pass: the token options from
// 300 wallet rows and 200 discovered tokens (half of them the same tokens in other letter
// case; goal: at most 2 ms), and one keystroke's filtering of 500 offered tokens in the
// selector (goal: at most 2 ms).
#include "bench_summary.h"
#include "features/swap/swap_token_options.h"
#include "features/swap/token_selector_sheet.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

QString address(int n) { return QStringLiteral("0x") + QString::number(0x10000 + n, 16).rightJustified(40, u'0'); }

TokenModel walletRow(int i)
{
    TokenModel row{.address = address(i), .symbol = QStringLiteral("T%1").arg(i), .name = QStringLiteral("Token %1").arg(i),
                   .decimals = 6, .balance = BigInt((i * 7919) % 100'000) * BigInt(1'000'000)};
    if (i % 3 == 0) row.priceUsd = 0.5 + i % 17;
    return row;
}

DiscoveredTokenModel discoveredToken(int i)
{
    DiscoveredTokenModel d;
    d.chainId = 1;
    // Every other one is a wallet token written in upper case.
    d.address = i % 2 == 0 ? address(i).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")) : address(1000 + i);
    d.symbol = QStringLiteral("D%1").arg(i);
    d.name = QStringLiteral("Discovered %1").arg(i);
    d.decimals = 18;
    d.iconUrl = QStringLiteral("https://icons.example/%1.png").arg(i);
    d.liquidityUsd = 1000.0 * i;
    return d;
}

void BM_SwapTokenOptions(benchmark::State& state)
{
    swap_tokens::OptionSources sources;
    for (int i = 0; i < 300; ++i) sources.walletTokens.append(walletRow(i));
    for (int i = 0; i < 200; ++i) sources.discovered.append(discoveredToken(i));
    sources.selectedTo = walletRow(7);
    const TokenModel placeholder{.symbol = QStringLiteral("ETH"), .name = QStringLiteral("Ethereum"), .decimals = 18, .isNative = true};
    for (auto _ : state) {
        const QList<TokenModel> options = swap_tokens::buildOptions(sources, placeholder);
        const TokenModel pay = swap_tokens::resolveBySymbol(options, QStringLiteral("ETH"), std::nullopt);
        benchmark::DoNotOptimize(pay.decimals);
    }
    state.counters["aim_ms"] = 2;
}
BENCHMARK(BM_SwapTokenOptions)->Unit(benchmark::kMillisecond);

void BM_SwapSelectorKeystroke(benchmark::State& state)
{
    QList<TokenModel> offered;
    for (int i = 0; i < 500; ++i) offered.append(walletRow(i));
    const QList<TokenModel> local = swap_selector::localTokens(offered);
    int step = 0;
    for (auto _ : state) {
        const QString query = swap_selector::normalizeQuery(QStringLiteral(" Token %1 ").arg(step++ % 50));
        benchmark::DoNotOptimize(swap_selector::localMatches(local, query).size());
    }
    state.counters["aim_ms"] = 2;
}
BENCHMARK(BM_SwapSelectorKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
