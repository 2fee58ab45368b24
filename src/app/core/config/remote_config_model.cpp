#include "core/config/remote_config_model.h"

#include "core/config/feature_flags_service.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

QString readText(const QJsonObject& json, const char* key, const QString& fallback = {})
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return fallback;
    if (!value.isString()) throw FormatError(QStringLiteral("Remote configuration field \"%1\" is not text").arg(key));
    return value.toString().trimmed();
}

std::optional<QString> readOptionalText(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return readText(json, key);
}

QJsonArray readArray(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isArray()) throw FormatError(QStringLiteral("Remote configuration field \"%1\" is not a list").arg(key));
    return value.toArray();
}

int clampToInt(qint64 value)
{
    // Out-of-range ids cannot name a chain; read them as invalid rather than wrapping.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) return -1;
    return static_cast<int>(value);
}

QJsonValue optionalJson(const std::optional<QString>& value) { return value ? QJsonValue(*value) : QJsonValue(); }

template <typename Record>
QList<Record> readRecords(const QJsonObject& json, const char* key, bool (*keep)(const Record&))
{
    QList<Record> result;
    for (const QJsonValue& element : readArray(json, key)) {
        if (!element.isObject()) continue;
        Record record = Record::fromJson(element.toObject());
        if (keep(record)) result.append(std::move(record));
    }
    return result;
}

template <typename Record>
QJsonArray writeRecords(const QList<Record>& records)
{
    QJsonArray array;
    for (const auto& record : records) array.append(record.toJson());
    return array;
}

FeaturedDappConfig dapp(const char* id, const char* name, const char* url, QList<int> chainIds)
{
    return FeaturedDappConfig{QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(url), std::move(chainIds)};
}

} // namespace

qint64 readRemoteInt(const QJsonValue& value, qint64 fallback)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::abs(number) >= 9.2e18) return fallback;
        return static_cast<qint64>(std::trunc(number));
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? parsed : fallback;
    }
    return fallback;
}

FeaturedDappConfig FeaturedDappConfig::fromJson(const QJsonObject& json)
{
    FeaturedDappConfig config;
    config.id = readText(json, "id");
    config.name = readText(json, "name");
    config.url = readText(json, "url");
    for (const QJsonValue& element : readArray(json, "chainIds")) {
        const int id = clampToInt(readRemoteInt(element, -1));
        if (id > 0) config.chainIds.append(id);
    }
    return config;
}

QJsonObject FeaturedDappConfig::toJson() const
{
    QJsonArray ids;
    for (int id : chainIds) ids.append(id);
    return QJsonObject{{"id", id}, {"name", name}, {"url", url}, {"chainIds", ids}};
}

AnnouncementBannerConfig AnnouncementBannerConfig::fromJson(const QJsonObject& json)
{
    AnnouncementBannerConfig config;
    config.id = readText(json, "id");
    config.title = readText(json, "title");
    config.message = readText(json, "message");
    config.type = readText(json, "type", QStringLiteral("info"));
    config.link = readOptionalText(json, "link");
    return config;
}

QJsonObject AnnouncementBannerConfig::toJson() const
{
    return QJsonObject{{"id", id}, {"title", title}, {"message", message}, {"type", type}, {"link", optionalJson(link)}};
}

TokenHighlightConfig TokenHighlightConfig::fromJson(const QJsonObject& json)
{
    TokenHighlightConfig config;
    config.symbol = readText(json, "symbol").toUpper();
    const QJsonValue chainId = json.value(QLatin1String("chainId"));
    if (!chainId.isUndefined() && !chainId.isNull()) config.chainId = clampToInt(readRemoteInt(chainId, -1));
    config.note = readOptionalText(json, "note");
    return config;
}

QJsonObject TokenHighlightConfig::toJson() const
{
    return QJsonObject{{"symbol", symbol},
                       {"chainId", chainId ? QJsonValue(*chainId) : QJsonValue()},
                       {"note", optionalJson(note)}};
}

ChainMaintenanceNotice ChainMaintenanceNotice::fromJson(const QJsonObject& json)
{
    ChainMaintenanceNotice notice;
    notice.chainId = clampToInt(readRemoteInt(json.value(QLatin1String("chainId")), -1));
    notice.title = readText(json, "title");
    notice.message = readText(json, "message");
    const QJsonValue until = json.value(QLatin1String("untilEpochMs"));
    if (!until.isUndefined() && !until.isNull()) notice.untilEpochMs = readRemoteInt(until, -1);
    return notice;
}

QJsonObject ChainMaintenanceNotice::toJson() const
{
    return QJsonObject{{"chainId", chainId},
                       {"title", title},
                       {"message", message},
                       {"untilEpochMs", untilEpochMs ? QJsonValue(*untilEpochMs) : QJsonValue()}};
}

SecurityWarningBanner SecurityWarningBanner::fromJson(const QJsonObject& json)
{
    SecurityWarningBanner banner;
    banner.id = readText(json, "id");
    banner.title = readText(json, "title");
    banner.message = readText(json, "message");
    banner.severity = readText(json, "severity", QStringLiteral("low"));
    return banner;
}

QJsonObject SecurityWarningBanner::toJson() const
{
    return QJsonObject{{"id", id}, {"title", title}, {"message", message}, {"severity", severity}};
}

QList<int> RemoteConfigModel::defaultChainIds()
{
    return {1, 56, 137, 42161, 10, 8453, 43114, 250, 59144, 324, 534352, 81457, 5000, 42220, 100, 25};
}

