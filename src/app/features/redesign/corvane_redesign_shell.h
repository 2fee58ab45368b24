#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/portfolio/home_mini_balance.h"
#include "core/price_service.h"
#include "features/home/portfolio_analytics_card.h"
#include "features/home/portfolio_series.h"
#include "features/redesign/home_format.h"
#include "features/redesign/shell_asset.h"
#include "platform/app_lifecycle_state.h"
#include "utils/shared_result.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

class QLabel;
class QPainter;
class QStackedWidget;

namespace corvane {

class AdminConfigProvider;
class ClockTimer;
class CorvaneRedesignShell;
class HomeMultiChainBalanceAggregator;
class HttpClient;
class ProviderGraph;
class Route;
class SettingsProvider;
class ShellBottomBar;
class ShellTabScope;
class WalletProvider;

/// The wallet values the frame follows; any other wallet change leaves the frame alone.
struct ShellWalletSelection {
    int accountIndex = 0;
    qsizetype accountCount = 0;
    /// "0x" and 40 lower-case hex digits, or nothing without an address.
    std::optional<QString> evmAddress;
    bool backupConfirmed = false;
    bool biometricProtection = false;
    qint64 chainId = 0;
    std::optional<QString> vaultCorruption;
    QString fiatCurrency;
    bool discoveringTokens = false;
    std::optional<qint64> lastPriceUpdateMs;
    bool lockOnBackground = false;
    bool priceDataStale = false;
    int dataState = 0;
    qsizetype visibleTokenCount = 0;
    bool watchOnly = false;

    static ShellWalletSelection of(WalletProvider& wallet);
    bool operator==(const ShellWalletSelection&) const = default;
};

/// What the later parts of the home shell plug into the frame; every part left empty gets a
/// plain stand-in, so the frame works on its own.
struct CorvaneRedesignShellOptions {
    using TabFactory = std::function<QWidget*(CorvaneRedesignShell& shell)>;

    /// Contents of the home (slot 0), Discover (3) and Settings (4) tabs, made once when the
    /// slot is first built. Each listens to the shell's `rebuilt` for what it shows. Without a
    /// home tab the slot shows the home screen.
    TabFactory homeTab;
    TabFactory discoverTab;
    TabFactory settingsTab;
    /// The asset detail overlay for an asset; may throw (the overlay then shows its
    /// render-failure view). Empty shows the shell's asset detail page.
    std::function<QWidget*(CorvaneRedesignShell& shell, const ShellAsset& asset)> assetOverlay;
    /// The asset overlay's action bar, shown in the bottom bar's place while "asset" shows;
    /// empty shows the overlay's own bar (receive, send, swap, more).
    TabFactory assetActionBar;
    /// The home asset rows with their memo key; may throw (the frame then uses no rows).
    /// Empty: one row per visible token row of wallet state.
    std::function<ShellAssetRows(CorvaneRedesignShell& shell)> buildAssets;
    /// Called after the frame whenever the set of spotlight symbols changed.
    std::function<void(CorvaneRedesignShell& shell)> refreshTrackedMarketSnapshots;
    /// The price service's own HTTP client; empty makes a network client.
    std::shared_ptr<HttpClient> priceHttpClient;
    /// Wallet state's refresh as a live load asks for it; empty calls
    /// `WalletProvider::refreshWalletData`.
    std::function<QCoro::Task<void>(WalletProvider& wallet, bool quick)> refreshWalletData;
    /// The multi-chain mini balances (account index, EVM address, force, phrase, currency);
    /// empty asks the shell's own aggregator.
    std::function<QCoro::Task<HomeMiniBalanceMap>(int accountIndex, std::optional<QString> evmAddress, bool force,
                                                  std::optional<SecretBytes> mnemonic, QString fiatCurrency)>
        loadMiniBalances;
    /// The home chart's points, started at once by a live load while home or discover shows;
    /// empty uses the shell's own `loadHomeChartPoints`.
    std::function<QCoro::Task<QList<double>>(CorvaneRedesignShell& shell)> loadHomeChartPoints;
    /// Opens the detail of a home row; empty opens the token detail screen of the wallet's token
    /// of that symbol, or the asset overlay when it holds none.
    std::function<void(CorvaneRedesignShell& shell, const ShellAsset& asset)> openTokenDetail;
    /// The receive flow of the home screen; empty pushes the registry's receive screen.
    std::function<void(CorvaneRedesignShell& shell)> openReceiveFlow;

