/*
 * Exercises WalletProvider from bootstrap to disposal: how changes are announced, how custom,
 * operator and built-in networks merge and get selected, and how links, addresses and feeds follow
 * the wallet's state. Tests act through the public calls or, to set private state directly,
 * through WalletProviderTestAccess, and await() runs the asynchronous calls to their end. Queued
 * announcements need the event loop, so a test calls settle() and then reads the count in spy. The
 * fixture attaches spy only after the bootstrap has settled, so counts start at zero.
 */
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "core/chains.h"
#include "state/admin_config_provider.h"
#include "state/notification_provider.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"
#include "support/wallet_provider_test_access.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>

namespace corvane {
namespace {

using test::await;

// The default endpoint matters, because switchChainModel() refuses a model without one. isCustom
// is not set here, since addOrUpdateCustomNetwork() marks the entry itself.
ChainModel network(qint64 chainId, const QString& name, const QString& rpcUrl = QStringLiteral("https://rpc.example.org"))
{
    ChainModel model;
    model.chainId = chainId;
    model.name = name;
    model.rpcUrl = rpcUrl;
    model.symbol = QStringLiteral("TST");
    model.explorerUrl = QStringLiteral("https://explorer.example.org");
    return model;
}

AdminChainConfig operatorChain(qint64 chainId, const QString& name)
{
    AdminChainConfig chain;
    chain.chainId = chainId;
    chain.name = name;
    chain.nativeSymbol = QStringLiteral("OPR");
    chain.rpcUrl = QStringLiteral("https://operator.example.org/rpc");
    chain.explorerUrl = QStringLiteral("https://operator-scan.example.org");
    return chain;
}

class WalletProviderTest : public test::PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        wallet = std::make_unique<WalletProvider>();
        // The bootstrap (empty stores) ends within a few turns; its notifications come first.
        ASSERT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
        // Whatever the bootstrap queued is delivered here, before spy exists; otherwise it would
        // add to the first count of a test.
        settle();
        spy = std::make_unique<QSignalSpy>(wallet.get(), &WalletProvider::changed);
    }
    void TearDown() override
    {
        // spy watches the wallet, so it goes first; the wallet in turn goes before the registry
        // and the platform fixture.
        spy.reset();
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        PlatformTest::TearDown();
    }
    WalletProviderTestAccess access() { return {*wallet}; }
    // Runs the event loop long enough for queued notifications and zero timers. A check that
    // nothing was announced means little without it, as a queued signal could still be waiting.
    void settle() { test::spinFor(std::chrono::milliseconds(20)); }

    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<QSignalSpy> spy;
};

// ---- shape and notifications ---------------------------------------------------------------

TEST_F(WalletProviderTest, StartsLockedOnEthereumWithNothingLoaded)
{
    // A second provider is built just for this line, because the fixture's own has already
    // finished its bootstrap. No turn of the event loop runs before the question is asked.
    EXPECT_TRUE(WalletProvider().isBootstrapping());  // from the moment it is built
    EXPECT_TRUE(wallet->isLocked());
    EXPECT_FALSE(wallet->isBootstrapping());
    EXPECT_FALSE(wallet->hasWalletMaterial());
    EXPECT_EQ(wallet->dataState(), WalletDataState::idle);
    EXPECT_EQ(toString(wallet->dataState()), QStringLiteral("WalletDataState.idle"));
    EXPECT_EQ(wallet->currentChain().chainId, 1);
    EXPECT_EQ(wallet->fiatCurrency(), QStringLiteral("USD"));
    EXPECT_EQ(wallet->nativeBalance(), QStringLiteral("0"));
    EXPECT_EQ(wallet->homeSpotlightSymbols(),
              (QStringList{QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("SOL")}));
    ASSERT_TRUE(wallet->rpc());
    EXPECT_EQ(wallet->activeRpcUrl(), Chains::builtIn().first().rpcUrl);
    EXPECT_EQ(wallet->rpc()->configuredChainId(), 1);
    EXPECT_EQ(wallet->observedRpcUrl(), wallet->activeRpcUrl());
    EXPECT_EQ(wallet->observedRpcHealth(), RpcHealthStatus::healthy);
}

