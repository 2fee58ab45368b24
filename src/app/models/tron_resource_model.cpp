#include "models/tron_resource_model.h"

#include <cmath>

namespace corvane {

namespace {

qint64 integerOf(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isDouble()) return 0;
    const double number = std::trunc(value.toDouble());
    // Resource figures are small; anything outside qint64 is not a figure the node sends.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return 0;
    const qint64 exact = value.toInteger(static_cast<qint64>(number));
    return exact;
}

} // namespace

TronResourceModel TronResourceModel::fromJson(const QJsonObject& json)
{
    return TronResourceModel{integerOf(json, "freeNetLimit"), integerOf(json, "freeNetUsed"),
                             integerOf(json, "EnergyLimit"), integerOf(json, "EnergyUsed")};
}

} // namespace corvane
