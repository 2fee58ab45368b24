#include "core/config/admin_config_model.h"

#include "models/chain_model.h"
#include "models/json_fields.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace corvane {

namespace {

using jsonfields::textForm;

// ---- lenient readings ----

std::optional<bool> parseBool(const QJsonValue& value)
{
    if (value.isBool()) return value.toBool();
    if (value.isDouble()) return value.toDouble() != 0;
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true")) return true;
        if (text == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

std::optional<QString> parseString(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    const QString text = textForm(value).value_or(QString()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> normalizeHexColor(const std::optional<QString>& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{6}$"));
    if (!text) return std::nullopt;
    QString digits = *text;
    if (digits.startsWith(QLatin1Char('#'))) digits.remove(0, 1);
    if (!hex.match(digits).hasMatch()) return std::nullopt;
    return QLatin1Char('#') + digits.toUpper();
}

bool isValidSemver(const QString& text)
{
    if (text.isEmpty()) return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3) return false;
    for (const QString& part : parts) {
        bool ok = false;
        const qlonglong number = part.toLongLong(&ok);
        if (!ok || number < 0) return false;
    }
    return true;
}

// A real number cut toward zero, saturated to the 64-bit range (NaN gives 0).
qint64 truncated(double value)
{
    if (std::isnan(value)) return 0;
    const double cut = std::trunc(value);
    if (cut <= static_cast<double>(std::numeric_limits<qint64>::min())) return std::numeric_limits<qint64>::min();
    if (cut >= static_cast<double>(std::numeric_limits<qint64>::max())) return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(cut);
}

qint64 parseInt(const QJsonValue& value)
{
    if (value.isDouble()) return jsonfields::integerOfNumber(value).value_or(truncated(value.toDouble()));
    if (value.isString()) return jsonfields::parseWholeNumber(value.toString()).value_or(0);
    return 0;
}

std::optional<QDateTime> parseIsoDateTime(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

std::optional<QDateTime> parseDateTime(const QJsonValue& value)
{
    if (!value.isString()) return std::nullopt;
    return parseIsoDateTime(value.toString());
}

std::optional<qint64> readMs(const QJsonValue& value)
{
    if (value.isDouble()) return jsonfields::integerOfNumber(value).value_or(truncated(value.toDouble()));
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty()) return std::nullopt;
    // toMSecsSinceEpoch counts whole milliseconds of an instant, which is the floor.
    if (const auto instant = parseIsoDateTime(text)) return instant->toUTC().toMSecsSinceEpoch();
    return jsonfields::parseWholeNumber(text);
}

// ---- key selection ----

// The value of the first key that holds something other than null; undefined when none does.
QJsonValue firstNonNull(const QJsonObject& json, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isNull() && !value.isUndefined()) return value;
    }
    return QJsonValue(QJsonValue::Undefined);
}

// ---- strict readings: a present value of the wrong kind makes the document unreadable ----

[[noreturn]] void wrongKind(const char* record, const char* key, const char* expected)
{
    jsonfields::failWrongKind(record, key, expected);
}

std::optional<double> strictNumber(const QJsonValue& value, const char* record, const char* key)
{
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    if (!value.isDouble()) wrongKind(record, key, "number");
    return value.toDouble();
}

std::optional<qint64> strictInteger(const QJsonValue& value, const char* record, const char* key)
{
    const auto number = strictNumber(value, record, key);
    if (!number) return std::nullopt;
    return jsonfields::integerOfNumber(value).value_or(truncated(*number));
}

std::optional<QString> strictText(const QJsonValue& value, const char* record, const char* key)
{
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    if (!value.isString()) wrongKind(record, key, "text");
    return value.toString();
}

std::optional<bool> strictBool(const QJsonValue& value, const char* record, const char* key)
{
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    if (!value.isBool()) wrongKind(record, key, "boolean");
    return value.toBool();
}

std::optional<QString> trimmedOpt(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    return text->trimmed();
}

int clampBps(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, 0, 10000));
}

// ---- lists ----

