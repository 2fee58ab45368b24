// Balances, token rows and discovery of wallet state against a real local node, through a
// custom network at the node; the tokens are the hand-assembled contracts of
// data/test_contracts.py.
#include "support/build_paths.h"
#include "core/chain_registry.h"
#include "core/encoding/eip55.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/wallet_provider_assets_test_access.h"
#include "utils/decimal_amount.h"

#include <QFile>
#include <QJsonArray>

namespace corvane::test {
namespace {

const BigInt kSixSupply = BigInt(1'000'000) * pow10(6);

QString word(const BigInt& value) { return toHexString(value).rightJustified(64, u'0'); }

class WalletProviderAssetsNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        PreferencesStore::install(std::make_shared<MemoryPreferencesStore>());
        SecureStore::install(std::make_shared<MemorySecureStore>());
        Clock::install(std::make_shared<FakeClock>());
        ChainRegistry::resetInstanceForTests();
        WalletProvider::Options options;
        options.onTokenRowsPublished = [this](const QList<TokenModel>& rows) { publications.append(rows); };
        wallet = std::make_unique<WalletProvider>(options);
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));

        ChainModel chain;
        chain.chainId = node->configuredChainId();
        chain.name = QStringLiteral("Local node");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = node->url();
        await(wallet->addOrUpdateCustomNetwork(chain));
        await(wallet->switchChainModel(wallet->chainModelForChainId(chain.chainId)));
        owner = account(0);
        access().setAddress(Eip55::checksumAddress(QStringView(owner)));
        access().setAccounts({owner});
        access().setLocked(false);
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
    WalletProviderAssetsTestAccess access() { return {*wallet}; }
    qint64 chainId() const { return node->configuredChainId(); }

    QString account(int index)
    {
        const QJsonValue accounts = await(service->rawRequest(QStringLiteral("eth_accounts")));
        return accounts.toArray().at(index).toString();
    }
    /// Deploys `count` copies of a kit contract from `from`, sent together; their addresses.
    QStringList deploy(const char* file, int count, const QString& from)
    {
        QFile code((corvane::test::testDataDir() + QStringLiteral("/")) + file);
        EXPECT_TRUE(code.open(QIODevice::ReadOnly)) << file;
        const QString data = QString::fromLatin1(code.readAll()).trimmed();
        QStringList hashes;
        for (int i = 0; i < count; ++i) {
            const QJsonObject transaction{{"from", from}, {"data", data}, {"gas", "0x200000"}};
            hashes.append(await(service->rawRequest("eth_sendTransaction", {transaction})).toString());
        }
        QStringList addresses;
        for (const QString& hash : hashes) {
            const auto receipt = await(service->getTransactionReceipt(hash));
            if (!receipt || !receipt->contractAddress || receipt->succeeded != true) {
                ADD_FAILURE() << "deploying " << file << " failed";
                return {};
            }
            addresses.append(*receipt->contractAddress);
        }
        return addresses;
    }
    void storeTracked(const QStringList& identifiers)
    {
        await(wallet->preferences().saveTrackedTokenAddresses({{chainId(), identifiers}}));
    }
    QList<TokenModel> rowsFor(const QString& address) const
    {
        QList<TokenModel> rows;
        for (const TokenModel& token : wallet->tokens())
            if (token.address.toLower() == address.toLower()) rows.append(token);
        return rows;
    }

    std::unique_ptr<WalletProvider> wallet;
    QList<QList<TokenModel>> publications;
    QString owner;
};

TEST_F(WalletProviderAssetsNodeTest, RowsShowTheAccountsBalancesAndOnlyReadMetadataIsCached)
{
    const QString six = deploy("six_decimal_erc20.hex", 1, owner).value(0);
    const QString sink = deploy("payable_sink.hex", 1, owner).value(0);  // answers every call with nothing
    ASSERT_FALSE(six.isEmpty());
    ASSERT_FALSE(sink.isEmpty());
    storeTracked({six.toLower(), QStringLiteral("0x") + six.mid(2).toUpper(), sink, QStringLiteral("0xnotanaddress")});

    await(wallet->loadBalances());

    const BigInt wei = await(service->getBalance(owner));
    ASSERT_EQ(wallet->tokens().size(), 3);
    EXPECT_TRUE(wallet->tokens().at(0).isNative);
    EXPECT_EQ(wallet->tokens().at(0).balance, wei);
    EXPECT_EQ(wallet->nativeBalanceWei(), wei);
    EXPECT_EQ(wallet->nativeBalance(), formatAtomicUnits(wei, 18, 6, {.groupWhole = false, .minFractionDigits = 6}));
    EXPECT_EQ(wallet->accountBalances(), QStringList{wallet->nativeBalance()});

    const QList<TokenModel> sixRows = rowsFor(six);
    ASSERT_EQ(sixRows.size(), 1);  // the mixed-case copy is the same token
    EXPECT_EQ(sixRows.first().address, Eip55::checksumAddress(QStringView(six.toLower())));
    EXPECT_EQ(sixRows.first().symbol, QStringLiteral("SIX"));
    EXPECT_EQ(sixRows.first().decimals, 6);
    EXPECT_EQ(sixRows.first().balance, kSixSupply);
    EXPECT_EQ(await(wallet->tokenMetadataCache().loadEntry(six, chainId()))->name, QStringLiteral("Six Decimal Token"));

    const QList<TokenModel> sinkRows = rowsFor(sink);
    ASSERT_EQ(sinkRows.size(), 1);
    EXPECT_EQ(sinkRows.first().symbol, QStringLiteral("TKN"));
    EXPECT_EQ(sinkRows.first().name, QStringLiteral("Unknown Token"));
    EXPECT_EQ(sinkRows.first().decimals, 18);
    EXPECT_FALSE(await(wallet->tokenMetadataCache().loadEntry(sink, chainId())).has_value());
}

