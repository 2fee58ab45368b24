#include "models/chain_model.h"

#include "models/json_fields.h"

#include <QJsonArray>
#include <QSet>

namespace corvane {

namespace {
constexpr const char* kRecord = "ChainModel";
} // namespace

ChainModel ChainModel::copyWith(const Changes& changes) const
{
    ChainModel copy = *this;
    if (changes.name) copy.name = *changes.name;
    if (changes.rpcUrl) copy.rpcUrl = *changes.rpcUrl;
    if (changes.rpcUrls) copy.rpcUrls = *changes.rpcUrls;
    if (changes.symbol) copy.symbol = *changes.symbol;
    if (changes.explorerUrl) copy.explorerUrl = *changes.explorerUrl;
    if (changes.supportsEip1559) copy.supportsEip1559 = *changes.supportsEip1559;
    if (changes.isCustom) copy.isCustom = *changes.isCustom;
    return copy;
}

QStringList ChainModel::allRpcUrls() const
{
    QStringList result;
    QSet<QString> seen;
    const auto add = [&](const QString& url) {
        const QString trimmed = url.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed)) return;
        seen.insert(trimmed);
        result.append(trimmed);
    };
    add(rpcUrl);
    for (const QString& url : rpcUrls) add(url);
    return result;
}

ChainFamily ChainModel::chainFamilyFromJson(const std::optional<QString>& text, qint64 chainId)
{
    if (const auto parsed = ChainFamilyX::tryParse(text)) return *parsed;
    return chainFamilyForChainId(chainId);
}

ChainModel ChainModel::fromJson(const QJsonObject& json)
{
    using namespace jsonfields;
    ChainModel chain;
    const auto chainId = optionalInteger(json, "chainId", kRecord);
    if (!chainId) failMissing(kRecord, "chainId");
    chain.chainId = *chainId;
    chain.name = requiredText(json, "name", kRecord);
    chain.rpcUrl = requiredText(json, "rpcUrl", kRecord);

    const QJsonValue urls = json.value(QLatin1String("rpcUrls"));
    if (!isAbsent(urls)) {
        if (!urls.isArray()) failWrongKind(kRecord, "rpcUrls", "a list");
        for (const QJsonValue& url : urls.toArray()) chain.rpcUrls.append(textForm(url).value_or(QString()));
    }

    chain.symbol = requiredText(json, "symbol", kRecord);
    chain.explorerUrl = optionalText(json, "explorerUrl", kRecord).value_or(QString());
    chain.coingeckoId = optionalText(json, "coingeckoId", kRecord);
    chain.supportsEip1559 = optionalBool(json, "supportsEip1559", kRecord).value_or(true);
    chain.isCustom = optionalBool(json, "isCustom", kRecord).value_or(false);
    chain.chainFamily = chainFamilyFromJson(optionalText(json, "chainFamily", kRecord), chain.chainId);
    return chain;
}

QJsonObject ChainModel::toJson() const
{
    return QJsonObject{
        {QStringLiteral("chainId"), QJsonValue(chainId)},
        {QStringLiteral("name"), name},
        {QStringLiteral("rpcUrl"), rpcUrl},
        {QStringLiteral("rpcUrls"), QJsonArray::fromStringList(rpcUrls)},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("explorerUrl"), explorerUrl},
        {QStringLiteral("coingeckoId"), jsonfields::textOrNull(coingeckoId)},
        {QStringLiteral("supportsEip1559"), supportsEip1559},
        {QStringLiteral("isCustom"), isCustom},
        {QStringLiteral("chainFamily"), chainFamilyName(chainFamily)},
    };
}

} // namespace corvane
