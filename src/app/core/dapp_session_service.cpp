#include "core/dapp_session_service.h"

#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/errors.h"
#include "utils/dapp_origin.h"
#include "utils/url_checks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <algorithm>

namespace corvane {

const QString DappSessionService::kSessionsKey = QStringLiteral("wallet.dapp_sessions.v1");
const QString DappSessionService::kBookmarksKey = QStringLiteral("wallet.dapp_bookmarks.v1");
const QString DappSessionService::kPermissionsKey = QStringLiteral("wallet.dapp_permissions.v1");
const QString DappSessionService::kUnreadableSuffix = QStringLiteral(".unreadable");

namespace {

// Titles come from web pages; a page may set one of any length.
constexpr qsizetype kMaxTitleLength = 300;

struct StoredList {
    QList<DappSessionModel> records;  // newest first
    bool lossy = false;               // the stored text holds something the records lack
    QString raw;
};

struct StoredPermissions {
    QJsonObject map;
    bool lossy = false;
    QString raw;
};

void sortNewestFirst(QList<DappSessionModel>& records)
{
    std::stable_sort(records.begin(), records.end(), [](const DappSessionModel& a, const DappSessionModel& b) {
        return a.lastVisitedAt > b.lastVisitedAt;
    });
}

StoredList readList(const QString& key)
{
    StoredList list;
    list.raw = PreferencesStore::instance().getString(key).value_or(QString());
    if (list.raw.isEmpty()) return list;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(list.raw.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        list.lossy = true;
        return list;
    }
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) {
            list.lossy = true;
            continue;
        }
        try {
            DappSessionModel record = DappSessionModel::fromJson(element.toObject());
            if (!record.url.isEmpty() && !record.host.isEmpty()) list.records.append(std::move(record));
        } catch (const FormatError&) {
            // One damaged record must not cost the others.
            list.lossy = true;
        }
    }
    sortNewestFirst(list.records);
    return list;
}

void keepUnreadable(const QString& key, bool lossy, const QString& raw)
{
    // A rewrite would drop what could not be read; keep the raw text aside first.
    if (lossy) PreferencesStore::instance().setString(key + DappSessionService::kUnreadableSuffix, raw);
}

void writeList(const QString& key, const StoredList& list)
{
    keepUnreadable(key, list.lossy, list.raw);
    QJsonArray array;
    for (const DappSessionModel& record : list.records) array.append(record.toJson());
    PreferencesStore::instance().setString(key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// Grants are keyed by origin, so http://site and https://site, or two ports of one host,
// are separate sites. A key stored in host form is read as its https origin.
QString permissionKey(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    if (trimmed.contains(QStringLiteral("://"))) return dappOrigin(QUrl(trimmed));
    return dappOrigin(QUrl(QStringLiteral("https://") + asciiHost(trimmed)));
}

// The host part of a host-form text or an origin, without a port.
QString bareHost(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("https://") + trimmed);
    return asciiHost(url);
}

StoredPermissions readPermissions()
{
    StoredPermissions stored;
    stored.raw = PreferencesStore::instance().getString(DappSessionService::kPermissionsKey).value_or(QString());
    if (stored.raw.isEmpty()) return stored;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stored.raw.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        stored.lossy = true;
        return stored;
    }
    const QJsonObject raw = document.object();
    for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
        const QString key = permissionKey(it.key());
        // A key that names no site is kept as it was rather than dropped.
        if (key.isEmpty()) {
            stored.map.insert(it.key(), it.value());
            continue;
        }
        if (!it.value().isObject()) {
            if (!stored.map.contains(key)) stored.map.insert(key, it.value());
            continue;
        }
        QJsonObject merged = stored.map.value(key).toObject();
        const QJsonObject entry = it.value().toObject();
        for (auto p = entry.constBegin(); p != entry.constEnd(); ++p) merged.insert(p.key(), p.value());
        stored.map.insert(key, merged);
    }
    return stored;
}

void writePermissions(const StoredPermissions& stored)
{
    keepUnreadable(DappSessionService::kPermissionsKey, stored.lossy, stored.raw);
    PreferencesStore::instance().setString(DappSessionService::kPermissionsKey,
                                           QString::fromUtf8(QJsonDocument(stored.map).toJson(QJsonDocument::Compact)));
}

QString permissionName(const QString& text)
{
    return text.trimmed().toLower();
}

/// The record of a visit or bookmark of `address`, or nothing for an address that is not
/// http or https with a host.
std::optional<DappSessionModel> recordFor(qint64 chainId, const QString& title, const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid()) return std::nullopt;
    const QString host = asciiHost(url);
    if (host.isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http") return std::nullopt;
    DappSessionModel record;
    // A password in the address must not reach the preferences.
    record.url = url.adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded);
    record.host = host;
    QString trimmedTitle = title.trimmed().left(kMaxTitleLength);
    if (!trimmedTitle.isEmpty() && trimmedTitle.back().isHighSurrogate()) trimmedTitle.chop(1);
    record.title = trimmedTitle.isEmpty() ? host : trimmedTitle;
    record.chainId = chainId;
    record.lastVisitedAt = Clock::instance().nowMs();
    return record;
}

