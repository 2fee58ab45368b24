/*
 * Passes the screens' contact actions on to the contacts repository, without checking or
 * normalising addresses, labels or chain ids. Each coroutine takes its own shared pointer before
 * it awaits, so the use case may be destroyed while the call is suspended. Some repository calls
 * order their arguments differently from `execute`, which matters when either signature changes.
 */
#include "core/usecases/contacts_usecases.h"

namespace corvane {

QCoro::Task<QList<WalletContactModel>> GetContactsUseCase::execute(std::optional<qint64> chainId, QString query)
{
    const auto repository = m_repository;
    co_return co_await repository->loadContacts(chainId, std::move(query));
}

QCoro::Task<QList<RecentRecipientModel>> GetRecentRecipientsUseCase::execute(qint64 chainId)
{
    const auto repository = m_repository;
    co_return co_await repository->loadRecentRecipients(chainId, kLimit);
}

QCoro::Task<void> AddRecentRecipientUseCase::execute(QString address, qint64 chainId)
{
    const auto repository = m_repository;
    co_await repository->addRecentRecipient(std::move(address), chainId);
}

// The two marks change places on the way: trusted = true, favorite = false arrives as the pair
// (false, true). Both are bool, so the compiler would not notice a mix-up.
QCoro::Task<void> UpsertContactUseCase::execute(QString address, qint64 chainId, QString label, bool trusted,
                                                bool favorite)
{
    const auto repository = m_repository;
    co_await repository->upsertContact(std::move(address), chainId, std::move(label), favorite, trusted);
}

// The chain id goes between the old and the new address here, and the marks are swapped as in the
// upsert. One chain id serves both addresses, so an edit cannot move a contact to another chain.
QCoro::Task<void> ReplaceContactUseCase::execute(QString oldAddress, QString address, qint64 chainId, QString label,
                                                 bool trusted, bool favorite)
{
    const auto repository = m_repository;
    co_await repository->replaceContact(std::move(oldAddress), chainId, std::move(address), std::move(label),
                                        favorite, trusted);
}

QCoro::Task<void> RemoveContactUseCase::execute(QString address, qint64 chainId)
{
    const auto repository = m_repository;
    co_await repository->removeContact(std::move(address), chainId);
}

QCoro::Task<void> SetContactFavoriteUseCase::execute(QString address, qint64 chainId, bool favorite)
{
    const auto repository = m_repository;
    co_await repository->setFavorite(std::move(address), chainId, favorite);
}

QCoro::Task<void> SetContactTrustedUseCase::execute(QString address, qint64 chainId, bool trusted)
{
    const auto repository = m_repository;
    co_await repository->setTrusted(std::move(address), chainId, trusted);
}

} // namespace corvane
