#pragma once

#include "models/dapp_session_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace corvane {

/// The browser's recent visits, bookmarks and site permissions on this device.
class BrowserRepository {
public:
    virtual ~BrowserRepository() = default;

    /// Recent visits, newest first.
    virtual QCoro::Task<QList<DappSessionModel>> loadRecentSessions() = 0;
    /// Forgets the host's visits and its site permissions.
    virtual QCoro::Task<void> removeRecentSession(QString host) = 0;
    /// Forgets every visit, site permission and bookmark.
    virtual QCoro::Task<void> clearBrowserSessions() = 0;
    virtual QCoro::Task<QList<DappSessionModel>> loadBookmarks() = 0;
    virtual QCoro::Task<void> saveBookmark(qint64 chainId, QString title, QString url) = 0;
    virtual QCoro::Task<void> removeBookmark(QString host) = 0;
    virtual QCoro::Task<void> saveRecentVisit(qint64 chainId, QString title, QString url) = 0;
};

} // namespace corvane
