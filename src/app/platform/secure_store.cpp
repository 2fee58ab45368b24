#include "platform/secure_store.h"

#include "platform/facility_slot.h"

namespace corvane {

namespace {
FacilitySlot<SecureStore>& slot()
{
    static FacilitySlot<SecureStore> s("SecureStore");
    return s;
}
} // namespace

QCoro::Task<QHash<QString, QString>> SecureStore::readAll()
{
    QHash<QString, QString> all;
    const QStringList names = co_await keys();
    for (const QString& key : names) {
        auto value = co_await read(key);
        if (value) all.insert(key, *value);
    }
    co_return all;
}

SecureStore& SecureStore::instance() { return slot().get(); }
void SecureStore::install(std::shared_ptr<SecureStore> store) { slot().install(std::move(store)); }
bool SecureStore::isInstalled() { return slot().installed(); }

} // namespace corvane
