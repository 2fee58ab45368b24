#include "models/onramp_order_model.h"

#include "models/json_fields.h"
#include "utils/errors.h"
#include "utils/iso_date_time.h"

#include <QJsonValue>
#include <limits>

namespace corvane {

namespace {

constexpr const char* kRecord = "OnRampOrderModel";

qint64 floorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

qint64 microsOf(const QDateTime& moment, int subMs)
{
    if (!moment.isValid()) return 0;
    return moment.toMSecsSinceEpoch() * 1000 + subMs;
}

/// Local time, no zone suffix, six fraction digits: "2026-12-17T01:02:03.123456".
QString formatLocal(const QDateTime& moment, int subMs)
{
    const QDateTime local = moment.isValid() ? moment.toLocalTime() : QDateTime::fromMSecsSinceEpoch(0).toLocalTime();
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QString::number(subMs).rightJustified(3, u'0');
}

/// The moment of a stored date text, its microseconds below the millisecond in `subMs`; the
/// epoch for text that does not read.
QDateTime readDate(const QJsonObject& json, const char* key, int* subMs)
{
    *subMs = 0;
    const auto text = jsonfields::optionalText(json, key, kRecord);
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0).toLocalTime();
    if (!text) return epoch;
    const auto moment = parseIso8601DateTime(*text);
    if (!moment) return epoch;
    // The shared reader keeps milliseconds; digits four to six of the fraction are read here.
    const qsizetype t = text->indexOf(u'T') >= 0 ? text->indexOf(u'T') : text->indexOf(u' ');
    const qsizetype dot = t >= 0 ? text->indexOf(u'.', t) : -1;
    if (dot >= 0) {
        QString extra;
        for (qsizetype i = dot + 4; i < text->size() && i < dot + 7 && text->at(i).isDigit(); ++i) extra.append(text->at(i));
        if (!extra.isEmpty()) *subMs = extra.leftJustified(3, u'0').toInt();
    }
    return *moment;
}

QString textOr(const QJsonObject& json, const char* key, const QString& fallback)
{
    return jsonfields::optionalText(json, key, kRecord).value_or(fallback);
}

double realOr(const QJsonObject& json, const char* key, double fallback)
{
    return jsonfields::optionalReal(json, key, kRecord).value_or(fallback);
}

} // namespace

