#pragma once

#include "features/discover/discover_blocks.h"
#include "models/discovered_token_model.h"
#include "models/nft_model.h"
#include "models/token_model.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace corvane {

class AdminConfigProvider;
class ClockTimer;
class EmptyState;
class KeyedWidgetList;
class NftChoiceChip;
class PullToRefresh;
class SegmentTabs;
class ShellPill;
class StyledLabel;
class TokenListSkeleton;
class WalletProvider;
class WalletScrollArea;

/// What the Tokens tab shows for one state of the wallet and one filter query, derived afresh
/// at each rebuild.
struct DiscoverTokensView {
    bool skeleton = false;
    bool empty = false;
    bool searching = false;
    QList<TokenModel> wallet;       ///< matching wallet tokens, largest value first
    QList<TokenModel> gainers;      ///< at most 3
    QList<TokenModel> losers;       ///< at most 3
    QList<TokenModel> newTokens;    ///< at most 4, without a balance
    QList<TokenModel> trending;     ///< at most 5, largest move first
    QList<DiscoveredTokenModel> featured;  ///< at most 6, none that the wallet holds
};

/// The inputs of the Tokens tab.
struct DiscoverTokensInputs {
    bool refreshing = false;
    const QList<TokenModel>* visible = nullptr;
    const QList<DiscoveredTokenModel>* merged = nullptr;  ///< the operator's merged list for the chain
};

namespace discover_screen {
/// The Tokens tab's lists for `query` (trimmed and lower-cased).
DiscoverTokensView deriveTokensView(const DiscoverTokensInputs& inputs, const QString& query);
/// The seven quick-search chips.
const QStringList& quickSearchChips();
/// The tab labels: "Tokens", "NFTs", "Watchlist", "DApps".
const QStringList& tabLabels();
} // namespace discover_screen

/// The seams of the screen's outside calls; empty ones go to wallet state.
struct DiscoverScreenSources {
    std::function<QCoro::Task<QList<DiscoveredTokenModel>>(QString query)> searchMarketTokens;
    std::function<QCoro::Task<QList<DiscoveredTokenModel>>()> trendingTokens;
    std::function<QCoro::Task<void>()> refreshWalletData;
};

/// The full Discover screen: the wallet's tokens with market highlights, curated markets,
/// the launchpad's trending coins and a live market search (Tokens); the wallet's NFTs and
/// curated collections (NFTs); starred tokens (Watchlist); and the dApp catalogue (DApps).
/// It rebuilds on the wallet-state values it shows and the admin configuration's version,
/// not on every notification.
class DiscoverScreen : public QWidget {
    Q_OBJECT
public:
    using Sources = DiscoverScreenSources;

    DiscoverScreen(WalletProvider& wallet, AdminConfigProvider& adminConfig, Sources sources = {},
                   QWidget* parent = nullptr);
    ~DiscoverScreen() override;

    /// The market search starts this long after the last change of the text (350 ms).
    std::chrono::milliseconds searchDebounce{350};

    int selectedTab() const { return m_tab; }
    void selectTab(int index);
    QLineEdit* searchEdit() const { return m_search; }
    SegmentTabs* tabBar() const { return m_tabs; }
    WalletScrollArea* scrollArea() const { return m_scroll; }
    PullToRefresh* pull() const { return m_pull; }
    bool isSearchPending() const;
    bool isSearchBusy() const { return m_searchBusy; }
    bool isTrendingBusy() const { return m_trendingBusy; }
    const std::optional<QString>& searchError() const { return m_searchError; }
    const QList<DiscoveredTokenModel>& marketResults() const { return m_marketResults; }
    const QList<DiscoveredTokenModel>& trendingCoins() const { return m_trending; }
    /// How often the shown tab was rebuilt.
    int rebuildCount() const { return m_rebuilds; }
    /// The tab content widgets, by tab index.
    QWidget* tabPage(int index) const;

