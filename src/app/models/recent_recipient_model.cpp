#include "models/recent_recipient_model.h"

#include "models/json_fields.h"
#include "utils/iso_date_time.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr const char* kRecord = "RecentRecipientModel";

qint64 clampUseCount(qint64 count) { return std::clamp<qint64>(count, 0, RecentRecipientModel::maxUseCount); }

qint64 useCountOf(const QJsonObject& json)
{
    const QJsonValue value = json.value(QLatin1String("useCount"));
    if (jsonfields::isAbsent(value)) return 0;
    if (!value.isDouble()) jsonfields::failWrongKind(kRecord, "useCount", "a number");
    if (const auto count = jsonfields::integerOfNumber(value)) return clampUseCount(*count);
    // Beyond 64 bits: only the sign matters once clamped.
    return value.toDouble() < 0 ? 0 : RecentRecipientModel::maxUseCount;
}

} // namespace

RecentRecipientModel RecentRecipientModel::copyWith(const Changes& changes) const
{
    RecentRecipientModel copy = *this;
    if (changes.lastUsedAt) copy.lastUsedAt = *changes.lastUsedAt;
    if (changes.useCount) copy.useCount = clampUseCount(*changes.useCount);
    return copy;
}

RecentRecipientModel RecentRecipientModel::fromJson(const QJsonObject& json)
{
    using namespace jsonfields;
    RecentRecipientModel recipient;
    recipient.chainId = optionalInteger(json, "chainId", kRecord).value_or(1);
    recipient.address = optionalText(json, "address", kRecord).value_or(QString()).trimmed();
    const auto lastUsed = optionalText(json, "lastUsedAt", kRecord);
    recipient.lastUsedAt = (lastUsed ? parseIso8601DateTime(*lastUsed) : std::nullopt)
                               .value_or(QDateTime::fromMSecsSinceEpoch(0));
    recipient.useCount = useCountOf(json);
    return recipient;
}

QJsonObject RecentRecipientModel::toJson() const
{
    return QJsonObject{
        {QStringLiteral("chainId"), QJsonValue(chainId)},
        {QStringLiteral("address"), address},
        {QStringLiteral("lastUsedAt"), formatIso8601DateTime(lastUsedAt)},
        {QStringLiteral("useCount"), QJsonValue(useCount)},
    };
}

} // namespace corvane
