#include "core/config/admin_config_model.h"
#include "support/qt_printers.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

QJsonObject doc(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

AdminConfigModel read(const char* json)
{
    return AdminConfigModel::fromJson(doc(json));
}

TEST(AdminConfigModelTest, EmptyDocumentIsTheBuiltInDefault)
{
    const AdminConfigModel model = read("{}");
    EXPECT_EQ(model, AdminConfigModel());
    EXPECT_FALSE(model.maintenanceMode);
    EXPECT_TRUE(model.swapEnabled && model.bridgeEnabled && model.pumpfunEnabled && model.buyEnabled
                && model.sellEnabled && model.walletconnectEnabled && model.discoverEnabled && model.sendEnabled
                && model.pushEnabled);
    EXPECT_EQ(model.appName, QStringLiteral("Corvane"));
    EXPECT_EQ(model.primaryColor, QStringLiteral("#4F7EFF"));
    EXPECT_EQ(model.maintenanceMessage, QStringLiteral("We'll be back soon. Thanks for your patience!"));
    EXPECT_EQ(model.feeBps, 0);
    EXPECT_FALSE(model.feeEnabled);
    EXPECT_TRUE(model.campaigns.isEmpty());
    EXPECT_FALSE(model.supportedChains.has_value());
}

TEST(AdminConfigModelTest, StrictKeysOfTheWrongKindMakeTheDocumentUnreadable)
{
    const char* unreadable[] = {
        R"({"fee_bps": "30"})",
        R"({"feeBps": true})",
        R"({"min_app_version": 1})",
        R"({"config_version": "3"})",
        R"({"fee_max": "1.5"})",
        R"({"bridge_fee_bps": "10"})",
        R"({"swap_config": {"bridge_fee_bps": "10"}})",
        R"({"admin_chains": [{"chain_id": "1"}]})",
        R"({"admin_chains": [{"enabled": "yes"}]})",
        R"({"admin_tokens": [{"decimals": "18"}]})",
        R"({"admin_dapps": [{"featured": 1}]})",
        R"({"admin_nft_collections": [{"name": 5}]})",
        R"({"onramp": {"transak_environment": 1}})",
    };
    for (const char* json : unreadable) EXPECT_THROW(read(json), FormatError) << json;

    // Lenient keys of odd kinds only fall back; null counts as missing even for strict keys.
    const AdminConfigModel lenient =
        read(R"({"swap_enabled": "maybe", "app_name": "  ", "fee_bps": null, "admin_chains": [5, "x"],
                 "onramp": 3, "campaigns": {"a": 1}})");
    EXPECT_TRUE(lenient.swapEnabled);
    EXPECT_EQ(lenient.appName, QStringLiteral("Corvane"));
    EXPECT_FALSE(lenient.adminChains.has_value());
    EXPECT_FALSE(lenient.onramp.has_value());
}

TEST(AdminConfigModelTest, FeeBasisPointsAreClampedAndTruncated)
{
    const std::pair<const char*, int> cases[] = {
        {R"({"fee_bps": 25000})", 10000}, {R"({"fee_bps": -5})", 0},   {R"({"fee_bps": 12.9})", 12},
        {R"({"feeBps": 30})", 30},        {R"({"fee_bps": null, "feeBps": 7})", 7},
    };
    for (const auto& [json, bps] : cases) EXPECT_EQ(read(json).feeBps, bps) << json;

    EXPECT_EQ(read(R"({"bridge_fee_bps": 20000})").bridgeFeeBps, 10000);
    EXPECT_EQ(read(R"({"swap_config": {"bridge_fee_bps": 40}})").bridgeFeeBps, 40);
    EXPECT_EQ(read(R"({"bridge_fee_bps": 5, "swap_config": {"bridge_fee_bps": 40}})").bridgeFeeBps, 5);
}

TEST(AdminConfigModelTest, FeeSwitchIsDerivedFromTheFirstWalletKey)
{
    const std::pair<const char*, bool> cases[] = {
        {R"({"fee_bps": 30, "fee_wallet_address": "0xabc"})", true},
        {R"({"fee_bps": 0, "fee_wallet_address": "0xabc"})", false},
        {R"({"fee_bps": 0.5, "fee_wallet_address": "0xabc"})", false},
        {R"({"fee_bps": 30})", false},
        {R"({"fee_bps": 30, "fee_wallet_address": " ", "feeWalletAddress": "0xabc"})", false},
        {R"({"fee_bps": 30, "fee_enabled": "FALSE", "fee_wallet_address": "0xabc"})", false},
        {R"({"fee_enabled": 1})", true},
    };
    for (const auto& [json, enabled] : cases) EXPECT_EQ(read(json).feeEnabled, enabled) << json;

    // The wallet field itself falls through to the second key.
    EXPECT_EQ(read(R"({"fee_wallet_address": " ", "feeWalletAddress": " 0xabc "})").feeWalletAddress,
              QStringLiteral("0xabc"));
}