TEST_F(WalletProviderTest, TenChangesInOneBurstGiveOneNotificationBeforeTheNextTimer)
{
    for (int i = 0; i < 9; ++i) {
        // Nine scheduleNotify() calls here and one change through setDataState() below make ten
        // requests, which must merge into one signal.
        access().setBalance(QString::number(i));
        access().scheduleNotify();
    }
    access().setDataState(WalletDataState::loading);
    EXPECT_EQ(spy->count(), 0);  // nothing during the burst

    int countWhenTimerFired = -1;
    // The zero timer is started after the burst. A count of 1 at the moment it fires shows that
    // the queued notification runs ahead of it.
    QTimer::singleShot(0, wallet.get(), [&] { countWhenTimerFired = static_cast<int>(spy->count()); });
    settle();
    EXPECT_EQ(countWhenTimerFired, 1);
    EXPECT_EQ(spy->count(), 1);

    // The next burst gets its own notification.
    access().scheduleNotify();
    settle();
    EXPECT_EQ(spy->count(), 2);
}

TEST_F(WalletProviderTest, SettingTheCurrentDataStateQueuesNothing)
{
    // A fresh wallet is already idle, so this is no change. Idle to loaded is one, and repeating
    // loaded is not.
    access().setDataState(WalletDataState::idle);
    settle();
    EXPECT_EQ(spy->count(), 0);
    access().setDataState(WalletDataState::loaded);
    access().setDataState(WalletDataState::loaded);
    settle();
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(toString(wallet->dataState()), QStringLiteral("WalletDataState.loaded"));
}

TEST_F(WalletProviderTest, AnImmediateNotificationLeavesAQueuedOneQueued)
{
    access().scheduleNotify();
    access().notifyNow();
    // The immediate signal is emitted inside the call, so it is counted without settle(). The
    // queued one still comes and makes it 2.
    EXPECT_EQ(spy->count(), 1);
    settle();
    EXPECT_EQ(spy->count(), 2);
}

TEST_F(WalletProviderTest, NothingIsAnnouncedAfterDispose)
{
    // Queued before dispose(), so disposal has to stop a notification that is already waiting as
    // well as the direct one that follows.
    access().scheduleNotify();
    wallet->dispose();
    access().notifyNow();
    settle();
    EXPECT_EQ(spy->count(), 0);
    EXPECT_TRUE(wallet->isDisposed());
}

TEST_F(WalletProviderTest, WatchOnlyAddressCountsAsWalletMaterial)
{
    access().setAddress(QStringLiteral("0x90F8bf6A479f320ead074411a4B0e7944Ea8c9C1"));
    EXPECT_TRUE(wallet->hasWalletMaterial());
}

TEST_F(WalletProviderTest, RepeatedPendingUpdatesAreDropped)
{
    PendingTransactionModel item;
    item.txHash = QStringLiteral("0xabc");
    item.status = PendingTxStatus::confirmed;
    // The service's signal is emitted by hand. settle() follows each one, because two updates in
    // one burst would merge into a single notification and a repeat would not show.
    Q_EMIT wallet->pendingTxService().updated(item);
    settle();
    Q_EMIT wallet->pendingTxService().updated(item);
    settle();
    EXPECT_EQ(spy->count(), 1);
    item.status = PendingTxStatus::failed;
    Q_EMIT wallet->pendingTxService().updated(item);
    settle();
    EXPECT_EQ(spy->count(), 2);
}

// ---- networks --------------------------------------------------------------------------------