TEST_F(WalletProviderAssetsNodeTest, TwentyTokensLoadInPiecesOfEightEachPublished)
{
    const QStringList tokens = deploy("six_decimal_erc20.hex", 20, owner);
    ASSERT_EQ(tokens.size(), 20);
    storeTracked(tokens);
    publications.clear();

    await(wallet->loadBalances());

    // The native read publishes the rows it found (none yet) on its own; the pieces publish
    // 8, 16 and 20 token rows, and the end of the load once more.
    QList<qsizetype> tokenPublications;
    for (const QList<TokenModel>& rows : publications)
        if (rows.size() > 1) tokenPublications.append(rows.size() - 1);
    EXPECT_EQ(tokenPublications, (QList<qsizetype>{8, 16, 20, 20}));
    ASSERT_EQ(wallet->tokens().size(), 21);
    for (const QString& token : tokens) EXPECT_EQ(rowsFor(token).value(0).balance, kSixSupply) << token.toStdString();
}

TEST_F(WalletProviderAssetsNodeTest, AChainSwitchDuringALoadDropsWhatTheLoadFound)
{
    const QStringList tokens = deploy("six_decimal_erc20.hex", 3, owner);
    storeTracked(tokens);
    publications.clear();

    // The other chain's endpoint refuses at once: its own pass fails fast, and nothing of
    // the outside world is asked.
    ChainModel other;
    other.chainId = 990001;
    other.name = QStringLiteral("Other");
    other.symbol = QStringLiteral("OTH");
    other.rpcUrl = QStringLiteral("http://127.0.0.1:9/");
    await(wallet->addOrUpdateCustomNetwork(other));

    QCoro::Task<void> load = wallet->loadBalances();
    await(wallet->switchChainModel(wallet->chainModelForChainId(other.chainId)));
    await(std::move(load));

    // The switch's own pass on the new chain publishes its rows; none is a row the load on
    // the old chain found.
    EXPECT_EQ(wallet->currentChain().chainId, other.chainId);
    const auto holdsAnOldRow = [&tokens](const QList<TokenModel>& rows) {
        for (const TokenModel& row : rows)
            for (const QString& token : tokens)
                if (row.address.compare(token, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    for (const QList<TokenModel>& rows : publications) EXPECT_FALSE(holdsAnOldRow(rows));
    EXPECT_FALSE(holdsAnOldRow(wallet->tokens()));
    for (const TokenModel& row : wallet->tokens()) EXPECT_TRUE(row.isNative) << row.symbol.toStdString();
    EXPECT_EQ(wallet->nativeBalance(), QStringLiteral("0"));
}

/// A node whose chain id is Base's, so that the chain has a default token.
class WalletProviderDiscoveryNodeTest : public WalletProviderAssetsNodeTest {
protected:
    static void SetUpTestSuite() { startNode(8453); }
};

TEST_F(WalletProviderDiscoveryNodeTest, DiscoveryTracksHeldTokensOnlyAndNeverTheDefaultToken)
{
    const QString held = deploy("six_decimal_erc20.hex", 1, owner).value(0);
    const QString notHeld = deploy("six_decimal_erc20.hex", 1, account(1)).value(0);
    ASSERT_FALSE(held.isEmpty());
    ASSERT_FALSE(notHeld.isEmpty());
    // The default token of the chain, with the same code, holding 5 tokens of the owner.
    const QString defaultToken = *WalletProvider::defaultTokenForChain(8453);
    const QJsonValue code = await(service->rawRequest("eth_getCode", {held, "latest"}));
    await(service->rawRequest("evm_setAccountCode", {defaultToken, code}));
    await(service->rawRequest("evm_setAccountStorageAt",
                              {defaultToken, "0x" + QString(24, u'0') + owner.mid(2).toLower(), "0x" + word(5'000'000)}));
    ASSERT_EQ(await(service->getTokenBalance(defaultToken, owner)).value, BigInt(5'000'000));

    auto popular = [&](const QString& address, const QString& symbol) {
        return DiscoveredTokenModel{.chainId = 8453, .address = address, .symbol = symbol, .name = symbol, .decimals = 6};
    };
    access().setPopularTable({{8453, {popular(defaultToken, QStringLiteral("USDC")), popular(notHeld, QStringLiteral("ZERO")),
                                      popular(held, QStringLiteral("HELD"))}}});

    await(wallet->rescanTokens());

    EXPECT_EQ(await(wallet->preferences().loadTrackedTokenAddresses()).value(8453), QStringList{held});
    EXPECT_FALSE(wallet->isDiscoveringTokens());
    EXPECT_TRUE(wallet->isTokenTracked(held));
    EXPECT_FALSE(wallet->isTokenTracked(notHeld));
    // The balance load that followed shows the find next to the default token.
    EXPECT_EQ(rowsFor(held).value(0).balance, kSixSupply);
    EXPECT_EQ(rowsFor(defaultToken).value(0).balance, BigInt(5'000'000));
}

} // namespace
} // namespace corvane::test
