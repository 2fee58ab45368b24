#pragma once

#include "platform/secure_store.h"
#include "utils/async_mutex.h"

#include <memory>

namespace corvane {

/// The secure store on qtkeychain (Keychain on macOS, Secret Service on Linux), all items
/// under one service name. qtkeychain cannot list items, so the store keeps the names of its
/// items in one extra item of the same service (names only, never values).
///
/// A name goes into the index before its item is written and leaves it only after the item
/// was deleted, so whatever fails in between (a crash, a call that took effect and then
/// timed out), the worst case is a listed name whose item is gone: it reads as missing and is
/// dropped by the next `clear`. No item this store wrote is ever missing from the index.
/// An index that does not parse is a `StorageError` for `keys`, `write`, `remove` and `clear`
/// (never read as empty), and it is left as it is, never rebuilt from scratch. `clear` also
/// deletes the fixed names it is given (the vault's items by default), so a secret whose
/// name the index lacks, such as one written by an older version, still goes. Operations
/// run one at a time. A store held by a shared pointer stays alive until the operations it
/// started have ended, even when it is replaced or dropped meanwhile.
class KeychainSecureStore : public SecureStore, public std::enable_shared_from_this<KeychainSecureStore> {
public:
    static constexpr const char* kDefaultService = "com.corvane.wallet";
    static constexpr const char* kIndexKey = "__corvane.secure_store.index";

    /// Opens the system library the keyring backend loads on its first operation (libsecret
    /// on Linux; nothing elsewhere), so that operation finds it loaded. It makes no Qt
    /// object, so any thread may call it, even before the application object exists.
    static void preloadBackend();

    /// With the vault's item names as the fixed names.
    explicit KeychainSecureStore(QString service = QString::fromLatin1(kDefaultService));
    KeychainSecureStore(QString service, QStringList fixedNames);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<QStringList> keys() override;
    QCoro::Task<void> clear() override;

    const QString& service() const { return m_service; }
    /// Whether no operation is running or waiting for its turn.
    bool idle() const { return !m_mutex.isLocked(); }

private:
    QCoro::Task<std::optional<QString>> readRaw(QString key);
    QCoro::Task<void> writeRaw(QString key, QString value);
    QCoro::Task<void> deleteRaw(QString key);
    QCoro::Task<QStringList> readIndex();
    QCoro::Task<void> writeIndex(QStringList names);

    QString m_service;
    QStringList m_fixedNames;
    AsyncMutex m_mutex;
};

} // namespace corvane