    std::chrono::milliseconds uiTickInterval{30000};
    std::chrono::milliseconds backgroundTabsDelay{4000};
    std::chrono::milliseconds forcedLoadDelay{5000};
    std::chrono::milliseconds lateTabsDelay{8000};
    /// Unforced live loads closer together than this are dropped.
    std::chrono::milliseconds liveLoadThrottle{12000};
    /// Quiet time before the market snapshots follow a live load.
    std::chrono::milliseconds trackedSnapshotDebounce{200};
};

/// Which derived caches a data change drops; every group is dropped unless switched off.
struct ShellDerivedCaches {
    bool assets = true;
    bool trackedAssets = true;
    bool homeChart = true;
    bool sparklines = true;
    bool assetCharts = true;
};

/// The main window's content once the wallet is unlocked: five tabs kept alive in one stack
/// (home, activity, swap, discover, settings), an overlay layer for the asset detail and the
/// insights dashboard, and the bottom bar. It reaches wallet data only through wallet state.
///
/// The tab frame is built once; a frame update ("rebuild") refreshes it in place and emits
/// `rebuilt`, which the tab contents follow.
class CorvaneRedesignShell : public QWidget {
    Q_OBJECT
public:
    using Options = CorvaneRedesignShellOptions;

    static const QString kLoadingText;
    static const QString kLogPrefix;

    explicit CorvaneRedesignShell(ProviderGraph& graph, Options options = {}, QWidget* parent = nullptr);
    ~CorvaneRedesignShell() override;

    /// The shell that is on screen now (the process-wide shell key), or null.
    static CorvaneRedesignShell* current();
    /// Switches the current shell to its Settings tab; nothing without a shell.
    static void openSettingsTab();

    ProviderGraph& graph() const { return *m_graph; }
    WalletProvider& wallet() const;
    AdminConfigProvider& adminConfig() const;
    SettingsProvider& settings() const;
    const Options& options() const { return m_options; }

    // ---- tab frame ----

    /// Index of a tab name: home 0, activity 1, swap 2, discover 3, settings 4, any other 0.
    static int tabIndexForId(const QString& name);
    /// Width of the centred content column for a window width: 560 from 1280, 520 from 900,
    /// else the whole width.
    static int maxContentWidth(int windowWidth);

    const QString& activeTab() const { return m_activeTab; }
    const QString& activeScreen() const { return m_activeScreen; }
    int tabIndex() const { return tabIndexForId(m_activeTab); }
    const QSet<int>& builtTabs() const { return m_builtTabs; }
    const std::optional<ShellAsset>& selectedAsset() const { return m_selectedAsset; }

    /// Selects a tab (or the "insights" overlay): builds its slot, closes any overlay.
    void changeTab(const QString& name);
    /// Closes the overlay and shows the selected tab again.
    void backToTab();
    /// Shows the asset detail overlay for `asset` (none: the first row).
    void openAssetOverlay(std::optional<ShellAsset> asset);
    /// The shared page route around an already made screen, for pushing on the navigator.
    static Route* slideRoute(QWidget* screen);
    /// An empty state update: the frame refreshes and `rebuilt` is emitted.
    void rebuild();

    /// The rows, the visible rows and the total of the last frame update.
    const QList<ShellAsset>& assets() const { return m_assets; }
    const QList<ShellAsset>& visibleAssets() const;
    double portfolioTotal() const { return m_portfolioTotal; }
    const std::optional<QString>& visibleAssetsMemoKey() const { return m_visibleAssetsMemoKey; }
    /// The home spotlight symbols: the default list, or the wallet's choice in its order.
    QStringList resolvedHomeSpotlightSymbols() const;
    /// The home rows (token rows and mini balances in the sort order) with their key; the
    /// same list object while the key holds.
    ShellAssetRows buildAssets();

