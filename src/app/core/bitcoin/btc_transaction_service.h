#pragma once

#include "core/bitcoin/btc_fee_service.h"
#include "core/bitcoin/btc_rpc_service.h"
#include "core/bitcoin/btc_transaction_builder.h"
#include "core/bitcoin/btc_utxo_service.h"
#include "core/crypto/secret_bytes.h"
#include "core/non_evm/non_evm_broadcast.h"

#include <QCoro/QCoroTask>

namespace corvane {

/// Plans, signs and broadcasts Bitcoin transfers over one REST client.
class BtcTransactionService {
public:
    explicit BtcTransactionService(BtcRpcService rpc);

    /// The sender's spendable outputs, then `BtcTransactionBuilder::planTransfer` with the
    /// sender as change address. Throws the client's or the planner's failure.
    QCoro::Task<BtcTransferPlanModel> planSend(qint64 amountSats, qint64 feeRate, QString fromAddress,
                                               QString recipientAddress);
    /// The fee service's levels.
    QCoro::Task<BtcFeeLevels> loadFeeRates();

    /// Signs the plan once and broadcasts those bytes; returns the transaction id. Retries
    /// (in the client) re-send the same bytes, never a new signature. When the broadcast
    /// fails but the explorer already knows the transaction's id (an earlier attempt
    /// reached the node), that is success. Build failures are thrown unchanged and nothing
    /// is sent; broadcast failures arrive mapped by the client. `privateKeyText` is the
    /// UTF-8 key text (hex or WIF, as the builder reads it); every copy made here is wiped.
    QCoro::Task<QString> send(SecretBytes privateKeyText, BtcTransferPlanModel plan);

    /// Broadcasts an already signed transaction, with the same rules as `send`; for callers
    /// that keep the signed bytes to retry a send whose outcome is unknown.
    QCoro::Task<QString> broadcastSigned(BtcSignedTransaction signedTx);

    /// One POST of the signed bytes to the client's active endpoint, the explorer's answer
    /// read in this one place: accepted for this transaction's id, or a refusal saying the
    /// node holds it already; refused for any other 4xx ("BTC broadcast rejected: <text>");
    /// unclear for no answer, 408/429/5xx, or a 2xx body that is not this id. An unclear
    /// attempt moves to the next endpoint. Never throws.
    QCoro::Task<NonEvmBroadcastAnswer> broadcastOnce(BtcSignedTransaction signedTx);
    /// Whether the explorer knows transaction `txid` (mempool or chain). Never throws: one it
    /// does not know yet (404), or a failed read, is false.
    QCoro::Task<bool> isKnown(QString txid);
    /// Reads one broadcast answer (see `broadcastOnce`).
    static NonEvmBroadcastAnswer readBroadcastAnswer(const HttpResponse& response, const QString& txid);

private:
    BtcRpcService m_rpc;
    BtcUtxoService m_utxos;
    BtcFeeService m_fees;
    BtcTransactionBuilder m_builder;
};

} // namespace corvane