TEST_F(WalletProviderTest, CustomNetworkOverridesOperatorAndBuiltInAtTheBuiltInPosition)
{
    // The custom entry is saved before the operator's arrives, and it must keep its precedence
    // when the operator later defines the same id.
    await(wallet->addOrUpdateCustomNetwork(network(56, QStringLiteral("My BSC"))));
    AdminConfigModel config{};
    config.adminChains = QList<AdminChainConfig>{operatorChain(56, QStringLiteral("Operator BSC")),
                                                 operatorChain(777, QStringLiteral("Operator Only"))};
    await(wallet->applyAdminRuntimeConfig(config));

    const QList<ChainModel> networks = wallet->allNetworks();
    qsizetype builtInPosition = -1;
    for (qsizetype i = 0; i < Chains::builtIn().size(); ++i)
        if (Chains::builtIn().at(i).chainId == 56) builtInPosition = i;
    ASSERT_GE(builtInPosition, 0);
    EXPECT_EQ(std::count_if(networks.begin(), networks.end(), [](const ChainModel& c) { return c.chainId == 56; }), 1);
    EXPECT_EQ(networks.at(builtInPosition).name, QStringLiteral("My BSC"));
    EXPECT_TRUE(networks.at(builtInPosition).isCustom);
    // The operator-only chain follows the built-in table and is not custom.
    EXPECT_EQ(networks.size(), Chains::builtIn().size() + 1);
    // 56 takes over its built-in slot and adds nothing to the size; 777 is the one extra entry,
    // placed last.
    EXPECT_EQ(networks.last().chainId, 777);
    EXPECT_FALSE(networks.last().isCustom);
    EXPECT_EQ(wallet->adminNetworks().size(), 2);
}

TEST_F(WalletProviderTest, UnknownIdsGiveFamilyFallbackModels)
{
    // The id decides the model. 100003 gives a Sui model with an endpoint and without EIP-1559,
    // while 999 falls back to an EVM placeholder that is marked custom and has no endpoint. That
    // empty endpoint is what makes a switch to 999 fail.
    const ChainModel sui = wallet->chainModelForChainId(100003);
    EXPECT_EQ(sui.chainId, 100003);
    EXPECT_EQ(sui.name, QStringLiteral("Sui"));
    EXPECT_EQ(sui.symbol, QStringLiteral("SUI"));
    EXPECT_EQ(sui.chainFamily, ChainFamily::sui);
    EXPECT_FALSE(sui.rpcUrl.isEmpty());
    EXPECT_FALSE(sui.supportsEip1559);
    EXPECT_FALSE(sui.isCustom);
    EXPECT_TRUE(sui.rpcUrls.isEmpty());

    const ChainModel unknown = wallet->chainModelForChainId(999);
    EXPECT_EQ(unknown.name, QStringLiteral("Unknown EVM (999)"));
    EXPECT_EQ(unknown.symbol, QStringLiteral("ETH"));
    EXPECT_TRUE(unknown.isCustom);
    EXPECT_TRUE(unknown.supportsEip1559);
    EXPECT_TRUE(unknown.rpcUrl.isEmpty());

    EXPECT_EQ(wallet->chainModelForChainId(137).name, Chains::tryByChainId(137)->name);
}

TEST_F(WalletProviderTest, SwitchChainIgnoresMalformedUnknownAndOperatorIds)
{
    AdminConfigModel config{};
    config.adminChains = QList<AdminChainConfig>{operatorChain(777, QStringLiteral("Operator Only"))};
    await(wallet->applyAdminRuntimeConfig(config));
    const quint64 epoch = wallet->selectionEpoch();
    // In order: no id, an id as text, a fraction, an id without a known network, and a chain that
    // only the operator defines. Text is not converted and 56.5 is not rounded; each request is
    // dropped without an error.
    const QList<QVariantMap> requests{{},
                                      {{QStringLiteral("chainId"), QStringLiteral("56")}},
                                      {{QStringLiteral("chainId"), 56.5}},
                                      {{QStringLiteral("chainId"), 424242}},
                                      {{QStringLiteral("chainId"), 777}}};
    for (const QVariantMap& request : requests) await(wallet->switchChain(request));
    EXPECT_EQ(wallet->currentChain().chainId, 1);
    EXPECT_EQ(wallet->selectionEpoch(), epoch);

    await(wallet->switchChain({{QStringLiteral("chainId"), 56}}));
    EXPECT_EQ(wallet->currentChain().chainId, 56);
    EXPECT_EQ(wallet->selectionEpoch(), epoch + 1);
}

