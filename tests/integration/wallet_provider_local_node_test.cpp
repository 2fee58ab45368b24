// Wallet state against a real local node: a custom network at the node, and the wallet's
// own addresses from the node's deterministic phrase.
#include "core/chain_registry.h"
#include "core/hd_wallet.h"
#include "core/tron/tron_address_codec.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/wallet_provider_test_access.h"

#include <QJsonArray>

namespace corvane::test {
namespace {

// The phrase the node derives its unlocked accounts from (--wallet.deterministic).
const QString kNodePhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");

// Starts each test with empty stores and a wallet whose bootstrap has finished, so a test adds
// just the network, key or phrase it needs. The two helpers take their data from the running node:
// one gives its accounts, the other describes it as a custom network.
class WalletProviderLocalNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        Clock::install(std::make_shared<FakeClock>());
        ChainRegistry::resetInstanceForTests();
        wallet = std::make_unique<WalletProvider>();
        // A timeout here is fatal, and gtest then leaves out the test body, so no test runs on a
        // wallet that is still bootstrapping.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
    }
    void TearDown() override
    {
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        Clock::reset();
    }
    // Asks the node on each call instead of keeping a fixed address. An index past the end gives
    // an empty string, since QJsonArray::at() then returns an undefined value.
    QString nodeAccount(int index)
    {
        const QJsonValue accounts = await(service->rawRequest(QStringLiteral("eth_accounts")));
        return accounts.toArray().at(index).toString();
    }
    ChainModel nodeNetwork()
    {
        ChainModel chain;
        chain.chainId = LocalEvmNode::chainId;
        chain.name = QStringLiteral("Local node");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = node->url();
        chain.explorerUrl = QStringLiteral("https://scan.local.example");
        return chain;
    }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::unique_ptr<WalletProvider> wallet;
};

TEST_F(WalletProviderLocalNodeTest, SwitchToACustomNetworkAtTheNodeTalksToTheNode)
{
    using Repo = WalletPreferencesRepository;
    // The JSON maps a chain id, written as text, to hidden token ids. It goes straight into the
    // store before the switch, so finding 0xhidden afterwards shows that the switch brought in the
    // entry of the newly selected chain.
    prefs->setString(QString::fromLatin1(Repo::hiddenTokensKey), QStringLiteral(R"({"1337":["0xhidden"]})"));
    await(wallet->addOrUpdateCustomNetwork(nodeNetwork()));
    await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));

    EXPECT_EQ(wallet->currentChain().chainId, LocalEvmNode::chainId);
    EXPECT_TRUE(wallet->currentChain().isCustom);
    EXPECT_EQ(wallet->activeRpcUrl(), node->url());
    EXPECT_EQ(await(wallet->rpc()->getChainId()), LocalEvmNode::chainId);
    EXPECT_GT(await(wallet->rpc()->getBalance(nodeAccount(0))), BigInt(0));
    EXPECT_EQ(prefs->getInt(QString::fromLatin1(NetworkService::selectedChainIdKey)), LocalEvmNode::chainId);
    EXPECT_EQ(wallet->hiddenTokenIds(), QStringList{QStringLiteral("0xhidden")});
    EXPECT_EQ(wallet->observedRpcUrl(), node->url());

    // Removing it while selected goes back to Ethereum, with Ethereum's client.
    await(wallet->removeCustomNetwork(LocalEvmNode::chainId));
    EXPECT_EQ(wallet->currentChain().chainId, 1);
    // Read without an await, unlike the getChainId() request above, so this check needs no answer
    // from an Ethereum endpoint.
    EXPECT_EQ(wallet->rpc()->configuredChainId(), 1);
    EXPECT_NE(wallet->activeRpcUrl(), node->url());
    EXPECT_TRUE(wallet->hiddenTokenIds().isEmpty());
}

// Uses one vault in two stages: first it holds just the EVM private key, later the phrase as well.
// The order matters, because the Tron address taken from the EVM key can be seen only while no
// phrase is stored. The expected addresses come from calling the derivation services directly.
TEST_F(WalletProviderLocalNodeTest, ReceiveAddressesOfEveryFamilyFromTheNodePhrase)
{
    const QString evmAddress = nodeAccount(0);
    const EvmPrivateKey key = await(HDWallet::deriveAccountAsync(kNodePhrase, 0));
    ASSERT_EQ(key.address().toLower(), evmAddress.toLower());  // the node and the wallet agree on the phrase

    // EVM: the current account, lower-cased.
    WalletProviderTestAccess{*wallet}.setAddress(key.address());
    EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::evm)), evmAddress.toLower());

    // Tron without a phrase or a Tron key: the EVM key's account, which is the node's
    // account id under Tron's version byte.
    VaultService vault;
    // The temporary byte array behind the view lives until the end of the full expression, so the
    // view stays valid for the whole awaited call.
    await(vault.storePrivateKey(SecretBytes(QByteArrayView(key.toHex().toLatin1()))));
    // mid(2) drops the 0x prefix; the remaining 40 hex digits become the 20-byte account id. With
    // the version byte in front, toBase58() receives 21 bytes.
    const QByteArray accountId = QByteArray::fromHex(evmAddress.mid(2).toLatin1());
    EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::tron)),
              TronAddressCodec::toBase58(QByteArray(1, TronAddressCodec::kVersionByte) + accountId));

    // With the phrase: each family's own account of it, at the current account index.
    await(vault.storeMnemonic(SecretBytes(QByteArrayView(kNodePhrase.toLatin1()))));
    // Two indexes are needed: code that ignored the current account index would pass the round for
    // 0 and fail the one for 2.
    for (int index : {0, 2}) {
        WalletProviderTestAccess{*wallet}.setAccountIndex(index);
        EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::solana)),
                  SolanaWalletService().deriveFromMnemonic(kNodePhrase, index).publicKey);
        EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::sui)),
                  SuiWalletService().deriveFromMnemonic(kNodePhrase, index).address);
        EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::tron)),
                  TronWalletService().deriveFromMnemonic(kNodePhrase, index).address);
        const auto bitcoin = await(wallet->resolveBitcoinSigningAccount());
        ASSERT_TRUE(bitcoin);
        EXPECT_EQ(bitcoin->address, BtcWalletService().deriveFromMnemonic(kNodePhrase, index).address);
        // Mainnet native SegWit in Bech32: "bc" is the network prefix, "1" the separator and "q"
        // the encoding of witness version 0.
        EXPECT_TRUE(bitcoin->address.startsWith(QStringLiteral("bc1q")));
    }
    // Bitcoin has no address by this route even with the phrase stored; the loop above got it from
    // resolveBitcoinSigningAccount() instead.
    EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::bitcoin)), std::nullopt);
}

} // namespace
} // namespace corvane::test
