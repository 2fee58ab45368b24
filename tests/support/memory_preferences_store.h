#pragma once

#include "platform/preferences_store.h"

#include <QHash>
#include <QSet>
#include <QVariant>

namespace corvane::test {

/// Preferences in memory. Failure injection: `failWrites` makes every write, remove and
/// clear throw `StorageError`; `failingKeys` does so for writes of those keys only.
class MemoryPreferencesStore : public PreferencesStore {
public:
    bool failWrites = false;
    QSet<QString> failingKeys;
    int writeCount = 0;

    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<qint64> getInt(const QString& key) const override;
    std::optional<double> getDouble(const QString& key) const override;
    std::optional<QStringList> getStringList(const QString& key) const override;

    void setString(const QString& key, const QString& value) override;
    void setBool(const QString& key, bool value) override;
    void setInt(const QString& key, qint64 value) override;
    void setDouble(const QString& key, double value) override;
    void setStringList(const QString& key, const QStringList& value) override;

    void remove(const QString& key) override;
    bool contains(const QString& key) const override;
    QStringList keys() const override;
    void clear() override;

private:
    void checkWrite(const QString& key);
    QHash<QString, QVariant> m_values;
};

} // namespace corvane::test
