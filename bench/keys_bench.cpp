#include "core/bip39.h"
#include "core/hd_wallet.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>

using namespace corvane;

namespace {

const QString kMnemonic = QStringLiteral(
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");

// The wallet's seed step: NFKD, UTF-8 into wiping buffers, PBKDF2-HMAC-SHA512 × 2048.
void BM_MnemonicToSeed(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Bip39::mnemonicToSeed(kMnemonic));
}
BENCHMARK(BM_MnemonicToSeed)->Unit(benchmark::kMicrosecond);

// The same primitive called bare, as the yardstick the seed step is measured against.
void BM_OpenSslPbkdf2Reference(benchmark::State& state)
{
    const QByteArray password = kMnemonic.toUtf8();
    const QByteArray salt("mnemonic");
    unsigned char out[64];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                          2048, EVP_sha512(), sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_OpenSslPbkdf2Reference)->Unit(benchmark::kMicrosecond);

// One run of each in the same process, printed as the ratio the seed step must keep
// within 1.2.
void BM_MnemonicToSeedRatio(benchmark::State& state)
{
    const QByteArray password = kMnemonic.toUtf8();
    unsigned char out[64];
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Bip39::mnemonicToSeed(kMnemonic));
        auto middle = std::chrono::steady_clock::now();
        PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>("mnemonic"), 8, 2048, EVP_sha512(), sizeof out, out);
        benchmark::DoNotOptimize(out);
        auto end = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(middle - start).count();
        reference += std::chrono::duration<double>(end - middle).count();
    }
    state.counters["ratio"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(BM_MnemonicToSeedRatio)->Unit(benchmark::kMicrosecond);

// 100 EVM account keys from a cached seed (the account list rebuild).
void BM_Derive100EvmKeys(benchmark::State& state)
{
    const SecretBytes seed = Bip39::mnemonicToSeed(kMnemonic);
    for (auto _ : state) benchmark::DoNotOptimize(HDWallet::deriveEvmKeys(seed, 0, 100));
}
BENCHMARK(BM_Derive100EvmKeys)->Unit(benchmark::kMillisecond);

// The same with each account's checksummed address, as an account list shows them.
void BM_Derive100EvmAccountsWithAddresses(benchmark::State& state)
{
    const SecretBytes seed = Bip39::mnemonicToSeed(kMnemonic);
    for (auto _ : state) {
        for (auto& key : HDWallet::deriveEvmKeys(seed, 0, 100)) {
            benchmark::DoNotOptimize(EvmPrivateKey(std::move(key)).address());
        }
    }
}
BENCHMARK(BM_Derive100EvmAccountsWithAddresses)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