std::optional<QStringList> textList(const QJsonValue& value)
{
    if (!value.isArray()) return std::nullopt;
    QStringList result;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) continue;
        const QString text = element.toString().trimmed();
        if (!text.isEmpty()) result.append(text);
    }
    if (result.isEmpty()) return std::nullopt;
    return result;
}

template <typename Record>
std::optional<QList<Record>> objectList(const QJsonValue& value)
{
    if (!value.isArray()) return std::nullopt;
    QList<Record> result;
    for (const QJsonValue& element : value.toArray()) {
        if (element.isObject()) result.append(Record::fromJson(element.toObject()));
    }
    if (result.isEmpty()) return std::nullopt;
    return result;
}

std::optional<QList<qint64>> chainIdList(const QJsonValue& value)
{
    if (!value.isArray()) return std::nullopt;
    QList<qint64> result;
    for (const QJsonValue& element : value.toArray()) {
        std::optional<qint64> id;
        if (element.isDouble()) id = jsonfields::integerOfNumber(element).value_or(truncated(element.toDouble()));
        else id = jsonfields::parseWholeNumber(textForm(element).value_or(QString()));
        if (id && *id > 0) result.append(*id);
    }
    if (result.isEmpty()) return std::nullopt;
    return result;
}

QMap<QString, int> experimentMap(const QJsonObject& object)
{
    QMap<QString, int> result;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = it.key().trimmed();
        if (key.isEmpty()) continue;
        const QJsonValue value = it.value();
        if (value.isDouble()) result.insert(key, static_cast<int>(std::clamp<qint64>(truncated(value.toDouble()), 0, 100)));
        else if (value.isBool()) result.insert(key, value.toBool() ? 100 : 0);
    }
    return result;
}

template <typename Record>
QJsonValue listOrNull(const std::optional<QList<Record>>& list)
{
    if (!list) return QJsonValue::Null;
    QJsonArray array;
    for (const Record& record : *list) array.append(record.toJson());
    return array;
}

QJsonValue stringsOrNull(const std::optional<QStringList>& list)
{
    if (!list) return QJsonValue::Null;
    return QJsonArray::fromStringList(*list);
}

std::optional<qint64> chainKeyToChainId(const QString& key)
{
    static const QMap<QString, qint64> known{
        {QStringLiteral("eth"), 1},        {QStringLiteral("ethereum"), 1},   {QStringLiteral("bsc"), 56},
        {QStringLiteral("bnb"), 56},       {QStringLiteral("bnb chain"), 56}, {QStringLiteral("polygon"), 137},
        {QStringLiteral("matic"), 137},    {QStringLiteral("arbitrum"), 42161}, {QStringLiteral("optimism"), 10},
        {QStringLiteral("base"), 8453},    {QStringLiteral("avalanche"), 43114}, {QStringLiteral("avax"), 43114},
        {QStringLiteral("fantom"), 250},   {QStringLiteral("gnosis"), 100},   {QStringLiteral("sol"), 101},
        {QStringLiteral("solana"), 101}};
    const QString trimmed = key.trimmed();
    const auto it = known.constFind(trimmed.toLower());
    if (it != known.constEnd()) return it.value();
    bool ok = false;
    const qlonglong number = trimmed.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return number;
}

} // namespace

// ---- AdminChainConfig ----

bool AdminChainConfig::isUsable() const
{
    return chainId > 0 && !name.trimmed().isEmpty() && !rpcUrl.trimmed().isEmpty() && isHttpUrl(rpcUrl);
}