    // ---- home view state ----

    const QString& selectedChainFilter() const { return m_selectedChainFilter; }
    void setSelectedChainFilter(const QString& key);
    /// The home search text; `homeSearchQuery` is it trimmed and lower-cased.
    const QString& homeSearchText() const { return m_homeSearchText; }
    void setHomeSearchText(const QString& text);
    QString homeSearchQuery() const { return m_homeSearchText.trimmed().toLower(); }
    ChartRange chartRange() const { return m_chartRange; }
    AssetSortOrder assetSortOrder() const { return m_assetSortOrder; }
    /// A new order: the rows, the chart and the sparklines are rebuilt and the order stored.
    /// The current order changes and stores nothing.
    void setAssetSortOrder(AssetSortOrder order);
    bool balanceHidden() const { return m_balanceHidden; }
    bool isLoading() const { return m_isLoading; }
    /// Wall-clock time of the last live load that changed the shown data (for its labels).
    const std::optional<QDateTime>& lastUpdatedAt() const { return m_lastUpdatedAt; }
    void setLastUpdatedAt(std::optional<QDateTime> at) { m_lastUpdatedAt = std::move(at); }
    int loadGeneration() const { return m_loadGeneration; }

    /// Reads the stored chart range, sort order and balance mask.
    void loadHomePrefs();
    /// Asks wallet state for fresh data (a quick pass unforced, a full one forced); unforced
    /// calls within the throttle of the last accepted one do nothing. Only the newest load
    /// applies its results; a failed refresh shows the wallet's message and keeps the rows.
    QCoro::Task<void> loadLiveWalletData(bool force);
    /// Market snapshots of the spotlight symbols; with `generation`, dropped when a newer
    /// load started meanwhile. Failures keep the previous snapshots.
    QCoro::Task<void> refreshTrackedMarketSnapshots(std::optional<int> generation = std::nullopt);
    /// Snapshots of the spotlight symbols that have a market id, in the wallet's currency;
    /// no request when none has one.
    QCoro::Task<QMap<QString, TokenPriceSnapshot>> loadTrackedMarketSnapshots();
    void invalidateDerivedCaches(ShellDerivedCaches which = {});
    /// Empties the market snapshots and the mini balances and drops every derived cache;
    /// they fill again on the next live load.
    void clearAppCaches();
    /// Home or Discover is on screen.
    bool shouldWarmHomeDecorations() const;
    const QMap<QString, HomeMiniBalance>& miniBalances() const { return m_miniBalances; }
    const QMap<QString, TokenPriceSnapshot>& trackedSnapshots() const { return m_trackedSnapshots; }
    bool isTrackedSnapshotRefreshPending() const;
    /// A mini-balance load is running (it waits on the phrase read, then on its chains).
    bool isMiniBalanceLoadPending() const { return m_miniLoadsRunning > 0; }
    const std::optional<SharedResult<QList<double>>>& homeChartFuture() const { return m_homeChartFuture; }
    /// The home chart's series, started (by the option, else `loadHomeChartPoints`) when none is kept.
    SharedResult<QList<double>> homeChartFutureFor();
    /// The summed value of the six largest holdings worth over 0.5 over the chart range.
    QCoro::Task<QList<double>> loadHomeChartPoints();
    /// A row's price history over `days`: its token chart, the selected chain's coin chart for
    /// the chain's own symbol and "ETH", the shell's price service for a known market id, and
    /// nothing, without a request, for any other row.
    QCoro::Task<PriceChart> priceHistoryForAsset(const ShellAsset& asset, int days);
    /// The sparkline points of a row (12 values over 7 days); made once per row key, each new
    /// one starting 80 ms after the one before. Always holds a value.
    std::optional<SharedResult<QList<double>>> sparklineFutureForAsset(const ShellAsset& asset);
    /// "<chain key>:<symbol>:<contract or native>".
    static QString sparklineKey(const ShellAsset& asset);
    int sparklineFutureCount() const { return static_cast<int>(m_sparklineFutures.size()); }
    /// The asset detail chart (25 values over the asset period); at most 13 are kept, the
    /// oldest made going first.
    SharedResult<QList<double>> assetChartFutureFor(const ShellAsset& asset);
    QString assetChartKey(const ShellAsset& asset) const;
    bool hasAssetChartFuture(const QString& key) const { return m_assetChartFutures.contains(key); }
    int assetChartFutureCount() const { return m_assetChartFutures.size(); }
    const QString& assetChartPeriod() const { return m_assetChartPeriod; }
    /// Another period drops every kept asset chart.
    void setAssetChartPeriod(const QString& period);
    HomeMultiChainBalanceAggregator& miniBalanceAggregator() const { return *m_miniBalanceAggregator; }

