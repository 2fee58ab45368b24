/*
 * Offers the screens' reads and edits of contacts and recent recipients as separate objects over
 * one ContactsRepository. A screen builds the object it needs and awaits `execute`. The reads
 * return lists of models; the edits return no value, so success shows only in the task ending
 * without an exception. Addresses and labels travel by value, because the coroutine may still need
 * them after the caller's strings are gone.
 */
#pragma once

#include "core/repositories/interfaces/contacts_repository.h"

#include <memory>

namespace corvane {

// The contact actions of the screens, one per object. Each holds its repository only; a call
// keeps the repository alive until it ends.

class GetContactsUseCase {
public:
    explicit GetContactsUseCase(std::shared_ptr<ContactsRepository> repository) : m_repository(std::move(repository)) {}
    // An absent chain id and an empty query are handed on as they are; what they select is decided
    // by the repository.
    QCoro::Task<QList<WalletContactModel>> execute(std::optional<qint64> chainId, QString query = {});

private:
    std::shared_ptr<ContactsRepository> m_repository;
};

class GetRecentRecipientsUseCase {
public:
    // Upper bound sent with each load of recent recipients. It is fixed at compile time, so
    // callers cannot ask for more than 8.
    static constexpr int kLimit = 8;
    explicit GetRecentRecipientsUseCase(std::shared_ptr<ContactsRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<QList<RecentRecipientModel>> execute(qint64 chainId);

private:
    std::shared_ptr<ContactsRepository> m_repository;
};

class AddRecentRecipientUseCase {
public:
    explicit AddRecentRecipientUseCase(std::shared_ptr<ContactsRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<void> execute(QString address, qint64 chainId);

private:
    std::shared_ptr<ContactsRepository> m_repository;
};

class UpsertContactUseCase {
public:
    explicit UpsertContactUseCase(std::shared_ptr<ContactsRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    // When `favorite` is left out, false is sent, and the repository cannot tell this from a
    // caller who chose false. Pass the current mark when editing a contact that may be a
    // favourite.
    QCoro::Task<void> execute(QString address, qint64 chainId, QString label, bool trusted, bool favorite = false);

private:
    std::shared_ptr<ContactsRepository> m_repository;
};

/// Saves an edit of a contact: it replaces the one stored as `oldAddress`, marks exactly as given.
class ReplaceContactUseCase {
public:
    explicit ReplaceContactUseCase(std::shared_ptr<ContactsRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<void> execute(QString oldAddress, QString address, qint64 chainId, QString label, bool trusted,
                              bool favorite);

private:
    std::shared_ptr<ContactsRepository> m_repository;
};

class RemoveContactUseCase {
public:
    explicit RemoveContactUseCase(std::shared_ptr<ContactsRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<void> execute(QString address, qint64 chainId);

private:
    std::shared_ptr<ContactsRepository> m_repository;
};

// Sends one mark only, so the caller needs neither the label nor the trusted mark at hand. The
// value is the wanted state, not a toggle.
class SetContactFavoriteUseCase {
public:
    explicit SetContactFavoriteUseCase(std::shared_ptr<ContactsRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<void> execute(QString address, qint64 chainId, bool favorite);

private:
    std::shared_ptr<ContactsRepository> m_repository;
};

class SetContactTrustedUseCase {
public:
    explicit SetContactTrustedUseCase(std::shared_ptr<ContactsRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<void> execute(QString address, qint64 chainId, bool trusted);

private:
    std::shared_ptr<ContactsRepository> m_repository;
};

} // namespace corvane