AdminChainConfig AdminChainConfig::fromJson(const QJsonObject& json)
{
    constexpr const char* r = "AdminChainConfig";
    AdminChainConfig c;
    c.chainId = strictInteger(json.value(QLatin1String("chain_id")), r, "chain_id").value_or(0);
    c.name = strictText(json.value(QLatin1String("name")), r, "name").value_or(QString());
    c.nativeSymbol = strictText(firstNonNull(json, {"native_symbol", "symbol"}), r, "native_symbol")
                         .value_or(QString()).trimmed();
    c.rpcUrl = strictText(json.value(QLatin1String("rpc_url")), r, "rpc_url").value_or(QString());
    c.explorerUrl = strictText(json.value(QLatin1String("explorer_url")), r, "explorer_url").value_or(QString());
    c.iconUrl = strictText(json.value(QLatin1String("icon_url")), r, "icon_url").value_or(QString());
    c.coingeckoId = trimmedOpt(strictText(json.value(QLatin1String("coingecko_id")), r, "coingecko_id"));
    c.supportsEip1559 = strictBool(json.value(QLatin1String("supports_eip1559")), r, "supports_eip1559").value_or(true);
    c.chainFamily = ChainModel::chainFamilyFromJson(
        trimmedOpt(strictText(json.value(QLatin1String("chain_family")), r, "chain_family")), c.chainId);
    c.enabled = strictBool(json.value(QLatin1String("enabled")), r, "enabled").value_or(true);
    c.sortOrder = strictInteger(json.value(QLatin1String("sort_order")), r, "sort_order").value_or(0);
    c.dexSwapRouterAddress = parseString(json.value(QLatin1String("dex_swap_router_address")));
    c.dexWethAddress = parseString(json.value(QLatin1String("dex_weth_address")));
    return c;
}

QJsonObject AdminChainConfig::toJson() const
{
    QJsonObject json{{QStringLiteral("chain_id"), chainId},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("native_symbol"), nativeSymbol},
                     {QStringLiteral("rpc_url"), rpcUrl},
                     {QStringLiteral("explorer_url"), explorerUrl},
                     {QStringLiteral("icon_url"), iconUrl},
                     {QStringLiteral("coingecko_id"), jsonfields::textOrNull(coingeckoId)},
                     {QStringLiteral("supports_eip1559"), supportsEip1559},
                     {QStringLiteral("chain_family"), chainFamilyName(chainFamily)},
                     {QStringLiteral("enabled"), enabled},
                     {QStringLiteral("sort_order"), sortOrder}};
    if (dexSwapRouterAddress) json.insert(QStringLiteral("dex_swap_router_address"), *dexSwapRouterAddress);
    if (dexWethAddress) json.insert(QStringLiteral("dex_weth_address"), *dexWethAddress);
    return json;
}

// ---- AdminTokenConfig ----

bool AdminTokenConfig::isUsable() const
{
    // Beyond 77 decimals not even one whole unit fits 256 bits: no real token, and amounts
    // formatted or parsed with it would be absurd. (Zero and below stand for the default.)
    return chainId > 0 && !symbol.trimmed().isEmpty() && !address.trimmed().isEmpty()
           && decimals <= kMaxAmountDecimals;
}

AdminTokenConfig AdminTokenConfig::fromJson(const QJsonObject& json)
{
    constexpr const char* r = "AdminTokenConfig";
    AdminTokenConfig t;
    t.symbol = strictText(json.value(QLatin1String("symbol")), r, "symbol").value_or(QString());
    t.name = strictText(json.value(QLatin1String("name")), r, "name").value_or(QString());
    t.address = strictText(json.value(QLatin1String("address")), r, "address").value_or(QString());
    t.chainId = strictInteger(json.value(QLatin1String("chain_id")), r, "chain_id").value_or(1);
    t.decimals = strictInteger(json.value(QLatin1String("decimals")), r, "decimals").value_or(18);
    t.iconUrl = strictText(json.value(QLatin1String("icon_url")), r, "icon_url").value_or(QString());
    t.featured = strictBool(json.value(QLatin1String("featured")), r, "featured").value_or(false);
    t.isDefault = strictBool(json.value(QLatin1String("is_default")), r, "is_default").value_or(false);
    t.sortOrder = strictInteger(json.value(QLatin1String("sort_order")), r, "sort_order").value_or(0);
    return t;
}

QJsonObject AdminTokenConfig::toJson() const
{
    return QJsonObject{{QStringLiteral("symbol"), symbol},      {QStringLiteral("name"), name},
                       {QStringLiteral("address"), address},    {QStringLiteral("chain_id"), chainId},
                       {QStringLiteral("decimals"), decimals},  {QStringLiteral("icon_url"), iconUrl},
                       {QStringLiteral("featured"), featured},  {QStringLiteral("is_default"), isDefault},
                       {QStringLiteral("sort_order"), sortOrder}};
}

// ---- AdminDAppConfig ----

