// The visible token rows of wallet state, as every screen rebuild reads them: recomputed
// once after a change of the rows or the token sets (filter by the spam, trust and hidden
// sets, favourites first, then by value), and served from the cache afterwards. Measured
// over 1,000 rows with populated sets; the goal for a recomputation is under 2 ms.
#include "state/wallet_provider.h"

#include "../tests/support/wallet_provider_assets_test_access.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace corvane;

QString address(int n) { return QStringLiteral("0x") + QString::number(0x10000 + n, 16).rightJustified(40, u'0'); }

struct Fixture {
    std::unique_ptr<WalletProvider> wallet = std::make_unique<WalletProvider>();

    explicit Fixture(int count)
    {
        WalletProviderAssetsTestAccess access{*wallet};
        QList<TokenModel> rows{TokenModel{.symbol = QStringLiteral("ETH"), .name = QStringLiteral("Ethereum"), .decimals = 18,
                                          .balance = BigInt(3) * pow10(18), .isNative = true, .priceUsd = 3000.0}};
        QStringList hidden, spam, trusted, favorite;
        for (int i = 0; i < count; ++i) {
            TokenModel row{.address = address(i), .symbol = QStringLiteral("T%1").arg(i), .name = QStringLiteral("Token %1").arg(i),
                           .decimals = 6, .balance = BigInt((i * 7919) % 100'000) * pow10(6)};
            // Some priced, some stablecoins without a price, some neither.
            if (i % 3 == 0) row.priceUsd = 0.5 + i % 17;
            if (i % 10 == 1) row.symbol = QStringLiteral("USDC");
            rows.append(row);
            const QString id = address(i).toLower();
            if (i % 10 == 2) hidden.append(id);
            if (i % 10 == 3 || i % 20 == 4) spam.append(id);
            if (i % 20 == 4) trusted.append(id);
            if (i % 20 == 5) favorite.append(id);
        }
        access.setTokens(rows);
        access.setHidden(hidden);
        access.setSpam(spam);
        access.setTrusted(trusted);
        access.setFavorite(favorite);
        // The first computation also reads the curated token table once per process.
        wallet->visibleTokenAssets();
    }
};

void BM_VisibleTokenAssetsRecomputed(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    WalletProviderAssetsTestAccess access{*fixture.wallet};
    for (auto _ : state) {
        access.invalidateVisibleRows();
        benchmark::DoNotOptimize(fixture.wallet->visibleTokenAssets().size());
    }
}
BENCHMARK(BM_VisibleTokenAssetsRecomputed)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_VisibleTokenAssetsCached(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(fixture.wallet->visibleTokenAssets().size());
}
BENCHMARK(BM_VisibleTokenAssetsCached)->Arg(1000)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
