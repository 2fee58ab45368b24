#include "models/bridge_transfer_model.h"

#include "models/json_fields.h"
#include "utils/iso_date_time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

namespace corvane {

namespace {

constexpr const char* kRecord = "BridgeTransferModel";

qint64 floorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

qint64 microsOf(const QDateTime& moment, int subMs)
{
    if (!moment.isValid()) return 0;
    return moment.toMSecsSinceEpoch() * 1000 + subMs;
}

QDateTime localEpoch() { return QDateTime::fromMSecsSinceEpoch(0).toLocalTime(); }

/// "2025-03-01T14:05:09.123", "…09.123456" when the microseconds are not zero, and "Z" after
/// a UTC time.
QString formatDate(const QDateTime& moment, int subMs)
{
    const QDateTime shown = moment.isValid() ? moment : localEpoch();
    const bool utc = shown.timeSpec() == Qt::UTC;
    QString text = (utc ? shown : shown.toLocalTime()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (subMs != 0) text += QString::number(subMs).rightJustified(3, u'0');
    if (utc) text += u'Z';
    return text;
}

/// The moment of a stored date text, its microseconds below the millisecond in `subMs`; the
/// epoch in local time for text that does not read. A text with a zone designator gives UTC.
QDateTime readDate(const QJsonObject& json, const char* key, int* subMs)
{
    *subMs = 0;
    const auto text = jsonfields::optionalText(json, key, kRecord);
    if (!text) return localEpoch();
    const QString trimmed = text->trimmed();
    const auto moment = parseIso8601DateTime(trimmed);
    if (!moment) return localEpoch();
    // The shared reader keeps milliseconds; digits four to six of the fraction are read here.
    static const QRegularExpression fraction(QStringLiteral(R"([Tt ]\d{2}:\d{2}:\d{2}[.,]\d{3}(\d{1,3}))"));
    const auto digits = fraction.match(trimmed);
    if (digits.hasMatch()) *subMs = digits.captured(1).leftJustified(3, u'0').toInt();
    static const QRegularExpression zone(QStringLiteral(R"([Tt ]\d{2}:\d{2}.*(Z|z|[+-]\d{2}(:?\d{2})?)$)"));
    if (zone.match(trimmed).hasMatch()) return moment->toUTC();
    return *moment;
}

/// One JSON value as compact text (strings escaped, numbers in Qt's shortest form).
QByteArray valueText(const QJsonValue& value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

QString bridgeTransferStatusName(BridgeTransferStatus status)
{
    switch (status) {
    case BridgeTransferStatus::pending: return QStringLiteral("pending");
    case BridgeTransferStatus::inTransit: return QStringLiteral("inTransit");
    case BridgeTransferStatus::completed: return QStringLiteral("completed");
    case BridgeTransferStatus::failed: return QStringLiteral("failed");
    }
    return {};
}

std::optional<BridgeTransferStatus> bridgeTransferStatusFromName(const QString& name)
{
    for (BridgeTransferStatus s : {BridgeTransferStatus::pending, BridgeTransferStatus::inTransit, BridgeTransferStatus::completed,
                                   BridgeTransferStatus::failed}) {
        if (bridgeTransferStatusName(s) == name) return s;
    }
    return std::nullopt;
}

bool isOpenBridgeTransferStatus(BridgeTransferStatus status)
{
    return status == BridgeTransferStatus::pending || status == BridgeTransferStatus::inTransit;
}

QDateTime bridgeTransferTime(qint64 us, int* subMs)
{
    const qint64 ms = floorDiv(us, 1000);
    if (subMs) *subMs = static_cast<int>(us - ms * 1000);
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

qint64 BridgeTransferModel::createdAtUs() const { return microsOf(createdAt, createdAtSubMs); }
qint64 BridgeTransferModel::updatedAtUs() const { return microsOf(updatedAt, updatedAtSubMs); }

QJsonObject BridgeTransferModel::toJson() const
{
    using namespace jsonfields;
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("provider"), provider},
        {QStringLiteral("sourceChainId"), sourceChainId},
        {QStringLiteral("destinationChainId"), destinationChainId},
        {QStringLiteral("assetSymbol"), assetSymbol},
        {QStringLiteral("destinationAssetSymbol"), textOrNull(destinationAssetSymbol)},
        {QStringLiteral("amountIn"), amountIn},
        {QStringLiteral("amountOutExpected"), amountOutExpected},
        {QStringLiteral("minReceived"), minReceived},
        {QStringLiteral("status"), bridgeTransferStatusName(status)},
        {QStringLiteral("sourceTxHash"), textOrNull(sourceTxHash)},
        {QStringLiteral("destinationTxHash"), textOrNull(destinationTxHash)},
        {QStringLiteral("failureReason"), textOrNull(failureReason)},
        {QStringLiteral("walletAddress"), textOrNull(walletAddress)},
        {QStringLiteral("destinationPreBalance"), realOrNull(destinationPreBalance)},
        {QStringLiteral("destinationExpectedMinReceive"), realOrNull(destinationExpectedMinReceive)},
        {QStringLiteral("isSimulated"), isSimulated},
        {QStringLiteral("statusSource"), statusSource},
        {QStringLiteral("createdAt"), formatDate(createdAt, createdAtSubMs)},
        {QStringLiteral("updatedAt"), formatDate(updatedAt, updatedAtSubMs)},
    };
}

QByteArray BridgeTransferModel::toJsonText() const
{
    static const char* const order[] = {"id",
                                        "provider",
                                        "sourceChainId",
                                        "destinationChainId",
                                        "assetSymbol",
                                        "destinationAssetSymbol",
                                        "amountIn",
                                        "amountOutExpected",
                                        "minReceived",
                                        "status",
                                        "sourceTxHash",
                                        "destinationTxHash",
                                        "failureReason",
                                        "walletAddress",
                                        "destinationPreBalance",
                                        "destinationExpectedMinReceive",
                                        "isSimulated",
                                        "statusSource",
                                        "createdAt",
                                        "updatedAt"};
    const QJsonObject json = toJson();
    QByteArray text("{");
    for (const char* key : order) {
        if (text.size() > 1) text.append(',');
        text.append('"').append(key).append("\":").append(valueText(json.value(QLatin1String(key))));
    }
    text.append('}');
    return text;
}

BridgeTransferModel BridgeTransferModel::fromJson(const QJsonObject& json)
{
    using namespace jsonfields;
    BridgeTransferModel r;
    r.id = optionalText(json, "id", kRecord).value_or(QString());
    r.provider = optionalText(json, "provider", kRecord).value_or(QString());
    r.sourceChainId = optionalInteger(json, "sourceChainId", kRecord).value_or(0);
    r.destinationChainId = optionalInteger(json, "destinationChainId", kRecord).value_or(0);
    r.assetSymbol = optionalText(json, "assetSymbol", kRecord).value_or(QString());
    r.destinationAssetSymbol = optionalText(json, "destinationAssetSymbol", kRecord);
    r.amountIn = optionalReal(json, "amountIn", kRecord).value_or(0);
    r.amountOutExpected = optionalReal(json, "amountOutExpected", kRecord).value_or(0);
    r.minReceived = optionalReal(json, "minReceived", kRecord).value_or(0);
    const auto statusName = optionalText(json, "status", kRecord);
    r.status = statusName ? bridgeTransferStatusFromName(*statusName).value_or(BridgeTransferStatus::pending)
                          : BridgeTransferStatus::pending;
    r.sourceTxHash = optionalText(json, "sourceTxHash", kRecord);
    r.destinationTxHash = optionalText(json, "destinationTxHash", kRecord);
    r.failureReason = optionalText(json, "failureReason", kRecord);
    r.walletAddress = optionalText(json, "walletAddress", kRecord);
    r.destinationPreBalance = optionalReal(json, "destinationPreBalance", kRecord);
    r.destinationExpectedMinReceive = optionalReal(json, "destinationExpectedMinReceive", kRecord);
    r.isSimulated = optionalBool(json, "isSimulated", kRecord).value_or(false);
    r.statusSource = optionalText(json, "statusSource", kRecord).value_or(QString());
    r.createdAt = readDate(json, "createdAt", &r.createdAtSubMs);
    r.updatedAt = readDate(json, "updatedAt", &r.updatedAtSubMs);
    return r;
}

BridgeTransferModel BridgeTransferModel::copyWith(BridgeTransferStatus newStatus, const QString& newStatusSource,
                                                  qint64 newUpdatedAtUs, const std::optional<QString>& newDestinationTxHash,
                                                  const std::optional<QString>& newFailureReason) const
{
    BridgeTransferModel copy = *this;
    copy.status = newStatus;
    copy.statusSource = newStatusSource;
    copy.updatedAt = bridgeTransferTime(newUpdatedAtUs, &copy.updatedAtSubMs);
    if (newDestinationTxHash) copy.destinationTxHash = newDestinationTxHash;
    if (newFailureReason) copy.failureReason = newFailureReason;
    return copy;
}

} // namespace corvane
