#pragma once

#include <QJsonObject>
#include <QtGlobal>

namespace corvane {

/// The account's free bandwidth and energy, as the node's resource answer gives them.
struct TronResourceModel {
    qint64 freeNetLimit = 0;
    qint64 freeNetUsed = 0;
    qint64 energyLimit = 0;
    qint64 energyUsed = 0;

    /// From "/wallet/getaccountresource": keys freeNetLimit, freeNetUsed, EnergyLimit and
    /// EnergyUsed, numbers truncated, 0 when missing or not numbers.
    static TronResourceModel fromJson(const QJsonObject& json);

    bool operator==(const TronResourceModel&) const = default;
};

} // namespace corvane
