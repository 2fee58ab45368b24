#include "core/bitcoin/btc_address_balance.h"

#include "core/bitcoin/btc_json_fields.h"
#include "utils/errors.h"

namespace corvane {

namespace {

qint64 netOf(const QJsonObject& stats)
{
    const std::optional<qint64> funded = btc_json::sats(stats.value(QStringLiteral("funded_txo_sum")));
    const std::optional<qint64> spent = btc_json::sats(stats.value(QStringLiteral("spent_txo_sum")));
    if (!funded || !spent) throw FormatError(QStringLiteral("Invalid address summary response"));
    return *funded - *spent;
}

} // namespace

BtcAddressBalance BtcAddressBalance::fromSummary(const QJsonObject& summary)
{
    return BtcAddressBalance{netOf(summary.value(QStringLiteral("chain_stats")).toObject()),
                             netOf(summary.value(QStringLiteral("mempool_stats")).toObject())};
}

QCoro::Task<BtcAddressBalance> BtcAddressBalance::load(BtcRpcService rpc, QString address)
{
    const QJsonObject summary = co_await rpc.getAddressSummary(address);
    const BtcAddressBalance balance = fromSummary(summary);
    co_return balance;
}

} // namespace corvane