AdminDAppConfig AdminDAppConfig::fromJson(const QJsonObject& json)
{
    constexpr const char* r = "AdminDAppConfig";
    AdminDAppConfig d;
    d.id = strictText(json.value(QLatin1String("id")), r, "id").value_or(QString());
    d.name = strictText(json.value(QLatin1String("name")), r, "name").value_or(QString());
    d.url = strictText(json.value(QLatin1String("url")), r, "url").value_or(QString());
    d.category = strictText(json.value(QLatin1String("category")), r, "category").value_or(QStringLiteral("DeFi"));
    d.iconUrl = strictText(json.value(QLatin1String("icon_url")), r, "icon_url").value_or(QString());
    d.featured = strictBool(json.value(QLatin1String("featured")), r, "featured").value_or(false);
    d.sortOrder = strictInteger(json.value(QLatin1String("sort_order")), r, "sort_order").value_or(0);
    return d;
}

QJsonObject AdminDAppConfig::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},           {QStringLiteral("name"), name},
                       {QStringLiteral("url"), url},         {QStringLiteral("category"), category},
                       {QStringLiteral("icon_url"), iconUrl}, {QStringLiteral("featured"), featured},
                       {QStringLiteral("sort_order"), sortOrder}};
}

// ---- AdminNftCollectionConfig ----

bool AdminNftCollectionConfig::isUsable() const
{
    return !name.trimmed().isEmpty() && !contractAddress.trimmed().isEmpty() && !chain.trimmed().isEmpty();
}

std::optional<qint64> AdminNftCollectionConfig::resolvedChainId() const
{
    return chainKeyToChainId(chain);
}

bool AdminNftCollectionConfig::matchesChainId(qint64 chainId) const
{
    if (const auto resolved = resolvedChainId()) return *resolved == chainId;
    const QString key = chain.trimmed().toLower();
    return key.isEmpty() || key == QLatin1String("all");
}

AdminNftCollectionConfig AdminNftCollectionConfig::fromJson(const QJsonObject& json)
{
    constexpr const char* r = "AdminNftCollectionConfig";
    auto text = [&](std::initializer_list<const char*> keys) {
        return trimmedOpt(strictText(firstNonNull(json, keys), r, *keys.begin()));
    };
    AdminNftCollectionConfig n;
    n.id = text({"id"}).value_or(QString());
    n.contractAddress = text({"contractAddress", "contract_address"}).value_or(QString());
    n.chain = text({"chain"}).value_or(QStringLiteral("eth"));
    n.name = text({"name"}).value_or(QString());
    n.description = text({"description"});
    n.bannerImageUrl = text({"bannerImageUrl", "banner_image_url"});
    n.logoImageUrl = text({"logoImageUrl", "logo_image_url"});
    n.featured = strictBool(json.value(QLatin1String("featured")), r, "featured").value_or(false);
    n.verified = strictBool(json.value(QLatin1String("verified")), r, "verified").value_or(false);
    n.sortOrder = parseInt(firstNonNull(json, {"sortOrder", "sort_order"}));
    n.createdAt = parseDateTime(firstNonNull(json, {"createdAt", "created_at"}));
    return n;
}

QJsonObject AdminNftCollectionConfig::toJson() const
{
    using jsonfields::textOrNull;
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("contractAddress"), contractAddress},
        {QStringLiteral("chain"), chain},
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), textOrNull(description)},
        {QStringLiteral("bannerImageUrl"), textOrNull(bannerImageUrl)},
        {QStringLiteral("logoImageUrl"), textOrNull(logoImageUrl)},
        {QStringLiteral("featured"), featured},
        {QStringLiteral("verified"), verified},
        {QStringLiteral("sortOrder"), sortOrder},
        {QStringLiteral("createdAt"),
         createdAt ? QJsonValue(createdAt->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null)}};
}

// ---- AdminOnRampConfig ----

