#include "settings_preferences_store.h"

#include "utils/errors.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {

// QSettings treats "/" and "\" in keys as group separators; keys are stored percent-encoded
// so any text is a valid key and reads back unchanged.
QString encodeKey(const QString& key)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(key, "._-"));
}

QString decodeKey(const QString& stored)
{
    return QUrl::fromPercentEncoding(stored.toLatin1());
}

} // namespace

SettingsPreferencesStore::SettingsPreferencesStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QCoreApplication::organizationName(),
                                             QCoreApplication::applicationName()))
{
}

SettingsPreferencesStore::SettingsPreferencesStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

std::optional<QString> SettingsPreferencesStore::tagged(const QString& key, QChar tag) const
{
    const QVariant raw = m_settings->value(encodeKey(key));
    if (!raw.isValid()) return std::nullopt;
    const QString text = raw.toString();
    if (text.size() < 2 || text[0] != tag || text[1] != u':') return std::nullopt;
    return text.mid(2);
}

void SettingsPreferencesStore::put(const QString& key, QChar tag, const QString& payload)
{
    m_settings->setValue(encodeKey(key), QString(tag) + u':' + payload);
    commit();
}

void SettingsPreferencesStore::commit()
{
    m_settings->sync();
    // Only the owner reads what the wallet remembers about its use.
    if (QFile::exists(m_settings->fileName()))
        QFile::setPermissions(m_settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (m_settings->status() != QSettings::NoError) {
        throw StorageError(QStringLiteral("Preferences could not be saved"));
    }
}

std::optional<QString> SettingsPreferencesStore::getString(const QString& key) const { return tagged(key, u's'); }

std::optional<bool> SettingsPreferencesStore::getBool(const QString& key) const
{
    const auto v = tagged(key, u'b');
    if (!v) return std::nullopt;
    if (*v == QLatin1String("1")) return true;
    if (*v == QLatin1String("0")) return false;
    return std::nullopt;
}

std::optional<qint64> SettingsPreferencesStore::getInt(const QString& key) const
{
    const auto v = tagged(key, u'i');
    if (!v) return std::nullopt;
    bool ok = false;
    const qint64 n = v->toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> SettingsPreferencesStore::getDouble(const QString& key) const
{
    const auto v = tagged(key, u'd');
    if (!v) return std::nullopt;
    const QByteArray bytes = v->toLatin1();
    double d = 0;
    const auto res = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), d);
    if (res.ec != std::errc() || res.ptr != bytes.constData() + bytes.size()) return std::nullopt;
    return d;
}

std::optional<QStringList> SettingsPreferencesStore::getStringList(const QString& key) const
{
    const auto v = tagged(key, u'l');
    if (!v) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(v->toUtf8());
    if (!doc.isArray()) return std::nullopt;
    QStringList list;
    for (const auto& item : doc.array()) list.append(item.toString());
    return list;
}

void SettingsPreferencesStore::setString(const QString& key, const QString& value) { put(key, u's', value); }
void SettingsPreferencesStore::setBool(const QString& key, bool value) { put(key, u'b', value ? QStringLiteral("1") : QStringLiteral("0")); }
void SettingsPreferencesStore::setInt(const QString& key, qint64 value) { put(key, u'i', QString::number(value)); }

void SettingsPreferencesStore::setDouble(const QString& key, double value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    put(key, u'd', QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf)));
}

void SettingsPreferencesStore::setStringList(const QString& key, const QStringList& value)
{
    put(key, u'l', QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact)));
}

void SettingsPreferencesStore::remove(const QString& key)
{
    m_settings->remove(encodeKey(key));
    commit();
}

bool SettingsPreferencesStore::contains(const QString& key) const { return m_settings->contains(encodeKey(key)); }

QStringList SettingsPreferencesStore::keys() const
{
    QStringList out;
    for (const QString& k : m_settings->allKeys()) out.append(decodeKey(k));
    return out;
}

void SettingsPreferencesStore::clear()
{
    m_settings->clear();
    commit();
}

} // namespace corvane
