#include "utils/decimal_amount.h"

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// The largest 256-bit value: the widest amount an EVM token can hold.
const BigInt kMax256 = (BigInt(1) << 256) - 1;

void BM_FormatAtomicUnits256(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatAtomicUnits(kMax256, 18, 6));
    }
}
BENCHMARK(BM_FormatAtomicUnits256);

void BM_ParseDecimalToAtomicUnits256(benchmark::State& state)
{
    const QString text = formatAtomicUnits(kMax256, 18, 18, {.groupWhole = false});
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseDecimalToAtomicUnits(text, 18));
    }
}
BENCHMARK(BM_ParseDecimalToAtomicUnits256);

void BM_FormatAtomicUnitsTypical(benchmark::State& state)
{
    const BigInt value = parseDecimalToAtomicUnits(QStringLiteral("1234.567891"), 18);
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatAtomicUnits(value, 18, 4));
    }
}
BENCHMARK(BM_FormatAtomicUnitsTypical);

} // namespace

BENCHMARK_MAIN();
