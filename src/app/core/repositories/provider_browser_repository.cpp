#include "core/repositories/provider_browser_repository.h"

namespace corvane {

// Each call works on its own copy of the session store (it holds no state), so a call
// in flight does not depend on this object staying alive.

QCoro::Task<QList<DappSessionModel>> ProviderBrowserRepository::loadRecentSessions()
{
    const DappSessionService sessions = m_sessions;
    co_return co_await sessions.loadSessions();
}

QCoro::Task<void> ProviderBrowserRepository::removeRecentSession(QString host)
{
    const DappSessionService sessions = m_sessions;
    co_await sessions.removeByHost(std::move(host));
}

QCoro::Task<void> ProviderBrowserRepository::clearBrowserSessions()
{
    const DappSessionService sessions = m_sessions;
    co_await sessions.clearAll();
}

QCoro::Task<QList<DappSessionModel>> ProviderBrowserRepository::loadBookmarks()
{
    const DappSessionService sessions = m_sessions;
    co_return co_await sessions.loadBookmarks();
}

QCoro::Task<void> ProviderBrowserRepository::saveBookmark(qint64 chainId, QString title, QString url)
{
    const DappSessionService sessions = m_sessions;
    co_await sessions.addBookmark(chainId, std::move(title), std::move(url));
}

QCoro::Task<void> ProviderBrowserRepository::removeBookmark(QString host)
{
    const DappSessionService sessions = m_sessions;
    co_await sessions.removeBookmark(std::move(host));
}

QCoro::Task<void> ProviderBrowserRepository::saveRecentVisit(qint64 chainId, QString title, QString url)
{
    const DappSessionService sessions = m_sessions;
    co_await sessions.saveVisit(chainId, std::move(title), std::move(url));
}

} // namespace corvane
