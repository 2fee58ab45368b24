// The home shell's live loads: wallet refresh, mini balances, market snapshots and the
// derived caches they drop.
#include "features/redesign/corvane_redesign_shell.h"

#include "core/portfolio/home_multichain_balance_aggregator.h"
#include "features/redesign/home_asset_list.h"
#include "features/redesign/tracked_market_board.h"
#include "models/chain_model.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/errors.h"
#include "utils/user_facing_error.h"

#include <algorithm>

namespace corvane {

namespace {

// Without a wallet the result is empty rather than an error, so the awaiting code handles both
// cases alike.
QCoro::Task<std::optional<SecretBytes>> loadMnemonic(QPointer<WalletProvider> wallet)
{
    if (!wallet) co_return std::nullopt;
    std::optional<SecretBytes> phrase = co_await wallet->loadHdMnemonic();
    co_return phrase;
}

QCoro::Task<PriceSnapshotMap> nativeSnapshots(std::shared_ptr<PriceService> service, std::shared_ptr<HttpClient> client,
                                              QList<ChainModel> chains, QString currency)
{
    // Both stay alive for the whole call, even when the shell goes away meanwhile.
    Q_UNUSED(client);
    PriceSnapshotMap result = co_await service->getNativePriceSnapshots(std::move(chains), std::move(currency));
    co_return result;
}

} // namespace

bool CorvaneRedesignShell::shouldWarmHomeDecorations() const
{
    return m_activeScreen == QLatin1String("home") || m_activeScreen == QLatin1String("discover");
}

bool CorvaneRedesignShell::isTrackedSnapshotRefreshPending() const
{
    return m_trackedSnapshotDebounce && m_trackedSnapshotDebounce->isActive();
}

// Each memo is dropped together with its key, so a key can never vouch for a missing value.
// Callers switch off the groups they want to keep.
void CorvaneRedesignShell::invalidateDerivedCaches(ShellDerivedCaches which)
{
    if (which.assets) {
        m_assetsMemoKey.reset();
        m_assetsMemo.reset();
        m_visibleAssetsMemoKey.reset();
        m_visibleAssetsMemo.reset();
    }
    if (which.trackedAssets) {
        m_trackedAssetsMemoKey.reset();
        m_trackedAssetsMemo.reset();
    }
    if (which.homeChart) m_homeChartFuture.reset();
    // Emptying this also restarts the sparkline stagger, because the delay is computed from the
    // cache's size.
    if (which.sparklines) m_sparklineFutures.clear();
    if (which.assetCharts) m_assetChartFutures.clear();
}

// A new order changes the asset rows but neither the tracked assets nor the single asset charts,
// so those two stay cached. Choosing the current order again neither rebuilds nor saves.
void CorvaneRedesignShell::setAssetSortOrder(AssetSortOrder order)
{
    if (order == m_assetSortOrder) return;
    m_assetSortOrder = order;
    invalidateDerivedCaches({.trackedAssets = false, .assetCharts = false});
    rebuild();
    HomePrefs::saveSortOrder(order);
}

void CorvaneRedesignShell::openTokenDetail(const ShellAsset& asset)
{
    if (m_options.openTokenDetail) m_options.openTokenDetail(*this, asset);
    else openTrackedTokenDetail(*this, asset);
}

// Refreshes the wallet, then renews what depends on it. Each load takes a new generation number,
// and after the await only the newest may publish its result or end the loading state.
QCoro::Task<void> CorvaneRedesignShell::loadLiveWalletData(bool force)
{
    const qint64 now = Clock::instance().monotonicMs();
    // With a throttle of 5000 ms and a last load at 1000, an unforced call at 4000 returns here,
    // while one at 6000 goes on. The time is stamped at the start, so a failed load also holds
    // back the next one.
    if (!force && m_lastLiveLoadAt && now - *m_lastLiveLoadAt < m_options.liveLoadThrottle.count()) co_return;
    m_lastLiveLoadAt = now;
    const int generation = ++m_loadGeneration;
    m_isLoading = true;
    rebuild();

    QPointer<CorvaneRedesignShell> self(this);
    QPointer<WalletProvider> wallet(&this->wallet());
    // Read beside the refresh; only a load that reaches the mini balances waits for it.
    auto mnemonic = std::make_shared<QCoro::Task<std::optional<SecretBytes>>>(loadMnemonic(wallet));
    // The exception is kept until the shell is known to exist, since reporting it needs the shell
    // as the parent of the message.
    std::exception_ptr failure;
    try {
        if (!wallet) throw AppError(QStringLiteral("Wallet is locked"));
        QCoro::Task<void> refresh = m_options.refreshWalletData ? m_options.refreshWalletData(*wallet, !force)
                                                                : wallet->refreshWalletData(!force);
        co_await std::move(refresh);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // On failure the caches and the last-updated time stay as they were, so the earlier figures
    // remain on show.
    if (failure) {
        WalletSnackBar::show(this, UserFacingError::from(failure, UserFacingContext::wallet));
    } else if (m_loadGeneration == generation) {
        // Must run before the chart is started on the next line, because it resets the home chart
        // and would discard the new one.
        invalidateDerivedCaches();
        if (shouldWarmHomeDecorations()) m_homeChartFuture = SharedResult<QList<double>>::start(startHomeChart());
        m_lastUpdatedAt = Clock::instance().now();
        m_isLoading = false;
        rebuild();
        // Neither follow-up is awaited: the main figures are already shown, and these update the
        // shell later if the generation still matches.
        if (m_activeScreen == QLatin1String("home")) refreshMiniBalances(force, generation, mnemonic);
        if (shouldWarmHomeDecorations()) scheduleTrackedSnapshotRefresh(generation);
    }
    // Reached with the flag still set when the newest load failed. An outdated load leaves the
    // flag alone, as it now belongs to the newer one.
    if (m_loadGeneration == generation && m_isLoading) {
        m_isLoading = false;
        rebuild();
    }
}

// Loads the mini balances after the phrase is available and replaces the map as a whole, so
// symbols missing from the new result disappear.
QCoro::Task<void> CorvaneRedesignShell::refreshMiniBalances(bool force, int generation,
                                                            std::shared_ptr<QCoro::Task<std::optional<SecretBytes>>> mnemonic)
{
    QPointer<CorvaneRedesignShell> self(this);
    // Keeps the running count right on each way out, including early returns and exceptions. The
    // constructor uses the shell unchecked, so the guard has to be created before the first await;
    // the destructor tests it because the shell may be gone by then.
    struct Running {
        QPointer<CorvaneRedesignShell> shell;
        explicit Running(QPointer<CorvaneRedesignShell> s) : shell(std::move(s)) { ++shell->m_miniLoadsRunning; }
        ~Running()
        {
            if (shell) --shell->m_miniLoadsRunning;
        }
    } running{self};
    try {
        std::optional<SecretBytes> phrase = co_await *mnemonic;
        // Gives up this coroutine's share of the task, so that it does not hold the task and its
        // phrase through the balance load.
        mnemonic.reset();
        if (!self) co_return;
        // Wallet values are read after the await, so they describe the account as it is when the
        // load starts. A missing address is passed on as empty.
        WalletProvider& w = wallet();
        std::optional<QString> address;
        if (w.address()) address = w.address()->trimmed().toLower();
        const int index = w.currentAccountIndex();
        const QString currency = w.fiatCurrency().trimmed().toLower();
        QCoro::Task<HomeMiniBalanceMap> load =
            m_options.loadMiniBalances
                ? m_options.loadMiniBalances(index, std::move(address), force, std::move(phrase), currency)
                : m_miniBalanceAggregator->loadBalances(index, std::move(address), force, std::move(phrase), currency);
        const HomeMiniBalanceMap result = co_await std::move(load);
        // If load 4 began while load 3 was waiting, the balances of load 3 are dropped here.
        if (!self || m_loadGeneration != generation) co_return;
        QMap<QString, HomeMiniBalance> balances;
        for (const auto& [symbol, balance] : result) balances.insert(symbol, balance);
        m_miniBalances = std::move(balances);
        // Only the asset rows are dropped; the charts and sparklines already loading for this
        // generation are kept.
        invalidateDerivedCaches({.trackedAssets = false, .homeChart = false, .sparklines = false, .assetCharts = false});
        m_lastUpdatedAt = Clock::instance().now();
        rebuild();
    } catch (...) {
        // The strip keeps what it showed; its entries carry their own errors.
    }
}

// Replaces any waiting timer, so a burst of loads leads to one refresh, counted from the last of
// them. Deleting the old timer also removes its connection; on the first call the pointer is null
// and the delete does nothing.
void CorvaneRedesignShell::scheduleTrackedSnapshotRefresh(int generation)
{
    delete m_trackedSnapshotDebounce;
    m_trackedSnapshotDebounce = new ClockTimer(this);
    connect(m_trackedSnapshotDebounce, &ClockTimer::timeout, this, [this, generation] {
        if (m_loadGeneration != generation) return;
        refreshTrackedMarketSnapshots(generation);
    });
    m_trackedSnapshotDebounce->start(m_options.trackedSnapshotDebounce);
}

// With a generation, the result is used only while that load is still the newest; without one, it
// is accepted whenever it arrives.
QCoro::Task<void> CorvaneRedesignShell::refreshTrackedMarketSnapshots(std::optional<int> generation)
{
    QPointer<CorvaneRedesignShell> self(this);
    try {
        QCoro::Task<QMap<QString, TokenPriceSnapshot>> load = loadTrackedMarketSnapshots();
        QMap<QString, TokenPriceSnapshot> snapshots = co_await std::move(load);
        if (!self) co_return;
        if (generation && *generation != m_loadGeneration) co_return;
        m_trackedSnapshots = std::move(snapshots);
        invalidateDerivedCaches({.assets = false, .homeChart = false, .sparklines = false, .assetCharts = false});
        m_lastUpdatedAt = Clock::instance().now();
        rebuild();
    } catch (...) {
        // The discover tab keeps its previous figures.
    }
}

// Translates symbols to market ids, asks for all prices in one request, and maps the answers back
// to the symbols. The shell's members are read only before the await.
QCoro::Task<QMap<QString, TokenPriceSnapshot>> CorvaneRedesignShell::loadTrackedMarketSnapshots()
{
    const QStringList symbols = resolvedHomeSpotlightSymbols();
    QStringList ids;
    for (const QString& symbol : symbols) {
        if (const std::optional<QString> id = home_asset_list::marketIdForSymbol(symbol)) ids.append(*id);
    }
    // Two symbols may share one id, which is then requested once and handed to both below. Sorting
    // makes the request independent of the order of the symbols.
    ids.removeDuplicates();
    std::sort(ids.begin(), ids.end());
    if (ids.isEmpty()) co_return {};
    QList<ChainModel> chains;
    for (const QString& id : ids) {
        // The price service takes chains, so each id is wrapped in a chain entry that serves only
        // to carry it into the request.
        ChainModel chain;
        chain.chainId = 0;
        chain.name = id;
        chain.symbol = id.toUpper();
        chain.coingeckoId = id;
        chain.supportsEip1559 = true;
        chain.isCustom = false;
        chain.chainFamily = ChainFamily::evm;
        chains.append(std::move(chain));
    }
    QCoro::Task<PriceSnapshotMap> request =
        nativeSnapshots(m_priceService, m_priceHttpClient, std::move(chains), wallet().fiatCurrency().trimmed().toLower());
    const PriceSnapshotMap prices = co_await std::move(request);
    QMap<QString, TokenPriceSnapshot> result;
    for (const QString& symbol : symbols) {
        const std::optional<QString> id = home_asset_list::marketIdForSymbol(symbol);
        if (!id) continue;
        const auto it = prices.constFind(*id);
        // A symbol without a returned price is left out of the map rather than given a zero.
        if (it != prices.cend()) result.insert(symbol, *it);
    }
    co_return result;
}

} // namespace corvane
