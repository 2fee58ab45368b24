#include "core/repositories/contacts_repository_impl.h"

#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/async_mutex.h"
#include "utils/errors.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace corvane {

const QString ContactsRepositoryImpl::kContactsKey = QStringLiteral("wallet.contacts.v1");
const QString ContactsRepositoryImpl::kRecentRecipientsKey = QStringLiteral("wallet.recent_recipients.v1");
const QString ContactsRepositoryImpl::kUnreadableSuffix = QStringLiteral(".unreadable");

namespace {

// One writer per key, shared by every repository object.
AsyncMutex& contactsWriter()
{
    static AsyncMutex mutex;
    return mutex;
}

AsyncMutex& recipientsWriter()
{
    static AsyncMutex mutex;
    return mutex;
}

template <typename Record>
struct StoredList {
    QList<Record> records;  // stored order
    bool lossy = false;     // the stored text holds something the records lack
    QString raw;
};

template <typename Record>
StoredList<Record> readList(const QString& key)
{
    StoredList<Record> list;
    list.raw = PreferencesStore::instance().getString(key).value_or(QString());
    if (list.raw.trimmed().isEmpty()) return list;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(list.raw.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        list.lossy = true;
        return list;
    }
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            list.lossy = true;
            continue;
        }
        try {
            list.records.append(Record::fromJson(element.toObject()));
        } catch (const FormatError&) {
            // One damaged entry must not cost the others.
            list.lossy = true;
        }
    }
    return list;
}

template <typename Record>
void writeList(const QString& key, const StoredList<Record>& list)
{
    auto& prefs = PreferencesStore::instance();
    // A rewrite would drop what could not be read; keep the raw text aside first.
    if (list.lossy) prefs.setString(key + ContactsRepositoryImpl::kUnreadableSuffix, list.raw);
    QJsonArray array;
    for (const Record& record : list.records) array.append(record.toJson());
    prefs.setString(key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QDateTime now()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()).toLocalTime();
}

template <typename Record>
bool sameIdentity(const Record& record, const QString& trimmedAddress, qint64 chainId)
{
    return record.chainId == chainId && record.address.compare(trimmedAddress, Qt::CaseInsensitive) == 0;
}

QString mergeKey(const WalletContactModel& contact)
{
    return QString::number(contact.chainId) + u':' + contact.address.toLower();
}

WalletContactModel mergeContactRecords(const WalletContactModel& a, const WalletContactModel& b)
{
    WalletContactModel merged = a;
    if (!b.label.trimmed().isEmpty()) merged.label = b.label;
    merged.isFavorite = a.isFavorite || b.isFavorite;
    merged.isTrusted = a.isTrusted || b.isTrusted;
    merged.createdAt = a.createdAt < b.createdAt ? a.createdAt : b.createdAt;
    merged.updatedAt = a.updatedAt > b.updatedAt ? a.updatedAt : b.updatedAt;
    return merged;
}

void sortNewestFirst(QList<RecentRecipientModel>& recipients)
{
    std::stable_sort(recipients.begin(), recipients.end(),
                     [](const RecentRecipientModel& a, const RecentRecipientModel& b) {
                         return a.lastUsedAt > b.lastUsedAt;
                     });
}

QCoro::Task<void> patchContact(QString address, qint64 chainId, WalletContactModel::Changes changes)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) co_return;
    auto guard = co_await contactsWriter().lock();
    auto list = readList<WalletContactModel>(ContactsRepositoryImpl::kContactsKey);
    for (auto& contact : list.records) {
        if (!sameIdentity(contact, trimmed, chainId)) continue;
        contact = contact.copyWith(now(), changes);
        writeList(ContactsRepositoryImpl::kContactsKey, list);
        co_return;
    }
}

} // namespace

