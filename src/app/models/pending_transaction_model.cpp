#include "models/pending_transaction_model.h"

#include "models/json_fields.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <array>
#include <cmath>

namespace corvane {

namespace {

constexpr const char* kRecord = "PendingTransactionModel";
// The range of a date-time as the stored format defines it: ±10^8 days around the epoch.
constexpr qint64 kMaxEpochMs = 8'640'000'000'000'000;

constexpr std::array<const char*, 2> kChainTypes{"evm", "solana"};
constexpr std::array<const char*, 4> kTypes{"swap", "bridge", "send", "approve"};
constexpr std::array<const char*, 4> kStatuses{"pending", "confirmed", "failed", "dropped"};

template <typename Enum, std::size_t N>
Enum enumFromJson(const QJsonValue& value, const std::array<const char*, N>& names, Enum fallback)
{
    const auto text = jsonfields::textFormUnlessNull(value);
    if (!text) return fallback;
    for (std::size_t i = 0; i < N; ++i) {
        if (*text == QLatin1String(names[i])) return static_cast<Enum>(i);
    }
    return fallback;
}

double amountOf(const QJsonValue& value)
{
    if (value.isDouble()) return value.toDouble();
    if (value.isString()) return jsonfields::parsePlainNumber(value.toString()).value_or(0.0);
    return 0.0;
}

QDateTime submittedAtOf(const QJsonValue& value)
{
    std::optional<qint64> ms;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::abs(number) > static_cast<double>(kMaxEpochMs)) {
            throw FormatError(QStringLiteral("PendingTransactionModel: \"submittedAt\" is out of range"));
        }
        ms = jsonfields::integerOfNumber(value);
    } else if (value.isString()) {
        ms = jsonfields::parseWholeNumber(value.toString());
    }
    if (ms && (*ms > kMaxEpochMs || *ms < -kMaxEpochMs)) {
        throw FormatError(QStringLiteral("PendingTransactionModel: \"submittedAt\" is out of range"));
    }
    return QDateTime::fromMSecsSinceEpoch(ms.value_or(0));
}

} // namespace

QString chainTypeName(ChainType value) { return QLatin1String(kChainTypes[static_cast<std::size_t>(value)]); }
QString pendingTxTypeName(PendingTxType value) { return QLatin1String(kTypes[static_cast<std::size_t>(value)]); }
QString pendingTxStatusName(PendingTxStatus value)
{
    return QLatin1String(kStatuses[static_cast<std::size_t>(value)]);
}
QString chainTypeTextForm(ChainType value) { return QStringLiteral("ChainType.") + chainTypeName(value); }
QString pendingTxTypeTextForm(PendingTxType value)
{
    return QStringLiteral("PendingTxType.") + pendingTxTypeName(value);
}
QString pendingTxStatusTextForm(PendingTxStatus value)
{
    return QStringLiteral("PendingTxStatus.") + pendingTxStatusName(value);
}

PendingTransactionModel PendingTransactionModel::fromJson(const QJsonObject& json)
{
    using namespace jsonfields;
    const auto text = [&](const char* key) { return textFormUnlessNull(json.value(QLatin1String(key))); };
    const auto value = [&](const char* key) { return json.value(QLatin1String(key)); };

    PendingTransactionModel pending;
    pending.id = text("id").value_or(QString());
    pending.txHash = text("txHash").value_or(QString());
    pending.chainType = enumFromJson(value("chainType"), kChainTypes, ChainType::evm);
    pending.type = enumFromJson(value("type"), kTypes, PendingTxType::send);
    pending.fromTokenSymbol = text("fromTokenSymbol").value_or(QString());
    pending.toTokenSymbol = text("toTokenSymbol").value_or(QString());
    pending.amount = amountOf(value("amount"));
    pending.submittedAt = submittedAtOf(value("submittedAt"));
    pending.status = enumFromJson(value("status"), kStatuses, PendingTxStatus::pending);
    pending.errorMessage = text("errorMessage");
    pending.blockNumber = wholeNumberOf(value("blockNumber"));
    pending.confirmations = wholeNumberOf(value("confirmations"));
    pending.chainId = wholeNumberOf(value("chainId"));
    return pending;
}

QJsonObject PendingTransactionModel::toJson() const
{
    using namespace jsonfields;
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("txHash"), txHash},
        {QStringLiteral("chainType"), chainTypeName(chainType)},
        {QStringLiteral("type"), pendingTxTypeName(type)},
        {QStringLiteral("fromTokenSymbol"), fromTokenSymbol},
        {QStringLiteral("toTokenSymbol"), toTokenSymbol},
        {QStringLiteral("amount"), amount},
        {QStringLiteral("submittedAt"), QJsonValue(submittedAt.isValid() ? submittedAt.toMSecsSinceEpoch() : qint64(0))},
        {QStringLiteral("status"), pendingTxStatusName(status)},
        {QStringLiteral("errorMessage"), textOrNull(errorMessage)},
        {QStringLiteral("blockNumber"), integerOrNull(blockNumber)},
        {QStringLiteral("confirmations"), integerOrNull(confirmations)},
        {QStringLiteral("chainId"), integerOrNull(chainId)},
    };
}

QString PendingTransactionModel::toString() const
{
    return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

} // namespace corvane
