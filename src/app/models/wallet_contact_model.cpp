#include "models/wallet_contact_model.h"

#include "models/json_fields.h"
#include "platform/clock.h"
#include "utils/iso_date_time.h"

namespace corvane {

namespace {
constexpr const char* kRecord = "WalletContactModel";
} // namespace

WalletContactModel WalletContactModel::copyWith(const QDateTime& newUpdatedAt, const Changes& changes) const
{
    WalletContactModel copy = *this;
    copy.updatedAt = newUpdatedAt;
    if (changes.label) copy.label = *changes.label;
    if (changes.isFavorite) copy.isFavorite = *changes.isFavorite;
    if (changes.isTrusted) copy.isTrusted = *changes.isTrusted;
    return copy;
}

WalletContactModel WalletContactModel::fromJson(const QJsonObject& json)
{
    using namespace jsonfields;
    WalletContactModel contact;
    contact.chainId = optionalInteger(json, "chainId", kRecord).value_or(1);
    contact.address = optionalText(json, "address", kRecord).value_or(QString()).trimmed();
    contact.label = optionalText(json, "label", kRecord).value_or(QString()).trimmed();
    contact.isFavorite = json.value(QLatin1String("isFavorite")) == QJsonValue(true);
    contact.isTrusted = json.value(QLatin1String("isTrusted")) == QJsonValue(true);

    const auto created = optionalText(json, "createdAt", kRecord);
    const auto updated = optionalText(json, "updatedAt", kRecord);
    const auto createdAt = created ? parseIso8601DateTime(*created) : std::nullopt;
    const auto updatedAt = updated ? parseIso8601DateTime(*updated) : std::nullopt;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs());
    contact.createdAt = createdAt.value_or(now);
    contact.updatedAt = updatedAt.value_or(now);
    return contact;
}

QJsonObject WalletContactModel::toJson() const
{
    return QJsonObject{
        {QStringLiteral("chainId"), QJsonValue(chainId)},
        {QStringLiteral("address"), address},
        {QStringLiteral("label"), label},
        {QStringLiteral("isFavorite"), isFavorite},
        {QStringLiteral("isTrusted"), isTrusted},
        {QStringLiteral("createdAt"), formatIso8601DateTime(createdAt)},
        {QStringLiteral("updatedAt"), formatIso8601DateTime(updatedAt)},
    };
}

} // namespace corvane
