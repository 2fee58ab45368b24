#pragma once

#include "core/bitcoin/btc_rpc_service.h"
#include "models/btc_transaction_model.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <optional>

namespace corvane {

/// The Bitcoin wallet screen's recent transactions of one address, as net amounts.
class BtcHistoryService {
public:
    static constexpr int kLimit = 40;

    explicit BtcHistoryService(BtcRpcService rpc) : m_rpc(std::move(rpc)) {}

    /// At most 40 rows in the explorer's order; entries without a txid, or refused by
    /// `mapTransaction`, are left out. A failed request throws the client's mapped failure.
    QCoro::Task<QList<BtcTransactionModel>> loadHistory(QString address);

    /// The row of one explorer transaction for `address` (exact text comparison): received
    /// minus spent, "out" when negative. Nothing when the address's inputs or outputs add
    /// up to more than the 21,000,000 BTC money supply: such an answer is not real.
    static std::optional<BtcTransactionModel> mapTransaction(const QJsonObject& tx, const QString& address);

private:
    BtcRpcService m_rpc;
};

} // namespace corvane
