/*
 * Forwards the browser screen's visit and bookmark actions to the repository. Each coroutine first
 * copies the shared pointer into its own frame, so after a suspension it no longer reads the use
 * case, which may be gone by then. A failure of the repository reaches whoever awaits the task.
 */
#include "core/usecases/browser_usecases.h"

namespace corvane {

QCoro::Task<QList<DappSessionModel>> LoadRecentDappsUseCase::execute()
{
    const auto repository = m_repository;
    co_return co_await repository->loadRecentSessions();
}

QCoro::Task<void> RemoveRecentDappUseCase::execute(QString host)
{
    const auto repository = m_repository;
    co_await repository->removeRecentSession(std::move(host));
}

QCoro::Task<void> ClearBrowserSessionsUseCase::execute()
{
    const auto repository = m_repository;
    co_await repository->clearBrowserSessions();
}

QCoro::Task<QList<DappSessionModel>> LoadBookmarksUseCase::execute()
{
    const auto repository = m_repository;
    co_return co_await repository->loadBookmarks();
}

QCoro::Task<void> SaveBookmarkUseCase::execute(qint64 chainId, QString title, QString url)
{
    const auto repository = m_repository;
    co_await repository->saveBookmark(chainId, std::move(title), std::move(url));
}

// Removal goes by host while saving takes a url. Nothing is converted here, so matching the two is
// left to the repository.
QCoro::Task<void> RemoveBookmarkUseCase::execute(QString host)
{
    const auto repository = m_repository;
    co_await repository->removeBookmark(std::move(host));
}

QCoro::Task<void> SaveRecentDappVisitUseCase::execute(qint64 chainId, QString title, QString url)
{
    const auto repository = m_repository;
    co_await repository->saveRecentVisit(chainId, std::move(title), std::move(url));
}

} // namespace corvane