QCoro::Task<QList<WalletContactModel>> ContactsRepositoryImpl::loadContacts(std::optional<qint64> chainId,
                                                                            QString query)
{
    const QString needle = query.trimmed().toLower();
    QList<WalletContactModel> contacts;
    for (auto& contact : readList<WalletContactModel>(kContactsKey).records) {
        if (contact.address.isEmpty() || contact.label.isEmpty()) continue;
        if (chainId && contact.chainId != *chainId) continue;
        if (!needle.isEmpty() && !contact.label.toLower().contains(needle) &&
            !contact.address.toLower().contains(needle))
            continue;
        contacts.append(std::move(contact));
    }
    std::stable_sort(contacts.begin(), contacts.end(), [](const WalletContactModel& a, const WalletContactModel& b) {
        if (a.isFavorite != b.isFavorite) return a.isFavorite;
        return a.label.toLower() < b.label.toLower();
    });
    co_return contacts;
}

QCoro::Task<std::optional<WalletContactModel>> ContactsRepositoryImpl::findByAddress(QString address, qint64 chainId)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) co_return std::nullopt;
    for (const auto& contact : readList<WalletContactModel>(kContactsKey).records) {
        if (sameIdentity(contact, trimmed, chainId)) co_return contact;
    }
    co_return std::nullopt;
}

QCoro::Task<void> ContactsRepositoryImpl::upsertContact(QString address, qint64 chainId, QString label, bool favorite,
                                                        bool trusted)
{
    const QString trimmedAddress = address.trimmed();
    const QString trimmedLabel = label.trimmed();
    if (trimmedAddress.isEmpty() || trimmedLabel.isEmpty()) co_return;
    auto guard = co_await contactsWriter().lock();
    auto list = readList<WalletContactModel>(kContactsKey);
    const QDateTime moment = now();
    auto found = std::find_if(list.records.begin(), list.records.end(), [&](const WalletContactModel& contact) {
        return sameIdentity(contact, trimmedAddress, chainId);
    });
    if (found == list.records.end()) {
        WalletContactModel contact;
        contact.chainId = chainId;
        contact.address = trimmedAddress;
        contact.label = trimmedLabel;
        contact.isFavorite = favorite;
        contact.isTrusted = trusted;
        contact.createdAt = moment;
        contact.updatedAt = moment;
        list.records.append(contact);
    } else {
        *found = found->copyWith(moment, {.label = trimmedLabel,
                                          .isFavorite = found->isFavorite || favorite,
                                          .isTrusted = found->isTrusted || trusted});
    }
    writeList(kContactsKey, list);
}

QCoro::Task<void> ContactsRepositoryImpl::replaceContact(QString oldAddress, qint64 chainId, QString address,
                                                         QString label, bool favorite, bool trusted)
{
    const QString trimmedOld = oldAddress.trimmed();
    const QString trimmedAddress = address.trimmed();
    const QString trimmedLabel = label.trimmed();
    if (trimmedAddress.isEmpty() || trimmedLabel.isEmpty()) co_return;
    auto guard = co_await contactsWriter().lock();
    auto list = readList<WalletContactModel>(kContactsKey);
    const QDateTime moment = now();
    WalletContactModel contact;
    contact.chainId = chainId;
    contact.address = trimmedAddress;
    contact.label = trimmedLabel;
    contact.isFavorite = favorite;
    contact.isTrusted = trusted;
    contact.createdAt = moment;
    contact.updatedAt = moment;
    qsizetype position = -1;
    for (qsizetype i = 0; i < list.records.size();) {
        const WalletContactModel& stored = list.records.at(i);
        const bool isOld = !trimmedOld.isEmpty() && sameIdentity(stored, trimmedOld, chainId);
        if (!isOld && !sameIdentity(stored, trimmedAddress, chainId)) {
            ++i;
            continue;
        }
        if (isOld && position < 0) {
            position = i;
            contact.createdAt = stored.createdAt;
        }
        list.records.removeAt(i);
    }
    if (position < 0 || position > list.records.size()) position = list.records.size();
    list.records.insert(position, contact);
    writeList(kContactsKey, list);
}

QCoro::Task<void> ContactsRepositoryImpl::removeContact(QString address, qint64 chainId)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) co_return;
    auto guard = co_await contactsWriter().lock();
    auto list = readList<WalletContactModel>(kContactsKey);
    list.records.removeIf([&](const WalletContactModel& contact) { return sameIdentity(contact, trimmed, chainId); });
    writeList(kContactsKey, list);
}