void replaceOrAppend(QList<DappSessionModel>& records, DappSessionModel record)
{
    for (DappSessionModel& existing : records) {
        if (asciiHost(existing.host) == record.host) {
            existing = std::move(record);
            return;
        }
    }
    records.append(std::move(record));
}

void removeHost(const QString& key, const QString& host)
{
    StoredList list = readList(key);
    list.records.removeIf([&](const DappSessionModel& record) { return asciiHost(record.host) == host; });
    writeList(key, list);
}

// Every origin of the host goes: its schemes and its ports.
void removeHostPermissions(const QString& host)
{
    const QString target = bareHost(host);
    if (target.isEmpty()) return;
    StoredPermissions stored = readPermissions();
    const QStringList keys = stored.map.keys();
    for (const QString& key : keys) {
        if (bareHost(key) == target) stored.map.remove(key);
    }
    writePermissions(stored);
}

} // namespace

QCoro::Task<QList<DappSessionModel>> DappSessionService::loadSessions() const
{
    co_return readList(kSessionsKey).records;
}

QCoro::Task<void> DappSessionService::saveVisit(qint64 chainId, QString title, QString url) const
{
    std::optional<DappSessionModel> record = recordFor(chainId, title, url);
    if (!record) co_return;
    StoredList list = readList(kSessionsKey);
    replaceOrAppend(list.records, std::move(*record));
    sortNewestFirst(list.records);
    if (list.records.size() > kMaxSessions) list.records.resize(kMaxSessions);
    writeList(kSessionsKey, list);
}

QCoro::Task<void> DappSessionService::removeByHost(QString host) const
{
    const QString formed = asciiHost(host);
    if (formed.isEmpty()) co_return;
    removeHost(kSessionsKey, formed);
    removeHostPermissions(formed);
}

QCoro::Task<QList<DappSessionModel>> DappSessionService::loadBookmarks() const
{
    co_return readList(kBookmarksKey).records;
}

QCoro::Task<void> DappSessionService::addBookmark(qint64 chainId, QString title, QString url) const
{
    std::optional<DappSessionModel> record = recordFor(chainId, title, url);
    if (!record) co_return;
    StoredList list = readList(kBookmarksKey);
    replaceOrAppend(list.records, std::move(*record));
    writeList(kBookmarksKey, list);
}

QCoro::Task<void> DappSessionService::removeBookmark(QString host) const
{
    const QString formed = asciiHost(host);
    if (formed.isEmpty()) co_return;
    removeHost(kBookmarksKey, formed);
}

QCoro::Task<bool> DappSessionService::hasPermission(QString host, QString permission) const
{
    const QString formedHost = permissionKey(host);
    const QString name = permissionName(permission);
    if (formedHost.isEmpty() || name.isEmpty()) co_return false;
    // An entry that is not an object holds no permission.
    const QJsonValue value = readPermissions().map.value(formedHost).toObject().value(name);
    co_return value.isBool() && value.toBool();
}

QCoro::Task<void> DappSessionService::setPermission(bool allowed, QString host, QString permission) const
{
    const QString formedHost = permissionKey(host);
    const QString name = permissionName(permission);
    if (formedHost.isEmpty() || name.isEmpty()) co_return;
    StoredPermissions stored = readPermissions();
    QJsonObject entry = stored.map.value(formedHost).toObject();
    entry.insert(name, allowed);
    stored.map.insert(formedHost, entry);
    writePermissions(stored);
}

QCoro::Task<void> DappSessionService::removePermissionForHost(QString host, QString permission) const
{
    const QString formedHost = permissionKey(host);
    const QString name = permissionName(permission);
    if (formedHost.isEmpty() || name.isEmpty()) co_return;
    StoredPermissions stored = readPermissions();
    QJsonObject entry = stored.map.value(formedHost).toObject();
    entry.remove(name);
    if (entry.isEmpty()) {
        stored.map.remove(formedHost);
    } else {
        stored.map.insert(formedHost, entry);
    }
    writePermissions(stored);
}

QCoro::Task<void> DappSessionService::removePermissionsForHost(QString host) const
{
    const QString formed = asciiHost(host);
    if (formed.isEmpty()) co_return;
    removeHostPermissions(formed);
}

QCoro::Task<QMap<QString, QSet<QString>>> DappSessionService::loadAllowedPermissionsByHost() const
{
    const QJsonObject map = readPermissions().map;
    QMap<QString, QSet<QString>> allowed;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString host = it.key();
        if (permissionKey(host).isEmpty() || !it.value().isObject()) continue;
        QSet<QString> names;
        const QJsonObject entry = it.value().toObject();
        for (auto p = entry.constBegin(); p != entry.constEnd(); ++p) {
            const QString name = permissionName(p.key());
            if (!name.isEmpty() && p.value().isBool() && p.value().toBool()) names.insert(name);
        }
        if (!names.isEmpty()) allowed.insert(host, names);
    }
    co_return allowed;
}

QCoro::Task<void> DappSessionService::clearAll() const
{
    auto& prefs = PreferencesStore::instance();
    for (const QString& key : {kSessionsKey, kPermissionsKey, kBookmarksKey}) {
        prefs.remove(key);
        prefs.remove(key + kUnreadableSuffix);
    }
    co_return;
}

} // namespace corvane