TEST_F(WalletProviderTest, SwitchSavesTheIdRebuildsTheClientAndLoadsTheChainsSets)
{
    using Repo = WalletPreferencesRepository;
    // Each set is stored as JSON that maps a chain id to token ids. The extra hidden entry for
    // chain 1 must not appear after the switch to 56.
    prefs->setString(QString::fromLatin1(Repo::hiddenTokensKey), QStringLiteral(R"({"56":["0xhidden"],"1":["0xeth"]})"));
    prefs->setString(QString::fromLatin1(Repo::favoriteTokensKey), QStringLiteral(R"({"56":["0xfav"]})"));
    prefs->setString(QString::fromLatin1(Repo::spamTokensKey), QStringLiteral(R"({"56":["0xspam"]})"));
    prefs->setString(QString::fromLatin1(Repo::trustedTokensKey), QStringLiteral(R"({"56":["0xtrusted"]})"));
    const auto previousClient = wallet->rpc();

    await(wallet->switchChainModel(*Chains::tryByChainId(56)));
    EXPECT_EQ(wallet->currentChain().chainId, 56);
    EXPECT_NE(wallet->rpc(), previousClient);
    EXPECT_EQ(wallet->rpc()->configuredChainId(), 56);
    EXPECT_EQ(wallet->activeRpcUrl(), Chains::tryByChainId(56)->rpcUrl);
    EXPECT_EQ(prefs->getInt(QString::fromLatin1(NetworkService::selectedChainIdKey)), 56);
    EXPECT_EQ(wallet->hiddenTokenIds(), QStringList{QStringLiteral("0xhidden")});
    EXPECT_EQ(wallet->favoriteTokenIds(), QStringList{QStringLiteral("0xfav")});
    EXPECT_EQ(wallet->spamTokenIds(), QStringList{QStringLiteral("0xspam")});
    EXPECT_EQ(wallet->trustedTokenIds(), QStringList{QStringLiteral("0xtrusted")});
    EXPECT_FALSE(wallet->gasSuggestion().has_value());
    settle();
    // The client, the saved id and four token sets all change, but listeners hear of the switch
    // once.
    EXPECT_EQ(spy->count(), 1);
}

TEST_F(WalletProviderTest, ANetworkWithoutEndpointsIsRefusedAndTheSelectionStays)
{
    const auto client = wallet->rpc();
    const quint64 epoch = wallet->selectionEpoch();
    // The refused switch must leave nothing half done, so chain, client and epoch are compared
    // with their values from before it.
    EXPECT_THROW(await(wallet->switchChainModel(wallet->chainModelForChainId(999))), InvalidArgumentError);
    EXPECT_EQ(wallet->currentChain().chainId, 1);
    EXPECT_EQ(wallet->rpc(), client);
    EXPECT_EQ(wallet->selectionEpoch(), epoch);
}

TEST_F(WalletProviderTest, AddingACustomNetworkSavesAndNotifiesAtOnceWithoutSwitching)
{
    await(wallet->addOrUpdateCustomNetwork(network(31337, QStringLiteral("Local"))));
    EXPECT_EQ(spy->count(), 1);
    ASSERT_EQ(wallet->customNetworks().size(), 1);
    EXPECT_TRUE(wallet->customNetworks().first().isCustom);
    EXPECT_EQ(wallet->currentChain().chainId, 1);
    // A separate NetworkService reads the store, which proves that the entry was saved and is not
    // only in the wallet's memory.
    EXPECT_EQ(await(NetworkService().loadCustomNetworks()).size(), 1);

    await(wallet->addOrUpdateCustomNetwork(network(31337, QStringLiteral("Local renamed"))));
    ASSERT_EQ(wallet->customNetworks().size(), 1);
    EXPECT_EQ(wallet->customNetworks().first().name, QStringLiteral("Local renamed"));

    prefs->failWrites = true;
    // Id 5 is new, so adding it to memory in spite of the failed write would raise the size to 2.
    EXPECT_THROW(await(wallet->addOrUpdateCustomNetwork(network(5, QStringLiteral("Refused")))), StorageError);
    EXPECT_EQ(wallet->customNetworks().size(), 1);  // memory keeps what the store holds
}