AdminOnRampConfig AdminOnRampConfig::fromJson(const QJsonObject& json)
{
    constexpr const char* r = "AdminOnRampConfig";
    auto firstNotBlank = [&](const char* first, const char* second) -> std::optional<QString> {
        const auto a = strictText(json.value(QLatin1String(first)), r, first);
        const auto b = strictText(json.value(QLatin1String(second)), r, second);
        if (a && !a->trimmed().isEmpty()) return a->trimmed();
        if (b && !b->trimmed().isEmpty()) return b->trimmed();
        return std::nullopt;
    };
    AdminOnRampConfig o;
    o.transakEnabled = strictBool(firstNonNull(json, {"transakEnabled", "transak_enabled"}), r, "transakEnabled")
                           .value_or(false);
    o.transakApiKey = strictText(firstNonNull(json, {"transakApiKey", "transak_api_key"}), r, "transakApiKey")
                          .value_or(QString()).trimmed();
    o.transakEnvironment = firstNotBlank("transakEnvironment", "transak_environment").value_or(QStringLiteral("PRODUCTION"));
    const auto fiat = firstNotBlank("transakDefaultFiat", "transak_default_fiat");
    o.transakDefaultFiat = fiat ? fiat->toUpper() : QStringLiteral("USD");
    return o;
}

QJsonObject AdminOnRampConfig::toJson() const
{
    return QJsonObject{{QStringLiteral("transakEnabled"), transakEnabled},
                       {QStringLiteral("transakApiKey"), transakApiKey},
                       {QStringLiteral("transakEnvironment"), transakEnvironment},
                       {QStringLiteral("transakDefaultFiat"), transakDefaultFiat}};
}

// ---- AdminSwapConfig ----

AdminSwapConfig AdminSwapConfig::fromJson(const QJsonObject& json)
{
    auto firstOfKind = [&](std::initializer_list<const char*> keys, auto accept) -> QJsonValue {
        for (const char* key : keys) {
            const QJsonValue value = json.value(QLatin1String(key));
            if (accept(value)) return value;
        }
        return QJsonValue(QJsonValue::Undefined);
    };
    auto nonBlankText = [](const QJsonValue& v) { return v.isString() && !v.toString().trimmed().isEmpty(); };
    auto number = [](const QJsonValue& v) { return v.isDouble(); };
    auto boolean = [](const QJsonValue& v) { return v.isBool(); };

    AdminSwapConfig s;
    if (const auto v = firstOfKind({"aggregator", "preferred_aggregator", "preferredAggregator"}, nonBlankText);
        !v.isUndefined())
        s.aggregator = v.toString().trimmed();
    if (const auto v = firstOfKind({"slippage", "default_slippage", "defaultSlippage"}, number); !v.isUndefined())
        s.slippage = v.toDouble();
    if (const auto v = firstOfKind({"gasSpeed", "gas_speed", "default_gas_speed", "defaultGasSpeed"}, nonBlankText);
        !v.isUndefined())
        s.gasSpeed = v.toString().trimmed().toLower();
    if (const auto v = firstOfKind({"maxSlippage", "max_slippage"}, number); !v.isUndefined())
        s.maxSlippage = v.toDouble();
    if (const auto v = firstOfKind({"useEip1559", "use_eip1559", "eip1559"}, boolean); !v.isUndefined())
        s.useEip1559 = v.toBool();
    return s;
}

QJsonObject AdminSwapConfig::toJson() const
{
    return QJsonObject{{QStringLiteral("aggregator"), aggregator},
                       {QStringLiteral("slippage"), slippage},
                       {QStringLiteral("gasSpeed"), gasSpeed},
                       {QStringLiteral("maxSlippage"), maxSlippage},
                       {QStringLiteral("useEip1559"), useEip1559}};
}

// ---- CampaignConfig ----

bool CampaignConfig::isLive(qint64 nowMs) const
{
    if (!isActive) return false;
    if (startMs && nowMs < *startMs) return false;
    if (endMs && nowMs > *endMs) return false;
    return true;
}

