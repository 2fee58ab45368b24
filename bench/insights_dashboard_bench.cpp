// One notification of the insights state on a shown insights dashboard (offscreen, 900 × 1100)
// holding nine heatmap tiles, six allocation rows, three signal cards and three whale cards:
// the dashboard brings its built widgets up to date in place and the posted layout runs
// (goal: at most 4 ms). Each notification changes the hero's score and one alert's title, so
// the update has something to draw.
#include "bench_summary.h"
#include "features/premium/screens/insights_screen.h"
#include "state/premium_provider.h"
#include "ui_kit/navigation/wallet_page_route.h"

#include "support/premium_provider_test_access.h"
#include "support/wallet_provider_prices_test_access.h"
#include "ui/home_shell_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace corvane::test {
namespace {

TokenModel priced(int i, double usd, double change)
{
    return TokenModel{.address = QStringLiteral("0x%1").arg(QString::number(0x7000 + i, 16).rightJustified(40, u'0')),
                      .symbol = QStringLiteral("TK%1").arg(i),
                      .name = QStringLiteral("Token %1").arg(i),
                      .decimals = 18,
                      .balance = BigInt(1'000'000'000'000'000'000LL),
                      .priceUsd = usd,
                      .priceChange24h = change};
}

class DashboardHarness : public HomeShellTest {
public:
    DashboardHarness()
    {
        SetUp();
        premium = std::make_unique<PremiumProvider>();
        spinUntil([&] { return !premium->isBootstrapping(); });
        QList<TokenModel> tokens;
        double total = 0;
        for (int i = 0; i < 12; ++i) {
            const double usd = 1000.0 / (i + 1);
            tokens.append(priced(i, usd, (i % 7) - 3.5));
            total += usd;
        }
        WalletProviderPricesTestAccess{*wallet}.setPortfolio(total, 0);
        WalletProviderAssetsTestAccess{*wallet}.setTokens(tokens);
        WalletProviderTestAccess{*wallet}.notifyNow();
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock->nowMs()).toLocalTime();
        for (int i = 0; i < 5; ++i) {
            alerts.append(SmartAlertItem{QStringLiteral("Alert %1").arg(i), QStringLiteral("What moved, in a sentence."), QStringLiteral("Market"),
                                         SmartAlertSeverity(i % 3), now.addSecs(-60 * i), QStringLiteral("TK%1").arg(i)});
            whales.append(WhaleActivityItem{QStringLiteral("w%1").arg(i), QStringLiteral("Flow %1").arg(i), QStringLiteral("Body"),
                                            QStringLiteral("TK%1").arg(i), QStringLiteral("$1.2M"), WhaleActivityImpact(i % 2), now.addSecs(-300 * i),
                                            i == 0 ? QStringLiteral("A note on the flow.") : QString()});
        }
        insight.healthScore.value = 70;
        insight.summary = QStringLiteral("Balanced enough.");
        PremiumProviderTestAccess{*premium}.commit(insight, alerts, whales);
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(900, 1100);
        host->show();
        WalletProvider* w = wallet;
        PremiumProvider* p = premium.get();
        host->navigator()->push(new WalletPageRoute([w, p] { return new InsightsScreen(w, p); }, QStringLiteral("InsightsScreen")));
        spinUntil([&] { return (screen = host->findChild<InsightsScreen*>()) != nullptr; });
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    ~DashboardHarness() override
    {
        host.reset();
        premium.reset();
        TearDown();
    }
    void TestBody() override {}

    /// One notification: a new score and one changed title.
    double notifyMs(int step)
    {
        insight.healthScore.value = 60 + step % 30;
        alerts[0].title = QStringLiteral("Alert 0 · %1").arg(step % 2);
        QElapsedTimer timer;
        timer.start();
        PremiumProviderTestAccess{*premium}.commit(insight, alerts, whales);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return double(timer.nsecsElapsed()) / 1e6;
    }

    std::unique_ptr<PremiumProvider> premium;
    InsightsScreen* screen = nullptr;
    PortfolioInsight insight;
    QList<SmartAlertItem> alerts;
    QList<WhaleActivityItem> whales;
};

void BM_DashboardNotification(benchmark::State& state)
{
    DashboardHarness h;
    if (!h.screen || h.screen->heatmapTiles().size() != 9) {
        state.SkipWithError("the dashboard does not show nine tiles");
        return;
    }
    int step = 0;
    for (auto _ : state) state.SetIterationTime(h.notifyMs(++step) / 1e3);
    state.counters["aim_ms"] = 4;
    state.counters["tiles"] = double(h.screen->heatmapTiles().size());
    state.counters["allocation_rows"] = double(h.screen->allocationSegments().size());
    state.counters["syncs"] = double(h.screen->syncCount());
}
BENCHMARK(BM_DashboardNotification)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
} // namespace corvane::test

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
