#include "core/bitcoin/btc_utxo_service.h"

#include "core/bitcoin/btc_json_fields.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <vector>

namespace corvane {

namespace {

// The script type of output `vout` of the funding transaction; "" when it cannot be told.
QCoro::Task<QString> fundingScriptType(BtcRpcService rpc, QString txid, int vout)
{
    if (txid.isEmpty() || vout < 0) co_return QString();
    try {
        auto getTransactionTask = rpc.getTransaction(txid);
        const QJsonObject tx = co_await std::move(getTransactionTask);
        const QJsonArray outputs = tx.value(QStringLiteral("vout")).toArray();
        if (vout >= outputs.size()) co_return QString();
        const QString type = btc_json::text(outputs.at(vout).toObject().value(QStringLiteral("scriptpubkey_type")));
        co_return type;
    } catch (...) {
        // An unreadable funding transaction makes this one output unusable, not the load.
        co_return QString();
    }
}

} // namespace

bool BtcUtxoService::isSupportedScript(const QString& scriptType)
{
    return scriptType == QLatin1String("v0_p2wpkh") || scriptType == QLatin1String("p2pkh")
           || scriptType == QLatin1String("v1_p2tr") || scriptType == QLatin1String("p2sh");
}

QCoro::Task<QList<BtcUtxoModel>> BtcUtxoService::loadSpendableUtxos(QString address)
{
    BtcRpcService rpc = m_rpc;
    const QJsonArray entries = co_await rpc.getUtxos(address);

    QList<BtcUtxoModel> candidates;
    std::vector<QCoro::Task<QString>> lookups;
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject()) continue;
        const QJsonObject object = entry.toObject();
        BtcUtxoModel utxo;
        utxo.txid = btc_json::text(object.value(QStringLiteral("txid")));
        utxo.vout = btc_json::integer(object.value(QStringLiteral("vout")));
        // A value that is no amount of real money is treated as worthless, so never spent.
        utxo.valueSats = btc_json::sats(object.value(QStringLiteral("value"))).value_or(0);
        const bool confirmed = object.value(QStringLiteral("status")).toObject().value(QStringLiteral("confirmed")).toBool(false);
        utxo.confirmations = confirmed ? 1 : 0;
        candidates.append(utxo);
        // Started now, awaited below: the lookups run at the same time.
        lookups.push_back(fundingScriptType(rpc, utxo.txid, utxo.vout));
    }

    QList<BtcUtxoModel> spendable;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString type = co_await std::move(lookups[static_cast<size_t>(i)]);
        BtcUtxoModel utxo = candidates.at(i);
        utxo.isSpendable = utxo.valueSats >= 1 && isSupportedScript(type);
        if (utxo.isSpendable) spendable.append(utxo);
    }
    std::stable_sort(spendable.begin(), spendable.end(), [](const BtcUtxoModel& a, const BtcUtxoModel& b) {
        if ((a.confirmations > 0) != (b.confirmations > 0)) return a.confirmations > 0;
        return a.valueSats > b.valueSats;
    });
    co_return spendable;
}

} // namespace corvane
