#include "core/walletconnect/walletconnect_session_store.h"

#include "platform/preferences_store.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <algorithm>

namespace corvane {

namespace {
Q_LOGGING_CATEGORY(lcStore, "corvane.walletconnect.store")
}

WalletConnectSessionStore::WalletConnectSessionStore(PreferencesStore* store) : m_store(store) {}

PreferencesStore& WalletConnectSessionStore::store() const
{
    return m_store ? *m_store : PreferencesStore::instance();
}

WalletConnectSessionStore::LoadedSnapshots WalletConnectSessionStore::loadSnapshots(qint64 nowSeconds)
{
    LoadedSnapshots loaded;
    const QString raw = store().getString(kSnapshotsKey).value_or(QString());
    if (raw.trimmed().isEmpty()) return loaded;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(raw.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        m_unreadable.insert(kSnapshotsKey, raw);
        qCWarning(lcStore) << "stored session snapshots are unreadable; kept aside before the next write";
        return loaded;
    }
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject()) continue;
        const std::optional<WalletConnectSessionSnapshot> snapshot = WalletConnectSessionSnapshot::fromJson(value.toObject());
        if (!snapshot || snapshot->topic.isEmpty()) continue;
        if (snapshot->expiry <= nowSeconds) {
            loaded.droppedExpired = true;
            continue;
        }
        loaded.snapshots << *snapshot;
    }
    return loaded;
}

QHash<QString, QSet<QString>> WalletConnectSessionStore::loadGrants(bool* unreadable)
{
    if (unreadable) *unreadable = false;
    QHash<QString, QSet<QString>> grants;
    const QString raw = store().getString(kGrantsKey).value_or(QString());
    if (raw.trimmed().isEmpty()) return grants;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(raw.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        m_unreadable.insert(kGrantsKey, raw);
        if (unreadable) *unreadable = true;
        qCWarning(lcStore) << "stored method grants are unreadable; kept aside before the next write";
        return grants;
    }
    if (!document.isObject()) {
        m_unreadable.insert(kGrantsKey, raw);
        return grants;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        QSet<QString> methods;
        for (const QJsonValue& method : it.value().toArray()) {
            if (method.isString()) methods.insert(method.toString());
        }
        grants.insert(it.key(), methods);
    }
    return grants;
}

bool WalletConnectSessionStore::writeSnapshots(const QList<WalletConnectSessionSnapshot>& snapshots)
{
    QJsonArray array;
    for (const WalletConnectSessionSnapshot& snapshot : snapshots) array.append(snapshot.toJson());
    return write(kSnapshotsKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

bool WalletConnectSessionStore::writeGrants(const QHash<QString, QSet<QString>>& grants)
{
    QJsonObject object;
    for (auto it = grants.begin(); it != grants.end(); ++it) {
        QStringList methods(it.value().begin(), it.value().end());
        std::sort(methods.begin(), methods.end());
        object.insert(it.key(), QJsonArray::fromStringList(methods));
    }
    return write(kGrantsKey, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void WalletConnectSessionStore::clear()
{
    m_unreadable.clear();
    try {
        for (const QString& key : {kSnapshotsKey, kGrantsKey}) {
            store().remove(key);
            store().remove(key + kUnreadableSuffix);
        }
    } catch (const std::exception& error) {
        // The wallet removal clears the whole preferences store right after this.
        qCWarning(lcStore) << "WalletConnect records not removed:" << error.what();
    }
}

bool WalletConnectSessionStore::write(const QString& key, const QString& text)
{
    try {
        const auto unreadable = m_unreadable.constFind(key);
        if (unreadable != m_unreadable.constEnd()) {
            store().setString(key + kUnreadableSuffix, *unreadable);
            m_unreadable.erase(unreadable);
        }
        store().setString(key, text);
        return true;
    } catch (const AppError& error) {
        qCWarning(lcStore) << "could not store" << key << ":" << error.message();
        return false;
    }
}

} // namespace corvane
