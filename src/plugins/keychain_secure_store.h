#pragma once

#include "platform/secure_store.h"
#include "utils/async_mutex.h"

namespace corvane {

/// The secure store on qtkeychain (Keychain on macOS, Secret Service on Linux), all items
/// under one service name. qtkeychain cannot list items, so the store keeps the names of its
/// items in one extra item of the same service (names only, never values). The index is
/// written after an item is written and after it is deleted, so a crash between the two
/// leaves at worst a listed name whose item is gone, which reads as missing and is dropped
/// at the next `clear`. Operations run one at a time.
class KeychainSecureStore : public SecureStore {
public:
    static constexpr const char* kDefaultService = "com.corvane.wallet";
    static constexpr const char* kIndexKey = "__corvane.secure_store.index";

    explicit KeychainSecureStore(QString service = QString::fromLatin1(kDefaultService));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<QStringList> keys() override;
    QCoro::Task<void> clear() override;

    const QString& service() const { return m_service; }

private:
    QCoro::Task<std::optional<QString>> readRaw(QString key);
    QCoro::Task<void> writeRaw(QString key, QString value);
    QCoro::Task<void> deleteRaw(QString key);
    QCoro::Task<QStringList> readIndex();
    QCoro::Task<void> writeIndex(QStringList names);

    QString m_service;
    AsyncMutex m_mutex;
};

} // namespace corvane
