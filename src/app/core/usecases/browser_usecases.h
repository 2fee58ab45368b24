/*
 * Gives the browser screen one small object per action on recent visits and bookmarks, over a
 * shared BrowserRepository. The caller builds the object with the repository and awaits `execute`.
 * A load yields a list of DappSessionModel; a save or a removal yields nothing, so a caller that
 * wants the new list has to load it again. No list is kept here between calls.
 */
#pragma once

#include "core/repositories/interfaces/browser_repository.h"

#include <memory>

namespace corvane {

// The browser screen's actions on its visits and bookmarks. Each holds its repository only;
// a call keeps the repository alive until it ends.

class LoadRecentDappsUseCase {
public:
    explicit LoadRecentDappsUseCase(std::shared_ptr<BrowserRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<QList<DappSessionModel>> execute();

private:
    std::shared_ptr<BrowserRepository> m_repository;
};

// The host is the only key handed on: no chain id goes with it, so a caller cannot limit the
// removal to one chain.
class RemoveRecentDappUseCase {
public:
    explicit RemoveRecentDappUseCase(std::shared_ptr<BrowserRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<void> execute(QString host);

private:
    std::shared_ptr<BrowserRepository> m_repository;
};

class ClearBrowserSessionsUseCase {
public:
    explicit ClearBrowserSessionsUseCase(std::shared_ptr<BrowserRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<void> execute();

private:
    std::shared_ptr<BrowserRepository> m_repository;
};

class LoadBookmarksUseCase {
public:
    explicit LoadBookmarksUseCase(std::shared_ptr<BrowserRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<QList<DappSessionModel>> execute();

private:
    std::shared_ptr<BrowserRepository> m_repository;
};

class SaveBookmarkUseCase {
public:
    explicit SaveBookmarkUseCase(std::shared_ptr<BrowserRepository> repository) : m_repository(std::move(repository)) {}
    // The strings are taken by value so that they live in the coroutine's frame while the save is
    // suspended; a reference could dangle by then.
    QCoro::Task<void> execute(qint64 chainId, QString title, QString url);

private:
    std::shared_ptr<BrowserRepository> m_repository;
};

class RemoveBookmarkUseCase {
public:
    explicit RemoveBookmarkUseCase(std::shared_ptr<BrowserRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<void> execute(QString host);

private:
    std::shared_ptr<BrowserRepository> m_repository;
};

class SaveRecentDappVisitUseCase {
public:
    explicit SaveRecentDappVisitUseCase(std::shared_ptr<BrowserRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<void> execute(qint64 chainId, QString title, QString url);

private:
    std::shared_ptr<BrowserRepository> m_repository;
};

} // namespace corvane
