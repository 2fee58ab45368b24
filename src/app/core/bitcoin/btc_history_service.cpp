#include "core/bitcoin/btc_history_service.h"

#include "core/bitcoin/btc_json_fields.h"

#include <QJsonArray>

namespace corvane {

namespace {

qint64 valueOf(const QJsonObject& object)
{
    return btc_json::sats(object.value(QStringLiteral("value"))).value_or(0);
}

// Adds a value already capped at the money supply; false once the sum passes it, long
// before a qint64 could overflow (an answer may list thousands of capped values).
bool addCapped(qint64& sum, qint64 value)
{
    sum += value;
    return sum <= btc_json::kMaxMoneySats;
}

} // namespace

std::optional<BtcTransactionModel> BtcHistoryService::mapTransaction(const QJsonObject& tx, const QString& address)
{
    qint64 spent = 0;
    for (const QJsonValue& input : tx.value(QStringLiteral("vin")).toArray()) {
        const QJsonValue prevout = input.toObject().value(QStringLiteral("prevout"));
        if (!prevout.isObject()) continue;
        const QJsonObject out = prevout.toObject();
        if (out.value(QStringLiteral("scriptpubkey_address")).toString() != address) continue;
        if (!addCapped(spent, valueOf(out))) return std::nullopt;
    }
    qint64 received = 0;
    for (const QJsonValue& output : tx.value(QStringLiteral("vout")).toArray()) {
        const QJsonObject out = output.toObject();
        if (out.value(QStringLiteral("scriptpubkey_address")).toString() != address) continue;
        if (!addCapped(received, valueOf(out))) return std::nullopt;
    }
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
        const std::optional<BtcTransactionModel> row = mapTransaction(entry.toObject(), address);
        if (row && !row->txid.isEmpty()) rows.append(*row);
    }
    co_return rows;
}

} // namespace corvane
