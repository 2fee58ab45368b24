#include "core/config/operator_catalogs.h"
#include "support/qt_printers.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

AdminConfigModel config(const char* json)
{
    return AdminConfigModel::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
}

DiscoveredTokenModel discovered(const char* symbol, const char* address, qint64 chainId = 1)
{
    DiscoveredTokenModel token;
    token.chainId = chainId;
    token.symbol = QLatin1String(symbol);
    token.address = QLatin1String(address);
    token.name = QLatin1String(symbol) + QStringLiteral(" token");
    token.decimals = 6;
    return token;
}

QStringList describe(const QList<DiscoveredTokenModel>& tokens)
{
    QStringList out;
    for (const auto& t : tokens)
        out.append(t.symbol + QLatin1Char('@') + t.address + QLatin1Char('/') + t.discoverySource.value_or(QString()));
    return out;
}

TEST(OperatorCatalogsTest, ChainSymbolAbbreviations)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Binance Smart Chain", "BSC"}, {"Polygon", "POLY"},           {"One Two Three Four Five Six", "ONET"},
        {"!!!", "ETH"},             {"  ", "ETH"},                 {"Zk Sync", "ZS"},
        {"x", "X"},
    };
    for (const auto& [name, symbol] : cases) EXPECT_EQ(abbreviateChainSymbol(QLatin1String(name)), QLatin1String(symbol)) << name;
}

TEST(OperatorCatalogsTest, OperatorNetworkBorrowsFromItsBase)
{
    AdminChainConfig chain;
    chain.chainId = 137;
    chain.name = QStringLiteral("  ");
    chain.rpcUrl = QStringLiteral(" ");
    chain.coingeckoId = QStringLiteral(" ");
    chain.supportsEip1559 = false;

    ChainModel base;
    base.chainId = 137;
    base.name = QStringLiteral("Polygon");
    base.rpcUrl = QStringLiteral("https://polygon.example");
    base.rpcUrls = {QStringLiteral("https://polygon-2.example")};
    base.symbol = QStringLiteral(" pol ");
    base.explorerUrl = QStringLiteral("https://scan.example");
    base.coingeckoId = QStringLiteral("polygon");
    base.isCustom = true;

    const ChainModel withBase = toRuntimeChain(chain, base);
    EXPECT_EQ(withBase.name, QStringLiteral("Polygon"));
    EXPECT_EQ(withBase.rpcUrl, base.rpcUrl);
    EXPECT_EQ(withBase.rpcUrls, base.rpcUrls);
    EXPECT_EQ(withBase.symbol, QStringLiteral("POL"));
    EXPECT_EQ(withBase.explorerUrl, base.explorerUrl);
    EXPECT_EQ(withBase.coingeckoId, QStringLiteral("polygon"));
    EXPECT_FALSE(withBase.supportsEip1559);
    EXPECT_FALSE(withBase.isCustom);

    const ChainModel alone = toRuntimeChain(chain, std::nullopt);
    EXPECT_EQ(alone.name, QStringLiteral("Chain"));
    EXPECT_EQ(alone.symbol, QStringLiteral("ETH"));
    EXPECT_TRUE(alone.rpcUrls.isEmpty());
    EXPECT_FALSE(alone.coingeckoId.has_value());
}

TEST(OperatorCatalogsTest, OperatorTokenAsDiscoveredToken)
{
    AdminTokenConfig token;
    token.symbol = QStringLiteral(" usdc ");
    token.address = QStringLiteral(" 0xA0 ");
    token.name = QStringLiteral(" ");
    token.decimals = 0;
    token.iconUrl = QStringLiteral("  ");
    const DiscoveredTokenModel model = toDiscoveredToken(token);
    EXPECT_EQ(model.symbol, QStringLiteral("USDC"));
    EXPECT_EQ(model.name, QStringLiteral("USDC"));
    EXPECT_EQ(model.address, QStringLiteral("0xA0"));
    EXPECT_EQ(model.decimals, 18);
    EXPECT_FALSE(model.iconUrl.has_value());
    EXPECT_EQ(model.discoverySource, QStringLiteral("Operator curated"));
}

