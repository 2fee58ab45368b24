#pragma once

#include "core/config/admin_config_model.h"
#include "features/redesign/shell_asset.h"
#include "features/redesign/tracked_market_board.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace corvane {

class CorvaneRedesignShell;
class StyledLabel;

/// One featured dApp card; no field is ever absent.
struct FeaturedDappItem {
    QString name;
    QString host;
    QString url;
    QString category;
    QString network;
    bool operator==(const FeaturedDappItem&) const = default;
};

namespace discover_tab {

/// The operator's "featured_tokens" trimmed and upper-cased (1 to 12 characters kept), then
/// BTC, ETH, SOL, USDC, NFT, DeFi, AI; the first occurrence of a label wins.
QStringList quickSearchChips(const std::optional<QStringList>& featuredTokens);
/// The built-in dApps in their fixed order.
const QList<FeaturedDappItem>& builtInDapps();
/// The operator's dApps (empty network), or the built-in list when the operator lists none.
QList<FeaturedDappItem> featuredDapps(const std::optional<QList<AdminDAppConfig>>& adminDapps);
/// An empty query matches everything; else the query is in name, host, category or network.
bool dappMatches(const FeaturedDappItem& item, const QString& query);
/// The distinct categories in order of first appearance.
QStringList dappCategories(const QList<FeaturedDappItem>& items);
/// solana 101, bitcoin 0, tron 728126428, anything else 1 (compared in lower case).
qint64 chainIdForNetwork(const QString& network);
/// Whether the browser may be given `url`: http or https with a host.
bool isOpenableDappUrl(const QString& url);
/// The first character upper-cased, the rest unchanged.
QString title(const QString& text);
/// The segment keys in the selector's order.
const QStringList& segments();

} // namespace discover_tab

/// The Discover tab of the home shell: search, quick-search chips, insights card, hero row,
/// the four segments and their lists. The segment and the search text live as long as the
/// tab, which the shell keeps as long as itself.
class DiscoverTab : public QWidget {
    Q_OBJECT
public:
    static const QString kUnableToOpenDapp;

    explicit DiscoverTab(CorvaneRedesignShell& shell, QWidget* parent = nullptr);

    const QString& segment() const { return m_segment; }
    void setSegment(const QString& key);
    QString searchText() const;
    void setSearchText(const QString& text);
    QLineEdit* searchEdit() const { return m_search; }
    /// How often the content below the search box was built.
    int bodyBuildCount() const { return m_bodyBuilds; }

    /// Opens `item` in the built-in browser on its network's chain; after the page closes, an
    /// unforced live reload. A link the browser may not open shows a warning instead.
    QCoro::Task<void> openFeaturedDapp(FeaturedDappItem item);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleBody();
    void buildBody();
    QWidget* buildHeroRow();
    QWidget* buildTokensSegment(const QList<ShellAsset>& listed, const QList<ShellAsset>& movers,
                                const QHash<QString, TrackedAssetData>& trackedBySymbol, bool watchlist);
    QWidget* buildDappsSegment(const QList<FeaturedDappItem>& all, const QString& query);
    QWidget* buildNftsSegment();
    void openInsights();
    void openFullDiscover();

    QPointer<CorvaneRedesignShell> m_shell;
    QString m_segment = QStringLiteral("tokens");
    QLineEdit* m_search = nullptr;
    QWidget* m_closeIcon = nullptr;
    QVBoxLayout* m_bodyHolder = nullptr;
    QPointer<QWidget> m_body;
    bool m_bodyQueued = false;
    bool m_bodyStale = false;
    int m_bodyBuilds = 0;
};

} // namespace corvane