CampaignConfig CampaignConfig::fromJson(const QJsonObject& json)
{
    auto textOf = [](const QJsonValue& value) { return jsonfields::textFormUnlessNull(value); };
    CampaignConfig c;
    c.id = textOf(firstNonNull(json, {"id", "name"})).value_or(QString());
    c.name = textOf(json.value(QLatin1String("name"))).value_or(QString());
    c.description = textOf(json.value(QLatin1String("description"))).value_or(QString());
    c.type = textOf(json.value(QLatin1String("type"))).value_or(QStringLiteral("promo_banner"));
    c.startMs = readMs(firstNonNull(json, {"start_at", "startAt"}));
    c.endMs = readMs(firstNonNull(json, {"end_at", "endAt"}));
    const QJsonValue active = firstNonNull(json, {"is_active", "isActive"});
    c.isActive = !(active.isBool() && !active.toBool());
    if (const QJsonValue v = json.value(QLatin1String("action_url")); v.isString()) c.actionUrl = v.toString();
    if (const QJsonValue v = json.value(QLatin1String("banner_color")); v.isString()) c.bannerColor = v.toString();
    return c;
}

// ---- AdminConfigModel ----

AdminConfigModel AdminConfigModel::fromJson(const QJsonObject& json)
{
    constexpr const char* r = "AdminConfigModel";
    auto value = [&](const char* key) { return json.value(QLatin1String(key)); };
    auto lenientBool = [&](std::initializer_list<const char*> keys, bool fallback) {
        return parseBool(firstNonNull(json, keys)).value_or(fallback);
    };
    auto lenientString = [&](std::initializer_list<const char*> keys) { return parseString(firstNonNull(json, keys)); };

    AdminConfigModel m;
    m.maintenanceMode = lenientBool({"maintenance_mode"}, false);
    m.maintenanceMessage = lenientString({"maintenance_message"}).value_or(m.maintenanceMessage);
    m.swapEnabled = lenientBool({"swap_enabled"}, true);
    m.bridgeEnabled = lenientBool({"bridge_enabled"}, true);
    m.pumpfunEnabled = lenientBool({"pumpfun_enabled", "pump_fun_enabled", "pumpFunEnabled"}, true);
    m.buyEnabled = lenientBool({"buy_enabled"}, true);
    m.sellEnabled = lenientBool({"sell_enabled"}, true);
    const QString minVersion = strictText(value("min_app_version"), r, "min_app_version").value_or(QString()).trimmed();
    m.minAppVersion = isValidSemver(minVersion) ? minVersion : QString();
    m.appName = lenientString({"app_name", "appName"}).value_or(m.appName);
    m.primaryColor = normalizeHexColor(lenientString({"primary_color", "primaryColor"})).value_or(m.primaryColor);
    m.logoUrl = lenientString({"logo_url", "logoUrl"}).value_or(QString());
    m.tagline = lenientString({"tagline"}).value_or(QString());
    m.supportUrl = lenientString({"support_url", "supportUrl"}).value_or(QString());
    m.website = lenientString({"website"}).value_or(QString());
    m.twitter = lenientString({"twitter"}).value_or(QString());
    m.discord = lenientString({"discord"}).value_or(QString());
    m.telegram = lenientString({"telegram"}).value_or(QString());
    if (const QJsonValue campaigns = value("campaigns"); campaigns.isArray()) {
        for (const QJsonValue& element : campaigns.toArray())
            if (element.isObject()) m.campaigns.append(CampaignConfig::fromJson(element.toObject()));
    }
    m.swapDisclaimer = lenientString({"swap_disclaimer", "swapDisclaimer"}).value_or(QString());
    m.announcementBanner = lenientString({"announcement_banner"});
    m.announcementUrl = lenientString({"announcement_url"});
    m.feeWalletAddress = parseString(value("fee_wallet_address"))
                             .value_or(parseString(value("feeWalletAddress")).value_or(QString()));

    const auto rawFeeBps = strictInteger(firstNonNull(json, {"fee_bps", "feeBps"}), r, "fee_bps").value_or(0);
    m.feeBps = clampBps(rawFeeBps);
    m.supportedChains = chainIdList(value("supported_chains"));
    m.featuredTokens = textList(value("featured_tokens"));
    m.adminChains = objectList<AdminChainConfig>(value("admin_chains"));
    m.adminTokens = objectList<AdminTokenConfig>(value("admin_tokens"));
    m.adminDapps = objectList<AdminDAppConfig>(value("admin_dapps"));
    m.defaultHomeTokens = textList(value("default_home_tokens"));
    if (const QJsonValue onramp = value("onramp"); onramp.isObject())
        m.onramp = AdminOnRampConfig::fromJson(onramp.toObject());
    if (auto collections = objectList<AdminNftCollectionConfig>(value("admin_nft_collections"))) {
        collections->removeIf([](const AdminNftCollectionConfig& c) { return !c.isUsable(); });
        if (!collections->isEmpty()) m.adminNftCollections = std::move(*collections);
    }
    if (const QJsonValue tests = value("ab_tests"); tests.isObject()) m.abTests = experimentMap(tests.toObject());
    else if (const QJsonValue flags = value("ab_flags"); flags.isObject()) m.abTests = experimentMap(flags.toObject());

    const QJsonValue swapConfig = value("swap_config");
    if (swapConfig.isObject()) m.swapConfig = AdminSwapConfig::fromJson(swapConfig.toObject());
    auto bridgeFee = strictInteger(value("bridge_fee_bps"), r, "bridge_fee_bps");
    if (!bridgeFee && swapConfig.isObject())
        bridgeFee = strictInteger(swapConfig.toObject().value(QLatin1String("bridge_fee_bps")), r, "swap_config.bridge_fee_bps");
    m.bridgeFeeBps = clampBps(bridgeFee.value_or(0));

    m.etherscanApiKey = lenientString({"etherscan_api_key"});
    m.zeroxApiKey = lenientString({"zerox_api_key"});
    m.oneinchApiKey = lenientString({"oneinch_api_key"});
    m.heliusApiKey = lenientString({"helius_api_key"});
    m.moralisApiKey = lenientString({"moralis_api_key"});
    m.alchemyApiKey = lenientString({"alchemy_api_key"});
    m.walletconnectProjectId = lenientString({"walletconnect_project_id"});
    m.walletconnectEnabled = lenientBool({"walletconnect_enabled"}, true);
    m.discoverEnabled = lenientBool({"discover_enabled"}, true);
    m.sendEnabled = lenientBool({"send_enabled"}, true);
    m.pushEnabled = lenientBool({"push_enabled"}, true);
    m.configVersion = strictInteger(value("config_version"), r, "config_version").value_or(0);
    m.feeMin = strictNumber(firstNonNull(json, {"fee_min", "feeMin"}), r, "fee_min").value_or(0.0);
    m.feeMax = strictNumber(firstNonNull(json, {"fee_max", "feeMax"}), r, "fee_max").value_or(0.0);
    const auto feeSwitch = parseBool(firstNonNull(json, {"fee_enabled", "feeEnabled"}));
    if (feeSwitch) {
        m.feeEnabled = *feeSwitch;
    } else {
        // Derived from the document as written: a fee wallet given only under the second key
        // does not switch the fee on when the first key holds a blank text.
        const bool hasWallet = parseString(firstNonNull(json, {"fee_wallet_address", "feeWalletAddress"})).has_value();
        m.feeEnabled = rawFeeBps >= 1 && hasWallet;
    }
    return m;
}