TEST(AdminConfigModelTest, ColoursAndVersions)
{
    const std::pair<const char*, const char*> colours[] = {
        {R"({"primary_color": "a1b2c3"})", "#A1B2C3"},  {R"({"primaryColor": " #00ff00 "})", "#00FF00"},
        {R"({"primary_color": "abcde"})", "#4F7EFF"},   {R"({"primary_color": "#11223344"})", "#4F7EFF"},
        {R"({"primary_color": "red"})", "#4F7EFF"},     {R"({"primary_color": "##112233"})", "#4F7EFF"},
    };
    for (const auto& [json, colour] : colours) EXPECT_EQ(read(json).primaryColor, QLatin1String(colour)) << json;

    const std::pair<const char*, const char*> versions[] = {
        {R"({"min_app_version": "2.0"})", ""},          {R"({"min_app_version": "  1.4.0 "})", "1.4.0"},
        {R"({"min_app_version": "1.2.3-beta"})", ""},   {R"({"min_app_version": "v1.2.3"})", ""},
        {R"({"min_app_version": "1.-2.3"})", ""},
    };
    for (const auto& [json, version] : versions)
        EXPECT_EQ(read(json).minAppVersion, QLatin1String(version)) << json;
}

TEST(AdminConfigModelTest, ListsAndExperiments)
{
    const AdminConfigModel model = read(R"({
        "supported_chains": [1, "137", "x", 0, -3, 10.7, null],
        "featured_tokens": [" USDC ", "", 5, "0xabc"],
        "ab_tests": {"a": 150, "b": true, " ": 5, "c": "text", "d": -4}
    })");
    EXPECT_EQ(model.supportedChains, (QList<qint64>{1, 137, 10}));
    EXPECT_EQ(model.featuredTokens, (QStringList{QStringLiteral("USDC"), QStringLiteral("0xabc")}));
    EXPECT_EQ(model.abTests, (QMap<QString, int>{{QStringLiteral("a"), 100}, {QStringLiteral("b"), 100},
                                                 {QStringLiteral("d"), 0}}));

    EXPECT_FALSE(read(R"({"supported_chains": [0]})").supportedChains.has_value());
    EXPECT_FALSE(read(R"({"featured_tokens": ["  "]})").featuredTokens.has_value());
    EXPECT_EQ(read(R"({"ab_tests": 3, "ab_flags": {"d": 30}})").abTests, (QMap<QString, int>{{QStringLiteral("d"), 30}}));
}

TEST(AdminConfigModelTest, SubrecordsReadTheirKeysAndFilters)
{
    const AdminConfigModel model = read(R"({
        "admin_chains": [
            {"chain_id": 10.9, "name": " Opti ", "symbol": " op ", "rpc_url": "https://op.example",
             "sort_order": 2},
            {"chain_id": 5, "name": "Off", "rpc_url": "https://x.example", "enabled": false},
            {"chain_id": 7, "name": "Socket", "rpc_url": "wss://x.example"},
            {"chain_id": 3, "name": "Three", "rpc_url": "http://three.example", "sort_order": 2,
             "chain_family": " SOLANA "}
        ],
        "admin_tokens": [
            {"symbol": "b", "address": "0x2", "chain_id": 1, "sort_order": 1},
            {"symbol": "A", "address": "0x1", "chain_id": 1, "sort_order": 1},
            {"symbol": "Z", "address": "0x3", "chain_id": 1},
            {"symbol": "N", "address": " ", "chain_id": 1},
            {"symbol": "P", "address": "0x4", "chain_id": 137}
        ],
        "admin_nft_collections": [
            {"name": "Apes", "contract_address": "0xa", "chain": "BNB Chain", "sortOrder": "4",
             "createdAt": "2024-01-02T03:04:05Z"},
            {"name": "", "contractAddress": "0xb"}
        ],
        "swap_config": {"aggregator": "  ", "preferred_aggregator": " 0x ", "slippage": "1",
                        "default_slippage": 0.8, "gas_speed": "FAST", "eip1559": false},
        "onramp": {"transakEnvironment": " ", "transak_environment": " STAGING ", "transak_default_fiat": "eur"}
    })");
    ASSERT_TRUE(model.adminChains.has_value());
    EXPECT_EQ(model.adminChains->size(), 4);
    EXPECT_EQ(model.adminChains->at(0).chainId, 10);
    EXPECT_EQ(model.adminChains->at(0).nativeSymbol, QStringLiteral("op"));
    EXPECT_EQ(model.adminChains->at(0).name, QStringLiteral(" Opti "));
    EXPECT_EQ(model.adminChains->at(3).chainFamily, ChainFamily::solana);

    QList<qint64> enabled;
    for (const auto& chain : model.enabledAdminChains()) enabled.append(chain.chainId);
    EXPECT_EQ(enabled, (QList<qint64>{3, 10}));

    QStringList symbols;
    for (const auto& token : model.tokensForChain(1)) symbols.append(token.symbol);
    EXPECT_EQ(symbols, (QStringList{QStringLiteral("Z"), QStringLiteral("A"), QStringLiteral("b")}));

    ASSERT_TRUE(model.adminNftCollections.has_value());
    ASSERT_EQ(model.adminNftCollections->size(), 1);
    const AdminNftCollectionConfig& apes = model.adminNftCollections->at(0);
    EXPECT_EQ(apes.resolvedChainId(), 56);
    EXPECT_TRUE(apes.matchesChainId(56));
    EXPECT_EQ(apes.sortOrder, 4);
    EXPECT_EQ(apes.createdAt->toMSecsSinceEpoch(), QDateTime::fromString(QStringLiteral("2024-01-02T03:04:05Z"), Qt::ISODate).toMSecsSinceEpoch());

    ASSERT_TRUE(model.swapConfig.has_value());
    EXPECT_EQ(model.swapConfig->aggregator, QStringLiteral("0x"));
    EXPECT_DOUBLE_EQ(model.swapConfig->slippage, 0.8);
    EXPECT_EQ(model.swapConfig->gasSpeed, QStringLiteral("fast"));
    EXPECT_FALSE(model.swapConfig->useEip1559);
    EXPECT_DOUBLE_EQ(model.swapConfig->maxSlippage, 5.0);

    EXPECT_EQ(model.onramp->transakEnvironment, QStringLiteral("STAGING"));
    EXPECT_EQ(model.onramp->transakDefaultFiat, QStringLiteral("EUR"));
}

TEST(AdminConfigModelTest, NftChainKeys)
{
    const std::tuple<const char*, qint64, bool> cases[] = {
        {"bnb chain", 56, true}, {" ETH ", 1, true},  {"all", 1, true},     {"all", 137, true},
        {"", 10, true},          {"moon", 1, false},  {"8453", 8453, true}, {"Solana", 101, true},
    };
    for (const auto& [key, chainId, matches] : cases) {
        AdminNftCollectionConfig collection;
        collection.chain = QLatin1String(key);
        EXPECT_EQ(collection.matchesChainId(chainId), matches) << key;
    }
}

TEST(AdminConfigModelTest, CampaignsReadLeniently)
{
    const AdminConfigModel model = read(R"({"campaigns": [
        {"name": "Spring", "is_active": "false", "start_at": "2025-06-15T12:00:00Z"},
        {"id": 7, "startAt": 1749988800000, "end_at": "1749988800999", "isActive": false, "type": "quest"},
        "skipped"
    ]})");
    ASSERT_EQ(model.campaigns.size(), 2);
    const CampaignConfig& spring = model.campaigns[0];
    EXPECT_EQ(spring.id, QStringLiteral("Spring"));
    EXPECT_TRUE(spring.isActive);  // a text "false" is not the JSON boolean
    EXPECT_EQ(spring.type, QStringLiteral("promo_banner"));
    const CampaignConfig& quest = model.campaigns[1];
    EXPECT_EQ(quest.id, QStringLiteral("7"));
    EXPECT_EQ(spring.startMs, quest.startMs);
    EXPECT_EQ(quest.endMs, 1749988800999);
    EXPECT_FALSE(quest.isActive);

    CampaignConfig bounded;
    bounded.startMs = 100;
    bounded.endMs = 200;
    EXPECT_TRUE(bounded.isLive(100));
    EXPECT_TRUE(bounded.isLive(200));
    EXPECT_FALSE(bounded.isLive(201));
    EXPECT_FALSE(bounded.isLive(99));
    EXPECT_TRUE(CampaignConfig().isLive(0));
}

