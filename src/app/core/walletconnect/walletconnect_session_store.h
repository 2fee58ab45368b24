#pragma once

#include "models/walletconnect_session_snapshot.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace corvane {

class PreferencesStore;

/// The wallet's two WalletConnect records in the preferences: the session snapshots and the
/// method grants by topic. The service's in-memory copies are the only source of the values;
/// every write replaces the whole value from them, so no write can lose another's grant.
///
/// A stored entry that cannot be read is skipped and the others kept. Stored text that is not
/// readable at all is copied to "<key>.unreadable" before the first write replaces it, so a
/// damaged value is never silently lost.
class WalletConnectSessionStore {
public:
    static inline const QString kSnapshotsKey = QStringLiteral("walletconnect.session_snapshots.v1");
    static inline const QString kGrantsKey = QStringLiteral("walletconnect.approved_methods_by_topic.v1");
    static inline const QString kUnreadableSuffix = QStringLiteral(".unreadable");

    /// Over the installed preferences store, or over `store` (tests).
    explicit WalletConnectSessionStore(PreferencesStore* store = nullptr);

    struct LoadedSnapshots {
        QList<WalletConnectSessionSnapshot> snapshots;
        bool droppedExpired = false;
    };
    /// Snapshots with a topic whose expiry lies after `nowSeconds`.
    LoadedSnapshots loadSnapshots(qint64 nowSeconds);
    /// Grants by topic; a topic whose value is no array gets an empty set. `unreadable` is set
    /// when the stored text could not be decoded (the caller writes an empty map back).
    QHash<QString, QSet<QString>> loadGrants(bool* unreadable = nullptr);

    /// Whole-value writes; a store that refuses is reported as false (and logged), never thrown.
    bool writeSnapshots(const QList<WalletConnectSessionSnapshot>& snapshots);
    bool writeGrants(const QHash<QString, QSet<QString>>& grants);
    /// Removes both records (and what was kept aside of them).
    void clear();

private:
    PreferencesStore& store() const;
    bool write(const QString& key, const QString& text);

    PreferencesStore* m_store;
    QHash<QString, QString> m_unreadable;  // key -> raw text to keep before the next write
};

} // namespace corvane
