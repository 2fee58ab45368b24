#pragma once

#include "core/bitcoin/btc_rpc_service.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QtGlobal>

namespace corvane {

/// Balance of a Bitcoin address from the explorer's address summary, in satoshi.
struct BtcAddressBalance {
    qint64 confirmedSats = 0;  ///< funded minus spent of "chain_stats"
    qint64 pendingSats = 0;    ///< the same of "mempool_stats"; negative while a spend is unconfirmed

    /// Reads a summary object; a missing value counts as 0. Throws FormatError("Invalid
    /// address summary response") for a value that is no satoshi amount (not a whole
    /// number within the money supply), so a garbled answer never shows as a balance.
    static BtcAddressBalance fromSummary(const QJsonObject& summary);

    /// The summary of `address` through `rpc`, read as above; the client's failures pass on.
    static QCoro::Task<BtcAddressBalance> load(BtcRpcService rpc, QString address);

    friend bool operator==(const BtcAddressBalance&, const BtcAddressBalance&) = default;
};

} // namespace corvane
