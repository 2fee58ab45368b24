#pragma once

#include "core/dapp_session_service.h"
#include "core/solana/solana_dapp_session_service.h"
#include "models/dapp_session_model.h"
#include "models/walletconnect_session_snapshot.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

class QStackedWidget;

namespace corvane {

class KeyedWidgetList;
class PageAppBar;
class PullToRefresh;
class WalletConnectProvider;
class WalletScrollArea;

/// One site of the list: its origin, its latest visit and the permissions granted to it.
struct HostPermissionItem {
    QString host;  // the origin, "scheme://host[:port]", as the browser's stores key grants
    std::optional<DappSessionModel> visit;
    QSet<QString> evmPermissions;
    QSet<QString> solanaPermissions;

    QString displayTitle() const;
    /// Visited before, and not for more than 30 days.
    bool isInactive(qint64 nowUs) const;
    /// "Last active …", or nothing without a visit time.
    std::optional<QString> lastVisitedLabel(const QDateTime& now) const;
    QString permissionSummary() const;
};

/// Every dApp the wallet is connected to, both ways: sites of the built-in browser (their
/// recent visits and their EVM and Solana grants) and WalletConnect sessions. Each grant, a
/// site's grants, a whole site, the sites idle for 30 days, every site and every session can
/// be ended from here.
///
/// Sites are origins, as the browser keeps its grants: a host reached over http and over
/// https is two rows. Visits and bookmarks are kept per host, so forgetting a site forgets
/// them for every origin of its host.
class ConnectedDappsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ConnectedDappsScreen(WalletConnectProvider* walletConnect, QWidget* parent = nullptr);
    ~ConnectedDappsScreen() override;

    static QString monthAbbr(int month);
    /// The rows: one per host of the visits and of both permission maps, sorted by host.
    static QList<HostPermissionItem> buildItems(const QList<DappSessionModel>& visits,
                                                const QMap<QString, QSet<QString>>& evmByOrigin,
                                                const QMap<QString, QSet<QString>>& solanaByOrigin);
    /// A site's row key: the origin of an address, or of a host-form text over https.
    static QString originOf(const QString& site);
    /// The host of an origin.
    static QString hostOf(const QString& origin);

    bool isLoading() const { return m_loading; }
    QList<HostPermissionItem> items() const;
    int loadCount() const { return m_loadCount; }

    QCoro::Task<void> load();
    QCoro::Task<void> revokeSinglePermission(QString host, QString permission, bool solana);
    QCoro::Task<void> revokePermissions(QString host);
    QCoro::Task<void> disconnectHost(QString host);
    QCoro::Task<void> disconnectAllInactive();
    QCoro::Task<void> disconnectAll();
    QCoro::Task<void> disconnectWalletConnectTopic(QString topic);
    QCoro::Task<void> disconnectAllWalletConnect();

Q_SIGNALS:
    void loadFinished();
    void actionFinished();

private:
    QCoro::Task<void> removeHost(QString host);
    QCoro::Task<void> reloadAfterChange();
    void openWalletConnectScanner();
    bool isStillShown() const;
    void sync();

    QPointer<WalletConnectProvider> m_walletConnect;
    DappSessionService m_sessionService;
    SolanaDappSessionService m_solanaSessionService;
    bool m_loading = true;
    int m_loadCount = 0;
    QList<DappSessionModel> m_visits;
    QMap<QString, QSet<QString>> m_evmPermissionsByOrigin;
    QMap<QString, QSet<QString>> m_solanaPermissionsByOrigin;

    PageAppBar* m_bar = nullptr;
    QWidget* m_refreshButton = nullptr;
    QWidget* m_disconnectAllButton = nullptr;
    WalletScrollArea* m_scroll = nullptr;
    PullToRefresh* m_pull = nullptr;
    QWidget* m_wcSection = nullptr;
    KeyedWidgetList* m_wcList = nullptr;
    QWidget* m_inactiveButton = nullptr;
    QStackedWidget* m_content = nullptr;  // skeletons, sites, empty state
    KeyedWidgetList* m_siteList = nullptr;
    QList<HostPermissionItem> m_shownItems;
    QList<WalletConnectSessionSnapshot> m_shownSnapshots;
};

} // namespace corvane
