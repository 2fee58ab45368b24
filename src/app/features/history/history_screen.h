#pragma once

#include "features/history/activity_feed_model.h"
#include "features/history/history_feed_presenter.h"
#include "utils/debouncer.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace corvane {

class ActivityFeedView;
class ActivityRowDelegate;
class BridgeTransferSource;
class IconButton;
class OnRampOrderSource;
class SettingsProvider;
class WalletProvider;
class WalletTextField;

/// The activity feed of the whole wallet: summary counts, filters, a search, day-grouped rows
/// painted by one delegate (200 at first, then 100 more per "Show more"), speed-up and cancel of
/// pending transactions, explorer links, bridge transfers and on-ramp orders, warning, empty and
/// error states, and the CSV export. Everything above the rows is one header widget that sits in
/// the list's first row, so the page scrolls as one list.
///
/// Rebuilds when wallet state, the settings, the bridge or the on-ramp source notify, when a
/// filter changes, and 320 ms after the last keystroke in the search. The bridge and on-ramp
/// sections stay hidden without their sources.
class HistoryScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 reloadIntervalMs = 60'000;

    HistoryScreen(WalletProvider& wallet, SettingsProvider* settings = nullptr, BridgeTransferSource* bridge = nullptr,
                  OnRampOrderSource* onRamp = nullptr, QWidget* parent = nullptr);
    ~HistoryScreen() override;

    /// Test hook: forgets the automatic reload shared by every instance.
    static void resetReloadLimitForTesting();

    HistoryQuery query() const;
    /// The records the filters select, in feed order (what the export writes).
    QList<TransactionModel> filteredTransactions() const;
    int visibleLimit() const { return m_visibleLimit; }
    ActivityFeedModel* feedModel() const { return m_model; }
    ActivityFeedView* feedView() const { return m_view; }
    ActivityRowDelegate* rowDelegate() const { return m_delegate; }
    QWidget* header() const { return m_header; }

    void setActivityFilter(HistoryActivityFilter filter);
    void setStatusFilter(HistoryStatusFilter filter);
    void setNetworkFilter(std::optional<QString> network);
    void setAssetFilter(std::optional<QString> asset);
    void showMore();
    void clearFilters();
    /// What pulling the list down does: reloads the history; the loading row shows meanwhile.
    QCoro::Task<void> pullToRefresh();

    QCoro::Task<void> exportCsv();
    /// The speed-up (or cancel) flow of one record row; a second start on a row whose flow runs
    /// is ignored.
    QCoro::Task<void> runPendingAction(int record, bool cancel);

Q_SIGNALS:
    /// The screen started a history reload: its automatic one, or a pull.
    void historyReloadStarted();
    /// The rows were rebuilt.
    void rebuilt();
    /// A pending action flow ended, whatever its outcome.
    void pendingActionFinished();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void rebuild();
    void resetLimitAndRebuild();
    void maybeReload();
    void updateSummary(const ActivitySummaryCounts& counts);
    void updateSelectors(const QStringList& networks, const QStringList& assets);
    void updateSections();
    void updateBanner(bool hasTransactions, bool hasError);
    void updateEmptyBlock(bool show, bool hasTransactions, bool hasActiveFilters, bool hasOffChain, bool offline,
                          const std::optional<QString>& error);
    void openRecord(int record);
    void openExplorer(int record);
    int headerHeight(int width) const;

    QPointer<WalletProvider> m_wallet;
    QPointer<SettingsProvider> m_settings;
    QPointer<BridgeTransferSource> m_bridge;
    QPointer<OnRampOrderSource> m_onRamp;

    Debouncer m_search{Debouncer::searchDelay};
    HistoryActivityFilter m_activity = HistoryActivityFilter::all;
    HistoryStatusFilter m_status = HistoryStatusFilter::all;
    std::optional<QString> m_network;
    std::optional<QString> m_asset;
    bool m_warningDismissed = false;
    int m_visibleLimit = ActivityFeedModel::pageSize;
    bool m_firstShown = false;
    QList<TransactionModel> m_all;
    QList<qsizetype> m_order;
    QSet<QString> m_runningActions;
    QString m_emptyKey;

    ActivityFeedModel* m_model = nullptr;
    ActivityRowDelegate* m_delegate = nullptr;
    ActivityFeedView* m_view = nullptr;

    QWidget* m_header = nullptr;
    IconButton* m_export = nullptr;
    WalletTextField* m_searchField = nullptr;
    QList<QLabel*> m_summary;
    QList<QWidget*> m_activityChips;
    QComboBox* m_statusBox = nullptr;
    QComboBox* m_networkBox = nullptr;
    QComboBox* m_assetBox = nullptr;
    QWidget* m_bridgeSection = nullptr;
    QWidget* m_onRampSection = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QWidget* m_loadingRow = nullptr;
    QWidget* m_emptyBlock = nullptr;
};

} // namespace corvane