    /// The detail of a home row (see the options).
    void openTokenDetail(const ShellAsset& asset);
    /// Tapping a period chip of the asset overlay: that period, and every kept asset chart
    /// dropped, also when the period is the current one.
    void selectAssetChartPeriod(const QString& period);

    // ---- home actions and flows ----
    //
    // Every opener pushes through the shell's navigator and, after each wait, goes on only
    // while the shell is still shown; each completes when its flow has finished.

    static const QString kBridgeUrl;
    static const QString kEarnUrl;
    static const QString kWatchOnlyBlockedText;
    static const QString kSwapUnavailableText;
    static const QString kUnsupportedQrText;

    /// The backup question (when a phrase backup is unconfirmed), the send wizard, then a
    /// forced reload once the wizard has closed.
    QCoro::Task<void> openSendFlow();
    /// "Back Up First": true for "Send Anyway", false for "Back Up Now", nothing when
    /// dismissed (or no window shows the shell).
    QCoro::Task<std::optional<bool>> showBackupBeforeSendDialog();
    /// The receive screen (or the option), then a forced reload once it has closed.
    QCoro::Task<void> openReceiveFlow();
    /// The swap screen, then a forced reload once it has closed. Checks no switch itself.
    QCoro::Task<void> openSwapFlow();
    /// The QR screen; its text opens the pairing screen, the send wizard with the parsed
    /// request, or the unsupported-code notice.
    QCoro::Task<void> openQrScanner();
    /// The built-in browser at `url` on chain 1, without an account; not waited for.
    QCoro::Task<void> openBrowserAt(QString url);
    void showWatchOnlyBlockedSnack();
    void showFeatureDisabledSnack();
    /// The operator switched swap off.
    bool isSwapSwitchedOff() const;

    // ---- asset detail ----

    /// The wallet's own address on the row's chain: the current EVM address for EVM rows,
    /// the account's address on Bitcoin, Solana, Sui or Tron for theirs; nothing when the
    /// wallet has none there (or its key material cannot be read).
    QCoro::Task<std::optional<QString>> walletAddressForAsset(ShellAsset asset);
    /// The explorer page of that address on the row's own chain (the selected chain for EVM
    /// rows); the explorer alone without an address; nothing without an http(s) explorer.
    QCoro::Task<std::optional<QString>> explorerUrlForAsset(ShellAsset asset);
    QCoro::Task<void> openAssetExplorer(ShellAsset asset);
    /// The "More" sheet of a row and the action chosen there.
    QCoro::Task<void> showAssetMoreSheet(ShellAsset asset);

    // ---- wallet sheets ----

    /// The account list; completes when the sheet has closed.
    QCoro::Task<void> showWalletSheet();
    /// The add-wallet options; returns at once.
    void showAddWalletSheet();
    /// The first 6 characters, "…" and the last 4; a text of at most 11 characters whole.
    static QString shortAddress(const QString& text);

