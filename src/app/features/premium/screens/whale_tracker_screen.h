#pragma once

#include "core/premium/whale_tracker_service.h"
#include "models/whale_activity_item.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvane {

class AppCard;
class FilledButton;
class KeyedWidgetList;
class PremiumProvider;
class ProgressRing;
class PullToRefresh;
class StyledLabel;
class WalletScrollArea;
class WalletTextField;

namespace whale_tracker_view {

struct ChainOption {
    QString value;
    QString label;
};
struct MinValueOption {
    int value;
    QString label;
};

/// "all" / "All Chains", "ethereum" / "Ethereum", "solana" / "Solana".
const QList<ChainOption>& chainOptions();
/// 10000 / "> $10K", 100000 / "> $100K", 1000000 / "> $1M".
const QList<MinValueOption>& minValueOptions();

/// What a load shows, from the joined answers: newest first, only the selected chain (unless
/// "all") and only transfers worth at least the selected minimum, Solana's included.
QList<WhaleActivity> shownActivities(QList<WhaleActivity> joined, const QString& chainFilter, int minValueUsd);

/// The first transfer of a watched wallet (sender or receiver, any letter case) worth at
/// least 1,000,000 USD, walking `activities` in order; nothing when none qualifies.
std::optional<WhaleActivity> watchedAlertFor(const QList<WhaleActivity>& activities, const QList<WatchedWallet>& watched);

/// The three tiles over the content: (label, count, colour) each.
struct StatTile {
    QString label;
    int count = 0;
    QRgb color = 0;
};
QList<StatTile> statTiles(const QList<WhaleActivity>& live, const QList<WhaleActivityItem>& feed);

/// "Updated ", the age of the newest live transfer (else of the feed's last item, else
/// "just now"), and " · Large wallet activity".
QString updatedLine(const QList<WhaleActivity>& live, const QList<WhaleActivityItem>& feed);

} // namespace whale_tracker_view

/// The dialog that adds a watched wallet: an address (an EVM address or 32 to 44 Base58
/// characters, after trimming) and an optional label (the address's first 8 characters when
/// left empty). "Add Wallet" calls `save` and closes the dialog when it completes; while it
/// runs the button shows a spinner and ignores taps. A save that fails leaves the dialog in
/// its saving state; "Cancel" still closes it.
class AddWatchedWalletDialog : public QWidget {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<void>(QString address, QString label)>;

    static const QString kInvalidAddressText;

    explicit AddWatchedWalletDialog(Save save, QWidget* parent = nullptr);

    /// `address` as typed, before trimming.
    static bool isValidAddress(const QString& address);

    QLineEdit* addressEdit() const;
    QLineEdit* labelEdit() const;
    FilledButton* addButton() const { return m_add; }
    QWidget* cancelButton() const { return m_cancel; }
    StyledLabel* errorLabel() const { return m_error; }
    ProgressRing* spinner() const { return m_spinner; }
    bool isSaving() const { return m_saving; }

    QCoro::Task<void> save();

Q_SIGNALS:
    void saveStarted();

private:
    void dismiss();

    Save m_save;
    WalletTextField* m_address = nullptr;
    WalletTextField* m_label = nullptr;
    StyledLabel* m_error = nullptr;
    FilledButton* m_add = nullptr;
    QWidget* m_cancel = nullptr;
    ProgressRing* m_spinner = nullptr;
    bool m_saving = false;
};

/// "Whale Flow": large on-chain transfers from the whale tracker, the insights state's
/// whale-flow feed and the watched wallets, filtered by chain and a minimum value. It loads
/// when it opens, on pull-to-refresh, on a filter change and on Retry (a load asked for while
/// one runs is dropped), and raises one notice per load when a watched wallet moved at least
/// 1,000,000 USD. It makes its own tracker service and keeps it while open.
class WhaleTrackerScreen : public QWidget {
    Q_OBJECT
public:
    using ServiceFactory = std::function<std::shared_ptr<WhaleTrackerService>()>;

    static const QString kLoadErrorText;

    /// `premium` null: no feed.
    explicit WhaleTrackerScreen(PremiumProvider* premium, QWidget* parent = nullptr);
    ~WhaleTrackerScreen() override;

