#pragma once

#include "core/repositories/interfaces/contacts_repository.h"

namespace corvane {

/// The address book under "wallet.contacts.v1" and the recent recipients under
/// "wallet.recent_recipients.v1", each the JSON text of an array in the preferences store.
/// Holds nothing in memory: every operation reads its list and every change writes the whole
/// list back, so any number of objects behave as one. Changes of one key go through one
/// process-wide serial writer, so overlapping changes never lose each other.
///
/// A stored entry that cannot be read is skipped and the others are kept; before a change
/// rewrites a list that held something unreadable, the stored text is copied to
/// "<key>.unreadable".
class ContactsRepositoryImpl : public ContactsRepository {
public:
    static const QString kContactsKey;
    static const QString kRecentRecipientsKey;
    static const QString kUnreadableSuffix;
    /// Recent recipients kept over all chains.
    static constexpr int kMaxRecentRecipients = 60;

    QCoro::Task<QList<WalletContactModel>> loadContacts(std::optional<qint64> chainId = std::nullopt,
                                                        QString query = {}) override;
    QCoro::Task<std::optional<WalletContactModel>> findByAddress(QString address, qint64 chainId) override;
    QCoro::Task<void> upsertContact(QString address, qint64 chainId, QString label, bool favorite = false,
                                    bool trusted = false) override;
    QCoro::Task<void> replaceContact(QString oldAddress, qint64 chainId, QString address, QString label,
                                     bool favorite, bool trusted) override;
    QCoro::Task<void> removeContact(QString address, qint64 chainId) override;
    QCoro::Task<void> setFavorite(QString address, qint64 chainId, bool favorite) override;
    QCoro::Task<void> setTrusted(QString address, qint64 chainId, bool trusted) override;
    QCoro::Task<QList<RecentRecipientModel>> loadRecentRecipients(qint64 chainId, int limit = 8) override;
    QCoro::Task<void> addRecentRecipient(QString address, qint64 chainId) override;
    QCoro::Task<int> mergeImportedContacts(QList<WalletContactModel> imported,
                                           bool keepImportedTrust = false) override;
};

} // namespace corvane
