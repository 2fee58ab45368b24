#include "core/bitcoin/btc_json_fields.h"

#include <cmath>
#include <limits>

namespace corvane::btc_json {

std::optional<qint64> sats(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) return qint64{0};
    if (!value.isDouble()) return std::nullopt;
    const double number = std::trunc(value.toDouble());
    if (!std::isfinite(number) || number < 0 || number > static_cast<double>(kMaxMoneySats)) return std::nullopt;
    return static_cast<qint64>(number);
}

int integer(const QJsonValue& value, int fallback)
{
    if (!value.isDouble()) return fallback;
    const double number = std::trunc(value.toDouble());
    if (!std::isfinite(number)) return fallback;
    if (number >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (number <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(number);
}

QString text(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace corvane::btc_json