QJsonObject AdminConfigModel::toJson() const
{
    using jsonfields::textOrNull;
    QJsonObject json{
        {QStringLiteral("maintenance_mode"), maintenanceMode},
        {QStringLiteral("maintenance_message"), maintenanceMessage},
        {QStringLiteral("swap_enabled"), swapEnabled},
        {QStringLiteral("bridge_enabled"), bridgeEnabled},
        {QStringLiteral("pumpfun_enabled"), pumpfunEnabled},
        {QStringLiteral("buy_enabled"), buyEnabled},
        {QStringLiteral("sell_enabled"), sellEnabled},
        {QStringLiteral("min_app_version"), minAppVersion},
        {QStringLiteral("app_name"), appName},
        {QStringLiteral("primary_color"), primaryColor},
        {QStringLiteral("logo_url"), logoUrl},
        {QStringLiteral("tagline"), tagline},
        {QStringLiteral("support_url"), supportUrl},
        {QStringLiteral("website"), website},
        {QStringLiteral("swap_disclaimer"), swapDisclaimer},
        {QStringLiteral("announcement_banner"), textOrNull(announcementBanner)},
        {QStringLiteral("announcement_url"), textOrNull(announcementUrl)},
        {QStringLiteral("fee_wallet_address"), feeWalletAddress},
        {QStringLiteral("fee_bps"), feeBps},
        {QStringLiteral("featured_tokens"), stringsOrNull(featuredTokens)},
        {QStringLiteral("admin_chains"), listOrNull(adminChains)},
        {QStringLiteral("admin_tokens"), listOrNull(adminTokens)},
        {QStringLiteral("admin_dapps"), listOrNull(adminDapps)},
        {QStringLiteral("default_home_tokens"), stringsOrNull(defaultHomeTokens)},
        {QStringLiteral("onramp"), onramp ? QJsonValue(onramp->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("admin_nft_collections"), listOrNull(adminNftCollections)},
        {QStringLiteral("bridge_fee_bps"), bridgeFeeBps},
        {QStringLiteral("walletconnect_enabled"), walletconnectEnabled},
        {QStringLiteral("discover_enabled"), discoverEnabled},
        {QStringLiteral("send_enabled"), sendEnabled},
        {QStringLiteral("push_enabled"), pushEnabled},
        {QStringLiteral("config_version"), configVersion},
        {QStringLiteral("fee_min"), feeMin},
        {QStringLiteral("fee_max"), feeMax},
        {QStringLiteral("fee_enabled"), feeEnabled}};
    if (supportedChains) {
        QJsonArray ids;
        for (qint64 id : *supportedChains) ids.append(id);
        json.insert(QStringLiteral("supported_chains"), ids);
    } else {
        json.insert(QStringLiteral("supported_chains"), QJsonValue::Null);
    }
    QJsonObject tests;
    for (auto it = abTests.cbegin(); it != abTests.cend(); ++it) tests.insert(it.key(), it.value());
    json.insert(QStringLiteral("ab_tests"), tests);
    if (swapConfig) json.insert(QStringLiteral("swap_config"), swapConfig->toJson());
    const std::pair<const char*, const std::optional<QString>*> keys[] = {
        {"etherscan_api_key", &etherscanApiKey}, {"zerox_api_key", &zeroxApiKey},
        {"oneinch_api_key", &oneinchApiKey},     {"helius_api_key", &heliusApiKey},
        {"moralis_api_key", &moralisApiKey},     {"alchemy_api_key", &alchemyApiKey},
        {"walletconnect_project_id", &walletconnectProjectId}};
    for (const auto& [key, field] : keys)
        if (*field && !(*field)->isEmpty()) json.insert(QLatin1String(key), **field);
    return json;
}

QList<AdminChainConfig> AdminConfigModel::enabledAdminChains() const
{
    QList<AdminChainConfig> result;
    for (const AdminChainConfig& chain : adminChains.value_or(QList<AdminChainConfig>()))
        if (chain.enabled && chain.isUsable()) result.append(chain);
    std::stable_sort(result.begin(), result.end(), [](const AdminChainConfig& a, const AdminChainConfig& b) {
        return std::pair(a.sortOrder, a.chainId) < std::pair(b.sortOrder, b.chainId);
    });
    return result;
}

QList<AdminTokenConfig> AdminConfigModel::tokensForChain(qint64 chainId) const
{
    QList<AdminTokenConfig> result;
    for (const AdminTokenConfig& token : adminTokens.value_or(QList<AdminTokenConfig>()))
        if (token.chainId == chainId && token.isUsable()) result.append(token);
    std::stable_sort(result.begin(), result.end(), [](const AdminTokenConfig& a, const AdminTokenConfig& b) {
        if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
        return a.symbol.toLower() < b.symbol.toLower();
    });
    return result;
}

const QStringList& AdminConfigModel::apiKeyDocumentKeys()
{
    static const QStringList keys{QStringLiteral("etherscan_api_key"), QStringLiteral("zerox_api_key"),
                                  QStringLiteral("oneinch_api_key"),   QStringLiteral("helius_api_key"),
                                  QStringLiteral("moralis_api_key"),   QStringLiteral("alchemy_api_key"),
                                  QStringLiteral("walletconnect_project_id")};
    return keys;
}

} // namespace corvane
