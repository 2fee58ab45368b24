#pragma once

#include <QString>
#include <array>
#include <optional>

namespace corvane {

/// The wallet's EVM fee speed. The order is relied upon: the gas policy picks the slow,
/// market and fast levels of a fee suggestion by the indexes 0, 1 and 2, and confirmation
/// times are looked up by index. Market is the default wherever a speed is optional;
/// custom means fees given by the caller.
enum class GasSpeed { slow = 0, market = 1, fast = 2, custom = 3 };

inline constexpr std::array<GasSpeed, 4> kAllGasSpeeds{GasSpeed::slow, GasSpeed::market, GasSpeed::fast,
                                                       GasSpeed::custom};

/// The member's name alone: "slow", "market", "fast", "custom".
inline QString gasSpeedName(GasSpeed speed)
{
    switch (speed) {
    case GasSpeed::slow: return QStringLiteral("slow");
    case GasSpeed::market: return QStringLiteral("market");
    case GasSpeed::fast: return QStringLiteral("fast");
    case GasSpeed::custom: return QStringLiteral("custom");
    }
    return QStringLiteral("market");
}

/// The enumeration's text form: "GasSpeed.slow", "GasSpeed.market", ...
inline QString toString(GasSpeed speed) { return QStringLiteral("GasSpeed.") + gasSpeedName(speed); }

/// The member of a name as `gasSpeedName` writes it, or the text form; nothing otherwise.
inline std::optional<GasSpeed> gasSpeedFromName(const QString& text)
{
    for (GasSpeed speed : kAllGasSpeeds) {
        if (text == gasSpeedName(speed) || text == toString(speed)) return speed;
    }
    return std::nullopt;
}

} // namespace corvane
