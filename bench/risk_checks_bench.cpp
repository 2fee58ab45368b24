// The risk checks run on the UI thread before a signature sheet opens or a page loads: a
// megabyte of typed data should rate in well under 10 ms, a URL in well under 20 µs.
#include "core/phishing_detector.h"
#include "core/security/address_poisoning_detector.h"
#include "core/security/signature_risk_service.h"

#include <QStringList>
#include <QTimeZone>
#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

constexpr qsizetype kMegabyte = 1 << 20;

// A marketplace order of many items, about 1 MiB, shaped as pages send them.
QString megabyteOfTypedData()
{
    QString items;
    int i = 0;
    while (items.size() < kMegabyte - 600) {
        if (i) items += u',';
        items += QStringLiteral(R"({"itemType":2,"token":"0x%1","identifierOrCriteria":"%2",)"
                                R"("startAmount":"1","endAmount":"1","recipient":"0x%3","note":"Item \u00e9 %2"})")
                     .arg(i, 40, 16, QLatin1Char('0'))
                     .arg(i)
                     .arg(i * 7, 40, 16, QLatin1Char('0'));
        ++i;
    }
    return QStringLiteral(R"({"types":{"EIP712Domain":[{"name":"name","type":"string"}],"Order":[)"
                          R"({"name":"offerer","type":"address"}]},"primaryType":"Order",)"
                          R"("domain":{"name":"Market","version":"1.5","chainId":1},)"
                          R"("message":{"offerer":"0x1111111254eeb25477b68fb85ed929f73a960582","offer":[%1],)"
                          R"("owner":"0xabc","spender":"0xdef","value":"1","deadline":1700000000}})")
        .arg(items);
}

void BM_EvaluateMegabyteOfTypedData(benchmark::State& state)
{
    const SignatureRiskService service(QTimeZone::utc());
    const QString payload = megabyteOfTypedData();
    const QString method = QStringLiteral("eth_signTypedData_v4");
    if (service.evaluate(method, payload).warnings.size() != 3) state.SkipWithError("the permit was not recognised");
    for (auto _ : state) benchmark::DoNotOptimize(service.evaluate(method, payload));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * payload.size() * 2);
}
BENCHMARK(BM_EvaluateMegabyteOfTypedData)->Unit(benchmark::kMillisecond);

void BM_EvaluateMegabyteMessage(benchmark::State& state)
{
    const QString payload = QStringLiteral("0x") + QString(kMegabyte, u'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(SignatureRiskService::instance().evaluate(QStringLiteral("personal_sign"), payload));
    }
}
BENCHMARK(BM_EvaluateMegabyteMessage)->Unit(benchmark::kMicrosecond);

void BM_AnalyzeUrl(benchmark::State& state, const char* url)
{
    const QString text = QString::fromUtf8(url);
    for (auto _ : state) benchmark::DoNotOptimize(PhishingDetector::analyzeUrl(text));
}
BENCHMARK_CAPTURE(BM_AnalyzeUrl, clean, "https://app.uniswap.org/swap?chain=mainnet&inputCurrency=ETH")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AnalyzeUrl, look_alike, "https://app.unlswap.org/#/swap")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AnalyzeUrl, blocked_sub_host, "https://claim.omisegoairdrop.net/airdrop")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AnalyzeUrl, unicode_host, "https://app.unisw\xd0\xb0p.org/")->Unit(benchmark::kMicrosecond);

void BM_AddressPoisoningOfHundredCandidates(benchmark::State& state)
{
    QStringList candidates;
    for (int i = 0; i < 100; ++i) candidates.append(QStringLiteral("0x%1").arg(i * 7919, 40, 16, QLatin1Char('0')));
    const QString entered = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");
    for (auto _ : state) benchmark::DoNotOptimize(AddressPoisoningDetector::instance().analyze(entered, candidates));
}
BENCHMARK(BM_AddressPoisoningOfHundredCandidates)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
