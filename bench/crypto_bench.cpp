// Hot paths of the crypto layer. Keccak-256 is the one primitive implemented here; it runs
// beside OpenSSL's SHA3-256 (the same permutation with another padding) at the same input
// sizes, and the reporter prints the throughput ratio at the end (goal: at least 0.7).

#include "core/crypto/ed25519.h"
#include "core/crypto/hashes.h"
#include "core/crypto/keccak.h"
#include "core/crypto/secp256k1.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>

using namespace corvane;

namespace {

QByteArray input(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + 7);
    return data;
}

void BM_Keccak256(benchmark::State& state)
{
    const QByteArray data = input(state.range(0));
    std::uint8_t digest[32];
    for (auto _ : state) {
        Keccak256 hasher;
        hasher.update(data);
        hasher.finalize(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Keccak256)->Arg(1024)->Arg(1 << 20);

void BM_OpenSslSha3_256(benchmark::State& state)
{
    const QByteArray data = input(state.range(0));
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
    unsigned char digest[32];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(data.constData(), static_cast<std::size_t>(data.size()), digest, &length, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenSslSha3_256)->Arg(1024)->Arg(1 << 20);

const QByteArray kSecpKey = sha256("benchmark key");

void BM_Secp256k1Sign(benchmark::State& state)
{
    QByteArray digest = sha256("message");
    for (auto _ : state) {
        benchmark::DoNotOptimize(Secp256k1::sign(digest, kSecpKey));
        digest[0] = static_cast<char>(digest[0] + 1);  // a fresh nonce each round
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Secp256k1Sign);

void BM_Secp256k1Recover(benchmark::State& state)
{
    const QByteArray digest = sha256("message");
    const RecoverableSignature signature = Secp256k1::sign(digest, kSecpKey);
    const QByteArray compact = signature.compact();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Secp256k1::recoverPublicKey(digest, compact, signature.recoveryId));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Secp256k1Recover);

void BM_Ed25519Sign(benchmark::State& state)
{
    const QByteArray seed = sha256("benchmark seed");
    const QByteArray message = input(200);  // about the size of a transfer message
    for (auto _ : state) benchmark::DoNotOptimize(Ed25519::sign(message, seed));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ed25519Sign);

// The console output plus, at the end, Keccak-256's throughput relative to SHA3-256.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const std::string& function = run.run_name.function_name;
            if (function == "BM_Keccak256") m_keccak[run.run_name.args] = run.GetAdjustedRealTime();
            if (function == "BM_OpenSslSha3_256") m_sha3[run.run_name.args] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [size, keccakTime] : m_keccak) {
            const auto sha3 = m_sha3.find(size);
            if (sha3 == m_sha3.end() || keccakTime <= 0) continue;
            std::printf("Keccak-256 / OpenSSL SHA3-256 throughput at %s bytes: %.2f\n", size.c_str(),
                        sha3->second / keccakTime);
        }
    }

private:
    std::map<std::string, double> m_keccak;
    std::map<std::string, double> m_sha3;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