    // ---- home screen ----

    bool homeSearchOpen() const { return m_homeSearchOpen; }
    /// Shows the search field with an empty text.
    void openHomeSearch();
    /// Hides the search field; its text and so the filter go with it.
    void closeHomeSearch();
    /// Flips the balance mask and stores it; a failed write keeps the new value for this run.
    void toggleBalanceHidden();
    /// A range chip: the range, a new home series (also for the current range) and its stored name.
    void selectChartRange(ChartRange range);
    bool chartTouchActive() const { return m_chartTouchActive; }
    double chartTouchValue() const { return m_chartTouchValue; }
    void scrubChart(double value);
    void endChartScrub();
    /// The held rows of all rows and of the visible rows, and the analytics snapshots of the
    /// held rows; recomputed only when the visible-rows key changed.
    const QList<ShellAsset>& allHoldings();
    const QList<ShellAsset>& visibleHoldings();
    const QList<PortfolioAssetSnapshot>& analyticsSnapshots();
    /// How often the held rows were computed (diagnostics and tests).
    int holdingsMemoBuildCount() const { return m_holdingsMemoBuilds; }

    // ---- tick and life cycle ----

    bool isUiTickRunning() const;
    void didChangeAppLifecycleState(AppLifecycleState state);
    /// How often the frame was updated (diagnostics and tests).
    int frameBuildCount() const { return m_frameBuildCount; }
    /// Whether live swap execution was handed to the swap state.
    bool swapLiveExecutionWired() const { return m_swapWired; }

    /// The views of the frame, for the parts that fill it.
    ShellBottomBar* bottomBar() const { return m_bottomBar; }
    QWidget* tabSlot(int index) const;
    QWidget* overlay() const { return m_overlay; }
    QLabel* loadingLabel() const { return m_loadingLabel; }
    QWidget* contentColumn() const { return m_column; }

Q_SIGNALS:
    /// After every frame update.
    void rebuilt();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class ContentArea;
    friend class ContentArea;
    friend class ShellBackdrop;

    /// The shell's background (surface and the glow from the top) over `area` of a widget
    /// whose origin lies at `offset` in the shell.
    void paintBackground(QPainter& p, const QRect& area, QPoint offset) const;

    void onWalletChanged();
    void buildFrame();
    void computeVisibleRows(const QList<ShellAsset>& rows, const QString& rowsKey);
    void layoutFrame();
    void updateBody();
    void ensureSlot(int index);
    void refreshFeatureSlots();
    QWidget* makeSlotContent(int index);
    QWidget* placeholder(const QString& title);
    QWidget* defaultHomeTab();
    void syncOverlay();
    void syncBottomBar();
    void openRestoreFlow();
    QWidget* defaultAssetActionBar();
    void reloadHome();
    /// The shell is still on screen (checked after every wait of a flow).
    bool isStillShown() const;
    void syncHoldingsMemo();
    QCoro::Task<QList<double>> startHomeChart();

    void startUiTickTimer();
    void onUiTick();
    void runStartupSchedule();
    void afterFirstFrame();
    void scheduleBackgroundTabs(QList<int> tabs);
    QCoro::Task<void> idlePreload();
    void wireSwapLiveExecution();
    QCoro::Task<void> refreshMiniBalances(bool force, int generation,
                                          std::shared_ptr<QCoro::Task<std::optional<SecretBytes>>> mnemonic);
    void scheduleTrackedSnapshotRefresh(int generation);

    QPointer<ProviderGraph> m_graph;
    Options m_options;

