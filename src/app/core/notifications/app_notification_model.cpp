#include "core/notifications/app_notification_model.h"

#include "utils/errors.h"
#include "utils/iso_date_time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <array>

namespace corvane {

namespace {

constexpr std::array<const char*, 12> kTypeNames = {
    "txPending",     "txConfirmed",    "txFailed",        "gasAlert",
    "lowBalance",    "priceAlert",     "swapSubmitted",   "bridgeSubmitted",
    "bridgeCompleted", "securityWarning", "sessionExpiring", "announcement",
};

QString readText(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isString()) throw FormatError(QStringLiteral("Notification field \"%1\" is not text").arg(key));
    return value.toString();
}

QDateTime epochLocal()
{
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
}

} // namespace

QString appNotificationTypeName(AppNotificationType type)
{
    return QString::fromLatin1(kTypeNames.at(static_cast<std::size_t>(type)));
}

AppNotificationType appNotificationTypeFromName(const QString& name)
{
    for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
        if (name == QLatin1String(kTypeNames[i])) return static_cast<AppNotificationType>(i);
    }
    return AppNotificationType::securityWarning;
}

AppNotificationModel AppNotificationModel::copyWith(std::optional<bool> newIsRead,
                                                    std::optional<QJsonObject> newMetadata) const
{
    AppNotificationModel copy = *this;
    if (newIsRead) copy.isRead = *newIsRead;
    if (newMetadata) copy.metadata = std::move(*newMetadata);
    return copy;
}

AppNotificationModel AppNotificationModel::fromJson(const QJsonObject& json)
{
    AppNotificationModel model;
    model.id = readText(json, "id");
    model.type = appNotificationTypeFromName(readText(json, "type"));
    model.title = readText(json, "title");
    model.body = readText(json, "body");
    const QString created = readText(json, "createdAt");
    const auto parsed = created.isEmpty() ? std::nullopt : parseIso8601DateTime(created);
    model.createdAt = parsed ? *parsed : epochLocal();
    model.isRead = json.value(QLatin1String("isRead")) == QJsonValue(true);
    const QJsonValue metadata = json.value(QLatin1String("metadata"));
    model.metadata = metadata.isObject() ? metadata.toObject() : QJsonObject();
    return model;
}

QJsonObject AppNotificationModel::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("type"), appNotificationTypeName(type));
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("body"), body);
    json.insert(QStringLiteral("createdAt"), formatNotificationTime(createdAt));
    json.insert(QStringLiteral("isRead"), isRead);
    json.insert(QStringLiteral("metadata"), metadata);
    return json;
}

QString formatNotificationTime(const QDateTime& moment)
{
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

DecodedNotificationList decodeNotificationList(const QString& text)
{
    DecodedNotificationList result;
    if (text.trimmed().isEmpty()) return result;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        result.damaged = true;
        return result;
    }
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array) {
        if (!element.isObject()) continue;
        try {
            result.entries.append(AppNotificationModel::fromJson(element.toObject()));
        } catch (const FormatError&) {
            // One bad entry must not hide or erase the others.
            ++result.skippedEntries;
        }
    }
    return result;
}

} // namespace corvane
