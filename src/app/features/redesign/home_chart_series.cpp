// The home shell's price lines: the portfolio series, the row sparklines and the asset charts,
// with the caches that keep their pending results.
#include "features/redesign/corvane_redesign_shell.h"
#include "state/provider_graph.h"

#include "features/redesign/home_asset_list.h"
#include "platform/clock_timer.h"
#include "state/wallet_provider.h"

#include <QCoro/QCoroSignal>
#include <algorithm>

namespace corvane {

namespace {

// Gives an asset without a price source an empty chart through the same awaitable type, so callers
// need no separate branch.
QCoro::Task<PriceChart> noHistory() { co_return PriceChart{}; }

// The contract is taken by value because the coroutine outlives the caller's expression. The
// wallet is tested once, before the request, and is not touched after the await.
QCoro::Task<PriceChart> tokenHistory(QPointer<WalletProvider> wallet, QString contract, int days)
{
    if (!wallet) co_return PriceChart{};
    PriceChart chart = co_await wallet->loadTokenPriceChart(std::move(contract), days);
    co_return chart;
}

QCoro::Task<PriceChart> nativeHistory(QPointer<WalletProvider> wallet, int days)
{
    if (!wallet) co_return PriceChart{};
    PriceChart chart = co_await wallet->loadNativePriceChart(days);
    co_return chart;
}

QCoro::Task<PriceChart> marketHistory(std::shared_ptr<PriceService> service, std::shared_ptr<HttpClient> client,
                                      QString coinId, int days, QString currency)
{
    // Both stay alive for the whole call, even when the shell goes away meanwhile.
    Q_UNUSED(client);
    PriceChart chart = co_await service->getNativePriceChart(std::move(coinId), days, std::move(currency));
    co_return chart;
}

// Waits out the delay, then loads seven days of prices and reduces them to the sparkline's points.
// The asset is a copy, since a reference could dangle by the time the timer fires.
QCoro::Task<QList<double>> staggeredSparkline(QPointer<CorvaneRedesignShell> shell, ShellAsset asset,
                                              std::chrono::milliseconds delay)
{
    if (delay.count() > 0) {
        ClockTimer timer;
        timer.start(delay);
        co_await qCoro(&timer, &ClockTimer::timeout);
    }
    // The shell may have been destroyed during the wait, so it is tested only now; an empty list
    // then ends the load quietly.
    if (!shell) co_return QList<double>{};
    QCoro::Task<PriceChart> request = shell->priceHistoryForAsset(asset, 7);
    const PriceChart history = co_await std::move(request);
    co_return PortfolioSeries::toSeries(history, PortfolioSeries::kSparklinePoints);
}

QCoro::Task<QList<double>> assetChart(QCoro::Task<PriceChart> request)
{
    const PriceChart history = co_await std::move(request);
    co_return PortfolioSeries::toSeries(history, PortfolioSeries::kAssetChartPoints);
}

} // namespace

// A plain function that picks a loader and returns its task, so `asset` is read only during the
// call and need not outlive it. The sources are tried in order: contract, native coin, known
// market id, and finally an empty chart.
QCoro::Task<PriceChart> CorvaneRedesignShell::priceHistoryForAsset(const ShellAsset& asset, int days)
{
    WalletProvider& w = wallet();
    const QString symbol = asset.symbol.trimmed().toUpper();
    // The contract goes first so that a token sharing its symbol with the chain's coin still gets
    // its own prices.
    if (!asset.isNative && asset.contract && !asset.contract->isEmpty())
        return tokenHistory(QPointer<WalletProvider>(&w), *asset.contract, days);
    if (symbol == w.currentChain().symbol.trimmed().toUpper() || symbol == QLatin1String("ETH"))
        return nativeHistory(QPointer<WalletProvider>(&w), days);
    if (const std::optional<QString> id = home_asset_list::marketIdForSymbol(symbol))
        return marketHistory(m_priceService, m_priceHttpClient, *id, days, w.fiatCurrency().trimmed().toLower());
    return noHistory();
}

QCoro::Task<QList<double>> CorvaneRedesignShell::startHomeChart()
{
    if (m_options.loadHomeChartPoints) return m_options.loadHomeChartPoints(*this);
    return loadHomeChartPoints();
}

// Callers share one pending result until invalidateDerivedCaches drops it; the next call then
// starts a new load.
SharedResult<QList<double>> CorvaneRedesignShell::homeChartFutureFor()
{
    if (!m_homeChartFuture) m_homeChartFuture = SharedResult<QList<double>>::start(startHomeChart());
    return *m_homeChartFuture;
}

// Builds the portfolio line from the most valuable holdings. The range and rows are read before
// the first suspension, so a later change of range cannot mix two ranges in one result.
QCoro::Task<QList<double>> CorvaneRedesignShell::loadHomeChartPoints()
{
    const int days = chartRangeDays(m_chartRange);
    QList<ShellAsset> rows;
    // A failure while building the rows counts as having no holdings and yields an empty series.
    try {
        rows = (m_options.buildAssets ? m_options.buildAssets(*this) : buildAssets()).rows;
    } catch (...) {
        rows.clear();
    }
    QList<ShellAsset> chosen;
    for (const ShellAsset& row : rows) {
        if (row.fiatValue > PortfolioSeries::kMinChartHoldingValue && row.amount > 0) chosen.append(row);
    }
    // Sorting must come before the cut below, so that the largest holdings survive it. Being
    // stable, it keeps rows of equal value in their given order.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const ShellAsset& a, const ShellAsset& b) { return a.fiatValue > b.fiatValue; });
    if (chosen.size() > PortfolioSeries::kMaxChartHoldings) chosen.resize(PortfolioSeries::kMaxChartHoldings);
    if (chosen.isEmpty()) co_return QList<double>{};

    // After the await only locals are used, and each fetch tests the shell again, because it may
    // be gone before the later requests start.
    QPointer<CorvaneRedesignShell> self(this);
    auto fetch = [self, chosen, days](int index) -> QCoro::Task<PriceChart> {
        if (!self) return noHistory();
        return self->priceHistoryForAsset(chosen[index], days);
    };
    QCoro::Task<QList<PriceChart>> histories = PortfolioSeries::fetchPriceSeries(static_cast<int>(chosen.size()), fetch);
    const QList<PriceChart> found = co_await std::move(histories);
    QList<PortfolioSeries::Holding> holdings;
    // Amounts and charts are paired by index. If fewer charts come back than holdings, the rest
    // get an empty chart.
    for (qsizetype i = 0; i < chosen.size(); ++i)
        holdings.append({chosen[i].amount, i < found.size() ? found[i] : PriceChart{}});
    QList<double> series = PortfolioSeries::buildPortfolioSeries(holdings);
    // A single point cannot form a line, so it is returned as an empty series.
    if (series.size() <= 1) series.clear();
    co_return series;
}

QString CorvaneRedesignShell::sparklineKey(const ShellAsset& asset)
{
    return QStringList{asset.chainKey, asset.symbol, asset.contract ? *asset.contract : QStringLiteral("native")}.join(u':');
}

// The delay grows with the number of cached entries, finished ones included: the first asset waits
// 0, the second one stagger step, the fourth three. It must be computed before the insert, or the
// first would wait too.
std::optional<SharedResult<QList<double>>> CorvaneRedesignShell::sparklineFutureForAsset(const ShellAsset& asset)
{
    const QString key = sparklineKey(asset);
    if (const auto it = m_sparklineFutures.constFind(key); it != m_sparklineFutures.cend()) return *it;
    const std::chrono::milliseconds delay(PortfolioSeries::kSparklineStaggerMs * m_sparklineFutures.size());
    SharedResult<QList<double>> future =
        SharedResult<QList<double>>::start(staggeredSparkline(QPointer<CorvaneRedesignShell>(this), asset, delay));
    m_sparklineFutures.insert(key, future);
    return future;
}

// Period, currency and chain id belong in the key because the loaded prices depend on them;
// without them a change of currency could show the old chart.
QString CorvaneRedesignShell::assetChartKey(const ShellAsset& asset) const
{
    return QStringList{asset.chainKey, asset.symbol, asset.contract ? *asset.contract : QStringLiteral("native"),
                       m_assetChartPeriod, wallet().fiatCurrency().trimmed().toLower(),
                       QString::number(wallet().currentChain().chainId)}
        .join(u'|');
}

// The lambda captures by reference, so it has to run before this call returns. Day count and key
// both derive from the current period and so agree.
SharedResult<QList<double>> CorvaneRedesignShell::assetChartFutureFor(const ShellAsset& asset)
{
    const int days = PortfolioSeries::daysForAssetPeriod(m_assetChartPeriod);
    return m_assetChartFutures.getOrCreate(assetChartKey(asset), [&] {
        return SharedResult<QList<double>>::start(assetChart(priceHistoryForAsset(asset, days)));
    });
}

// The cache is emptied before the rebuild, so charts requested by it start afresh. Choosing the
// current period again keeps the loaded charts.
void CorvaneRedesignShell::setAssetChartPeriod(const QString& period)
{
    if (period == m_assetChartPeriod) return;
    m_assetChartPeriod = period;
    m_assetChartFutures.clear();
    rebuild();
}

} // namespace corvane
