/*
 * Forwards each browser operation to one dApp session store, adding no checks, ordering or caching
 * of its own. The store's results and errors reach the awaiting caller unchanged.
 */
#pragma once

#include "core/dapp_session_service.h"
#include "core/repositories/interfaces/browser_repository.h"

namespace corvane {

/// The browser repository over the dApp session store.
class ProviderBrowserRepository : public BrowserRepository {
public:
    explicit ProviderBrowserRepository(DappSessionService sessions = DappSessionService()) : m_sessions(sessions) {}

    QCoro::Task<QList<DappSessionModel>> loadRecentSessions() override;
    QCoro::Task<void> removeRecentSession(QString host) override;
    QCoro::Task<void> clearBrowserSessions() override;
    QCoro::Task<QList<DappSessionModel>> loadBookmarks() override;
    QCoro::Task<void> saveBookmark(qint64 chainId, QString title, QString url) override;
    QCoro::Task<void> removeBookmark(QString host) override;
    QCoro::Task<void> saveRecentVisit(qint64 chainId, QString title, QString url) override;

private:
    // Copied into each operation's coroutine, so it must stay cheap to copy and keep no state in
    // the object: a list cached here would miss changes made through the copies.
    DappSessionService m_sessions;
};

} // namespace corvane
