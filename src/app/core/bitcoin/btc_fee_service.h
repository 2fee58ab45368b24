#pragma once

#include "core/bitcoin/btc_rpc_service.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QtGlobal>

namespace corvane {

/// Fee-rate levels in satoshi per virtual byte, each at least 1, slow ≤ market ≤ fast.
struct BtcFeeLevels {
    qint64 slow = 0;
    qint64 market = 0;
    qint64 fast = 0;

    friend bool operator==(const BtcFeeLevels&, const BtcFeeLevels&) = default;
};

/// Reads the explorer's recommended fee rates.
class BtcFeeService {
public:
    explicit BtcFeeService(BtcRpcService rpc) : m_rpc(std::move(rpc)) {}

    /// fast = "fastestFee" (default 18), market = "halfHourFee" (default max(fast − 4, 8)),
    /// slow = "hourFee" (default max(market − 3, 4)); then each is raised to at least 1 and
    /// a level above the one faster than it is lowered to it, so the levels never invert.
    /// A failed request throws the client's failure; no fixed levels are substituted.
    QCoro::Task<BtcFeeLevels> loadFeeRates();

    /// The levels of a recommended-fees object, as above.
    static BtcFeeLevels levelsFromJson(const QJsonObject& fees);

    /// An integer read of a fee field: integer as is, another number truncated toward
    /// zero, a decimal-integer text parsed; `fallback` otherwise.
    static qint64 asInt(const QJsonValue& value, qint64 fallback);

private:
    BtcRpcService m_rpc;
};

} // namespace corvane
