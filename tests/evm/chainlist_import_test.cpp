#include "core/chainlist_import_service.h"

#include "platform/http_client.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::LocalHttpServer;
using corvane::test::ScriptedResponse;

namespace {

const QByteArray kChainList = R"([
  "not an object",
  {"chainId": 10, "name": " OP Mainnet ", "nativeCurrency": {"symbol": "eth"},
   "rpc": ["https://${INFURA_API_KEY}.example/op", "https://mainnet.optimism.example", "wss://ws.example",
           " http://second.example/rpc ", "ftp://nope.example"],
   "explorers": [{"url": "explorer.without.scheme"}, {"url": "https://optimistic.example"}],
   "features": [{"name": "EIP155"}, {"name": "EIP1559"}]},
  {"chainId": 8453, "name": "Base", "nativeCurrency": {"symbol": "ETH"}, "rpc": ["https://base.example"]},
  {"chainId": "137", "name": "Polygon", "nativeCurrency": {"symbol": "POL"}, "rpc": ["https://polygon.example"]},
  {"chainId": 5, "name": "Templated", "nativeCurrency": {"symbol": "ETH"}, "rpc": ["https://g.example/${KEY}"]},
  {"chainId": 6, "name": 6, "nativeCurrency": {"symbol": "ETH"}, "rpc": ["https://six.example"]},
  {"chainId": 7, "name": "Object rpc", "nativeCurrency": {"symbol": "ETH"}, "rpc": {"url": "https://seven.example"}},
  {"chainId": 8, "name": "Numeric explorer", "nativeCurrency": {"symbol": "ETH"}, "rpc": ["https://eight.example"],
   "explorers": [{"url": 8}]},
  {"chainId": 9, "name": "No symbol", "nativeCurrency": "ETH", "rpc": ["https://nine.example"]}
])";

class ChainListImportTest : public ::testing::Test {
protected:
    void SetUp() override { server.route("GET", "/chains.json", ScriptedResponse::json(kChainList)); }

    std::optional<ChainModel> import(const QString& reference)
    {
        ChainListImportService service(HttpClient::instance(), server.url());
        return corvane::test::await(service.importByReference(reference));
    }

    LocalHttpServer server;
};

} // namespace

TEST_F(ChainListImportTest, ConvertsTheFirstMatchingEntryToACustomNetwork)
{
    const std::optional<ChainModel> chain = import(QStringLiteral("  10 "));
    ASSERT_TRUE(chain.has_value());
    EXPECT_EQ(chain->chainId, 10);
    EXPECT_EQ(chain->name, "OP Mainnet");
    EXPECT_EQ(chain->rpcUrl, "https://mainnet.optimism.example");
    EXPECT_EQ(chain->rpcUrls, QStringList{"http://second.example/rpc"});
    EXPECT_EQ(chain->symbol, "ETH");
    EXPECT_EQ(chain->explorerUrl, "https://optimistic.example");
    EXPECT_TRUE(chain->supportsEip1559);
    EXPECT_TRUE(chain->isCustom);
    EXPECT_EQ(chain->chainFamily, ChainFamily::evm);
    EXPECT_FALSE(chain->coingeckoId.has_value());

    const std::optional<ChainModel> base = import(QStringLiteral("https://chains.example/chain/8453"));
    ASSERT_TRUE(base.has_value());
    EXPECT_FALSE(base->supportsEip1559);
    EXPECT_EQ(base->explorerUrl, "");
    EXPECT_EQ(import(QStringLiteral("https://chains.example/chain/8453/overview"))->chainId, 8453);
    EXPECT_EQ(import(QStringLiteral("137"))->name, "Polygon");
    // Every import fetches the document again.
    EXPECT_EQ(server.requestsTo("/chains.json").size(), 4);
}

TEST_F(ChainListImportTest, UnusableReferencesAndEntriesGiveNothing)
{
    for (const QString& reference : {QStringLiteral(""), QStringLiteral("-5"), QStringLiteral("https://chains.example/chain/base"),
                                     QStringLiteral("12abc"), QStringLiteral("99999999999999999999999")}) {
        EXPECT_FALSE(import(reference).has_value()) << reference.toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty());  // no chain id, no request

    // Template-only endpoints, members of the wrong kind, a missing symbol, an unknown id.
    for (const QString& reference : {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                                     QStringLiteral("9"), QStringLiteral("424242")}) {
        EXPECT_FALSE(import(reference).has_value()) << reference.toStdString();
    }
}

TEST_F(ChainListImportTest, FailedFetchesGiveNothing)
{
    const QList<ScriptedResponse> answers = {ScriptedResponse::json(kChainList, 500), ScriptedResponse::json("{\"a\":1}"),
                                             ScriptedResponse::text("<html>"), [] {
                                                 ScriptedResponse dropped;
                                                 dropped.dropConnection = true;
                                                 return dropped;
                                             }()};
    for (const ScriptedResponse& answer : answers) {
        server.clearRoutes();
        server.route("GET", "/chains.json", answer);
        EXPECT_FALSE(import(QStringLiteral("10")).has_value());
    }
}
