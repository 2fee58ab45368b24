// Custom tokens and the add-by-contract checks against a real local node with the deployed
// ERC-20 of data/minimal_erc20.py ("Test Token", "TST", 18 decimals).
#include "support/build_paths.h"
#include "core/chain_registry.h"
#include "core/encoding/eip55.h"
#include "features/token/add_custom_token_sheet.h"
#include "features/token/token_management_screen.h"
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

#include <QFile>
#include <QJsonArray>
#include <QLineEdit>

namespace corvane::test {
namespace {

// The fixture builds a WalletProvider on in-memory stores and a fake clock, adds the running node
// to it as a custom network and deploys the token contract anew for each test. One test reads the
// contract through CustomTokenService, which is handed the chain id and URL; the other goes
// through AddByContractSheet, which works on the wallet. The order in SetUp matters: stores and
// clock are in place before the wallet is built, and the owner is known before deployToken sends
// from it.
class TokenManagementNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this check the rest would run on a node that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        // The registry outlives a single test, so it is reset here and again in TearDown to keep
        // one test's state out of the next.
        ChainRegistry::resetInstanceForTests();
        wallet = std::make_unique<WalletProvider>();
        // Bootstrapping needs the event loop to turn; the network is added only once it is over.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
        ChainModel chain;
        chain.chainId = node->configuredChainId();
        chain.name = QStringLiteral("Local node");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = node->url();
        await(wallet->addOrUpdateCustomNetwork(chain));
        // Switches to the model looked up by chain id, not to the local one, so the entry just
        // added is what gets used.
        await(wallet->switchChainModel(wallet->chainModelForChainId(chain.chainId)));
        owner = account();
        // Address, accounts and lock state are set directly, so no key is imported and nothing has
        // to be unlocked.
        WalletProviderAssetsTestAccess access{*wallet};
        access.setAddress(Eip55::checksumAddress(QStringView(owner)));
        access.setAccounts({owner});
        access.setLocked(false);
        token = deployToken();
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
    QString account()
    {
        // If the answer is not an array or is empty, this gives an empty string.
        const QJsonValue accounts = await(service->rawRequest(QStringLiteral("eth_accounts")));
        return accounts.toArray().at(0).toString();
    }
    QString deployToken()
    {
        QFile file((corvane::test::testDataDir() + QStringLiteral("/minimal_erc20.hex")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // The line end after the hex must go, or it would become part of the transaction data.
        const QString code = QString::fromLatin1(file.readAll()).trimmed();
        // Without a "to" field the transaction creates a contract. The node signs it, as the
        // sender is one of its own accounts.
        const QJsonObject transaction{{"from", owner}, {"data", code}, {"gas", "0x100000"}};
        const QString hash = await(service->rawRequest("eth_sendTransaction", {transaction})).toString();
        const auto receipt = await(service->getTransactionReceipt(hash));
        // The failure recorded here is not fatal; the empty address returned with it is what stops
        // each test at its first assertion.
        if (!receipt || !receipt->contractAddress) {
            ADD_FAILURE() << "no contract address";
            return {};
        }
        return *receipt->contractAddress;
    }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<WalletProvider> wallet;
    QString owner;
    QString token;
};

TEST_F(TokenManagementNodeTest, TheCustomTokenServiceReadsTheContractAndStoresExactlyTheStoredForm)
{
    ASSERT_FALSE(token.isEmpty());
    CustomTokenService custom;
    const std::optional<CustomToken> read = await(custom.fetchTokenMetadata(token, node->configuredChainId(), node->url()));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->name, "Test Token");
    EXPECT_EQ(read->symbol, "TST");
    EXPECT_EQ(read->decimals, 18);
    await(custom.saveToken(*read));
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(clock->nowMs());
    // The stored form is compared as text, so key order, the null logo and a time with
    // milliseconds but no zone all count.
    const QString expected = QStringLiteral("{\"address\":\"") + token + QStringLiteral("\",\"name\":\"Test Token\",") +
                             QStringLiteral("\"symbol\":\"TST\",\"decimals\":18,\"chainId\":") +
                             QString::number(node->configuredChainId()) + QStringLiteral(",\"logoUrl\":null,\"addedAt\":\"") +
                             at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QStringLiteral("\"}");
    EXPECT_EQ(prefs->getStringList(CustomTokenService::storageKey).value_or(QStringList()), QStringList{expected});
    // An account holds no code: no token.
    EXPECT_FALSE(await(custom.fetchTokenMetadata(owner, node->configuredChainId(), node->url())).has_value());
}

TEST_F(TokenManagementNodeTest, AddByContractValidatesAgainstTheContractAndAddsWhatItValidated)
{
    ASSERT_FALSE(token.isEmpty());
    struct Case {
        QString identifier;
        QString symbol;
        QString decimals;
        QString status;
        QString symbolAfter;
    };
    // The first two cases pass: a lower-case address and the symbol "tst" both end in the
    // contract's own "TST". The next two each give one wrong value and leave the other field
    // empty, so the message can only come from that one.
    const QList<Case> cases{
        {token.toLower(), {}, {}, "Contract metadata validated", "TST"},
        {token, "tst", {}, "Contract metadata validated", "TST"},
        {token, {}, "6", "Exception: Decimals mismatch: expected 18 from contract", {}},
        {token, "ABC", {}, "Exception: Symbol mismatch: expected TST from contract", {}},
        {owner, {}, {}, "Exception: No contract deployed at this address", {}},
    };
    for (const Case& c : cases) {
        // A new sheet for each case keeps detected values and status from carrying over.
        AddByContractSheet sheet(*wallet, nullptr);
        sheet.identifierField()->setText(c.identifier);
        sheet.symbolField()->setText(c.symbol);
        sheet.decimalsField()->setText(c.decimals);
        await(sheet.validateContract(false));
        ASSERT_TRUE(sheet.status().has_value()) << c.identifier.toStdString();
        EXPECT_EQ(*sheet.status(), c.status) << c.identifier.toStdString();
        // An empty symbolAfter marks a case that must fail, where no symbol may be left as
        // detected.
        if (c.symbolAfter.isEmpty()) {
            EXPECT_FALSE(sheet.detectedSymbol().has_value());
            continue;
        }
        EXPECT_EQ(sheet.symbolField()->text(), c.symbolAfter);
        EXPECT_EQ(sheet.nameField()->text(), "Test Token");
        EXPECT_EQ(sheet.decimalsField()->text(), "18");
        EXPECT_EQ(sheet.detectedDecimals(), 18);
    }

    // Here addToken runs without an earlier validateContract, and the status shows that it
    // validated by itself. The lower-case entry must also be found under the address as deployed.
    AddByContractSheet sheet(*wallet, nullptr);
    sheet.identifierField()->setText(token.toLower());
    await(sheet.addToken());
    ASSERT_TRUE(test::spinUntil([&] { return wallet->isTokenTracked(token); }));
    EXPECT_EQ(sheet.status().value_or(QString()), "Contract metadata validated");
}

} // namespace
} // namespace corvane::test
