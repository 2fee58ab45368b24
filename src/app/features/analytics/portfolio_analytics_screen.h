#pragma once

#include "core/portfolio/portfolio_analytics_service.h"
#include "core/portfolio_history_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace corvane {

class KeyedWidgetList;
class PortfolioPnlChart;
class PullToRefresh;
class StyledLabel;
class WalletProvider;

/// The portfolio in figures: the total with its daily, weekly and monthly changes and the top
/// movers, the P&L chart over the stored daily history, and the allocation by token and by
/// chain, all in the wallet's currency. Its top bar exports the figures as CSV text through
/// the share sheet. Rebuilt in place whenever wallet state changes.
class PortfolioAnalyticsScreen : public QWidget {
    Q_OBJECT
public:
    /// Token rows the allocation card shows; the export has them all.
    static constexpr int maxTokenRows = 20;

    explicit PortfolioAnalyticsScreen(WalletProvider& wallet, QWidget* parent = nullptr);
    ~PortfolioAnalyticsScreen() override;

    /// The snapshot of the last build: what the export writes.
    const PortfolioAnalyticsSnapshot& snapshot() const { return m_snapshot; }
    /// The stored history as last read (empty while the read is pending or after it failed).
    const QList<PortfolioSnapshot>& history() const { return m_history; }
    bool isHistoryPending() const { return m_historyPending; }
    /// The chart, or null while it is not shown.
    PortfolioPnlChart* chart() const;

    /// Pull to refresh: a full wallet refresh, then the history read again.
    QCoro::Task<void> refresh();
    QCoro::Task<void> exportCsv();
    /// "12.34%" or "—" for a figure that is not finite.
    static QString percentText(double value);

Q_SIGNALS:
    /// After each history read, finished or failed.
    void historyLoaded();
    /// After an export was handed over (or refused).
    void exported();

private:
    QCoro::Task<void> refreshHistory();
    void rebuild();

    QPointer<WalletProvider> m_wallet;
    PortfolioHistoryService m_historyService;
    PortfolioAnalyticsService m_analytics;
    PortfolioAnalyticsSnapshot m_snapshot;
    QList<PortfolioSnapshot> m_history;
    bool m_historyPending = false;
    int m_historyGeneration = 0;
    StyledLabel* m_total;
    StyledLabel* m_daily;
    StyledLabel* m_weekly;
    StyledLabel* m_monthly;
    StyledLabel* m_gainer;
    StyledLabel* m_loser;
    QWidget* m_chartSlot;
    PortfolioPnlChart* m_chart = nullptr;
    KeyedWidgetList* m_tokenRows;
    StyledLabel* m_noTokens;
    KeyedWidgetList* m_chainRows;
    PullToRefresh* m_pull;
};

} // namespace corvane
