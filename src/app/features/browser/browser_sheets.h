#pragma once

#include "core/config/admin_config_model.h"
#include "models/dapp_session_model.h"
#include "ui_kit/navigation/overlay.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

namespace corvane {

class BrowserScreen;

/// The browser's own actions besides the page: the recent dApps sheet, the dApp search sheet,
/// the bookmark toggle, the connection details sheet, quick connect and disconnect of the
/// current site, the WalletConnect sessions screen and the WalletConnect QR scan. Each touches
/// the screen (redraws, sheets, snack bars) only while it is still shown.
class BrowserSheets : public QObject {
    Q_OBJECT
public:
    explicit BrowserSheets(BrowserScreen* screen);

    QCoro::Task<void> openRecentDappsSheet();
    QCoro::Task<void> openDappSearchSheet();
    QCoro::Task<void> toggleBookmark();
    void showConnectionDetails();
    QCoro::Task<void> quickConnectCurrentHost();
    QCoro::Task<void> quickDisconnectCurrentHost();
    QCoro::Task<void> openWalletConnectSessions();
    QCoro::Task<void> scanWalletConnectQr();

    /// The screen's lists after a removal in the recent sheet: every visit of `host` goes, or
    /// every visit and bookmark.
    void forgetVisitsOf(const QString& host);
    void forgetAllVisitsAndBookmarks();

    /// The sheet shown last by one of the operations, while it is open.
    Overlay* shownSheet() const { return m_sheet; }

    // Small rules, public for their tests.
    /// At most 12 characters unchanged; else the first 8, "..." and the last 4.
    static QString shortAddress(const QString& address);
    static QString fallbackDappCategory(const DappSessionModel& record);
    static QString dappCategory(const DappSessionModel& record, const std::optional<QList<AdminDAppConfig>>& operatorDapps);
    /// The eight built-in dApps, in their order.
    static const QList<DappSessionModel>& builtInDefaultDapps();
    /// Bookmarks, then recent visits, then the catalogue, the first record of each host kept.
    static QList<DappSessionModel> searchableList(const QList<DappSessionModel>& bookmarks, const QList<DappSessionModel>& recent,
                                                  const QList<DappSessionModel>& catalogue);
    /// Whether a record matches a trimmed, lower-cased query.
    static bool matches(const DappSessionModel& record, const QString& category, const QString& query);

private:
    bool isShown() const;
    void loadInPage(const QString& url);

    QPointer<BrowserScreen> m_screen;
    QPointer<Overlay> m_sheet;
};

} // namespace corvane
