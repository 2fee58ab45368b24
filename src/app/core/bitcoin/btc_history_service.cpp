#include "core/bitcoin/btc_history_service.h"

#include "core/bitcoin/btc_json_fields.h"

#include <QJsonArray>

namespace corvane {

namespace {

qint64 valueOf(const QJsonObject& object)
{
    return btc_json::sats(object.value(QStringLiteral("value"))).value_or(0);
}

} // namespace

BtcTransactionModel BtcHistoryService::mapTransaction(const QJsonObject& tx, const QString& address)
{
    qint64 spent = 0;
    for (const QJsonValue& input : tx.value(QStringLiteral("vin")).toArray()) {
        const QJsonValue prevout = input.toObject().value(QStringLiteral("prevout"));
        if (!prevout.isObject()) continue;
        const QJsonObject out = prevout.toObject();
        if (out.value(QStringLiteral("scriptpubkey_address")).toString() == address) spent += valueOf(out);
    }
    qint64 received = 0;
    for (const QJsonValue& output : tx.value(QStringLiteral("vout")).toArray()) {
        const QJsonObject out = output.toObject();
        if (out.value(QStringLiteral("scriptpubkey_address")).toString() == address) received += valueOf(out);
    }
    // Each value is capped at the money supply, so these sums cannot overflow for any
    // real transaction size.
    const qint64 net = received - spent;
    BtcTransactionModel row;
    row.txid = btc_json::text(tx.value(QStringLiteral("txid")));
    row.direction = net < 0 ? QStringLiteral("out") : QStringLiteral("in");
    row.amountSats = net < 0 ? -net : net;
    return row;
}

QCoro::Task<QList<BtcTransactionModel>> BtcHistoryService::loadHistory(QString address)
{
    BtcRpcService rpc = m_rpc;
    const QJsonArray entries = co_await rpc.getAddressTransactions(address, kLimit);
    QList<BtcTransactionModel> rows;
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject()) continue;
        BtcTransactionModel row = mapTransaction(entry.toObject(), address);
        if (!row.txid.isEmpty()) rows.append(row);
    }
    co_return rows;
}

} // namespace corvane