TEST_F(WalletProviderTest, RemovingTheCurrentCustomNetworkSwitchesToEthereumOrTheBuiltInTwin)
{
    await(wallet->addOrUpdateCustomNetwork(network(31337, QStringLiteral("Local"))));
    await(wallet->addOrUpdateCustomNetwork(network(56, QStringLiteral("My BSC"))));

    await(wallet->switchChainModel(wallet->chainModelForChainId(31337)));
    ASSERT_EQ(wallet->currentChain().chainId, 31337);
    // 31337 has no built-in entry to fall back on, so its removal selects chain 1.
    await(wallet->removeCustomNetwork(31337));
    EXPECT_EQ(wallet->currentChain().chainId, 1);
    EXPECT_EQ(wallet->currentChain().name, Chains::builtIn().first().name);

    await(wallet->switchChainModel(wallet->chainModelForChainId(56)));
    ASSERT_EQ(wallet->currentChain().name, QStringLiteral("My BSC"));
    await(wallet->removeCustomNetwork(56));
    // The id stays 56 while the record behind it changes from custom to built-in, which is why
    // name and isCustom are checked too.
    EXPECT_EQ(wallet->currentChain().chainId, 56);
    EXPECT_EQ(wallet->currentChain().name, Chains::tryByChainId(56)->name);
    EXPECT_FALSE(wallet->currentChain().isCustom);
    EXPECT_TRUE(wallet->customNetworks().isEmpty());
}

TEST_F(WalletProviderTest, OperatorConfigurationSelectsTheSavedChangedOrSupportedChain)
{
    // The selection rules apply only once the bootstrap is over. They are exercised from 3 down to
    // 1, each step starting from the chain that the one before it selected.
    access().setBootstrapping(false);

    // Rule 3: the current chain is not supported; the first supported network is chosen.
    AdminConfigModel supportedOnly{};
    supportedOnly.supportedChains = QList<qint64>{137, 56};
    await(wallet->applyAdminRuntimeConfig(supportedOnly));
    EXPECT_EQ(wallet->currentChain().chainId, 56);  // 56 comes before 137 in the table

    // Nothing changed: no switch.
    const quint64 epoch = wallet->selectionEpoch();
    await(wallet->applyAdminRuntimeConfig(supportedOnly));
    EXPECT_EQ(wallet->selectionEpoch(), epoch);

    // Rule 2: the operator redefines the current chain.
    AdminConfigModel redefined = supportedOnly;
    // Copied from supportedOnly, so 56 remains supported and only its definition is new. Since the
    // id stays the same, the name and the endpoint have to show that the new record is in use.
    redefined.adminChains = QList<AdminChainConfig>{operatorChain(56, QStringLiteral("Operator BSC"))};
    await(wallet->applyAdminRuntimeConfig(redefined));
    EXPECT_EQ(wallet->currentChain().name, QStringLiteral("Operator BSC"));
    EXPECT_EQ(wallet->activeRpcUrl(), QStringLiteral("https://operator.example.org/rpc"));

    // Rule 1: a saved operator chain comes back once the operator lists it.
    prefs->setInt(QString::fromLatin1(NetworkService::selectedChainIdKey), 777);
    // The saved id is written straight to the store while the wallet is still on 56, as if 777 had
    // been chosen in an earlier run.
    AdminConfigModel withSaved{};
    withSaved.adminChains = QList<AdminChainConfig>{operatorChain(777, QStringLiteral("Operator Only"))};
    await(wallet->applyAdminRuntimeConfig(withSaved));
    EXPECT_EQ(wallet->currentChain().chainId, 777);
}

