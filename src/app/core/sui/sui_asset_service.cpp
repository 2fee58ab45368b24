#include "core/sui/sui_asset_service.h"

#include "platform/clock.h"
#include "utils/big_int.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QJsonObject>
#include <memory>

namespace corvane {

namespace {

struct CachedMetadata {
    SuiAssetService::CoinMetadata metadata;
    qint64 fetchedAtMonotonicMs = 0;
};

QHash<QString, CachedMetadata>& metadataCache()
{
    static QHash<QString, CachedMetadata> cache;
    return cache;
}

BigInt readAmount(const QJsonValue& value)
{
    const std::optional<BigInt> parsed = parseBigIntDecimal(value.toString());
    return parsed && *parsed >= 0 ? *parsed : BigInt(0);
}

int decimalsFrom(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number >= 0 && number <= 255 ? int(number) : 9;
    }
    if (value.isString()) {
        bool ok = false;
        const int parsed = value.toString().trimmed().toInt(&ok);
        return ok && parsed >= 0 && parsed <= 255 ? parsed : 9;
    }
    return 9;
}

} // namespace

SuiAssetService::SuiAssetService(SuiRpcService rpc) : m_rpc(std::move(rpc)) {}

void SuiAssetService::resetMetadataCacheForTesting() { metadataCache().clear(); }

QString SuiAssetService::symbolFromCoinType(const QString& coinType)
{
    if (coinType == QLatin1String(kSuiCoinType)) return QStringLiteral("SUI");
    return coinType.split(QStringLiteral("::")).last().toUpper();
}

QString SuiAssetService::formatRaw(const QString& raw, int decimals)
{
    const std::optional<BigInt> parsed = parseBigIntDecimal(raw);
    const BigInt value = parsed ? *parsed : BigInt(0);
    if (decimals <= 0) return toDecimalString(value);
    const BigInt scale = pow10(decimals);
    const BigInt whole = value / scale;
    QString fraction = toDecimalString(value % scale).rightJustified(decimals, u'0');
    while (fraction.endsWith(u'0')) fraction.chop(1);
    return fraction.isEmpty() ? toDecimalString(whole) : toDecimalString(whole) + u'.' + fraction;
}

QCoro::Task<double> SuiAssetService::loadSuiBalance(QString owner) const
{
    const SuiRpcService rpc = m_rpc;
    const QString coinType = QString::fromLatin1(kSuiCoinType);
    const QJsonObject balance = co_await rpc.getBalance(owner, coinType);
    co_return approximateAtomicUnits(readAmount(balance.value(QStringLiteral("totalBalance"))), 9);
}

QCoro::Task<BigInt> SuiAssetService::loadSuiBalanceMist(QString owner) const
{
    const SuiRpcService rpc = m_rpc;
    const QString coinType = QString::fromLatin1(kSuiCoinType);
    auto asking = rpc.getBalance(owner, coinType);
    const QJsonObject balance = co_await std::move(asking);
    co_return readAmount(balance.value(QStringLiteral("totalBalance")));
}

QCoro::Task<SuiAssetService::CoinMetadata> SuiAssetService::coinMetadata(QString coinType) const
{
    const SuiRpcService rpc = m_rpc;
    const qint64 now = Clock::instance().monotonicMs();
    const auto cached = metadataCache().constFind(coinType);
    if (cached != metadataCache().constEnd() && now - cached->fetchedAtMonotonicMs < kMetadataTtlMs) {
        const CoinMetadata hit = cached->metadata;
        co_return hit;
    }
    CoinMetadata metadata;
    try {
        auto getCoinMetadataTask = rpc.getCoinMetadata(coinType);
        const QJsonObject answer = co_await std::move(getCoinMetadataTask);
        metadata.decimals = decimalsFrom(answer.value(QStringLiteral("decimals")));
        metadata.symbol = answer.value(QStringLiteral("symbol")).toString().trimmed();
        if (metadata.symbol.isEmpty()) metadata.symbol = symbolFromCoinType(coinType);
    } catch (...) {
        // A guess is not data: it is returned for this look-up only.
        CoinMetadata guess{symbolFromCoinType(coinType), 9, false};
        co_return guess;
    }
    metadataCache().insert(coinType, CachedMetadata{metadata, Clock::instance().monotonicMs()});
    co_return metadata;
}

QCoro::Task<QList<SuiCoinBalanceModel>> SuiAssetService::loadAllCoinBalances(QString owner) const
{
    const SuiRpcService rpc = m_rpc;
    const QList<QJsonObject> entries = co_await rpc.getAllBalances(owner);
    struct Pending {
        QString coinType;
        QString raw;
        QCoro::Task<CoinMetadata> metadata;
    };
    const SuiAssetService self(rpc);
    std::vector<Pending> pending;
    pending.reserve(entries.size());
    // Every look-up starts before the first is awaited, so they run at the same time.
    for (const QJsonObject& entry : entries) {
        const QJsonValue typeValue = entry.value(QStringLiteral("coinType"));
        const QString coinType = typeValue.isString() ? typeValue.toString() : QStringLiteral("Unknown");
        const QJsonValue rawValue = entry.value(QStringLiteral("totalBalance"));
        const QString raw = rawValue.isString() ? rawValue.toString() : QStringLiteral("0");
        pending.push_back(Pending{coinType, raw, self.coinMetadata(coinType)});
    }
    QList<SuiCoinBalanceModel> rows;
    for (Pending& item : pending) {
        const CoinMetadata metadata = co_await std::move(item.metadata);
        rows.append(SuiCoinBalanceModel{item.coinType, metadata.symbol, metadata.decimals,
                                        formatRaw(item.raw, metadata.decimals), metadata.fromNode});
    }
    co_return rows;
}

QCoro::Task<QList<SuiOwnedObjectModel>> SuiAssetService::loadOwnedObjects(QString owner) const
{
    const SuiRpcService rpc = m_rpc;
    const QList<QJsonObject> entries = co_await rpc.getOwnedObjects(owner);
    QList<SuiOwnedObjectModel> objects;
    for (const QJsonObject& entry : entries) {
        const QJsonValue data = entry.value(QStringLiteral("data"));
        if (!data.isObject()) continue;
        const QJsonObject object = data.toObject();
        SuiOwnedObjectModel model;
        model.objectId = object.value(QStringLiteral("objectId")).toString();
        if (object.value(QStringLiteral("type")).isString()) model.type = object.value(QStringLiteral("type")).toString();
        const QJsonValue ownerValue = object.value(QStringLiteral("owner"));
        if (!ownerValue.isUndefined() && !ownerValue.isNull()) {
            if (!ownerValue.isObject()) throw FormatError(QStringLiteral("Invalid Sui object owner"));
            const QJsonObject ownerObject = ownerValue.toObject();
            if (!ownerObject.isEmpty()) model.ownerKind = ownerObject.begin().key();
        }
        if (!model.objectId.isEmpty()) objects.append(model);
    }
    co_return objects;
}

} // namespace corvane
