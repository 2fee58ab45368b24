#pragma once

#include "utils/big_int.h"

#include <optional>

namespace corvane {

/// One speed level of an EIP-1559 fee, in wei per gas unit. A level made here always has
/// maxPriorityFee <= maxFee, since a node refuses a tip above the cap.
struct GasFeeLevel {
    BigInt maxPriorityFee{};  ///< tip
    BigInt maxFee{};          ///< cap

    friend bool operator==(const GasFeeLevel&, const GasFeeLevel&) = default;
};

/// What to pay per gas unit at three speeds, plus the legacy gas price.
struct GasFeeSuggestion {
    GasFeeLevel slow{};
    GasFeeLevel market{};
    GasFeeLevel fast{};
    BigInt fallbackGasPrice{};       ///< eth_gasPrice or the default
    std::optional<BigInt> baseFee{};  ///< next block's base fee; the gas price when no fee history was used
    bool isFromCache = false;        ///< set only by whoever restores a saved suggestion

    friend bool operator==(const GasFeeSuggestion&, const GasFeeSuggestion&) = default;
};

} // namespace corvane
