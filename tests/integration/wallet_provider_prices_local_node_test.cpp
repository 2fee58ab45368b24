// Gas suggestions of wallet state from a real local node, through a custom network.
#include "core/chain_registry.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::test {
namespace {

// Follows one gas suggestion through wallet state: fetched from the node, saved in preferences
// under a key for its chain, and brought back after switching away and returning. SetUp installs
// memory-backed stores and a fake clock before it creates the wallet, because the bootstrap
// already uses them. The test keeps the fetched value as its reference and moves the clock between
// the two switches; the isFromCache flag then tells a restored suggestion from a newly fetched
// one.
class WalletProviderPricesLocalNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        ChainRegistry::resetInstanceForTests();
        wallet = std::make_unique<WalletProvider>();
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
    }
    void TearDown() override
    {
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        Clock::reset();
        LocalEvmNodeTest::TearDown();
    }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    // Kept by the fixture so that a test can advance the very clock that is installed globally.
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<WalletProvider> wallet;
};

TEST_F(WalletProviderPricesLocalNodeTest, NodeSuggestionIsHeldSavedAndRestoredAfterASwitch)
{
    ChainModel chain;
    chain.chainId = LocalEvmNode::chainId;
    chain.name = QStringLiteral("Local node");
    chain.symbol = QStringLiteral("ETH");
    chain.rpcUrl = node->url();
    await(wallet->addOrUpdateCustomNetwork(chain));
    await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));

    await(wallet->refreshGasSuggestions());
    ASSERT_TRUE(wallet->gasSuggestion());
    const GasFeeSuggestion fetched = *wallet->gasSuggestion();
    EXPECT_FALSE(fetched.isFromCache);
    // The node's own figures, not the defaults used when a node gives nothing.
    EXPECT_NE(fetched, WalletProvider::buildFallbackGasSuggestion());
    // Asks the node a second time, which works because the test sends no transaction between the
    // two reads.
    EXPECT_EQ(fetched.fallbackGasPrice, await(wallet->rpc()->getGasPriceReliably()));
    EXPECT_LE(fetched.market.maxPriorityFee, fetched.market.maxFee);
    EXPECT_NE(wallet->networkCongestionLabel(), QStringLiteral("Unknown"));

    const auto saved = prefs->getString(WalletProvider::gasSuggestionCacheKey(LocalEvmNode::chainId));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(QJsonDocument::fromJson(saved->toUtf8()).isObject());

    await(wallet->switchChainModel(wallet->chainModelForChainId(1)));
    // Time passes while the other chain is selected, so the saved suggestion has aged when it is
    // needed again and must still be accepted.
    clock->advance(600'000);
    await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));
    ASSERT_TRUE(wallet->gasSuggestion());
    EXPECT_TRUE(wallet->gasSuggestion()->isFromCache);
    GasFeeSuggestion restored = *wallet->gasSuggestion();
    // The flag is the one field expected to differ. Clearing it on the copy lets a single
    // comparison cover the rest of the suggestion.
    restored.isFromCache = false;
    EXPECT_EQ(restored, fetched);
}

} // namespace
} // namespace corvane::test
