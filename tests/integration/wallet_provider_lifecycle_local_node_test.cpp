// Wallet state's bootstrap against a real local node: the node's deterministic phrase in the
// vault and the node as the saved network.
#include "core/chain_registry.h"
#include "core/network_service.h"
#include "core/vault_service.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"

#include <QJsonArray>

namespace corvane::test {
namespace {

// Starts wallet state on top of storage prepared beforehand and checks what its bootstrap picks
// up. The fixture swaps in memory-backed preferences and secure storage plus a fake clock; the
// test saves a network, a selected chain and a phrase through the services, and only then
// constructs the wallet that has to find them. Account, chain id and balance are compared with the
// node's own answers, and a lock followed by an unlock must lead back to the same address.
const QString kNodePhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");

class WalletProviderLifecycleLocalNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before going on without a node.
        if (IsSkipped() || HasFatalFailure()) return;
        auto prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        auto clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        ChainRegistry::resetInstanceForTests();
        // Endpoint validation counts as just done, so unlocking probes no public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
    }
    void TearDown() override
    {
        // The wallet goes first, while the stores and the clock it was built on are still
        // installed.
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        Clock::reset();
        LocalEvmNodeTest::TearDown();
    }

    std::unique_ptr<WalletProvider> wallet;
};

TEST_F(WalletProviderLifecycleLocalNodeTest, BootstrapUnlocksTheNodesFirstAccountOnTheSavedNetwork)
{
    ChainModel chain;
    chain.chainId = LocalEvmNode::chainId;
    chain.name = QStringLiteral("Local node");
    chain.symbol = QStringLiteral("ETH");
    chain.rpcUrl = node->url();
    await(NetworkService().saveCustomNetworks({chain}));
    await(NetworkService().saveSelectedChainId(LocalEvmNode::chainId));
    await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kNodePhrase.toUtf8()))));

    // Bootstrapping starts with construction, so the network, the selection and the phrase must
    // all be saved before this line.
    wallet = std::make_unique<WalletProvider>();
    ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));

    const QJsonValue accounts = await(service->rawRequest(QStringLiteral("eth_accounts")));
    EXPECT_FALSE(wallet->isLocked());
    ASSERT_TRUE(wallet->address());
    // Both sides are lower-cased because one address can be written with or without checksum
    // capitals.
    EXPECT_EQ(wallet->address()->toLower(), accounts.toArray().at(0).toString().toLower());
    EXPECT_EQ(wallet->currentChain().chainId, LocalEvmNode::chainId);
    EXPECT_EQ(await(wallet->rpc()->getChainId()), LocalEvmNode::chainId);
    EXPECT_GT(await(wallet->rpc()->getBalance(*wallet->address())), BigInt(0));

    // A lock keeps an HD wallet's account; the next unlock derives its key again.
    wallet->lock();
    EXPECT_TRUE(wallet->isLocked());
    EXPECT_EQ(wallet->accounts().size(), 1);
    EXPECT_TRUE(await(wallet->unlockWithAuthenticationPolicy()));
    EXPECT_EQ(wallet->address()->toLower(), accounts.toArray().at(0).toString().toLower());
}

} // namespace
} // namespace corvane::test
