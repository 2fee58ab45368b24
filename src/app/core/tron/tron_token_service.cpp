#include "core/tron/tron_token_service.h"

#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

BigInt parseRaw(const QString& raw)
{
    const std::optional<BigInt> value = parseBigIntDecimal(raw);
    return value ? *value : BigInt(0);
}

int decimalsOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        // Decimals outside a sane range would make the formatting meaningless.
        return number >= 0 && number <= 77 ? static_cast<int>(number) : 6;
    }
    if (value.isString()) {
        bool ok = false;
        const int parsed = value.toString().trimmed().toInt(&ok);
        return ok && parsed >= 0 && parsed <= 77 ? parsed : 6;
    }
    return 6;
}

QString textOf(const QJsonValue& value)
{
    if (value.isString()) return value.toString();
    if (value.isDouble()) return QString::number(value.toInteger());
    return QString();
}

} // namespace

TronTokenService::TronTokenService(TronRpcService rpc) : m_rpc(std::move(rpc)) {}

QCoro::Task<double> TronTokenService::loadTrxBalance(QString address)
{
    const qint64 sun = co_await m_rpc.getBalanceSun(address);
    co_return approximateAtomicUnits(BigInt(sun), 6);
}

QCoro::Task<TronResourceModel> TronTokenService::loadResources(QString address)
{
    const QJsonObject answer = co_await m_rpc.getAccountResource(address);
    co_return TronResourceModel::fromJson(answer);
}

QString TronTokenService::fallbackSymbol(const QString& contract)
{
    return contract.size() > 6 ? QStringLiteral("TKN-") + contract.right(4).toUpper() : QStringLiteral("TRC20");
}

QString TronTokenService::formatRaw(const QString& raw, int decimals)
{
    const BigInt value = parseRaw(raw);
    if (decimals <= 0) return toDecimalString(value);
    const BigInt scale = pow10(decimals);
    const BigInt whole = value / scale;
    QString fraction = toDecimalString(value % scale).rightJustified(decimals, u'0');
    while (fraction.endsWith(u'0')) fraction.chop(1);
    return fraction.isEmpty() ? toDecimalString(whole) : toDecimalString(whole) + u'.' + fraction;
}

QCoro::Task<QList<TronTokenBalanceModel>> TronTokenService::loadTrc20Balances(QString address)
{
    const QList<QJsonObject> maps = co_await m_rpc.getTrc20BalanceMaps(address);
    QList<TronTokenBalanceModel> rows;
    for (const QJsonObject& map : maps) {
        for (auto it = map.begin(); it != map.end(); ++it) {
            TronTokenBalanceModel row;
            row.contractAddress = it.key();
            row.rawBalance = textOf(it.value());
            row.symbol = fallbackSymbol(row.contractAddress);
            row.decimals = 6;
            try {
                auto getContractMetadataTask = m_rpc.getContractMetadata(row.contractAddress);
                const QJsonObject meta = co_await std::move(getContractMetadataTask);
                const QString symbol = meta.value(QStringLiteral("symbol")).toString().trimmed();
                if (!symbol.isEmpty()) row.symbol = symbol.toUpper();
                const QString name = meta.value(QStringLiteral("name")).toString().trimmed();
                if (!name.isEmpty()) row.name = name;
                row.decimals = decimalsOf(meta.value(QStringLiteral("decimals")));
            } catch (const std::exception&) {
                // One token's metadata is not worth the whole list: it keeps the fallbacks.
            }
            row.formattedBalance = formatRaw(row.rawBalance, row.decimals);
            rows.append(row);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const TronTokenBalanceModel& a, const TronTokenBalanceModel& b) {
        return parseRaw(a.rawBalance) > parseRaw(b.rawBalance);
    });
    co_return rows;
}

} // namespace corvane
