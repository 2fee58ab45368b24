#include "core/crypto/keccak.h"
#include "core/crypto/secp256k1.h"
#include "core/evm/evm_transaction_signer.h"

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

EvmUnsignedTransaction transfer()
{
    EvmUnsignedTransaction tx;
    tx.chainId = 1;
    tx.nonce = 42;
    tx.maxPriorityFeePerGas = BigInt(2'000'000'000LL);
    tx.maxFeePerGas = BigInt(60'000'000'000LL);
    tx.gasLimit = 21000;
    tx.to = QByteArray(20, '\x35');
    tx.value = BigInt(1'000'000'000'000'000'000LL);
    return tx;
}

// A whole EIP-1559 transfer: RLP twice, Keccak-256, deterministic secp256k1 signature.
void BM_SignEip1559Transfer(benchmark::State& state)
{
    const EvmPrivateKey key(SecretBytes(QByteArray(32, '\x46')));
    EvmUnsignedTransaction tx = transfer();
    for (auto _ : state) {
        tx.nonce += 1;
        benchmark::DoNotOptimize(EvmTransactionSigner::sign(tx, key));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignEip1559Transfer)->Unit(benchmark::kMicrosecond);

// The bare signature over a digest: the floor the whole transfer is measured against.
void BM_Secp256k1SignReference(benchmark::State& state)
{
    const QByteArray key(32, '\x46');
    QByteArray digest = keccak256("transfer");
    for (auto _ : state) {
        digest[0] = static_cast<char>(digest[0] + 1);
        benchmark::DoNotOptimize(Secp256k1::sign(digest, key));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Secp256k1SignReference)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
