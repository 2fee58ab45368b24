#pragma once

#include "core/config/admin_config_model.h"
#include "models/nft_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace corvane {

class AdminConfigProvider;
class FilledButton;
class NftChoiceChip;
class ProgressRing;
class StyledLabel;
class WalletProvider;
class WalletScrollArea;

/// The wallet's NFTs on the selected network, grouped by contract, with a text search, a
/// token-standard filter, three sort orders and a row of the operator's collections for the
/// chain. It keeps only its view state: every list is computed again from wallet state and
/// the admin configuration whenever either changes or the view state does.
class NftScreen : public QWidget {
    Q_OBJECT
public:
    enum class Filter { all, erc721, erc1155 };
    enum class Sort { recent, collectionAz, tokenId };

    /// One contract's NFTs: the lower-cased contract address and the NFTs in list order.
    struct Group {
        QString key;
        QList<NftModel> nfts;
        bool operator==(const Group&) const = default;
    };

    /// The contract type, upper-cased, contains "1155".
    static bool isErc1155(const NftModel& nft);
    /// Per trimmed, lower-cased collection address (else contract address) of every NFT, how
    /// many the wallet holds; blank addresses are not counted.
    static QHash<QString, int> ownedCounts(const QList<NftModel>& nfts);
    /// The chain's operator collections that are featured or owned, the first six, in the
    /// curated order.
    static QList<AdminNftCollectionConfig> spotlightCollections(
        const std::optional<QList<AdminNftCollectionConfig>>& collections, qint64 chainId,
        const QHash<QString, int>& owned);
    /// The search (trimmed, lower-cased: name, token id, collection name or contract address
    /// contains it), then the filter, grouped by contract and sorted.
    static QList<Group> sortedGroups(const QList<NftModel>& nfts, const QString& search, Filter filter, Sort sort);
    /// A token id as a signed 64-bit integer (decimal, or hexadecimal after "0x", surrounding
    /// blanks and one leading sign allowed); 0 when it does not read as one.
    static qint64 tokenIdSortValue(const QString& tokenId);
    /// Trimmed; under 13 characters whole, else the first 6, "…" and the last 4.
    static QString shortContract(const QString& address);
    /// The label of an operator chain key ("Ethereum", "Polygon", …; "Chain" when blank).
    static QString chainLabel(const QString& key);
    /// n followed by " item", with "s" unless n is 1.
    static QString itemCountText(int count);
    /// 4 from 900 up, 3 from 650 up, else 2.
    static int gridColumnsForWidth(int width);
    static QString sortMenuEntry(Sort sort);
    static QString sortButtonLabel(Sort sort);

    NftScreen(WalletProvider& wallet, AdminConfigProvider& adminConfig, QWidget* parent = nullptr);
    ~NftScreen() override;

    Filter filter() const { return m_filter; }
    Sort sort() const { return m_sort; }
    QLineEdit* searchEdit() const { return m_search; }
    /// The sort menu while it is open, else null.
    QMenu* sortMenu() const { return m_menu; }
    bool isRefreshing() const { return m_refreshing; }

    /// Pull-to-refresh: empties the NFT caches, then loads the list again bypassing them;
    /// completes when that load has ended. A pull while one runs starts nothing.
    QCoro::Task<void> refresh();

private:
    void rebuild();
    void rebuildSpotlight(const QList<AdminNftCollectionConfig>& spotlight, const QHash<QString, int>& owned);
    void rebuildContent(const QList<NftModel>& nfts);
    void setFilter(Filter filter);
    void setSort(Sort sort);
    void openSortMenu();
    void toggleSection(const QString& key);
    void openDetail(const NftModel& nft);
    void openDiscover();
    void openReceive();

    QPointer<WalletProvider> m_wallet;
    QPointer<AdminConfigProvider> m_admin;

    Filter m_filter = Filter::all;
    Sort m_sort = Sort::recent;
    QHash<QString, bool> m_collapsed;
    bool m_refreshing = false;

    WalletScrollArea* m_scroll = nullptr;
    ProgressRing* m_refreshRing = nullptr;
    StyledLabel* m_count = nullptr;
    QWidget* m_spotlight = nullptr;
    QVBoxLayout* m_spotlightColumn = nullptr;
    QWidget* m_spotlightRow = nullptr;
    QLineEdit* m_search = nullptr;
    NftChoiceChip* m_allChip = nullptr;
    NftChoiceChip* m_erc721Chip = nullptr;
    NftChoiceChip* m_erc1155Chip = nullptr;
    FilledButton* m_sortButton = nullptr;
    QPointer<QMenu> m_menu;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;
};

} // namespace corvane