    /// Test hook: the service every new screen makes (empty: the real one).
    static void setServiceFactoryForTesting(ServiceFactory factory);

    bool isLoading() const { return m_loading; }
    const std::optional<QString>& errorText() const { return m_error; }
    const QString& chainFilter() const { return m_chainFilter; }
    int minValue() const { return m_minValue; }
    const QList<WhaleActivity>& liveActivities() const { return m_live; }
    const QList<WatchedWallet>& watchedWallets() const { return m_watched; }
    const QList<WhaleActivity>& watchedActivity() const { return m_watchedActivity; }
    QList<WhaleActivityItem> feed() const;

    /// Taps on the filter rows: sets the filter and loads.
    void selectChain(const QString& value);
    void selectMinValue(int value);
    QCoro::Task<void> load();
    QCoro::Task<void> loadWatchedWallets();
    QCoro::Task<void> removeWatched(QString address);
    /// The dialog, shown over the screen; null when the screen is not in an overlay host.
    AddWatchedWalletDialog* showAddWatchedWalletDialog();

    // What is drawn, for the tests.
    QWidget* chainChip(const QString& value) const;
    QWidget* minValueChip(int value) const;
    QWidget* spinner() const { return m_spinner; }
    QWidget* errorCard() const { return m_errorCard; }
    QWidget* retryButton() const { return m_retry; }
    QWidget* sections() const { return m_sections; }
    StyledLabel* updatedLabel() const { return m_updated; }
    QList<QWidget*> statBoxes() const { return m_stats; }
    QWidget* onChainHeading() const { return m_onChainHeading; }
    KeyedWidgetList* liveList() const { return m_liveList; }
    QWidget* feedHeading() const { return m_feedHeading; }
    KeyedWidgetList* feedList() const { return m_feedList; }
    QWidget* watchedHeading() const { return m_watchedHeading; }
    StyledLabel* watchedCount() const { return m_watchedCount; }
    KeyedWidgetList* chipList() const { return m_chipList; }
    KeyedWidgetList* watchedList() const { return m_watchedList; }
    QWidget* emptyState() const { return m_empty; }
    QWidget* addAction() const { return m_addAction; }
    PullToRefresh* pull() const { return m_pull; }
    WalletScrollArea* scrollArea() const { return m_scroll; }

Q_SIGNALS:
    /// A load ended (applied or not), or was dropped.
    void loadSettled();
    /// A read of the watched wallets ended.
    void watchedSettled();

private:
    void sync();
    void syncFilters();
    void checkWatchedAlerts(const QList<WhaleActivity>& activities);
    void showWatchedAlert(const WhaleActivity& activity);
    QWidget* buildFilters();

    QPointer<PremiumProvider> m_premium;
    std::shared_ptr<WhaleTrackerService> m_service;
    QList<WhaleActivity> m_live;
    QList<WatchedWallet> m_watched;
    QList<WhaleActivity> m_watchedActivity;
    bool m_loading = false;
    std::optional<QString> m_error;
    QString m_chainFilter = QStringLiteral("all");
    int m_minValue = 100000;

    WalletScrollArea* m_scroll = nullptr;
    PullToRefresh* m_pull = nullptr;
    QWidget* m_addAction = nullptr;
    QList<QWidget*> m_chainChips;
    QList<QWidget*> m_minChips;
    QWidget* m_spinner = nullptr;
    QWidget* m_errorCard = nullptr;
    StyledLabel* m_errorLabel = nullptr;
    QWidget* m_retry = nullptr;
    QWidget* m_sections = nullptr;
    StyledLabel* m_updated = nullptr;
    QList<QWidget*> m_stats;
    QWidget* m_onChainHeading = nullptr;
    KeyedWidgetList* m_liveList = nullptr;
    QWidget* m_feedHeading = nullptr;
    KeyedWidgetList* m_feedList = nullptr;
    QWidget* m_watchedHeading = nullptr;
    StyledLabel* m_watchedCount = nullptr;
    KeyedWidgetList* m_chipList = nullptr;
    KeyedWidgetList* m_watchedList = nullptr;
    QWidget* m_empty = nullptr;
    QList<WhaleActivity> m_shownLive;
    QList<WhaleActivityItem> m_shownFeed;
    QList<WhaleActivity> m_shownWatched;
};

} // namespace corvane
