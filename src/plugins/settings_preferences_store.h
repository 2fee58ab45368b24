#pragma once

#include "platform/preferences_store.h"

#include <QSettings>
#include <memory>

namespace corvane {

/// Preferences on QSettings (an INI file in the user's configuration folder). Each value is
/// kept with a one-letter type tag so that a boolean, a number and a text read back as what
/// was written, which an INI file alone does not preserve.
class SettingsPreferencesStore : public PreferencesStore {
public:
    /// The default location for the running application's organisation and name.
    SettingsPreferencesStore();
    /// An explicit INI file (tests, alternative profiles).
    explicit SettingsPreferencesStore(const QString& filePath);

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
    std::optional<QString> tagged(const QString& key, QChar tag) const;
    void put(const QString& key, QChar tag, const QString& payload);
    void commit();

    std::unique_ptr<QSettings> m_settings;
};

} // namespace corvane
