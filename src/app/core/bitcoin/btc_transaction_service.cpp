#include "core/bitcoin/btc_transaction_service.h"

#include <QJsonObject>
#include <exception>

namespace corvane {

BtcTransactionService::BtcTransactionService(BtcRpcService rpc)
    : m_rpc(rpc), m_utxos(rpc), m_fees(rpc), m_builder(BtcFeeService(rpc))
{
}

QCoro::Task<BtcTransferPlanModel> BtcTransactionService::planSend(qint64 amountSats, qint64 feeRate,
                                                                  QString fromAddress, QString recipientAddress)
{
    BtcUtxoService utxos = m_utxos;
    const BtcTransactionBuilder builder = m_builder;
    const QList<BtcUtxoModel> candidates = co_await utxos.loadSpendableUtxos(fromAddress);
    const BtcTransferPlanModel plan =
        builder.planTransfer(amountSats, fromAddress, feeRate, fromAddress, candidates, recipientAddress);
    co_return plan;
}

QCoro::Task<BtcFeeLevels> BtcTransactionService::loadFeeRates()
{
    BtcFeeService fees = m_fees;
    const BtcFeeLevels levels = co_await fees.loadFeeRates();
    co_return levels;
}

QCoro::Task<QString> BtcTransactionService::send(QString privateKeyText, BtcTransferPlanModel plan)
{
    // Built before the first suspension: a failure here means nothing was sent.
    const BtcSignedTransaction signedTx = BtcTransactionBuilder::buildSignedTransaction(privateKeyText, plan);
    privateKeyText.fill(QLatin1Char('0'));
    const QString txid = co_await broadcastSigned(signedTx);
    co_return txid;
}

QCoro::Task<QString> BtcTransactionService::broadcastSigned(BtcSignedTransaction signedTx)
{
    BtcRpcService rpc = m_rpc;
    std::exception_ptr failure;
    try {
        const QString txid = co_await rpc.broadcastRawTransaction(signedTx.hex, signedTx.txid);
        co_return txid;
    } catch (...) {
        failure = std::current_exception();
    }
    // A time-out can hide a broadcast the node accepted; the explorer knowing our id
    // settles it, and reporting that as a failure would invite a second payment.
    try {
        const QJsonObject known = co_await rpc.getTransaction(signedTx.txid);
        if (known.value(QStringLiteral("txid")).toString().compare(signedTx.txid, Qt::CaseInsensitive) == 0)
            co_return signedTx.txid;
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

} // namespace corvane
