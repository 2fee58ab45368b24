#pragma once

#include "platform/secure_store.h"

#include <QHash>
#include <QSet>

namespace corvane::test {

/// The secure store in memory. Failure injection: the `fail…` flags make that operation
/// throw `StorageError`; `failingKeys` fails reads and writes of those keys only.
/// Every operation completes on a later turn of the event loop, as the real store does.
class MemorySecureStore : public SecureStore {
public:
    bool failReads = false;
    bool failWrites = false;
    bool failDeletes = false;
    bool failList = false;
    QSet<QString> failingKeys;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<QStringList> keys() override;
    QCoro::Task<void> clear() override;

    /// Direct access for assertions and set-up, without the event loop.
    QHash<QString, QString>& items() { return m_items; }

private:
    QHash<QString, QString> m_items;
};

} // namespace corvane::test
