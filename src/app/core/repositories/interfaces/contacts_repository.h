#pragma once

#include "models/recent_recipient_model.h"
#include "models/wallet_contact_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// The address book (named contacts per chain, with favourite and trusted marks) and the
/// recently used recipients. A contact or recipient is identified by its chain id and its
/// trimmed address compared without regard to letter case. Failures of the store on saving
/// reach the caller; unreadable stored data reads as absent.
class ContactsRepository {
public:
    virtual ~ContactsRepository() = default;

    /// Contacts with a non-empty address and label, of `chainId` (none: every chain), whose
    /// lower-cased label or address contains the trimmed, lower-cased `query` when it is not
    /// empty; favourites first, then by lower-cased label.
    virtual QCoro::Task<QList<WalletContactModel>> loadContacts(std::optional<qint64> chainId = std::nullopt,
                                                                QString query = {}) = 0;
    /// The first stored contact with that identity; none for an empty address.
    virtual QCoro::Task<std::optional<WalletContactModel>> findByAddress(QString address, qint64 chainId) = 0;
    /// Adds a contact or renames the one with that identity; marks are only ever set, never
    /// cleared, here. Does nothing when the trimmed address or label is empty.
    virtual QCoro::Task<void> upsertContact(QString address, qint64 chainId, QString label, bool favorite = false,
                                            bool trusted = false) = 0;
    /// An edit of the contact stored as `oldAddress`: in one write the contact becomes the one
    /// at `address` with exactly this label and these marks (a mark switched off is cleared),
    /// keeping its creation time; the old entry and any other entry with the new identity are
    /// dropped, so one entry is left. Without an old entry the contact is added. Does nothing
    /// when the trimmed address or label is empty.
    virtual QCoro::Task<void> replaceContact(QString oldAddress, qint64 chainId, QString address, QString label,
                                             bool favorite, bool trusted) = 0;
    virtual QCoro::Task<void> removeContact(QString address, qint64 chainId) = 0;
    /// Sets the mark of a stored contact; an unknown contact writes nothing.
    virtual QCoro::Task<void> setFavorite(QString address, qint64 chainId, bool favorite) = 0;
    virtual QCoro::Task<void> setTrusted(QString address, qint64 chainId, bool trusted) = 0;

    /// Up to `limit` recipients of the chain, most recently used first.
    virtual QCoro::Task<QList<RecentRecipientModel>> loadRecentRecipients(qint64 chainId, int limit = 8) = 0;
    /// Records a send to the address: its use count goes up by one, or it is added with 1.
    virtual QCoro::Task<void> addRecentRecipient(QString address, qint64 chainId) = 0;

    /// Folds restored contacts into the address book and gives the number of distinct imported
    /// contacts. An imported trusted mark is taken only with `keepImportedTrust` (the user
    /// confirmed the backup's marks); without it imported contacts come in untrusted and
    /// stored contacts keep their own mark.
    virtual QCoro::Task<int> mergeImportedContacts(QList<WalletContactModel> imported,
                                                   bool keepImportedTrust = false) = 0;
};

} // namespace corvane