TEST(AdminConfigModelTest, WriterRoundTripsAllButTheUnwrittenKeys)
{
    const AdminConfigModel model = read(R"({
        "maintenance_mode": true, "app_name": "Acme", "primary_color": "123abc", "twitter": "@acme",
        "campaigns": [{"name": "x"}], "fee_bps": 30, "fee_wallet_address": "0xabc", "supported_chains": [1, 137],
        "admin_chains": [{"chain_id": 1, "name": "Main", "rpc_url": "https://rpc.example",
                          "dex_weth_address": "0xw"}],
        "admin_nft_collections": [{"name": "Apes", "contractAddress": "0xa", "createdAt": "2024-01-02T03:04:05Z"}],
        "onramp": {"transakEnabled": true}, "ab_tests": {"a": 10}, "swap_config": {"slippage": 1.5},
        "etherscan_api_key": "ES", "helius_api_key": " ", "config_version": 9, "fee_min": 0.5
    })");
    const QJsonObject written = model.toJson();
    EXPECT_FALSE(written.contains(QStringLiteral("twitter")));
    EXPECT_FALSE(written.contains(QStringLiteral("campaigns")));
    EXPECT_EQ(written.value(QStringLiteral("etherscan_api_key")).toString(), QStringLiteral("ES"));
    EXPECT_FALSE(written.contains(QStringLiteral("helius_api_key")));
    EXPECT_TRUE(written.value(QStringLiteral("announcement_banner")).isNull());
    EXPECT_FALSE(AdminConfigModel().toJson().contains(QStringLiteral("swap_config")));

    AdminConfigModel expected = model;
    expected.twitter.clear();
    expected.campaigns.clear();
    EXPECT_EQ(AdminConfigModel::fromJson(written), expected);
}

} // namespace
