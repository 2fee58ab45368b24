#include "core/bitcoin/btc_fee_service.h"

#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {
// Far above any real fee rate; keeps a hostile answer from overflowing fee arithmetic.
constexpr qint64 kMaxFeeRate = 100'000'000;
} // namespace

qint64 BtcFeeService::asInt(const QJsonValue& value, qint64 fallback)
{
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(kMaxFeeRate)) return fallback;
        return static_cast<qint64>(number);
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        if (ok && parsed <= kMaxFeeRate && parsed >= -kMaxFeeRate) return parsed;
    }
    return fallback;
}

BtcFeeLevels BtcFeeService::levelsFromJson(const QJsonObject& fees)
{
    const qint64 fast = asInt(fees.value(QStringLiteral("fastestFee")), 18);
    const qint64 market = asInt(fees.value(QStringLiteral("halfHourFee")), std::max<qint64>(fast - 4, 8));
    const qint64 slow = asInt(fees.value(QStringLiteral("hourFee")), std::max<qint64>(market - 3, 4));
    BtcFeeLevels levels;
    levels.fast = std::max<qint64>(fast, 1);
    // Defaults (or a muddled answer) can put a slower level above a faster one; paying
    // more for "slow" than for "fast" is never what the user picked.
    levels.market = std::min(std::max<qint64>(market, 1), levels.fast);
    levels.slow = std::min(std::max<qint64>(slow, 1), levels.market);
    return levels;
}

QCoro::Task<BtcFeeLevels> BtcFeeService::loadFeeRates()
{
    BtcRpcService rpc = m_rpc;
    const QJsonObject fees = co_await rpc.getRecommendedFees();
    const BtcFeeLevels levels = levelsFromJson(fees);
    co_return levels;
}

} // namespace corvane
