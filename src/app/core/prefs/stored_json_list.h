#pragma once

#include "platform/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// A list kept as one JSON array under one preference key, read so that nothing is lost: the
/// records that read, the entries that do not (kept as they were, for a newer or repaired
/// reader), and the whole text when it is not a JSON array at all.
template <typename T>
struct StoredJsonList {
    QList<T> readable;
    QJsonArray unreadable;
    std::optional<QString> unreadableText;
};

/// Reads `key`; `parse` turns one object into a record or nothing. Elements that are not
/// objects were never records and are dropped.
template <typename T, typename Parse>
StoredJsonList<T> readStoredJsonList(const QString& key, Parse parse)
{
    StoredJsonList<T> stored;
    const std::optional<QString> text = PreferencesStore::instance().getString(key);
    if (!text || text->isEmpty()) return stored;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        stored.unreadableText = *text;
        return stored;
    }
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) continue;
        if (std::optional<T> record = parse(element.toObject())) {
            stored.readable.append(std::move(*record));
        } else {
            stored.unreadable.append(element);
        }
    }
    return stored;
}

/// Writes `records` under `key`, followed by the entries `stored` could not read. Text that was
/// not a list at all is first kept aside under `unreadableKey`, before the list replaces it.
template <typename T>
void writeStoredJsonList(const QString& key, const QString& unreadableKey, const StoredJsonList<T>& stored,
                         const QList<T>& records)
{
    PreferencesStore& prefs = PreferencesStore::instance();
    if (stored.unreadableText) prefs.setString(unreadableKey, *stored.unreadableText);
    QJsonArray list;
    for (const T& record : records) list.append(record.toJson());
    for (const QJsonValue& value : stored.unreadable) list.append(value);
    prefs.setString(key, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

} // namespace corvane