TEST_F(WalletProviderTest, OperatorConfigurationWhileBootstrappingOnlyStoresTheNetworks)
{
    access().setBootstrapping(true);
    AdminConfigModel config{};
    // Outside the bootstrap, supporting only 56 would move the wallet off chain 1, as rule 3 in
    // the test above shows. During it, the networks are stored and announced once, and the
    // selection stays.
    config.supportedChains = QList<qint64>{56};
    config.adminChains = QList<AdminChainConfig>{operatorChain(777, QStringLiteral("Operator Only"))};
    await(wallet->applyAdminRuntimeConfig(config));
    EXPECT_EQ(wallet->currentChain().chainId, 1);
    EXPECT_EQ(wallet->adminNetworks().size(), 1);
    EXPECT_EQ(wallet->adminConfig(), config);
    settle();
    EXPECT_EQ(spy->count(), 1);
}

// ---- explorer links and addresses --------------------------------------------------------

TEST_F(WalletProviderTest, ExplorerLinksNormaliseTheBaseAndEncodeTheValue)
{
    ChainModel chain = network(31337, QStringLiteral("Local"));
    chain.explorerUrl = QStringLiteral("  scan.example.org///  ");
    await(wallet->addOrUpdateCustomNetwork(chain));
    await(wallet->switchChainModel(wallet->chainModelForChainId(31337)));

    EXPECT_EQ(wallet->explorerTxUrlForCurrentChain(QStringLiteral(" 0xabc ")), QStringLiteral("https://scan.example.org/tx/0xabc"));
    EXPECT_EQ(wallet->explorerTxUrlForCurrentChain(QStringLiteral("   ")), QString());
    EXPECT_EQ(wallet->explorerAddressUrlForCurrentChain(QStringLiteral("0xdef")),
              QStringLiteral("https://scan.example.org/address/0xdef"));
    // The value is encoded as one path segment: / becomes %2F, ? becomes %3F and # becomes %23.
    // Left raw, it could climb out of /token/ or start a query or fragment.
    EXPECT_EQ(wallet->explorerTokenUrlForCurrentChain(QStringLiteral("0x1/../x?y#z")),
              QStringLiteral("https://scan.example.org/token/0x1%2F..%2Fx%3Fy%23z"));
    EXPECT_EQ(wallet->explorerTxUrlForChain(1, QStringLiteral("0xabc")).left(8), QStringLiteral("https://"));
    EXPECT_TRUE(wallet->explorerTxUrlForChain(100003, QStringLiteral("abc")).endsWith(QStringLiteral("/txblock/abc")));
    EXPECT_EQ(wallet->explorerTxUrlForChain(999, QStringLiteral("0xabc")), QString());  // no explorer
}

TEST_F(WalletProviderTest, ExplorerBasesOtherThanHttpGiveNoLink)
{
    const QStringList bases{QStringLiteral("javascript:alert(1)"), QStringLiteral("ftp://scan.example.org"),
                            QStringLiteral("file:///etc"), QStringLiteral("https://"), QStringLiteral("http://exa mple.org")};
    qint64 id = 40000;
    for (const QString& base : bases) {
        // The id is raised before use, so the five bases get 40001 to 40005, the range the next
        // loop walks.
        ChainModel chain = network(++id, QStringLiteral("Odd"));
        chain.explorerUrl = base;
        await(wallet->addOrUpdateCustomNetwork(chain));
    }
    // The network service keeps only http(s) explorers; links over what it kept still hold.
    for (qint64 chainId = 40001; chainId <= id; ++chainId) {
        const QString link = wallet->explorerTxUrlForChain(chainId, QStringLiteral("0xabc"));
        EXPECT_TRUE(link.isEmpty() || link.startsWith(QStringLiteral("https://")) || link.startsWith(QStringLiteral("http://")))
            << link.toStdString();
        EXPECT_FALSE(link.contains(QStringLiteral("javascript"))) << link.toStdString();
    }
    // A chain record that bypasses the network service (an operator chain) is checked too.
    access().setBootstrapping(true);
    // The bootstrapping flag set above makes the call store the operator's chain without selecting
    // a network.
    AdminConfigModel config{};
    AdminChainConfig chain = operatorChain(50001, QStringLiteral("Odd operator"));
    chain.explorerUrl = QStringLiteral("ftp://scan.example.org");
    config.adminChains = QList<AdminChainConfig>{chain};
    await(wallet->applyAdminRuntimeConfig(config));
    EXPECT_EQ(wallet->explorerTxUrlForChain(50001, QStringLiteral("0xabc")), QString());
}