QList<FeaturedDappConfig> RemoteConfigModel::defaultFeaturedDapps()
{
    return {
        dapp("uniswap", "Uniswap", "https://app.uniswap.org", {1, 137, 42161, 10, 8453, 43114}),
        dapp("aave", "Aave", "https://app.aave.com", {1, 137, 42161, 10, 43114}),
        dapp("curve", "Curve Finance", "https://curve.fi", {1, 137, 42161, 10, 8453, 43114, 250, 100}),
        dapp("gmx", "GMX", "https://app.gmx.io", {42161, 43114}),
        dapp("pancakeswap", "PancakeSwap", "https://pancakeswap.finance", {56, 1, 137, 42161, 10, 8453}),
        dapp("raydium", "Raydium", "https://raydium.io", {}),
        dapp("opensea", "OpenSea", "https://opensea.io", {1, 137, 42161, 10, 8453}),
        dapp("blur", "Blur", "https://blur.io", {1, 8453}),
        dapp("lido", "Lido", "https://stake.lido.fi", {1}),
        dapp("compound", "Compound", "https://app.compound.finance", {1, 137, 42161}),
    };
}

QStringList RemoteConfigModel::defaultFiatProviders()
{
    return {QStringLiteral("moonpay"), QStringLiteral("transak"), QStringLiteral("ramp")};
}

RemoteConfigModel RemoteConfigModel::defaults()
{
    RemoteConfigModel model;
    model.schemaVersion = 1;
    model.enabledChainIds = defaultChainIds();
    model.featuredDapps = defaultFeaturedDapps();
    model.enabledFiatProviders = defaultFiatProviders();
    model.featureFlags = FeatureFlagsService::allOn();
    return model;
}

RemoteConfigModel RemoteConfigModel::fromJson(const QJsonObject& json)
{
    RemoteConfigModel model;
    model.schemaVersion = clampToInt(readRemoteInt(json.value(QLatin1String("schemaVersion")), 1));

    for (const QJsonValue& element : readArray(json, "enabledChainIds")) {
        const int id = clampToInt(readRemoteInt(element, -1));
        if (id > 0 && !model.enabledChainIds.contains(id)) model.enabledChainIds.append(id);
    }
    if (model.enabledChainIds.isEmpty()) model.enabledChainIds = defaultChainIds();

    model.featuredDapps = readRecords<FeaturedDappConfig>(
        json, "featuredDapps", [](const FeaturedDappConfig& d) { return !d.id.isEmpty() && !d.url.isEmpty(); });
    if (model.featuredDapps.isEmpty()) model.featuredDapps = defaultFeaturedDapps();

    for (const QJsonValue& element : readArray(json, "enabledFiatProviders")) {
        if (!element.isString()) continue;
        const QString provider = element.toString().trimmed().toLower();
        if (!provider.isEmpty() && !model.enabledFiatProviders.contains(provider)) model.enabledFiatProviders.append(provider);
    }
    if (model.enabledFiatProviders.isEmpty()) model.enabledFiatProviders = defaultFiatProviders();

    model.announcements = readRecords<AnnouncementBannerConfig>(
        json, "announcements", [](const AnnouncementBannerConfig& a) { return !a.id.isEmpty(); });
    model.tokenHighlights = readRecords<TokenHighlightConfig>(
        json, "tokenHighlights", [](const TokenHighlightConfig& t) { return !t.symbol.isEmpty(); });
    model.chainMaintenance = readRecords<ChainMaintenanceNotice>(
        json, "chainMaintenance", [](const ChainMaintenanceNotice& n) { return n.chainId > 0; });
    model.securityWarnings = readRecords<SecurityWarningBanner>(
        json, "securityWarnings", [](const SecurityWarningBanner& s) { return !s.id.isEmpty(); });

    model.featureFlags = FeatureFlagsService::allOn();
    const QJsonValue flags = json.value(QLatin1String("featureFlags"));
    if (!flags.isUndefined() && !flags.isNull()) {
        if (!flags.isObject()) throw FormatError(QStringLiteral("Remote configuration field \"featureFlags\" is not an object"));
        const QJsonObject object = flags.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QString key = it.key().trimmed();
            if (key.isEmpty()) continue;
            const QJsonValue value = it.value();
            if (value.isBool()) model.featureFlags.insert(key, value.toBool());
            else if (value.isDouble()) model.featureFlags.insert(key, value.toDouble() != 0);
            else if (value.isString()) model.featureFlags.insert(key, value.toString().toLower() == QLatin1String("true"));
        }
    }
    return model;
}

QJsonObject RemoteConfigModel::toJson() const
{
    QJsonArray chainIds;
    for (int id : enabledChainIds) chainIds.append(id);
    QJsonObject flags;
    for (auto it = featureFlags.constBegin(); it != featureFlags.constEnd(); ++it) flags.insert(it.key(), it.value());
    return QJsonObject{
        {"schemaVersion", schemaVersion},
        {"enabledChainIds", chainIds},
        {"featuredDapps", writeRecords(featuredDapps)},
        {"enabledFiatProviders", QJsonArray::fromStringList(enabledFiatProviders)},
        {"announcements", writeRecords(announcements)},
        {"tokenHighlights", writeRecords(tokenHighlights)},
        {"chainMaintenance", writeRecords(chainMaintenance)},
        {"securityWarnings", writeRecords(securityWarnings)},
        {"featureFlags", flags},
    };
}

} // namespace corvane