    // Fields of the shell state, in the order the home shell's parts share them.
    QString m_activeTab = QStringLiteral("home");
    QString m_activeScreen = QStringLiteral("home");
    QString m_selectedChainFilter = QStringLiteral("all");
    ChartRange m_chartRange = ChartRange::w1;
    QString m_assetChartPeriod = QStringLiteral("1W");
    QString m_discoverSegment = QStringLiteral("tokens");
    std::optional<ShellAsset> m_selectedAsset;
    QString m_discoverSearchText;
    std::unique_ptr<HomeMultiChainBalanceAggregator> m_miniBalanceAggregator;
    std::shared_ptr<HttpClient> m_priceHttpClient;
    std::shared_ptr<PriceService> m_priceService;
    QMap<QString, HomeMiniBalance> m_miniBalances;
    int m_miniLoadsRunning = 0;
    QMap<QString, TokenPriceSnapshot> m_trackedSnapshots;
    QSet<QString> m_lastSpotlightSymbols;
    std::optional<SharedResult<QList<double>>> m_homeChartFuture;
    QMap<QString, SharedResult<QList<double>>> m_sparklineFutures;
    InsertionOrderedCache<SharedResult<QList<double>>> m_assetChartFutures{PortfolioSeries::kAssetChartCacheLimit};
    std::optional<QString> m_assetsMemoKey;
    std::optional<QList<ShellAsset>> m_assetsMemo;
    std::optional<QString> m_trackedAssetsMemoKey;
    std::optional<QList<ShellAsset>> m_trackedAssetsMemo;
    std::optional<QString> m_visibleAssetsMemoKey;
    std::optional<QList<ShellAsset>> m_visibleAssetsMemo;
    double m_portfolioTotal = 0;
    std::optional<QString> m_holdingsMemoKey;
    std::optional<QList<ShellAsset>> m_allHoldingsMemo;
    std::optional<QList<ShellAsset>> m_visibleHoldingsMemo;
    std::optional<QList<PortfolioAssetSnapshot>> m_analyticsSnapshotsMemo;
    bool m_isLoading = true;
    std::optional<QDateTime> m_lastUpdatedAt;
    ClockTimer* m_uiTickTimer = nullptr;
    ClockTimer* m_trackedSnapshotDebounce = nullptr;
    bool m_chartTouchActive = false;
    double m_chartTouchValue = 0;
    int m_loadGeneration = 0;
    /// Monotonic milliseconds at the start of the last accepted live load.
    std::optional<qint64> m_lastLiveLoadAt;
    AssetSortOrder m_assetSortOrder = AssetSortOrder::valueDesc;
    bool m_isRemovingWallet = false;
    QSet<int> m_builtTabs{0};
    bool m_balanceHidden = false;
    bool m_homeSearchOpen = false;
    QString m_homeSearchText;
    bool m_resumeUiTickOnForeground = false;

    // The frame's own bookkeeping.
    std::optional<ShellWalletSelection> m_selection;
    QList<ShellAsset> m_assets;
    bool m_swapWired = false;
    bool m_vaultCorruptedShown = false;
    std::optional<bool> m_swapSlotEnabled;
    std::optional<bool> m_discoverSlotEnabled;
    int m_frameBuildCount = 0;
    /// The colours of the background as last painted.
    QColor m_paintedSurface;
    QColor m_paintedPrimary;
    int m_holdingsMemoBuilds = 0;
    std::tuple<std::optional<QStringList>, bool, bool> m_adminWatch;
    bool m_hideZeroWatch = true;
    bool m_building = false;

    ShellTabScope* m_scope = nullptr;
    ContentArea* m_contentArea = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QWidget* m_column = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_indexedBody = nullptr;
    QStackedWidget* m_tabStack = nullptr;
    QList<QWidget*> m_slots;
    QPointer<QWidget> m_vaultCorruptedScreen;
    QPointer<QWidget> m_overlay;
    QString m_overlayFor;
    QWidget* m_barHolder = nullptr;
    ShellBottomBar* m_bottomBar = nullptr;
    QPointer<QWidget> m_assetActionBar;
};

/// Paints the shell's background behind a widget laid over the tabs (the overlay), so the
/// glow runs on across it.
class ShellBackdrop : public QObject {
public:
    ShellBackdrop(CorvaneRedesignShell* shell, QWidget* target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<CorvaneRedesignShell> m_shell;
};

} // namespace corvane