QCoro::Task<void> ContactsRepositoryImpl::setFavorite(QString address, qint64 chainId, bool favorite)
{
    co_await patchContact(std::move(address), chainId, {.isFavorite = favorite});
}

QCoro::Task<void> ContactsRepositoryImpl::setTrusted(QString address, qint64 chainId, bool trusted)
{
    co_await patchContact(std::move(address), chainId, {.isTrusted = trusted});
}

QCoro::Task<QList<RecentRecipientModel>> ContactsRepositoryImpl::loadRecentRecipients(qint64 chainId, int limit)
{
    QList<RecentRecipientModel> recipients;
    for (auto& recipient : readList<RecentRecipientModel>(kRecentRecipientsKey).records) {
        if (recipient.chainId == chainId && !recipient.address.isEmpty()) recipients.append(std::move(recipient));
    }
    sortNewestFirst(recipients);
    if (recipients.size() > std::max(limit, 0)) recipients.resize(std::max(limit, 0));
    co_return recipients;
}

QCoro::Task<void> ContactsRepositoryImpl::addRecentRecipient(QString address, qint64 chainId)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) co_return;
    auto guard = co_await recipientsWriter().lock();
    auto list = readList<RecentRecipientModel>(kRecentRecipientsKey);
    const QDateTime moment = now();
    auto found = std::find_if(list.records.begin(), list.records.end(), [&](const RecentRecipientModel& recipient) {
        return sameIdentity(recipient, trimmed, chainId);
    });
    if (found == list.records.end()) {
        RecentRecipientModel recipient;
        recipient.chainId = chainId;
        recipient.address = trimmed;
        recipient.lastUsedAt = moment;
        recipient.useCount = 1;
        list.records.append(recipient);
    } else {
        *found = found->copyWith({.lastUsedAt = moment, .useCount = found->useCount + 1});
    }
    sortNewestFirst(list.records);
    if (list.records.size() > kMaxRecentRecipients) list.records.resize(kMaxRecentRecipients);
    writeList(kRecentRecipientsKey, list);
}

QCoro::Task<int> ContactsRepositoryImpl::mergeImportedContacts(QList<WalletContactModel> imported,
                                                               bool keepImportedTrust)
{
    QList<WalletContactModel> incoming;
    for (auto& contact : imported) {
        contact.address = contact.address.trimmed();
        contact.label = contact.label.trimmed();
        if (contact.address.isEmpty() || contact.label.isEmpty()) continue;
        // A backup file is outside data: it may not vouch for an address by itself.
        if (!keepImportedTrust) contact.isTrusted = false;
        incoming.append(std::move(contact));
    }
    if (incoming.isEmpty()) co_return 0;

    auto guard = co_await contactsWriter().lock();
    auto list = readList<WalletContactModel>(kContactsKey);

    QStringList order;
    QHash<QString, WalletContactModel> index;
    for (const auto& contact : list.records) {
        const QString key = mergeKey(contact);
        if (!index.contains(key)) order.append(key);
        index.insert(key, contact);
    }

    QStringList importOrder;
    QHash<QString, WalletContactModel> importIndex;
    for (const auto& contact : incoming) {
        const QString key = mergeKey(contact);
        auto earlier = importIndex.find(key);
        if (earlier == importIndex.end()) {
            importOrder.append(key);
            importIndex.insert(key, contact);
        } else {
            *earlier = mergeContactRecords(*earlier, contact);
        }
    }

    for (const QString& key : importOrder) {
        auto stored = index.find(key);
        if (stored != index.end()) {
            *stored = mergeContactRecords(*stored, importIndex.value(key));
        } else {
            order.append(key);
            index.insert(key, importIndex.value(key));
        }
    }

    list.records.clear();
    for (const QString& key : order) list.records.append(index.value(key));
    writeList(kContactsKey, list);
    co_return static_cast<int>(importOrder.size());
}

} // namespace corvane
