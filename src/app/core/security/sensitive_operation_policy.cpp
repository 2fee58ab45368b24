/*
 * Compares a dollar value with a fixed, inclusive threshold: 50.0 needs confirmation, 49.99 does
 * not.
 */
#include "core/security/sensitive_operation_policy.h"

#include <cmath>

namespace corvane {

namespace {
constexpr double reauthThresholdUsd = 50.0;
}

bool requiresSensitiveReauthForUsd(std::optional<double> usdValue)
{
    return usdValue && std::isfinite(*usdValue) && *usdValue >= reauthThresholdUsd;
}

} // namespace corvane
