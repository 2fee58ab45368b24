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

QCoro::Task<QString> BtcTransactionService::send(SecretBytes privateKeyText, BtcTransferPlanModel plan)
{
    // Built before the first suspension: a failure here means nothing was sent. The builder
    // reads text, so the key is one in a buffer of our own, wiped whatever the build does.
    BtcSignedTransaction signedTx;
    {
        QString keyText = QString::fromUtf8(privateKeyText.view());
        privateKeyText.clear();
        std::exception_ptr failure;
        try {
            signedTx = BtcTransactionBuilder::buildSignedTransaction(keyText, plan);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!keyText.isEmpty()) secureWipe(keyText.data(), static_cast<std::size_t>(keyText.size()) * sizeof(QChar));
        if (failure) std::rethrow_exception(failure);
    }
    const QString txid = co_await broadcastSigned(signedTx);
    co_return txid;
}

QCoro::Task<QString> BtcTransactionService::broadcastSigned(BtcSignedTransaction signedTx)
{
    BtcRpcService rpc = m_rpc;
    std::exception_ptr failure;
    try {
        auto broadcastRawTransactionTask = rpc.broadcastRawTransaction(signedTx.hex, signedTx.txid);
        const QString txid = co_await std::move(broadcastRawTransactionTask);
        co_return txid;
    } catch (...) {
        failure = std::current_exception();
    }
    // A time-out can hide a broadcast the node accepted; the explorer knowing our id
    // settles it, and reporting that as a failure would invite a second payment.
    try {
        auto getTransactionTask = rpc.getTransaction(signedTx.txid);
        const QJsonObject known = co_await std::move(getTransactionTask);
        if (known.value(QStringLiteral("txid")).toString().compare(signedTx.txid, Qt::CaseInsensitive) == 0)
            co_return signedTx.txid;
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

QCoro::Task<NonEvmBroadcastAnswer> BtcTransactionService::broadcastOnce(BtcSignedTransaction signedTx)
{
    BtcRpcService rpc = m_rpc;
    auto posting = rpc.postTransactionOnce(signedTx.hex);
    const HttpResponse response = co_await std::move(posting);
    NonEvmBroadcastAnswer answer = readBroadcastAnswer(response, signedTx.txid);
    if (answer.kind == NonEvmBroadcastKind::unclear) rpc.rotateEndpoint();
    co_return answer;
}

NonEvmBroadcastAnswer BtcTransactionService::readBroadcastAnswer(const HttpResponse& response, const QString& txid)
{
    if (std::optional<NonEvmBroadcastAnswer> transport = nonEvmBroadcastTransportAnswer(response, QStringLiteral("Bitcoin")))
        return *transport;
    const QString text = QString::fromUtf8(response.body.left(4096)).trimmed();
    if (!response.ok()) {
        if (BtcRpcService::saysAlreadyKnown(response.body)) return NonEvmBroadcastAnswer::accepted();
        const QString shown = text.isEmpty() ? QStringLiteral("HTTP ") + QString::number(response.status) : text.left(300);
        return NonEvmBroadcastAnswer::refused(QStringLiteral("BTC broadcast rejected: ") + shown);
    }
    // A proxy's page or another id is not these bytes being taken.
    if (!BtcRpcService::isTxid(text) || text.compare(txid, Qt::CaseInsensitive) != 0)
        return NonEvmBroadcastAnswer::unclear(QStringLiteral("unreadable answer"));
    return NonEvmBroadcastAnswer::accepted();
}

QCoro::Task<bool> BtcTransactionService::isKnown(QString txid)
{
    BtcRpcService rpc = m_rpc;
    bool known = false;
    try {
        auto looking = rpc.getTransaction(txid);
        const QJsonObject transaction = co_await std::move(looking);
        known = transaction.value(QStringLiteral("txid")).toString().compare(txid, Qt::CaseInsensitive) == 0;
    } catch (const std::exception&) {
        // 404 until the explorer has seen it; polled again.
        known = false;
    }
    co_return known;
}

} // namespace corvane
