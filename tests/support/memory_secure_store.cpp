#include "support/memory_secure_store.h"

#include "utils/errors.h"

#include "utils/next_turn.h"

#include "support/coro.h"

#include <gtest/gtest.h>

namespace corvane::test {

namespace {
StorageError storeFailure() { return StorageError(QStringLiteral("Secure storage is unavailable")); }
} // namespace

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    const InFlight mark(*this, QStringLiteral("read ") + key);
    co_await nextTurn();
    if (failReads || failingKeys.contains(key)) throw storeFailure();
    const auto it = m_items.constFind(key);
    if (it == m_items.cend()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value)
{
    const InFlight mark(*this, QStringLiteral("write ") + key);
    const int call = m_writes++;
    co_await nextTurn();
    if (failWrites || failingKeys.contains(key)) throw storeFailure();
    if (writeFailures.covers(call)) {
        if (writeFailures.mode == FailureMode::landThenThrow) m_items.insert(key, value);
        throw storeFailure();
    }
    m_items.insert(key, value);
}

QCoro::Task<void> MemorySecureStore::remove(QString key)
{
    const InFlight mark(*this, QStringLiteral("remove ") + key);
    const int call = m_deletes++;
    co_await nextTurn();
    if (failDeletes) throw storeFailure();
    if (deleteFailures.covers(call)) {
        if (deleteFailures.mode == FailureMode::landThenThrow) m_items.remove(key);
        throw storeFailure();
    }
    m_items.remove(key);
}

QCoro::Task<QStringList> MemorySecureStore::keys()
{
    const InFlight mark(*this, QStringLiteral("keys"));
    co_await nextTurn();
    if (failList) throw storeFailure();
    co_return m_items.keys();
}

QCoro::Task<void> MemorySecureStore::clear()
{
    const InFlight mark(*this, QStringLiteral("clear"));
    const int call = m_deletes++;
    co_await nextTurn();
    if (failDeletes) throw storeFailure();
    if (deleteFailures.covers(call)) {
        if (deleteFailures.mode == FailureMode::landThenThrow) m_items.clear();
        throw storeFailure();
    }
    m_items.clear();
}

void uninstallSecureStoreWhenIdle()
{
    auto* store = SecureStore::isInstalled() ? dynamic_cast<MemorySecureStore*>(&SecureStore::instance()) : nullptr;
    if (store) {
        spinUntil([store] { return store->callsInFlight().isEmpty(); }, std::chrono::milliseconds(5000));
        if (!store->callsInFlight().isEmpty())
            ADD_FAILURE() << "secure store calls still waiting at the end of the test: "
                          << store->callsInFlight().join(QStringLiteral(", ")).toStdString();
    }
    SecureStore::install(nullptr);
}

} // namespace corvane::test
