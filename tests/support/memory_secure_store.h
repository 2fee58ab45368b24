#pragma once

#include "platform/secure_store.h"

#include <QHash>
#include <QSet>

namespace corvane::test {

/// The secure store in memory. Failure injection: the `fail…` flags make that operation
/// throw `StorageError` before it changes anything; `failingKeys` fails reads and writes of
/// those keys only. Scheduled failures pick writes or deletes by their number and fail them
/// the way a real Secret Service does: refused, or carried out and then reported as failed
/// (the store acted, but the answer was lost to a time-out). Every operation completes on
/// a later turn of the event loop, as the real store does.
class MemorySecureStore : public SecureStore {
public:
    enum class FailureMode {
        refuse,         // nothing changes
        landThenThrow,  // the change is made, then the call fails
    };

    /// Which calls of one kind fail: those numbered `first` to `first + count - 1`, counted
    /// from 0 over every call of that kind since the last `resetCounts`; a negative `count`
    /// fails every call from `first` on. `first` < 0 schedules nothing.
    struct Schedule {
        int first = -1;
        int count = 1;
        FailureMode mode = FailureMode::refuse;
        bool covers(int call) const { return first >= 0 && call >= first && (count < 0 || call < first + count); }
    };

    bool failReads = false;
    bool failWrites = false;
    bool failDeletes = false;
    bool failList = false;
    QSet<QString> failingKeys;

    Schedule writeFailures;
    Schedule deleteFailures;  // `remove` and `clear` both count as deletes

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<QStringList> keys() override;
    QCoro::Task<void> clear() override;

    /// Calls made since the last `resetCounts` (failed ones included).
    int writeCount() const { return m_writes; }
    int deleteCount() const { return m_deletes; }
    void resetCounts() { m_writes = m_deletes = 0; }

    /// Direct access for assertions and set-up, without the event loop.
    QHash<QString, QString>& items() { return m_items; }

    /// Keys of the calls started and not yet finished (a test must not end while one waits:
    /// it would resume on a freed store in a later test).
    QStringList callsInFlight() const { return m_inFlight; }

private:
    class InFlight {
    public:
        InFlight(MemorySecureStore& store, QString key) : m_store(store), m_key(std::move(key)) { m_store.m_inFlight.append(m_key); }
        ~InFlight() { m_store.m_inFlight.removeOne(m_key); }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

    private:
        MemorySecureStore& m_store;
        QString m_key;
    };

    QStringList m_inFlight;
    QHash<QString, QString> m_items;
    int m_writes = 0;
    int m_deletes = 0;
};

/// Uninstalls the secure store once no call on it waits any more. Calls a destroyed object
/// left waiting finish on the store they started on, not on a freed one or the next test's;
/// one that never finishes is a fault of the test.
void uninstallSecureStoreWhenIdle();

} // namespace corvane::test
