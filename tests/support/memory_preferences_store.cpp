#include "support/memory_preferences_store.h"

#include "utils/errors.h"

namespace corvane::test {

namespace {
template <typename T>
std::optional<T> typed(const QHash<QString, QVariant>& values, const QString& key)
{
    const auto it = values.constFind(key);
    if (it == values.cend() || it->metaType() != QMetaType::fromType<T>()) return std::nullopt;
    return it->value<T>();
}
} // namespace

void MemoryPreferencesStore::checkWrite(const QString& key)
{
    if (failWrites || failingKeys.contains(key)) throw StorageError(QStringLiteral("Preferences could not be saved"));
    ++writeCount;
}

std::optional<QString> MemoryPreferencesStore::getString(const QString& key) const { return typed<QString>(m_values, key); }
std::optional<bool> MemoryPreferencesStore::getBool(const QString& key) const { return typed<bool>(m_values, key); }
std::optional<qint64> MemoryPreferencesStore::getInt(const QString& key) const { return typed<qint64>(m_values, key); }
std::optional<double> MemoryPreferencesStore::getDouble(const QString& key) const { return typed<double>(m_values, key); }
std::optional<QStringList> MemoryPreferencesStore::getStringList(const QString& key) const { return typed<QStringList>(m_values, key); }

void MemoryPreferencesStore::setString(const QString& key, const QString& value) { checkWrite(key); m_values.insert(key, value); }
void MemoryPreferencesStore::setBool(const QString& key, bool value) { checkWrite(key); m_values.insert(key, value); }
void MemoryPreferencesStore::setInt(const QString& key, qint64 value) { checkWrite(key); m_values.insert(key, QVariant::fromValue(value)); }
void MemoryPreferencesStore::setDouble(const QString& key, double value) { checkWrite(key); m_values.insert(key, value); }
void MemoryPreferencesStore::setStringList(const QString& key, const QStringList& value) { checkWrite(key); m_values.insert(key, value); }

void MemoryPreferencesStore::remove(const QString& key) { checkWrite(key); m_values.remove(key); }
bool MemoryPreferencesStore::contains(const QString& key) const { return m_values.contains(key); }
QStringList MemoryPreferencesStore::keys() const { return m_values.keys(); }

void MemoryPreferencesStore::clear()
{
    checkWrite(QString());
    m_values.clear();
}

} // namespace corvane::test