TEST_F(WalletProviderTest, AddressValidationFollowsTheCurrentChainsFamily)
{
    EXPECT_TRUE(wallet->validateAddressForCurrentChain(QStringLiteral("0x90F8bf6A479f320ead074411a4B0e7944Ea8c9C1")));
    EXPECT_FALSE(wallet->validateAddressForCurrentChain(QStringLiteral("HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk")));
}

struct FamilyVector {
    ChainFamily family;
    const char* mnemonic;
    const char* address;
};

// The widely used BIP-39 test phrase; its last word differs because it carries the checksum.
const char* const kAbandon = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

TEST_F(WalletProviderTest, ReceiveAddressesFromThePhraseMatchPublishedAccounts)
{
    const FamilyVector vectors[] = {
        {ChainFamily::solana, kAbandon, "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk"},
        {ChainFamily::tron, kAbandon, "TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH"},
        {ChainFamily::sui,
         "film crazy soon outside stand loop subway crumble thrive popular green nuclear struggle pistol arm wife "
         "phrase warfare march wheat nephew ask sunny firm",
         "0xa2d14fad60c56049ecf75246a481934691214ce413e6a8ae2fe6834c173a6133"},
    };
    VaultService vault;
    for (const auto& vector : vectors) {
        // Stored with blanks and capitals: the phrase is trimmed and lower-cased before use.
        const QByteArray phrase = "  " + QByteArray(vector.mnemonic).toUpper() + "\n";
        // Each round overwrites the phrase of the round before, so an address can only come from
        // its own vector.
        await(vault.storeMnemonic(SecretBytes(QByteArrayView(phrase))));
        EXPECT_EQ(await(wallet->resolveAddressForChainFamily(vector.family)), QString::fromLatin1(vector.address))
            << vector.address;
    }
    // Bitcoin and Monero give no address on this path even with a phrase stored; Bitcoin goes
    // through resolveBitcoinSigningAccount() instead. EVM gives none because it takes the current
    // address, which is not set here.
    EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::bitcoin)), std::nullopt);
    EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::monero)), std::nullopt);
    EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::evm)), std::nullopt);

    // The loop leaves the Sui phrase in the vault, so the shared one has to be stored again.
    await(vault.storeMnemonic(SecretBytes(QByteArrayView(kAbandon))));
    const auto bitcoin = await(wallet->resolveBitcoinSigningAccount());
    ASSERT_TRUE(bitcoin);
    EXPECT_EQ(bitcoin->address, QStringLiteral("bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu"));

    // A wallet that is not HD does not use a stored phrase.
    access().setHdWallet(false);
    // The phrase is still in the vault, so the empty results come from the HD flag alone.
    EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::solana)), std::nullopt);
    EXPECT_EQ(await(wallet->resolveBitcoinSigningAccount()), std::nullopt);
}

TEST_F(WalletProviderTest, StoredFamilyKeysComeBeforeThePhrase)
{
    VaultService vault;
    await(vault.storeMnemonic(SecretBytes(QByteArrayView(kAbandon))));
    // The key is derived at index 3, while the wallet is set to that index only further down. The
    // first match can therefore only come from the stored key, not from the phrase.
    const auto derived = SolanaWalletService().deriveFromMnemonic(QString::fromLatin1(kAbandon), 3);
    await(vault.storeSolanaPrivateKey(SecretBytes(QByteArrayView(derived.privateKeyBase58.toLatin1()))));
    EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::solana)), derived.publicKey);

    // The phrase is used at the current account index.
    await(vault.storeSolanaPrivateKey(SecretBytes(QByteArrayView("   "))));
    // The blank key stored above counts as no key. With the index at 3, the phrase now leads to
    // the same address as before, this time by derivation.
    access().setAccountIndex(3);
    EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::solana)), derived.publicKey);
}