TEST(OperatorCatalogsTest, MergedTokensPlaceOperatorTokensByContract)
{
    const AdminConfigModel cfg = config(R"({
        "featured_tokens": ["WETH", "USDC", "0xdai"],
        "admin_tokens": [
            {"symbol": "USDC", "name": "USD Coin", "address": "0xUSDC", "chain_id": 1, "decimals": 6,
             "icon_url": "https://icon"},
            {"symbol": "ARB", "address": "0xarb", "chain_id": 1, "sort_order": 5}
        ]
    })");
    DiscoveredTokenModel impostor = discovered("usdc", "0xFAKE");
    DiscoveredTokenModel real = discovered("USDC", "0xusdc");
    real.name.clear();
    const QList<DiscoveredTokenModel> candidates = {
        impostor, discovered("DAI", "0xDAI"), real, discovered("WETH", "0xweth"),
        discovered("USDC", "0xother", 137), discovered("PEPE", "0xpepe")};

    const auto merged = mergeDiscoverTokensForChain(cfg, candidates, 1);
    EXPECT_EQ(describe(merged), (QStringList{
                                    // operator tokens: the real USDC (matched by contract, not by the
                                    // impostor's symbol), then ARB which no candidate holds
                                    QStringLiteral("USDC@0xusdc/Operator curated"),
                                    QStringLiteral("ARB@0xarb/Operator curated"),
                                    // featured order; the impostor's symbol earns it no featured place
                                    QStringLiteral("WETH@0xweth/"),
                                    QStringLiteral("DAI@0xDAI/"),
                                    // the rest in their given order
                                    QStringLiteral("usdc@0xFAKE/"),
                                    QStringLiteral("PEPE@0xpepe/"),
                                }));
    EXPECT_EQ(merged[0].name, QStringLiteral("USD Coin"));
    EXPECT_EQ(merged[0].decimals, 6);
    EXPECT_EQ(merged[0].iconUrl, QStringLiteral("https://icon"));

    // Without an address on one side the symbol decides.
    AdminTokenConfig token;
    token.symbol = QStringLiteral("SOL");
    token.address = QStringLiteral("So111");
    EXPECT_TRUE(matchesAdminToken(discovered("sol", ""), token));
    EXPECT_FALSE(matchesAdminToken(discovered("sol", "So222"), token));
    EXPECT_FALSE(matchesAdminToken(discovered("SOL", "So111", 2), token));
}

TEST(OperatorCatalogsTest, DappCatalog)
{
    const QList<DappSessionModel> builtIn = {
        {QStringLiteral("https://app.uniswap.example"), QStringLiteral("app.uniswap.example"), QStringLiteral("Uni"), 1, 0},
        {QStringLiteral("https://www.pancake.example"), QStringLiteral("pancake.example"), QStringLiteral("Cake"), 56, 0}};
    EXPECT_EQ(buildOperatorDappCatalog(std::nullopt, 1, builtIn), builtIn);
    EXPECT_EQ(buildOperatorDappCatalog(QList<AdminDAppConfig>{}, 1, builtIn), builtIn);

    const AdminConfigModel cfg = config(R"({"admin_dapps": [
        {"name": "Later", "url": "https://www.pancake.example/swap", "sort_order": 2},
        {"name": " ", "url": "https://pancake.example", "sort_order": 1},
        {"name": "Bridge", "url": "https://bridge.example", "featured": true, "sort_order": 9, "category": " Bridge "},
        {"name": "NoScheme", "url": "lend.example"}
    ]})");
    const auto catalog = buildOperatorDappCatalog(cfg.adminDapps, 10, builtIn);
    ASSERT_EQ(catalog.size(), 2);
    EXPECT_EQ(catalog[0], (DappSessionModel{QStringLiteral("https://bridge.example"), QStringLiteral("bridge.example"),
                                            QStringLiteral("Bridge"), 10, 0}));
    EXPECT_EQ(catalog[1], (DappSessionModel{QStringLiteral("https://pancake.example"), QStringLiteral("pancake.example"),
                                            QStringLiteral("pancake.example"), 56, 0}));

    const AdminConfigModel noScheme = config(R"({"admin_dapps": [{"name": "A", "url": "a.example"}]})");
    EXPECT_EQ(buildOperatorDappCatalog(noScheme.adminDapps, 1, builtIn), builtIn);

    // Urls the strict parser refuses have no host: the entries are refused, never listed
    // under their whole text as host.
    const AdminConfigModel refused = config(R"({"admin_dapps": [
        {"name": "Spaced path", "url": "https://spaced.example/a b"},
        {"name": "Spaced host", "url": "https://bro ken.example"},
        {"name": "Open bracket", "url": "https://[::1"},
        {"name": "Good", "url": "https://good.example"}
    ]})");
    const auto onlyGood = buildOperatorDappCatalog(refused.adminDapps, 1, builtIn);
    ASSERT_EQ(onlyGood.size(), 1);
    EXPECT_EQ(onlyGood[0].host, QStringLiteral("good.example"));
    for (const char* url : {"https://spaced.example/a b", "https://bro ken.example", "https://[::1", "not a url"}) {
        EXPECT_EQ(normalizedDappHost(QString::fromLatin1(url), QString()), QString()) << url;
    }
    const AdminConfigModel allRefused =
        config(R"({"admin_dapps": [{"name": "Spaced", "url": "https://spaced.example/a b"}]})");
    EXPECT_EQ(buildOperatorDappCatalog(allRefused.adminDapps, 1, builtIn), builtIn);

    const DappSessionModel visit{QStringLiteral("https://BRIDGE.example/path"), QString(), QString(), 1, 5};
    const auto fallback = [](const DappSessionModel&) { return QStringLiteral("Other"); };
    EXPECT_EQ(resolveOperatorDappCategory(visit, cfg.adminDapps, fallback), QStringLiteral("Bridge"));
    EXPECT_EQ(resolveOperatorDappCategory(builtIn[0], cfg.adminDapps, fallback), QStringLiteral("Other"));
    EXPECT_FALSE(matchOperatorDappConfig(visit, std::nullopt).has_value());
}

