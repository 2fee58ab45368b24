#pragma once

#include <optional>

namespace corvane {

/// Whether an operation worth `usdValue` must first be confirmed by the device owner: true for
/// a present, finite value of at least 50.0 USD; false for none, NaN, infinities and less.
bool requiresSensitiveReauthForUsd(std::optional<double> usdValue);

} // namespace corvane
