#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvane {

/// The system's secure key store, under one service name for the whole program. Every
/// operation throws `StorageError` when the store fails; a missing key reads as nothing.
/// A failed call may still have taken effect (the store acted, then the answer timed out),
/// so a caller that must not lose data reads back what it wrote. Values are opaque text;
/// callers encrypt what they keep here.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    /// Removing a missing key succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
    /// Every key currently stored, in no particular order.
    virtual QCoro::Task<QStringList> keys() = 0;
    /// Removes every item of the service.
    virtual QCoro::Task<void> clear() = 0;

    /// Every item; a default built on `keys` and `read`.
    virtual QCoro::Task<QHash<QString, QString>> readAll();

    static SecureStore& instance();
    static void install(std::shared_ptr<SecureStore> store);
    static bool isInstalled();
};

} // namespace corvane
