// The home screen's view state on the shell: search, balance mask, chart range, scrubbing and
// the memoised holdings.
#include "features/redesign/corvane_redesign_shell.h"
#include "state/provider_graph.h"

#include "features/redesign/home_asset_list.h"

namespace corvane {

void CorvaneRedesignShell::openHomeSearch()
{
    m_homeSearchOpen = true;
    m_homeSearchText.clear();
    rebuild();
}

// Clears the search text as well, so a later opening starts blank and no filter text outlives the
// closed search.
void CorvaneRedesignShell::closeHomeSearch()
{
    m_homeSearchOpen = false;
    m_homeSearchText.clear();
    rebuild();
}

void CorvaneRedesignShell::toggleBalanceHidden()
{
    m_balanceHidden = !m_balanceHidden;
    rebuild();
    HomePrefs::saveBalanceHidden(m_balanceHidden);
}

void CorvaneRedesignShell::selectChartRange(ChartRange range)
{
    m_chartRange = range;
    m_chartTouchActive = false;
    // Runs after m_chartRange is assigned, so startHomeChart() starts with the new range already
    // in place; starting it earlier would load under the old one.
    m_homeChartFuture = SharedResult<QList<double>>::start(startHomeChart());
    rebuild();
    HomePrefs::saveChartRange(range);
}

void CorvaneRedesignShell::scrubChart(double value)
{
    m_chartTouchValue = value;
    m_chartTouchActive = true;
    rebuild();
}

void CorvaneRedesignShell::endChartScrub()
{
    // An end without an active scrub returns here and costs no rebuild.
    if (!m_chartTouchActive) return;
    m_chartTouchActive = false;
    rebuild();
}

void CorvaneRedesignShell::syncHoldingsMemo()
{
    // The memo is reused only if a key exists, it equals the one recorded at the last build, and
    // both lists are filled; an absent key forces a new build on each call.
    if (m_visibleAssetsMemoKey && m_holdingsMemoKey == m_visibleAssetsMemoKey && m_allHoldingsMemo &&
        m_visibleHoldingsMemo)
        return;
    ++m_holdingsMemoBuilds;
    QList<ShellAsset> all;
    for (const ShellAsset& row : m_assets) {
        if (home_asset_list::isHolding(row)) all.append(row);
    }
    QList<ShellAsset> visible;
    for (const ShellAsset& row : visibleAssets()) {
        if (home_asset_list::isHolding(row)) visible.append(row);
    }
    m_allHoldingsMemo = std::move(all);
    m_visibleHoldingsMemo = std::move(visible);
    // Recorded only after visibleAssets() has run, so the key belongs to the rows just filtered.
    m_holdingsMemoKey = m_visibleAssetsMemoKey;
    // The snapshots derive from the full holdings list, so they are dropped with it and refilled
    // by the next analyticsSnapshots() call.
    m_analyticsSnapshotsMemo.reset();
}

// The reference points into the memo, so a later sync that rebuilds replaces the list behind it.
const QList<ShellAsset>& CorvaneRedesignShell::allHoldings()
{
    syncHoldingsMemo();
    return *m_allHoldingsMemo;
}

const QList<ShellAsset>& CorvaneRedesignShell::visibleHoldings()
{
    syncHoldingsMemo();
    return *m_visibleHoldingsMemo;
}

const QList<PortfolioAssetSnapshot>& CorvaneRedesignShell::analyticsSnapshots()
{
    syncHoldingsMemo();
    if (!m_analyticsSnapshotsMemo) {
        QList<PortfolioAssetSnapshot> snapshots;
        for (const ShellAsset& row : *m_allHoldingsMemo) {
            if (row.hasPrice && !row.isStablecoinEstimate && row.fiatValue > 0)
                snapshots.append(PortfolioAssetSnapshot::fromRow(row.symbol, row.fiatValue, row.change24h));
        }
        m_analyticsSnapshotsMemo = std::move(snapshots);
    }
    return *m_analyticsSnapshotsMemo;
}

} // namespace corvane
