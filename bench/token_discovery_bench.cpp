// The popular-token table as a process builds it once: reading the built-in resource,
// merging the curated and generated lists (with the logo URLs of the curated rows) and
// answering the first getPopularTokens(1). Goal: under 20 ms. The reference is Qt's own
// parse of the same resource, which bounds what the build can cost at least.
#include "core/token_discovery_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace corvane;

void BM_BuildTableAndFirstLookup(benchmark::State& state)
{
    for (auto _ : state) {
        const auto [curated, generated] = TokenDiscoveryService::loadBuiltInLists();
        auto table = std::make_shared<const TokenDiscoveryService::PopularTable>(
            TokenDiscoveryService::buildPopularByChain(curated, generated));
        TokenDiscoveryService service(nullptr, std::nullopt, std::move(table));
        benchmark::DoNotOptimize(service.getPopularTokens(1));
    }
}

void BM_ParseResourceOnly(benchmark::State& state)
{
    for (auto _ : state) {
        QFile file(QString::fromLatin1(TokenDiscoveryService::kTableResource));
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(QJsonDocument::fromJson(file.readAll()));
    }
}

void BM_LaterLookup(benchmark::State& state)
{
    TokenDiscoveryService service;
    benchmark::DoNotOptimize(service.getPopularTokens(1));
    for (auto _ : state) benchmark::DoNotOptimize(service.getPopularTokens(1));
}

BENCHMARK(BM_BuildTableAndFirstLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseResourceOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterLookup)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
