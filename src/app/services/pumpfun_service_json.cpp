#include "services/launchpad_settings.h"
#include "services/pumpfun_service.h"

#include "platform/clock.h"
#include "utils/untrusted_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr double kGraduationCapUsd = 69'000;
constexpr double kInt64Limit = 9223372036854775808.0;

std::optional<QString> optionalText(const QJsonObject& json, const QString& key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) throw FormatError(QStringLiteral("coin field \"%1\" is not text").arg(key));
    return value.toString();
}

std::optional<double> optionalNumber(const QJsonObject& json, const QString& key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        throw FormatError(QStringLiteral("coin field \"%1\" is not a number").arg(key));
    }
    return value.toDouble();
}

// Truncated to a whole count; one beyond 64 bits is refused, never clipped.
std::optional<qint64> optionalInteger(const QJsonObject& json, const QString& key)
{
    const std::optional<double> number = optionalNumber(json, key);
    if (!number) return std::nullopt;
    const double whole = std::trunc(*number);
    if (whole >= kInt64Limit || whole < -kInt64Limit) {
        throw FormatError(QStringLiteral("coin field \"%1\" does not fit 64 bits").arg(key));
    }
    return static_cast<qint64>(whole);
}

} // namespace

QString pumpFunStatusText(PumpFunStatus status)
{
    switch (status) {
    case PumpFunStatus::fresh: return QStringLiteral("PumpFunStatus.fresh");
    case PumpFunStatus::soon: return QStringLiteral("PumpFunStatus.soon");
    case PumpFunStatus::migrated: return QStringLiteral("PumpFunStatus.migrated");
    case PumpFunStatus::none: break;
    }
    return QStringLiteral("PumpFunStatus.none");
}

double PumpFunToken::bondingCurveProgress() const
{
    return std::clamp(usdMarketCap / kGraduationCapUsd, 0.0, 1.0);
}

qint64 PumpFunToken::ageHours() const
{
    if (createdTimestamp == 0) return -1;
    return (Clock::instance().nowMs() - createdTimestamp) / 3'600'000;
}

PumpFunStatus PumpFunToken::statusBadge() const
{
    if (complete) return PumpFunStatus::migrated;
    if (bondingCurveProgress() >= 0.85) return PumpFunStatus::soon;
    const qint64 hours = ageHours();
    if (hours >= 0 && hours < 24) return PumpFunStatus::fresh;
    return PumpFunStatus::none;
}

QString PumpFunToken::ageDisplay() const
{
    if (createdTimestamp == 0) return QStringLiteral("?");
    const qint64 seconds = (Clock::instance().nowMs() - createdTimestamp) / 1000;
    if (seconds < 60) return QString::number(seconds) + QLatin1Char('s');
    const qint64 minutes = seconds / 60;
    if (minutes < 60) return QString::number(minutes) + QLatin1Char('m');
    const qint64 hours = minutes / 60;
    if (hours < 24) return QString::number(hours) + QLatin1Char('h');
    const qint64 days = hours / 24;
    if (days < 30) return QString::number(days) + QLatin1Char('d');
    const qint64 months = days / 30;
    if (months < 12) return QString::number(months) + QStringLiteral("mo");
    return QString::number(months / 12) + QLatin1Char('y');
}

PumpFunToken PumpFunToken::fromJson(const QJsonObject& json)
{
    PumpFunToken token;
    token.mint = optionalText(json, QStringLiteral("mint")).value_or(QString());
    // Anyone can launch a coin, so its texts are cut to what a row or sheet can show.
    using untrusted_text::capped;
    if (auto name = optionalText(json, QStringLiteral("name"))) token.name = capped(*name, untrusted_text::kMaxOutsideNameLength);
    if (auto symbol = optionalText(json, QStringLiteral("symbol"))) {
        token.symbol = capped(*symbol, untrusted_text::kMaxOutsideNameLength);
    }
    if (auto description = optionalText(json, QStringLiteral("description"))) {
        token.description = capped(*description, untrusted_text::kMaxOutsideDescriptionLength);
    }
    token.imageUri = optionalText(json, QStringLiteral("image_uri"));
    token.createdTimestamp = optionalInteger(json, QStringLiteral("created_timestamp")).value_or(0);
    token.marketCap = optionalNumber(json, QStringLiteral("market_cap"));
    token.usdMarketCap = optionalNumber(json, QStringLiteral("usd_market_cap")).value_or(0);
    token.replyCount = optionalInteger(json, QStringLiteral("reply_count"));
    token.holderCount = optionalInteger(json, QStringLiteral("holder_count"));
    token.totalSupply = optionalInteger(json, QStringLiteral("total_supply"));
    const QJsonValue complete = json.value(QStringLiteral("complete"));
    if (!complete.isUndefined() && !complete.isNull()) {
        if (!complete.isBool()) throw FormatError(QStringLiteral("coin field \"complete\" is not a boolean"));
        token.complete = complete.toBool();
    }
    token.bondingCurve = optionalText(json, QStringLiteral("bonding_curve"));
    token.raydiumPool = optionalText(json, QStringLiteral("raydium_pool"));
    return token;
}

PumpFunRateLimitException::PumpFunRateLimitException()
    : AppError(QStringLiteral("rate-limited by ") + LaunchpadSettings::current().displayName + QStringLiteral(" API"))
{
}

QList<PumpFunToken> PumpFunService::parseAnswer(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        throw FormatError(QStringLiteral("coins answer is not JSON: ") + error.errorString());
    }
    if (!document.isArray()) throw FormatError(QStringLiteral("coins answer is not a list"));
    QList<PumpFunToken> out;
    const QJsonArray items = document.array();
    for (const QJsonValue& item : items) {
        if (!item.isObject()) continue;
        PumpFunToken token = PumpFunToken::fromJson(item.toObject());
        if (out.size() < PumpFunService::kMaxCoins) out.append(std::move(token));
    }
    return out;
}

} // namespace corvane