TEST_F(WalletProviderTest, EvmAddressIsTheCurrentAccountInLowerCase)
{
    access().setAddress(QStringLiteral("0x90F8bf6A479f320ead074411a4B0e7944Ea8c9C1"));
    EXPECT_EQ(await(wallet->resolveAddressForChainFamily(ChainFamily::evm)),
              QStringLiteral("0x90f8bf6a479f320ead074411a4b0e7944ea8c9c1"));
}

// ---- feeds -------------------------------------------------------------------------------

TEST_F(WalletProviderTest, CurrentEvmAddressAccessorFollowsTheWalletAndOutlivesIt)
{
    const CurrentEvmAddress accessor = wallet->currentEvmAddressAccessor();
    EXPECT_EQ(accessor(), std::nullopt);
    access().setAddress(QStringLiteral("0x90F8bf6A479f320ead074411a4B0e7944Ea8c9C1"));
    EXPECT_EQ(evmAddressText(accessor()), QStringLiteral("0x90f8bf6a479f320ead074411a4b0e7944ea8c9c1"));
    spy.reset();
    wallet.reset();
    // The accessor is called after the wallet is gone, so it has to notice that and not follow a
    // stale pointer.
    EXPECT_EQ(accessor(), std::nullopt);
}

TEST_F(WalletProviderTest, NotificationChainIdsAreTheSelectionThenRecentTransactionChains)
{
    QList<TransactionModel> transactions;
    for (int i = 0; i < 30; ++i) {
        TransactionModel tx;
        tx.hash = QStringLiteral("0x%1").arg(i);
        // Among the first 24, each i divisible by 3 (8 of them) has chain 0, and the other 16 have
        // ids of their own between 101 and 123. The last six carry 9999, which would appear in the
        // result only if older transactions were read too.
        tx.chainId = i < 24 ? (i % 3 == 0 ? 0 : 100 + i) : 9999;
        transactions.append(tx);
    }
    access().setTransactions(transactions);
    const QList<int> ids = wallet->notificationChainIds();
    EXPECT_EQ(ids.first(), 1);
    EXPECT_EQ(ids.size(), 1 + 16);  // 24 recent, a third of them without a chain
    EXPECT_FALSE(ids.contains(9999));
    EXPECT_FALSE(ids.mid(1).contains(0));
}

TEST_F(WalletProviderTest, FeedKeepsTheNotificationStateInStepWithWalletAndOperator)
{
    AdminConfigProvider admin;
    NotificationProvider notifications;
    feedNotificationProvider(*wallet, admin, notifications);
    ASSERT_TRUE(test::spinUntil([&] { return notifications.runtimeChainIds() == QSet<int>{1}; }));

    TransactionModel tx;
    tx.chainId = 137;
    access().setTransactions({tx});
    await(wallet->switchChainModel(*Chains::tryByChainId(56)));
    // 56 comes from the selection and 137 from the transaction; chain 1 drops out with the switch.
    ASSERT_TRUE(test::spinUntil([&] { return notifications.runtimeChainIds() == (QSet<int>{56, 137}); }));

    // A change of the operator's configuration feeds the wallet's state as it is now.
    TransactionModel other;
    other.chainId = 10;
    access().setTransactions({other});
    admin.applyConfig(std::make_shared<const AdminConfigModel>());
    ASSERT_TRUE(test::spinUntil([&] { return notifications.runtimeChainIds() == (QSet<int>{56, 10}); }));

    // A wallet that goes first ends the feed; the provider keeps working.
    spy.reset();
    // admin outlives the wallet here, so the next configuration reaches the feed with no wallet
    // behind it. The last set of ids has to stay as it was.
    wallet.reset();
    admin.applyConfig(std::make_shared<const AdminConfigModel>());
    settle();
    EXPECT_EQ(notifications.runtimeChainIds(), (QSet<int>{56, 10}));
}

} // namespace
} // namespace corvane
