#include "models/dapp_session_model.h"

#include "models/json_fields.h"

namespace corvane {

namespace {
constexpr const char* record = "DappSessionModel";
}

DappSessionModel DappSessionModel::fromJson(const QJsonObject& json)
{
    using namespace jsonfields;
    DappSessionModel model;
    model.url = optionalText(json, "url", record).value_or(QString());
    model.host = optionalText(json, "host", record).value_or(QString());
    model.title = optionalText(json, "title", record).value_or(QString());
    model.chainId = optionalInteger(json, "chainId", record).value_or(1);
    model.lastVisitedAt = optionalInteger(json, "lastVisitedAt", record).value_or(0);
    return model;
}

QJsonObject DappSessionModel::toJson() const
{
    return QJsonObject{{QStringLiteral("url"), url},
                       {QStringLiteral("host"), host},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("chainId"), chainId},
                       {QStringLiteral("lastVisitedAt"), lastVisitedAt}};
}

} // namespace corvane
