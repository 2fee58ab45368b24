#include "models/nft_model.h"

#include "models/json_fields.h"

#include <initializer_list>

namespace corvane {

namespace {

constexpr const char* kRecord = "NftModel";

// The first present text among the keys, in order.
std::optional<QString> firstText(const QJsonObject& json, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (auto text = jsonfields::optionalText(json, key, kRecord)) return text;
    }
    return std::nullopt;
}

} // namespace

NftModel NftModel::fromJson(const QJsonObject& json)
{
    using namespace jsonfields;
    NftModel nft;
    nft.tokenAddress = firstText(json, {"token_address", "contract"}).value_or(QString());
    if (auto id = optionalText(json, "token_id", kRecord)) {
        nft.tokenId = *id;
    } else {
        nft.tokenId = textFormUnlessNull(json.value(QLatin1String("tokenId"))).value_or(QString());
    }
    nft.contractType = firstText(json, {"contract_type", "token_standard"}).value_or(QStringLiteral("ERC721"));
    nft.name = firstText(json, {"name", "token_name"}).value_or(QStringLiteral("Unnamed NFT"));
    nft.image = firstText(json, {"image", "image_url", "imageOriginal"}).value_or(QString());
    nft.description = optionalText(json, "description", kRecord).value_or(QString());
    nft.collectionName = optionalText(json, "collection_name", kRecord);
    nft.tokenUri = optionalText(json, "token_uri", kRecord);
    nft.collectionAddress = optionalText(json, "collection_address", kRecord);
    nft.floorPriceUsd = optionalReal(json, "floor_price_usd", kRecord);
    return nft;
}

QJsonObject NftModel::toJson() const
{
    using namespace jsonfields;
    QJsonObject json{
        {QStringLiteral("token_address"), tokenAddress},
        {QStringLiteral("token_id"), tokenId},
        {QStringLiteral("contract_type"), contractType},
        {QStringLiteral("name"), name},
        {QStringLiteral("image"), image},
        {QStringLiteral("description"), description},
        {QStringLiteral("collection_name"), textOrNull(collectionName)},
        {QStringLiteral("token_uri"), textOrNull(tokenUri)},
        {QStringLiteral("collection_address"), textOrNull(collectionAddress)},
    };
    if (floorPriceUsd) json.insert(QStringLiteral("floor_price_usd"), *floorPriceUsd);
    return json;
}

} // namespace corvane