TEST(OperatorCatalogsTest, CuratedNftCollections)
{
    const AdminConfigModel cfg = config(R"({"admin_nft_collections": [
        {"id": "plain", "name": "b plain", "contractAddress": "0xB", "chain": "polygon"},
        {"id": "verified", "name": "Z", "contractAddress": "0xV", "chain": "matic", "verified": true},
        {"id": "featured", "name": "Y", "contractAddress": "0xF", "chain": "all", "featured": true, "sortOrder": 3},
        {"id": "elsewhere", "name": "E", "contractAddress": "0xE", "chain": "eth"},
        {"id": "a-plain", "name": "A plain", "contractAddress": " 0xA ", "chain": "137"}
    ]})");
    QStringList ids;
    for (const auto& c : curatedNftCollectionsForChain(cfg.adminNftCollections, 137)) ids.append(c.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("featured"), QStringLiteral("verified"), QStringLiteral("a-plain"),
                                QStringLiteral("plain")}));

    NftModel nft;
    nft.tokenAddress = QStringLiteral(" 0xa ");
    EXPECT_EQ(matchOperatorNftCollection(cfg.adminNftCollections, 137, nft)->id, QStringLiteral("a-plain"));
    nft.collectionAddress = QStringLiteral("0xb");
    EXPECT_EQ(matchOperatorNftCollection(cfg.adminNftCollections, 137, nft)->id, QStringLiteral("a-plain"));
    nft.tokenAddress.clear();
    EXPECT_EQ(matchOperatorNftCollection(cfg.adminNftCollections, 137, nft)->id, QStringLiteral("plain"));
    EXPECT_FALSE(matchOperatorNftCollection(cfg.adminNftCollections, 1, nft).has_value());
}

TEST(OperatorCatalogsTest, DappSessionRecordJson)
{
    const DappSessionModel model{QStringLiteral("https://a.example/"), QStringLiteral("a.example"), QStringLiteral("A"), 137, 42};
    EXPECT_EQ(DappSessionModel::fromJson(model.toJson()), model);
    EXPECT_EQ(model.toJson().keys(), (QStringList{QStringLiteral("chainId"), QStringLiteral("host"),
                                                  QStringLiteral("lastVisitedAt"), QStringLiteral("title"),
                                                  QStringLiteral("url")}));

    const auto defaults = DappSessionModel::fromJson(
        QJsonDocument::fromJson(R"({"url": null, "chainId": 10.9, "lastVisitedAt": 5.5})").object());
    EXPECT_EQ(defaults.url, QString());
    EXPECT_EQ(defaults.chainId, 10);
    EXPECT_EQ(defaults.lastVisitedAt, 5);
    EXPECT_EQ(DappSessionModel::fromJson(QJsonObject()).chainId, 1);

    for (const char* json : {R"({"url": 5})", R"({"chainId": "1"})", R"({"title": []})"})
        EXPECT_THROW(DappSessionModel::fromJson(QJsonDocument::fromJson(json).object()), FormatError) << json;
}

} // namespace
