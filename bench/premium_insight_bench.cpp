// The portfolio insight as the insights state rebuilds it on the UI thread at every change of
// the wallet's fingerprint: 300 visible rows (priced, unpriced with a raw balance, curated and
// impostor stablecoins) and 150 history records. The goal is under 0.5 ms per build.
#include "core/premium/premium_insights_service.h"

#include "bench_summary.h"

#include <QCoreApplication>
#include <QHash>

namespace {

using namespace corvane;

QString address(int n) { return QStringLiteral("0x") + QString::number(0x20000 + n, 16).rightJustified(40, u'0'); }

struct Fixture {
    QList<TokenModel> tokens;
    QList<TransactionModel> transactions;
    QHash<QString, QString> curated;

    Fixture()
    {
        for (int i = 0; i < 300; ++i) {
            TokenModel row{.address = address(i), .symbol = QStringLiteral("T%1").arg(i), .name = QStringLiteral("Token %1").arg(i),
                           .decimals = 18, .balance = BigInt((i * 7919) % 100'000 + 1) * pow10(15)};
            if (i % 4 != 3) row.priceUsd = 0.25 + i % 23;
            if (i % 25 == 1) {
                row.symbol = QStringLiteral("USDC");
                // Every other one at a contract the curated table knows.
                if (i % 50 == 1) curated.insert(address(i), QStringLiteral("USDC"));
            }
            tokens.append(row);
        }
        const qint64 chains[] = {1, 137, 8453, 101, 43114};
        for (int i = 0; i < 150; ++i) {
            transactions.append(TransactionModel{.hash = QStringLiteral("0x%1").arg(i), .chainId = chains[i % 5]});
        }
        TokenModel::setStablecoinContractCheck([this](const QString& contract, const QString& symbol) {
            return curated.value(contract.toLower()) == symbol;
        });
    }
    ~Fixture() { TokenModel::setStablecoinContractCheck(nullptr); }
};

void BM_BuildInsight(benchmark::State& state)
{
    Fixture fixture;
    const PremiumInsightsService service;
    for (auto _ : state) {
        const PortfolioInsight insight = service.buildInsight(fixture.tokens, QStringLiteral("ETH"), fixture.transactions, 0);
        benchmark::DoNotOptimize(insight.healthScore.value);
    }
    state.counters["aim_ms"] = 0.5;
}
BENCHMARK(BM_BuildInsight)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
