#include "core/solana/solana_dapp_session_service.h"

#include "platform/preferences_store.h"
#include "utils/dapp_origin.h"
#include "utils/url_checks.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace corvane {

const QString SolanaDappSessionService::kPermissionsKey = QStringLiteral("wallet.solana.dapp.permissions.v1");
const QString SolanaDappSessionService::kUnreadableSuffix = QStringLiteral(".unreadable");

namespace {

struct Stored {
    QJsonObject map;
    bool lossy = false;
    QString raw;
};

QString siteKey(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    if (trimmed.contains(QStringLiteral("://"))) return dappOrigin(QUrl(trimmed));
    return dappOrigin(QUrl(QStringLiteral("https://") + asciiHost(trimmed.toLower())));
}

QString bareHost(const QString& text)
{
    const QString trimmed = text.trimmed().toLower();
    const QUrl url(trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("https://") + trimmed);
    return asciiHost(url);
}

QString permissionName(const QString& text) { return text.trimmed().toLower(); }

Stored read()
{
    Stored stored;
    stored.raw = PreferencesStore::instance().getString(SolanaDappSessionService::kPermissionsKey).value_or(QString());
    if (stored.raw.isEmpty()) return stored;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stored.raw.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        stored.lossy = true;
        return stored;
    }
    const QJsonObject raw = document.object();
    for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
        const QString key = siteKey(it.key());
        // A member that names no site is kept as it was rather than dropped.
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
        for (auto p = entry.constBegin(); p != entry.constEnd(); ++p) merged.insert(permissionName(p.key()), p.value());
        stored.map.insert(key, merged);
    }
    return stored;
}

void write(const Stored& stored)
{
    auto& prefs = PreferencesStore::instance();
    // A rewrite would drop what could not be read; keep the raw text aside first.
    if (stored.lossy) prefs.setString(SolanaDappSessionService::kPermissionsKey + SolanaDappSessionService::kUnreadableSuffix, stored.raw);
    prefs.setString(SolanaDappSessionService::kPermissionsKey,
                    QString::fromUtf8(QJsonDocument(stored.map).toJson(QJsonDocument::Compact)));
}

} // namespace

QCoro::Task<bool> SolanaDappSessionService::hasPermission(QString site, QString permission) const
{
    const QString key = siteKey(site);
    const QString name = permissionName(permission);
    if (key.isEmpty() || name.isEmpty()) co_return false;
    const QJsonValue value = read().map.value(key).toObject().value(name);
    co_return value.isBool() && value.toBool();
}

QCoro::Task<void> SolanaDappSessionService::setPermission(bool value, QString site, QString permission) const
{
    const QString key = siteKey(site);
    const QString name = permissionName(permission);
    if (key.isEmpty() || name.isEmpty()) co_return;
    Stored stored = read();
    QJsonObject entry = stored.map.value(key).toObject();
    entry.insert(name, value);
    stored.map.insert(key, entry);
    write(stored);
}

QCoro::Task<void> SolanaDappSessionService::revokePermission(QString site, QString permission) const
{
    const QString key = siteKey(site);
    const QString name = permissionName(permission);
    if (key.isEmpty() || name.isEmpty()) co_return;
    Stored stored = read();
    QJsonObject entry = stored.map.value(key).toObject();
    entry.remove(name);
    if (entry.isEmpty()) stored.map.remove(key);
    else stored.map.insert(key, entry);
    write(stored);
}

QCoro::Task<void> SolanaDappSessionService::revokeOrigin(QString site) const
{
    const QString key = siteKey(site);
    if (key.isEmpty()) co_return;
    Stored stored = read();
    if (!stored.map.contains(key)) co_return;
    stored.map.remove(key);
    write(stored);
}

QCoro::Task<void> SolanaDappSessionService::revokeHost(QString host) const
{
    const QString target = bareHost(host);
    if (target.isEmpty()) co_return;
    Stored stored = read();
    const QStringList keys = stored.map.keys();
    for (const QString& key : keys) {
        if (bareHost(key) == target) stored.map.remove(key);
    }
    write(stored);
}

QCoro::Task<QMap<QString, QSet<QString>>> SolanaDappSessionService::loadAllowedPermissionsByHost() const
{
    const QJsonObject map = read().map;
    QMap<QString, QSet<QString>> allowed;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (siteKey(it.key()).isEmpty() || !it.value().isObject()) continue;
        QSet<QString> names;
        const QJsonObject entry = it.value().toObject();
        for (auto p = entry.constBegin(); p != entry.constEnd(); ++p) {
            const QString name = permissionName(p.key());
            if (!name.isEmpty() && p.value().isBool() && p.value().toBool()) names.insert(name);
        }
        if (!names.isEmpty()) allowed.insert(it.key(), names);
    }
    co_return allowed;
}

QCoro::Task<void> SolanaDappSessionService::clearAll() const
{
    auto& prefs = PreferencesStore::instance();
    prefs.remove(kPermissionsKey);
    prefs.remove(kPermissionsKey + kUnreadableSuffix);
    co_return;
}

} // namespace corvane
