#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvane {

/// The key-value preferences store: settings and caches as typed values under string keys.
/// Reads of a missing key, or of a key holding another type, give nothing. Writes that the
/// store cannot carry out throw `StorageError`; reads never throw.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<qint64> getInt(const QString& key) const = 0;
    virtual std::optional<double> getDouble(const QString& key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString& key) const = 0;

    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setInt(const QString& key, qint64 value) = 0;
    virtual void setDouble(const QString& key, double value) = 0;
    virtual void setStringList(const QString& key, const QStringList& value) = 0;

    virtual void remove(const QString& key) = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual QStringList keys() const = 0;
    virtual void clear() = 0;

    /// The installed store; throws std::logic_error when none is installed.
    static PreferencesStore& instance();
    static void install(std::shared_ptr<PreferencesStore> store);
    static bool isInstalled();
};

} // namespace corvane
