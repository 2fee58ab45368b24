// How fast hostile megabytes are refused: each must cost about one scan of its input
// (well under a millisecond), never the quadratic or exponential work it asks for.
#include "core/encoding/abi_codec.h"
#include "core/evm/json_rpc_quantity.h"
#include "core/multichain/base58_codec.h"
#include "utils/big_int.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include <QJsonValue>
#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

constexpr qsizetype kMegabyte = 1 << 20;

QByteArray word(quint64 value)
{
    QByteArray w(32, '\0');
    for (int i = 0; i < 8; ++i) w[31 - i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return w;
}

// About 1 MB of `uint256[][][]` whose heads all share one offset per level: n³ values if
// decoded, n ≈ 10,900.
QByteArray sharedOffsetsBlob()
{
    const quint64 n = (kMegabyte / 32 - 4) / 3;
    QByteArray data = word(32);
    data += word(n);
    for (quint64 i = 0; i < n; ++i) data += word(32 * n);
    data += word(n);
    for (quint64 i = 0; i < n; ++i) data += word(32 * n);
    data += word(n);
    for (quint64 i = 0; i < n; ++i) data += word(7);
    return data;
}

void BM_RefuseMegabyteOfDigits(benchmark::State& state)
{
    const QString digits(kMegabyte, u'7');
    for (auto _ : state) {
        benchmark::DoNotOptimize(tryParseDecimalToAtomicUnits(digits, 18));
        benchmark::DoNotOptimize(parseBigIntDecimal(digits));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMegabyte * 2);
}
BENCHMARK(BM_RefuseMegabyteOfDigits)->Unit(benchmark::kMicrosecond);

void BM_RefuseMegabyteQuantity(benchmark::State& state)
{
    const QJsonValue value(QString(kMegabyte, u'7'));
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(parseJsonRpcQuantity(value));
        } catch (const FormatError&) {
        }
    }
}
BENCHMARK(BM_RefuseMegabyteQuantity)->Unit(benchmark::kMicrosecond);

void BM_RefuseMegabyteOfBase58(benchmark::State& state)
{
    const QString text(kMegabyte, u'z');
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base58Codec::decode(text, Base58Codec::kMaxKeyOrAddressLength));
    }
}
BENCHMARK(BM_RefuseMegabyteOfBase58)->Unit(benchmark::kMicrosecond);

void BM_RefuseMegabyteHostileAbi(benchmark::State& state)
{
    const QByteArray data = sharedOffsetsBlob();
    const std::vector<AbiType> types{AbiType::parse(u"uint256[][][]")};
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(AbiCodec::decode(types, data));
            state.SkipWithError("the hostile blob was decoded");
        } catch (const FormatError&) {
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_RefuseMegabyteHostileAbi)->Unit(benchmark::kMicrosecond);

// For scale: an honest decode of about the same size (32,768 words of one uint256[]).
void BM_DecodeMegabyteHonestAbi(benchmark::State& state)
{
    const quint64 n = kMegabyte / 32 - 2;
    QByteArray data = word(32) + word(n);
    for (quint64 i = 0; i < n; ++i) data += word(i);
    const std::vector<AbiType> types{AbiType::parse(u"uint256[]")};
    for (auto _ : state) benchmark::DoNotOptimize(AbiCodec::decode(types, data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_DecodeMegabyteHonestAbi)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
