#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>

namespace corvane {

/// The browser's per-site grants of the injected Solana provider ("solana_connect",
/// "sign_message", "sign_transaction"), one JSON object in the preferences store that maps a
/// site to its permissions. Holds no state, so every user makes its own.
///
/// Grants belong to a site's origin (`dappOrigin`): `site` is an origin or an address, and a
/// host-form text stands for its https origin, so http://site and https://site are separate
/// sites. Every change reads, edits and writes the entry with no suspension in between, so
/// overlapping changes both survive. A stored value that cannot be read at all is copied to
/// "<key>.unreadable" before it is first rewritten and reads as an empty store. Errors of the
/// preferences store reach the caller.
class SolanaDappSessionService {
public:
    static const QString kPermissionsKey;
    static const QString kUnreadableSuffix;

    /// True only for a permission stored as exactly true; false for an empty site or name.
    QCoro::Task<bool> hasPermission(QString site, QString permission) const;
    /// Stores `value` for the permission; nothing for an empty site or name.
    QCoro::Task<void> setPermission(bool value, QString site, QString permission) const;
    /// Removes the permission; the site goes when it was its last.
    QCoro::Task<void> revokePermission(QString site, QString permission) const;
    /// Removes every permission of this one origin (scheme, host and port): a page's own
    /// disconnect ends its grants and no other origin's of the same host.
    QCoro::Task<void> revokeOrigin(QString site) const;
    /// Removes every origin of the host (`host` may be an origin or an address too).
    QCoro::Task<void> revokeHost(QString host) const;
    /// Per origin, the permissions stored as true; origins without one are left out.
    QCoro::Task<QMap<QString, QSet<QString>>> loadAllowedPermissionsByHost() const;
    /// Removes the entry and the copy kept of an unreadable value.
    QCoro::Task<void> clearAll() const;
};

} // namespace corvane
