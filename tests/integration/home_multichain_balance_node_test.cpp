// The home strip's Ethereum balance read from a real local node; the other coins of a wallet
// without keys or phrase need no node at all.
#include "core/chain_registry.h"
#include "core/portfolio/home_multichain_balance_aggregator.h"
#include "core/price/price_api_hosts.h"
#include "local_evm_node.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// One real transfer on the local node is followed through to the balance entry that the home strip
// would show. The fixture swaps the process-wide stores and the price host for local ones, the
// test funds this address, and the aggregator then combines the node's balance with the scripted
// price. The test reads the results per coin, so one coin's failure can be told apart from
// another's success.
const QString kFreshAddress = "0x2222222222222222222222222222222222222222";

class HomeBalanceNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        // The base runs first because the node and the RPC service used below come from it.
        LocalEvmNodeTest::SetUp();
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        ChainRegistry::resetInstanceForTests();
        PriceService::resetSharedStateForTests();
        // At 1000 eur per ETH, the 1.5 ETH sent in the test must come out as 1500 eur.
        coinGecko.route("GET", "/api/v3/simple/price",
                        ScriptedResponse::json(R"({"ethereum":{"eur":1000,"eur_24h_change":1.5}})"));
        PriceApiHosts hosts;
        hosts.coinGeckoPublic = coinGecko.url();
        PriceApiHosts::setCurrent(hosts);
    }
    void TearDown() override
    {
        PriceApiHosts::reset();
        PriceService::resetSharedStateForTests();
        ChainRegistry::resetInstanceForTests();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        LocalEvmNodeTest::TearDown();
    }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    LocalHttpServer coinGecko;
};

TEST_F(HomeBalanceNodeTest, ReadsTheEthBalanceFromTheNode)
{
    // The node holds the keys of the accounts it lists, so it can send from the first one without
    // a signed transaction.
    const QJsonValue accounts = await(service->rawRequest("eth_accounts"));
    const QString sender = accounts.toArray().at(0).toString();
    // 1.5 ETH to an address that held nothing.
    await(service->rawRequest("eth_sendTransaction",
                              {QJsonObject{{"from", sender}, {"to", kFreshAddress}, {"value", "0x14d1120d7b160000"}}}));

    HomeMultiChainBalanceAggregator aggregator;
    aggregator.endpoints.ethereum = {node->url()};
    const HomeMiniBalanceMap result = await(aggregator.loadBalances(0, kFreshAddress, false, std::nullopt, "eur"));

    ASSERT_EQ(result.size(), 5);
    const HomeMiniBalance eth = *result.value("ETH");
    EXPECT_TRUE(eth.isAvailable);
    // The value sent, 0x14d1120d7b160000, is 1.5 * 10^18 wei. Both 1.5 and 1500 are exact in a
    // double, so plain equality works.
    EXPECT_EQ(eth.amount, 1.5);
    EXPECT_EQ(eth.fiatValue, 1500.0);
    EXPECT_EQ(eth.fiatCurrency, QString("eur"));
    for (const QString symbol : {"SOL", "BTC", "SUI", "TRX"}) {
        EXPECT_EQ(result.value(symbol)->error, QString("Wallet not initialized")) << symbol.toStdString();
    }
    EXPECT_TRUE(prefs->getString(HomeMultiChainBalanceAggregator::kCacheKey).has_value());

    // A malformed address fails the read on the node's client, not the call.
    const HomeMiniBalanceMap bad = await(aggregator.loadBalances(0, QString("0x12"), true, std::nullopt, "eur"));
    // The map still arrives with an ETH entry, and value_or makes a missing error text fail the
    // next check just as an empty one does.
    EXPECT_FALSE(bad.value("ETH")->isAvailable);
    EXPECT_FALSE(bad.value("ETH")->error.value_or("").isEmpty());
}

} // namespace
} // namespace corvane::test
