#include "models/nft_model.h"
#include "utils/errors.h"

#include "support/qt_printers.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

NftModel decode(const char* json) { return NftModel::fromJson(QJsonDocument::fromJson(QByteArray(json)).object()); }

TEST(NftModelJson, IndexerSpellingsAndDefaults)
{
    const NftModel nft = decode(R"({"contract":"0xc0ffee","tokenId":1234})");
    EXPECT_EQ(nft.tokenAddress, "0xc0ffee");
    EXPECT_EQ(nft.tokenId, "1234");
    EXPECT_EQ(nft.contractType, "ERC721");
    EXPECT_EQ(nft.name, "Unnamed NFT");
    EXPECT_EQ(nft.image, "");
    EXPECT_EQ(nft.description, "");
    EXPECT_EQ(nft.collectionName, std::nullopt);
    EXPECT_EQ(nft.floorPriceUsd, std::nullopt);
    EXPECT_FALSE(nft.toJson().contains("floor_price_usd"));

    const NftModel other = decode(R"({"token_address":"0xa","contract":"0xb","token_id":null,
        "tokenId":"77","token_standard":"ERC1155","token_name":"Name","imageOriginal":"https://o",
        "image_url":null})");
    EXPECT_EQ(other.tokenAddress, "0xa");
    EXPECT_EQ(other.tokenId, "77");
    EXPECT_EQ(other.contractType, "ERC1155");
    EXPECT_EQ(other.name, "Name");
    EXPECT_EQ(other.image, "https://o");

    EXPECT_EQ(decode(R"({"image":"https://i","image_url":"https://u"})").image, "https://i");
    EXPECT_EQ(decode(R"({"token_id":"12345678901234567890123456789"})").tokenId,
              "12345678901234567890123456789");
}

TEST(NftModelJson, RefusesWrongKinds)
{
    const char* refused[] = {
        R"({"token_address":1})", R"({"contract":true})",  R"({"token_id":5})",
        R"({"contract_type":1})", R"({"name":[]})",        R"({"image":{}})",
        R"({"description":2})",   R"({"collection_name":1})", R"({"token_uri":false})",
        R"({"collection_address":3})", R"({"floor_price_usd":"1.5"})",
    };
    for (const char* json : refused) EXPECT_THROW(decode(json), FormatError) << json;
}

TEST(NftModelJson, RoundTrip)
{
    const NftModel nft{.tokenAddress = QStringLiteral("0xa"),
                       .tokenId = QStringLiteral("1"),
                       .contractType = QStringLiteral("ERC1155"),
                       .name = QStringLiteral("Name"),
                       .image = QStringLiteral("ipfs://x"),
                       .description = QStringLiteral("D"),
                       .collectionName = QStringLiteral("C"),
                       .tokenUri = std::nullopt,
                       .collectionAddress = QStringLiteral("0xc"),
                       .floorPriceUsd = 12.5};
    const QJsonObject json = nft.toJson();
    EXPECT_EQ(json.keys().size(), 10);
    EXPECT_TRUE(json.value("token_uri").isNull());
    EXPECT_EQ(json.value("floor_price_usd").toDouble(), 12.5);
    EXPECT_EQ(NftModel::fromJson(json), nft);

    NftModel noFloor = nft;
    noFloor.floorPriceUsd.reset();
    EXPECT_EQ(noFloor.toJson().keys().size(), 9);
    EXPECT_EQ(NftModel::fromJson(noFloor.toJson()), noFloor);
}

} // namespace