    /// Runs the trending load (once at opening, and from its error box).
    QCoro::Task<void> loadTrendingMemeTokens();

Q_SIGNALS:
    /// A market search answered (applied or dropped).
    void marketSearchSettled();
    void trendingSettled();

private:
    /// The wallet-state values the screen shows, as one comparable record.
    struct Watched {
        qint64 chainId = 0;
        QString nativeSymbol;
        QString fiat;
        bool refreshing = false;
        std::optional<QDateTime> lastPriceUpdate;
        const void* nfts = nullptr;
        qsizetype nftCount = 0;
        const void* popular = nullptr;
        qsizetype popularCount = 0;
        const void* visible = nullptr;
        qsizetype visibleCount = 0;
        QString evmAddress;
        bool operator==(const Watched&) const = default;
    };
    Watched watched();
    void onWalletChanged();
    void onAdminChanged();
    void onSearchChanged();
    void scheduleMarketSearch();
    QCoro::Task<void> runMarketSearch(QString query);
    void rebuild();
    void rebuildTokensTab(const QString& query);
    void rebuildNftsTab(const QString& query);
    void rebuildWatchlistTab(const QString& query);
    void rebuildDappsTab(const QString& query);
    void fillTokenRows(KeyedWidgetList* list, QList<DiscoverTokenTileData>& store, QList<DiscoverTokenTileData> rows);
    DiscoverTokenTileData discoveredRow(const DiscoveredTokenModel& token, int variant);
    void openTokenDetail(const TokenModel& token);
    void openSwap(std::optional<TokenModel> token);
    QCoro::Task<void> toggleFavorite(QString address);
    QCoro::Task<void> openDapp(QString url);
    QString filterQuery() const;
    QString marketQuery() const;

    QPointer<WalletProvider> m_wallet;
    QPointer<AdminConfigProvider> m_admin;
    Sources m_sources;

    int m_tab = 0;
    ClockTimer* m_debounce = nullptr;
    QString m_pendingQuery;
    quint64 m_generation = 0;
    bool m_searchBusy = false;
    std::optional<QString> m_searchError;
    QList<DiscoveredTokenModel> m_marketResults;
    QList<DiscoveredTokenModel> m_trending;
    bool m_trendingBusy = false;
    std::optional<QString> m_trendingError;
    Watched m_watched;
    qint64 m_configVersion = 0;
    int m_rebuilds = 0;

    QLineEdit* m_search = nullptr;
    WalletScrollArea* m_scroll = nullptr;
    PullToRefresh* m_pull = nullptr;
    DiscoverProgressLine* m_progress = nullptr;
    QList<NftChoiceChip*> m_chips;
    SegmentTabs* m_tabs = nullptr;
    QWidget* m_pages[4] = {};

    // Tokens tab.
    TokenListSkeleton* m_tokensSkeleton = nullptr;
    EmptyState* m_tokensEmpty = nullptr;
    QWidget* m_tokensBody = nullptr;
    QWidget* m_noMatchNotice = nullptr;
    QLabel* m_noMatchText = nullptr;
    QWidget* m_walletNotice = nullptr;
    QVBoxLayout* m_highlights = nullptr;
    QWidget* m_categories = nullptr;
    QWidget* m_walletCard = nullptr;
    KeyedWidgetList* m_walletRows = nullptr;
    QList<DiscoverTokenTileData> m_walletData;
    QWidget* m_featuredSection = nullptr;
    KeyedWidgetList* m_featuredRows = nullptr;
    QList<DiscoverTokenTileData> m_featuredData;
    QWidget* m_trendingSection = nullptr;
    TokenListSkeleton* m_trendingSkeleton = nullptr;
    QWidget* m_trendingCard = nullptr;
    KeyedWidgetList* m_trendingRows = nullptr;
    QList<DiscoverTokenTileData> m_trendingData;
    QWidget* m_trendingErrorBox = nullptr;
    QLabel* m_trendingErrorText = nullptr;
    QWidget* m_resultsSection = nullptr;
    TokenListSkeleton* m_resultsSkeleton = nullptr;
    QWidget* m_noResults = nullptr;
    QLabel* m_noResultsText = nullptr;
    QWidget* m_resultsCard = nullptr;
    KeyedWidgetList* m_resultRows = nullptr;
    QList<DiscoverTokenTileData> m_resultData;
    QWidget* m_resultsError = nullptr;
    QLabel* m_resultsErrorText = nullptr;
    // Watchlist tab.
    TokenListSkeleton* m_watchSkeleton = nullptr;
    EmptyState* m_watchEmpty = nullptr;
    QWidget* m_watchCard = nullptr;
    KeyedWidgetList* m_watchRows = nullptr;
    QList<DiscoverTokenTileData> m_watchData;
    // NFTs and DApps tabs: rebuilt whole.
    QVBoxLayout* m_nftsColumn = nullptr;
    QVBoxLayout* m_dappsColumn = nullptr;
};

} // namespace corvane