QString onRampOrderStatusName(OnRampOrderStatus status)
{
    switch (status) {
    case OnRampOrderStatus::pending: return QStringLiteral("pending");
    case OnRampOrderStatus::completed: return QStringLiteral("completed");
    case OnRampOrderStatus::failed: return QStringLiteral("failed");
    case OnRampOrderStatus::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

std::optional<OnRampOrderStatus> onRampOrderStatusFromName(const QString& name)
{
    for (OnRampOrderStatus s : {OnRampOrderStatus::pending, OnRampOrderStatus::completed, OnRampOrderStatus::failed,
                                OnRampOrderStatus::cancelled}) {
        if (onRampOrderStatusName(s) == name) return s;
    }
    return std::nullopt;
}

QDateTime onRampOrderTime(qint64 us, int* subMs)
{
    const qint64 ms = floorDiv(us, 1000);
    if (subMs) *subMs = static_cast<int>(us - ms * 1000);
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

qint64 OnRampOrderModel::createdAtUs() const { return microsOf(createdAt, createdAtSubMs); }
qint64 OnRampOrderModel::updatedAtUs() const { return microsOf(updatedAt, updatedAtSubMs); }

QJsonObject OnRampOrderModel::toJson() const
{
    using namespace jsonfields;
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("provider"), provider);
    json.insert(QStringLiteral("fiatCurrency"), fiatCurrency);
    json.insert(QStringLiteral("assetSymbol"), assetSymbol);
    json.insert(QStringLiteral("chainId"), chainId);
    json.insert(QStringLiteral("fiatAmount"), fiatAmount);
    json.insert(QStringLiteral("estimatedCryptoAmount"), estimatedCryptoAmount);
    json.insert(QStringLiteral("checkoutUrl"), checkoutUrl);
    json.insert(QStringLiteral("callbackUri"), callbackUri);
    json.insert(QStringLiteral("status"), onRampOrderStatusName(status));
    json.insert(QStringLiteral("providerReference"), textOrNull(providerReference));
    json.insert(QStringLiteral("failureReason"), textOrNull(failureReason));
    json.insert(QStringLiteral("statusSource"), statusSource);
    json.insert(QStringLiteral("walletAddress"), textOrNull(walletAddress));
    json.insert(QStringLiteral("assetAddress"), textOrNull(assetAddress));
    json.insert(QStringLiteral("assetDecimals"), assetDecimals ? QJsonValue(*assetDecimals) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("preOrderBalance"), realOrNull(preOrderBalance));
    json.insert(QStringLiteral("expectedMinReceive"), realOrNull(expectedMinReceive));
    json.insert(QStringLiteral("createdAt"), formatLocal(createdAt, createdAtSubMs));
    json.insert(QStringLiteral("updatedAt"), formatLocal(updatedAt, updatedAtSubMs));
    return json;
}

OnRampOrderModel OnRampOrderModel::fromJson(const QJsonObject& json)
{
    using namespace jsonfields;
    OnRampOrderModel o;
    o.id = textOr(json, "id", QString());
    o.provider = textOr(json, "provider", QString());
    o.fiatCurrency = textOr(json, "fiatCurrency", QStringLiteral("USD"));
    o.assetSymbol = textOr(json, "assetSymbol", QStringLiteral("ETH"));
    o.chainId = optionalInteger(json, "chainId", kRecord).value_or(1);
    o.fiatAmount = realOr(json, "fiatAmount", 0);
    o.estimatedCryptoAmount = realOr(json, "estimatedCryptoAmount", 0);
    o.checkoutUrl = textOr(json, "checkoutUrl", QString());
    o.callbackUri = textOr(json, "callbackUri", QString());
    const auto statusName = optionalText(json, "status", kRecord);
    o.status = statusName ? onRampOrderStatusFromName(*statusName).value_or(OnRampOrderStatus::pending)
                          : OnRampOrderStatus::pending;
    o.providerReference = optionalText(json, "providerReference", kRecord);
    o.failureReason = optionalText(json, "failureReason", kRecord);
    o.statusSource = textOr(json, "statusSource", QString());
    o.walletAddress = optionalText(json, "walletAddress", kRecord);
    o.assetAddress = optionalText(json, "assetAddress", kRecord);
    if (const auto decimals = optionalInteger(json, "assetDecimals", kRecord)) {
        if (*decimals < std::numeric_limits<int>::min() || *decimals > std::numeric_limits<int>::max())
            failWrongKind(kRecord, "assetDecimals", "a whole number of decimals");
        o.assetDecimals = static_cast<int>(*decimals);
    }
    o.preOrderBalance = optionalReal(json, "preOrderBalance", kRecord);
    o.expectedMinReceive = optionalReal(json, "expectedMinReceive", kRecord);
    o.createdAt = readDate(json, "createdAt", &o.createdAtSubMs);
    o.updatedAt = readDate(json, "updatedAt", &o.updatedAtSubMs);
    return o;
}

OnRampOrderModel OnRampOrderModel::copyWith(const Changes& changes) const
{
    OnRampOrderModel copy = *this;
    if (changes.status) copy.status = *changes.status;
    if (changes.providerReference) copy.providerReference = changes.providerReference;
    if (changes.failureReason) copy.failureReason = changes.failureReason;
    if (changes.statusSource) copy.statusSource = *changes.statusSource;
    if (changes.updatedAtUs) copy.updatedAt = onRampOrderTime(*changes.updatedAtUs, &copy.updatedAtSubMs);
    return copy;
}

} // namespace corvane
