#pragma once

#include "models/dapp_session_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace corvane {

/// The browser's per-device stores: recent visits (newest first, at most 30, one per host),
/// bookmarks (one per host) and the per-host permissions of the injected Ethereum provider,
/// each one JSON text in the preferences store. Holds no state, so every user makes its own.
///
/// Hosts are compared in one form: lower-case ASCII with internationalised labels in their
/// "xn--" form (`asciiHost`), so a look-alike Unicode spelling and its punycode are one site.
/// Every operation reads, changes and writes its key with no suspension in between: the
/// preferences store is synchronous, so overlapping operations cannot lose each other's
/// change. A stored record that cannot be read is skipped, never taken as a reason to empty
/// the list; a stored value that cannot be read at all is copied to "<key>.unreadable" before
/// it is first rewritten. Errors of the preferences store reach the caller.
class DappSessionService {
public:
    static const QString kSessionsKey;
    static const QString kBookmarksKey;
    static const QString kPermissionsKey;
    /// The suffix of the copy kept of a stored value before a rewrite would drop part of it.
    static const QString kUnreadableSuffix;
    static constexpr int kMaxSessions = 30;

    QCoro::Task<QList<DappSessionModel>> loadSessions() const;
    /// Records a visit of an http or https address (user information left out), replacing
    /// the visit of the same host, and keeps the 30 newest. Other addresses change nothing.
    QCoro::Task<void> saveVisit(qint64 chainId, QString title, QString url) const;
    /// Deletes every visit of the host, then every permission of every origin of the host.
    QCoro::Task<void> removeByHost(QString host) const;

    QCoro::Task<QList<DappSessionModel>> loadBookmarks() const;
    QCoro::Task<void> addBookmark(qint64 chainId, QString title, QString url) const;
    QCoro::Task<void> removeBookmark(QString host) const;

    /// Permissions belong to a site's origin (`dappOrigin`): `site` is an origin or an address,
    /// and a host-form text stands for its https origin. `removePermissionsForHost` drops
    /// every origin of the host.
    QCoro::Task<bool> hasPermission(QString site, QString permission) const;
    QCoro::Task<void> setPermission(bool allowed, QString host, QString permission) const;
    QCoro::Task<void> removePermissionForHost(QString host, QString permission) const;
    QCoro::Task<void> removePermissionsForHost(QString host) const;
    /// Per origin, the permissions stored as true; origins without one are left out.
    QCoro::Task<QMap<QString, QSet<QString>>> loadAllowedPermissionsByHost() const;

    /// Deletes the three keys and the copies kept of their unreadable values.
    QCoro::Task<void> clearAll() const;
};

} // namespace corvane
