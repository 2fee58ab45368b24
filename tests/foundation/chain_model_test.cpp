#include "core/multichain/chain_family.h"
#include "models/chain_model.h"
#include "utils/errors.h"

#include "support/qt_printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

QJsonObject parse(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

TEST(ChainFamily, NamesAndTextFormsFollowDeclarationOrder)
{
    const char* names[] = {"evm", "solana", "bitcoin", "tron", "sui", "monero"};
    for (std::size_t i = 0; i < allChainFamilies.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(allChainFamilies[i]), i);
        EXPECT_EQ(chainFamilyName(allChainFamilies[i]), QLatin1String(names[i]));
        EXPECT_EQ(chainFamilyTextForm(allChainFamilies[i]), QStringLiteral("ChainFamily.") + names[i]);
    }
}

TEST(ChainFamily, TryParseTrimsAndIgnoresCase)
{
    EXPECT_EQ(ChainFamilyX::tryParse(QStringLiteral("  SoLaNa \n")), ChainFamily::solana);
    EXPECT_EQ(ChainFamilyX::tryParse(QStringLiteral("monero")), ChainFamily::monero);
    EXPECT_EQ(ChainFamilyX::tryParse(std::nullopt), std::nullopt);
    EXPECT_EQ(ChainFamilyX::tryParse(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(ChainFamilyX::tryParse(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(ChainFamilyX::tryParse(QStringLiteral("ethereum")), std::nullopt);
    EXPECT_EQ(ChainFamilyX::tryParse(QStringLiteral("ChainFamily.evm")), std::nullopt);
}

TEST(ChainFamily, FamilyOfBareChainIds)
{
    const std::pair<qint64, ChainFamily> cases[] = {
        {0, ChainFamily::bitcoin},           {100001, ChainFamily::bitcoin},
        {101, ChainFamily::solana},          {103, ChainFamily::solana},
        {100002, ChainFamily::solana},       {728126428, ChainFamily::tron},
        {2494104990, ChainFamily::tron},     {100004, ChainFamily::tron},
        {784, ChainFamily::sui},             {100003, ChainFamily::sui},
        {1, ChainFamily::evm},               {102, ChainFamily::evm},
        {100005, ChainFamily::evm},          {-1, ChainFamily::evm},
    };
    for (const auto& [chainId, family] : cases) EXPECT_EQ(chainFamilyForChainId(chainId), family) << chainId;
}

const char* kFull = R"({"chainId":10,"name":" Optimism ","rpcUrl":"https://a","rpcUrls":["https://b"],
    "symbol":"ETH","explorerUrl":"https://x","coingeckoId":"ethereum","supportsEip1559":false,
    "isCustom":true,"chainFamily":"evm"})";

TEST(ChainModelJson, DecodesEveryFieldUntrimmed)
{
    const ChainModel chain = ChainModel::fromJson(parse(kFull));
    EXPECT_EQ(chain.chainId, 10);
    EXPECT_EQ(chain.name, " Optimism ");
    EXPECT_EQ(chain.rpcUrl, "https://a");
    EXPECT_EQ(chain.rpcUrls, QStringList{"https://b"});
    EXPECT_EQ(chain.symbol, "ETH");
    EXPECT_EQ(chain.explorerUrl, "https://x");
    EXPECT_EQ(chain.coingeckoId, QStringLiteral("ethereum"));
    EXPECT_FALSE(chain.supportsEip1559);
    EXPECT_TRUE(chain.isCustom);
    EXPECT_EQ(chain.chainFamily, ChainFamily::evm);
}

TEST(ChainModelJson, DefaultsForMissingOptionalKeys)
{
    const ChainModel chain = ChainModel::fromJson(parse(R"({"chainId":5,"name":"N","rpcUrl":"u","symbol":"S",
        "explorerUrl":null,"coingeckoId":null})"));
    EXPECT_TRUE(chain.rpcUrls.isEmpty());
    EXPECT_EQ(chain.explorerUrl, "");
    EXPECT_EQ(chain.coingeckoId, std::nullopt);
    EXPECT_TRUE(chain.supportsEip1559);
    EXPECT_FALSE(chain.isCustom);
    EXPECT_EQ(chain.chainFamily, ChainFamily::evm);
}

TEST(ChainModelJson, FamilyFromTextElseFromChainId)
{
    const auto family = [](const char* json) { return ChainModel::fromJson(parse(json)).chainFamily; };
    EXPECT_EQ(family(R"({"chainId":784,"name":"N","rpcUrl":"u","symbol":"S"})"), ChainFamily::sui);
    EXPECT_EQ(family(R"({"chainId":1,"name":"N","rpcUrl":"u","symbol":"S","chainFamily":"  SOLANA "})"),
              ChainFamily::solana);
    EXPECT_EQ(family(R"({"chainId":5,"name":"N","rpcUrl":"u","symbol":"S","chainFamily":"cosmos"})"),
              ChainFamily::evm);
    EXPECT_EQ(family(R"({"chainId":0,"name":"N","rpcUrl":"u","symbol":"S","chainFamily":""})"),
              ChainFamily::bitcoin);
    EXPECT_EQ(ChainModel::chainFamilyFromJson(QStringLiteral("Tron"), 1), ChainFamily::tron);
}

TEST(ChainModelJson, ChainIdCutTowardZeroAndExactBeyondDoublePrecision)
{
    EXPECT_EQ(ChainModel::fromJson(parse(R"({"chainId":137.9,"name":"N","rpcUrl":"u","symbol":"S"})")).chainId, 137);
    EXPECT_EQ(ChainModel::fromJson(parse(R"({"chainId":-3.7,"name":"N","rpcUrl":"u","symbol":"S"})")).chainId, -3);
    EXPECT_EQ(ChainModel::fromJson(parse(R"({"chainId":9007199254740993,"name":"N","rpcUrl":"u","symbol":"S"})"))
                  .chainId,
              9007199254740993LL);
}

TEST(ChainModelJson, RpcUrlsElementsInTextForm)
{
    const ChainModel chain = ChainModel::fromJson(parse(
        R"({"chainId":5,"name":"N","rpcUrl":"u","symbol":"S","rpcUrls":[1,"https://b",true,2.5]})"));
    EXPECT_EQ(chain.rpcUrls, (QStringList{"1", "https://b", "true", "2.5"}));
}

TEST(ChainModelJson, RefusesMissingRequiredKeysAndWrongKinds)
{
    const char* refused[] = {
        R"({"name":"N","rpcUrl":"u","symbol":"S"})",
        R"({"chainId":null,"name":"N","rpcUrl":"u","symbol":"S"})",
        R"({"chainId":"1","name":"N","rpcUrl":"u","symbol":"S"})",
        R"({"chainId":1e30,"name":"N","rpcUrl":"u","symbol":"S"})",
        R"({"chainId":1,"rpcUrl":"u","symbol":"S"})",
        R"({"chainId":1,"name":7,"rpcUrl":"u","symbol":"S"})",
        R"({"chainId":1,"name":"N","symbol":"S"})",
        R"({"chainId":1,"name":"N","rpcUrl":"u"})",
        R"({"chainId":1,"name":"N","rpcUrl":"u","symbol":"S","rpcUrls":"https://b"})",
        R"({"chainId":1,"name":"N","rpcUrl":"u","symbol":"S","explorerUrl":5})",
        R"({"chainId":1,"name":"N","rpcUrl":"u","symbol":"S","coingeckoId":false})",
        R"({"chainId":1,"name":"N","rpcUrl":"u","symbol":"S","supportsEip1559":"true"})",
        R"({"chainId":1,"name":"N","rpcUrl":"u","symbol":"S","isCustom":"false"})",
        R"({"chainId":1,"name":"N","rpcUrl":"u","symbol":"S","chainFamily":1})",
    };
    for (const char* json : refused) EXPECT_THROW(ChainModel::fromJson(parse(json)), FormatError) << json;
}

TEST(ChainModelJson, ToJsonWritesAllKeysAndRoundTrips)
{
    ChainModel chain = ChainModel::fromJson(parse(kFull));
    chain.chainFamily = ChainFamily::bitcoin;
    chain.coingeckoId.reset();
    const QJsonObject json = chain.toJson();
    EXPECT_EQ(json.keys().size(), 10);
    EXPECT_TRUE(json.value("coingeckoId").isNull());
    EXPECT_EQ(json.value("chainFamily").toString(), "bitcoin");
    EXPECT_EQ(json.value("rpcUrls").toArray().size(), 1);
    EXPECT_EQ(ChainModel::fromJson(json), chain);

    const QByteArray text = QJsonDocument(json).toJson();
    EXPECT_EQ(ChainModel::fromJson(QJsonDocument::fromJson(text).object()), chain);
}

TEST(ChainModel, AllRpcUrlsTrimsDropsEmptiesAndRepeats)
{
    ChainModel chain;
    chain.rpcUrl = QStringLiteral("  https://a  ");
    chain.rpcUrls = {QStringLiteral("https://a"), QString(), QStringLiteral("https://b"),
                     QStringLiteral(" https://b"), QStringLiteral("   ")};
    EXPECT_EQ(chain.allRpcUrls(), (QStringList{"https://a", "https://b"}));

    chain.rpcUrl = QString();
    EXPECT_EQ(chain.allRpcUrls(), (QStringList{"https://a", "https://b"}));
}

TEST(ChainModel, CopyWithChangesOnlyWhatIsGiven)
{
    const ChainModel chain = ChainModel::fromJson(parse(kFull));
    const ChainModel copy = chain.copyWith({.rpcUrl = QStringLiteral("https://c"), .isCustom = false});
    EXPECT_EQ(copy.rpcUrl, "https://c");
    EXPECT_FALSE(copy.isCustom);
    EXPECT_EQ(copy.copyWith({.rpcUrl = chain.rpcUrl, .isCustom = true}), chain);
    EXPECT_EQ(chain.copyWith({}), chain);
}

} // namespace
