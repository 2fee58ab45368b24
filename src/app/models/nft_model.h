#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

/// One NFT as the NFT loaders and caches pass it around. JSON keys are snake_case.
struct NftModel {
    QString tokenAddress{};                      ///< "token_address"
    QString tokenId{};                           ///< "token_id"
    QString contractType{};                      ///< "contract_type", e.g. "ERC721"
    QString name{};                              ///< "name"
    QString image{};                             ///< "image"
    QString description{};                       ///< "description"
    std::optional<QString> collectionName{};     ///< "collection_name"
    std::optional<QString> tokenUri{};           ///< "token_uri"
    std::optional<QString> collectionAddress{};  ///< "collection_address"
    std::optional<double> floorPriceUsd{};       ///< "floor_price_usd"

    /// Decodes the stored form and the indexers' spellings: "token_address" else "contract"
    /// (default ""); "token_id" (a text) else "tokenId" of any kind in its text form ("");
    /// "contract_type" else "token_standard" ("ERC721"); "name" else "token_name" ("Unnamed
    /// NFT"); "image" else "image_url" else "imageOriginal" (""); "description" (""); the
    /// three optional texts; "floor_price_usd" as a number. Null counts as missing. Throws
    /// `FormatError` when a present key holds another kind than the one read.
    static NftModel fromJson(const QJsonObject& json);

    /// The nine text keys always (absent ones as null), then "floor_price_usd" only when
    /// there is a floor price.
    QJsonObject toJson() const;

    bool operator==(const NftModel&) const = default;
};

} // namespace corvane
