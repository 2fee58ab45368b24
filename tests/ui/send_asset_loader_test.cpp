// The send wizard's sendable assets and sending accounts, loaded against loopback stand-ins
// of every chain family's node.
#include "core/bitcoin/btc_wallet_service.h"
#include "core/chains.h"
#include "core/solana/solana_wallet_service.h"
#include "core/sui/sui_wallet_service.h"
#include "core/tron/tron_wallet_service.h"
#include "core/vault_service.h"
#include "features/send/send_asset_loader.h"
#include "support/await.h"
#include "support/platform_fixture.h"
#include "support/send_chain_stand_ins.h"
#include "support/send_wallet_fixture.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kEvmKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kEvmAddress = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";

// A private key of 32 equal bytes gives a well-formed address that is the same on each run, and
// another byte gives another address. The tests use these as token contract addresses.
QString tronAddressOfByte(char byte) { return TronWalletService::addressFromPrivateKey(QByteArray(32, byte)); }

class SendAssetLoaderTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        chains.install();
    }
    void TearDown() override
    {
        chains.uninstall();
        PlatformTest::TearDown();
    }

    SendWalletSnapshot snapshot(qint64 chainId = 1) const
    {
        SendWalletSnapshot s;
        s.evmAddress = QString::fromLatin1(kEvmAddress);
        s.selectedNetwork = Chains::tryByChainId(chainId).value();
        // The wallet state's own balance is 0 by default, so an amount that appears for ETH in a
        // test must have come from the node or from a text the test set itself.
        s.nativeBalanceText = QStringLiteral("0");
        s.fiatCurrency = QStringLiteral("EUR");
        s.allNetworks = Chains::builtIn();
        return s;
    }

    // Passing nullopt loads without a phrase, as for a wallet imported from a key. The secret is
    // moved into the loader, so each call makes its own, and a new loader is built each time so
    // that nothing carries over from an earlier load.
    SendAssetLoadResult load(const SendWalletSnapshot& s, std::optional<QString> phrase = QString::fromLatin1(kPhrase))
    {
        std::optional<SecretBytes> words;
        if (phrase) words = secretText(*phrase);
        return await(SendAssetLoader(chains.loaderOptions()).load(s, std::move(words)));
    }

    // The pointer leads into the result's own list, so it is good for as long as that result
    // lives. A missing id gives null, which tests use to show that a row is not listed.
    static const SendAsset* find(const SendAssetLoadResult& result, const QString& id)
    {
        for (const SendAsset& asset : result.assets) {
            if (asset.id == id) return &asset;
        }
        return nullptr;
    }

    SendChainStandIns chains;
};

TEST_F(SendAssetLoaderTest, APhraseGivesEveryFamilyItsAccountAndNativeEntriesInOrder)
{
    // In base units these are 7 ETH at 18 decimals, 2.5 SOL at 9, 1.5 BTC at 8 and 3 TRX at 6. The
    // figures differ, so a balance that lands on the wrong family shows up.
    chains.weiHex = QStringLiteral("0x6124fee993bc0000");  // 7 ETH
    chains.lamports = 2'500'000'000;
    chains.btcFundedSats = 150'000'000;
    chains.sun = 3'000'000;
    const SendAssetLoadResult result = load(snapshot());

    QStringList ids;
    for (const SendAsset& asset : result.assets) ids.append(asset.id);
    EXPECT_EQ(ids, (QStringList{"ethereum", "btc", "solana", "sui", "tron"}));
    // The account keys are expected in alphabetical order, unlike the assets above, which are
    // expected in the order the wizard lists them.
    EXPECT_EQ(result.accounts.keys(), (QStringList{"bitcoin", "ethereum", "solana", "sui", "tron"}));

    const QString phrase = QString::fromLatin1(kPhrase);
    EXPECT_EQ(result.accounts.value("bitcoin").address, BtcWalletService().deriveFromMnemonic(phrase, 0).address);
    EXPECT_EQ(result.accounts.value("solana").address, SolanaWalletService().deriveFromMnemonic(phrase, 0).publicKey);
    EXPECT_EQ(result.accounts.value("sui").address, SuiWalletService().deriveFromMnemonic(phrase, 0).address);
    EXPECT_EQ(result.accounts.value("tron").address, TronWalletService().deriveFromMnemonic(phrase, 0).address);
    for (const QString& family : {QStringLiteral("bitcoin"), QStringLiteral("solana"), QStringLiteral("sui"),
                                  QStringLiteral("tron")}) {
        EXPECT_EQ(result.accounts.value(family).keySource, SendKeySource::mnemonic) << family.toStdString();
    }
    // The EVM account is taken from the snapshot and put in lower case, not derived from the
    // phrase, which is why its key source differs from that of the other four families.
    EXPECT_EQ(result.accounts.value("ethereum").address, QString::fromLatin1(kEvmAddress).toLower());
    EXPECT_EQ(result.accounts.value("ethereum").keySource, SendKeySource::walletState);

    const SendAsset* eth = find(result, "ethereum");
    ASSERT_NE(eth, nullptr);
    EXPECT_EQ(eth->chainId, 1);
    EXPECT_DOUBLE_EQ(eth->balance, 7.0) << "on Ethereum itself the balance service's figure serves";
    EXPECT_DOUBLE_EQ(find(result, "btc")->balance, 1.5);
    EXPECT_DOUBLE_EQ(find(result, "solana")->balance, 2.5);
    EXPECT_DOUBLE_EQ(find(result, "tron")->balance, 3.0);
    EXPECT_EQ(find(result, "btc")->decimals, 8);
    EXPECT_EQ(find(result, "tron")->decimals, 6);
    for (const SendAsset& asset : result.assets) {
        EXPECT_TRUE(asset.available) << asset.id.toStdString();
        EXPECT_EQ(asset.fiatCurrency, "EUR") << "natives are valued in the user's currency";
    }
}

TEST_F(SendAssetLoaderTest, AWalletOfAnEvmKeyGetsOnlyTheTronAccountOfThatKey)
{
    // The key goes into the vault before the load, and no phrase is passed, so this key is the one
    // thing an account can be made from. Bitcoin, Solana and Sui keep their rows but have no owner
    // address and cannot be chosen.
    await(VaultService().storePrivateKey(secretText(QString::fromLatin1(kEvmKey))));
    const SendAssetLoadResult result = load(snapshot(), std::nullopt);

    EXPECT_EQ(result.accounts.keys(), (QStringList{"ethereum", "tron"}));
    EXPECT_EQ(result.accounts.value("tron").address,
              TronWalletService().importFromPrivateKeyHex(QString::fromLatin1(kEvmKey)).address);
    EXPECT_EQ(result.accounts.value("tron").keySource, SendKeySource::evmVaultKey);
    for (const char* id : {"btc", "solana", "sui"}) {
        const SendAsset* native = find(result, id);
        ASSERT_NE(native, nullptr);
        EXPECT_FALSE(native->available) << id;
        EXPECT_TRUE(native->ownerAddress.isEmpty()) << id;
    }
    EXPECT_TRUE(find(result, "tron")->available);
}

TEST_F(SendAssetLoaderTest, AStoredFamilyKeyWinsOverThePhrase)
{
    // The stored key comes from account index 3, while the phrase alone would give index 0. The
    // two addresses differ, so the check can tell which key was used. Bitcoin has no stored key
    // and still takes the phrase.
    const QString base58 = SolanaWalletService().deriveFromMnemonic(QString::fromLatin1(kPhrase), 3).privateKeyBase58;
    await(VaultService().storeSolanaPrivateKey(secretText(base58)));
    const SendAssetLoadResult result = load(snapshot());
    EXPECT_EQ(result.accounts.value("solana").keySource, SendKeySource::vaultKey);
    EXPECT_EQ(result.accounts.value("solana").address,
              SolanaWalletService().deriveFromMnemonic(QString::fromLatin1(kPhrase), 3).publicKey);
    EXPECT_EQ(result.accounts.value("bitcoin").keySource, SendKeySource::mnemonic);
}

TEST_F(SendAssetLoaderTest, AnotherNetworkCallingItsCoinEthShowsWalletStatesBalanceThere)
{
    // The node's 7 ETH must not appear here: they belong to Ethereum, while the selected network
    // uses the same symbol for its own coin. The 1.5 of wallet state is used instead, worth 1.5 x
    // 2000 = 3000.
    chains.weiHex = QStringLiteral("0x6124fee993bc0000");  // Ethereum's own 7 ETH
    SendWalletSnapshot s = snapshot(42161);
    ASSERT_EQ(s.selectedNetwork.symbol, "ETH");
    s.nativeBalanceText = QStringLiteral("1.5");
    s.nativePrice = 2000;
    const SendAsset* eth = nullptr;
    const SendAssetLoadResult result = load(s);
    eth = find(result, "ethereum");
    ASSERT_NE(eth, nullptr);
    EXPECT_EQ(eth->chainId, 42161);
    EXPECT_EQ(eth->networkLabel, s.selectedNetwork.name);
    EXPECT_DOUBLE_EQ(eth->balance, 1.5);
    EXPECT_DOUBLE_EQ(eth->fiatValue, 3000);
}

TEST_F(SendAssetLoaderTest, TheEvmEntryFollowsTheFirstEvmNetworkWhenASolanaChainIsSelected)
{
    SendWalletSnapshot s = snapshot();
    s.selectedNetwork = ChainModel{.chainId = 100002, .name = "Solana", .symbol = "SOL", .chainFamily = ChainFamily::solana};
    // Network 137 stands before Ethereum in this list, so the expected 137 shows that the order of
    // the list decides and that Ethereum gets no preference.
    s.allNetworks = {s.selectedNetwork, Chains::tryByChainId(137).value(), Chains::tryByChainId(1).value()};
    const SendAssetLoadResult result = load(s);
    EXPECT_EQ(find(result, "ethereum")->chainId, 137);
    s.allNetworks = {s.selectedNetwork};
    EXPECT_EQ(find(load(s), "ethereum")->chainId, 1) << "without any EVM network: the built-in Ethereum";
}

TEST_F(SendAssetLoaderTest, BalanceTextsThatAreNoPlainNumberCountAsZero)
{
    struct Case {
        const char* text;
        double balance;
    };
    // A text that is no number and a real zero both end as 0 through value_or, so this loop does
    // not tell them apart; the check after it looks at the empty result itself. A comma, an
    // exponent, a sign or letters after the digits spoil the whole text, so 12abc is not read as
    // 12.
    for (const Case& c : {Case{"2.25", 2.25}, Case{"0,5", 0}, Case{"1e-3", 0}, Case{"-1", 0}, Case{"", 0},
                          Case{"12abc", 0}, Case{"nan", 0}}) {
        EXPECT_EQ(SendAssetLoader::plainDecimal(QString::fromLatin1(c.text)).value_or(0), c.balance) << c.text;
    }
    EXPECT_FALSE(SendAssetLoader::plainDecimal(QString(101, u'1')).has_value()) << "longer texts are not read";
}

TEST_F(SendAssetLoaderTest, Erc20RowsAreListedWithZeroBalancesAndValuedInUsd)
{
    SendWalletSnapshot s = snapshot();
    // Three cases in one list: a token with a balance, 12'500'000 units at 6 decimals or 12.5
    // USDC, a token with none, and the native coin, which the loader already lists on its own.
    s.tokens = {
        TokenModel{.address = "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", .symbol = "USDC", .name = "USD Coin",
                   .decimals = 6, .balance = BigInt(12'500'000), .priceUsd = 1.0},
        TokenModel{.address = "0xdAC17F958D2ee523a2206206994597C13D831ec7", .symbol = "USDT", .name = "<b>Tether</b>",
                   .decimals = 6, .balance = BigInt(0)},
        TokenModel{.address = "", .symbol = "ETH", .name = "Ether", .decimals = 18, .balance = BigInt(1), .isNative = true},
    };
    const SendAssetLoadResult result = load(s);
    const SendAsset* usdc = find(result, "erc20_0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
    ASSERT_NE(usdc, nullptr);
    EXPECT_EQ(*usdc->erc20Address, "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48") << "the sending address keeps its case";
    EXPECT_EQ(usdc->networkLabel, "Ethereum (USD Coin)");
    EXPECT_DOUBLE_EQ(usdc->balance, 12.5);
    EXPECT_DOUBLE_EQ(usdc->fiatValue, 12.5);
    EXPECT_EQ(usdc->fiatCurrency, "USD") << "a token's value is its USD value, not the user's currency";
    EXPECT_TRUE(usdc->available);
    EXPECT_TRUE(usdc->isEvm());
    const SendAsset* usdt = find(result, "erc20_0xdac17f958d2ee523a2206206994597c13d831ec7");
    ASSERT_NE(usdt, nullptr);
    // A token without a balance is still listed but cannot be chosen, unlike TRC-20 tokens and Sui
    // coins, whose zero rows are left out altogether.
    EXPECT_FALSE(usdt->available);
    // Five native entries and two ERC-20 rows. Without an EVM address the two token rows go, and
    // the five natives stay, with ethereum no longer available.
    EXPECT_EQ(result.assets.size(), 7) << "the native row of the token list is not listed again";

    s.evmAddress.reset();
    const SendAssetLoadResult noAddress = load(s);
    EXPECT_EQ(noAddress.assets.size(), 5) << "without an EVM address there are no ERC-20 rows";
    EXPECT_FALSE(find(noAddress, "ethereum")->available);
}

TEST_F(SendAssetLoaderTest, ZeroTrc20RowsAndTheNativeSuiCoinAreNotListed)
{
    const QString held = tronAddressOfByte('\x11');
    const QString empty = tronAddressOfByte('\x22');
    // Amounts arrive as text in base units, so 2500000 at 6 decimals is 2.5. The empty token gets
    // metadata as well, so its absence from the list is due to the zero balance and not to a
    // failed lookup.
    chains.trc20 = QJsonArray{QJsonObject{{held, "2500000"}}, QJsonObject{{empty, "0"}}};
    chains.trc20Metadata.insert(held, QJsonObject{{"symbol", "usdt"}, {"name", "Tether USD"}, {"decimals", 6}});
    chains.trc20Metadata.insert(empty, QJsonObject{{"symbol", "ZERO"}, {"decimals", 6}});
    const QString coin = QStringLiteral("0xAbC::usdc::USDC");
    // The native coin appears under both its short and its zero-padded type, and neither may
    // become a token row, since SUI is already listed as a native entry. NIL has metadata but no
    // balance.
    chains.suiBalances = QJsonArray{
        QJsonObject{{"coinType", "0x2::sui::SUI"}, {"totalBalance", "5000000000"}},
        QJsonObject{{"coinType", "0x0000000000000000000000000000000000000000000000000000000000000002::sui::SUI"},
                    {"totalBalance", "5000000000"}},
        QJsonObject{{"coinType", coin}, {"totalBalance", "1500000"}},
        QJsonObject{{"coinType", "0xdead::nothing::NIL"}, {"totalBalance", "0"}},
    };
    chains.suiMetadata.insert(coin, QJsonObject{{"symbol", "USDC"}, {"decimals", 6}, {"name", "USD Coin"}});
    chains.suiMetadata.insert("0xdead::nothing::NIL", QJsonObject{{"symbol", "NIL"}, {"decimals", 6}});
    const SendAssetLoadResult result = load(snapshot());

    QStringList tokenIds;
    for (const SendAsset& asset : result.assets) {
        if (!asset.isNative()) tokenIds.append(asset.id);
    }
    // Ids are put in lower case, while the contract address and the coin type checked below keep
    // the case the node gave them, as these are what a transfer has to name.
    EXPECT_EQ(tokenIds, (QStringList{"trc20_" + held.toLower(), "sui_coin_0xabc::usdc::usdc"}));
    const SendAsset* trc = find(result, "trc20_" + held.toLower());
    EXPECT_EQ(trc->networkLabel, "Tron (Tether USD)");
    EXPECT_EQ(*trc->trc20Address, held);
    EXPECT_DOUBLE_EQ(trc->balance, 2.5);
    const SendAsset* sui = find(result, "sui_coin_0xabc::usdc::usdc");
    // The Sui label carries the symbol although the metadata also has a name, while the Tron label
    // above carries the name.
    EXPECT_EQ(sui->networkLabel, "Sui (USDC)");
    EXPECT_EQ(*sui->suiCoinType, coin);
    EXPECT_DOUBLE_EQ(sui->balance, 1.5);
}

TEST_F(SendAssetLoaderTest, AFailedSplQueryDropsOnlyTheSplRows)
{
    // The public key of another derived account serves as the mint, because it is a well-formed
    // Solana address.
    const QString mint = SolanaWalletService().deriveFromMnemonic(QString::fromLatin1(kPhrase), 7).publicKey;
    chains.splAccounts = QJsonArray{SendChainStandIns::splAccount("TokenAcct1111", mint, "4200000", 6)};
    const QString held = tronAddressOfByte('\x11');
    chains.trc20 = QJsonArray{QJsonObject{{held, "1000000"}}};
    const SendAssetLoadResult ok = load(snapshot());
    const SendAsset* spl = find(ok, "spl_" + mint.toLower());
    ASSERT_NE(spl, nullptr);
    EXPECT_EQ(*spl->splMint, mint);
    EXPECT_EQ(*spl->splTokenAccount, "TokenAcct1111");
    EXPECT_TRUE(spl->networkLabel.startsWith("Solana ("));
    EXPECT_DOUBLE_EQ(spl->balance, 4.2);

    // The same balances are loaded once more with the SPL query failing. Five natives and the
    // TRC-20 row make 6, so a single failing query neither throws nor empties the rest.
    chains.splFails = true;
    const SendAssetLoadResult failed = load(snapshot());
    EXPECT_EQ(find(failed, "spl_" + mint.toLower()), nullptr);
    EXPECT_NE(find(failed, "trc20_" + held.toLower()), nullptr) << "the other families' tokens stay";
    EXPECT_EQ(failed.assets.size(), 6);
}

TEST_F(SendAssetLoaderTest, AStoredKeyThatCannotBeImportedFailsTheWholeLoad)
{
    await(VaultService().storeBitcoinPrivateKey(secretText(QStringLiteral("not a key"))));
    // A valid phrase is at hand, yet the load must not fall back to it: that would show another
    // account than the one the stored key was meant for. The error has to come through to the
    // caller.
    EXPECT_ANY_THROW(load(snapshot()));
}

TEST(SendAssetSelection, TheSelectionFallsBackToAChoosableEntry)
{
    auto asset = [](const char* id, bool available, double balance) {
        SendAsset a;
        a.id = QString::fromLatin1(id);
        a.available = available;
        a.balance = balance;
        return a;
    };
    // The list puts an available entry with no balance first and the one with a balance last, so a
    // choice by position and a choice by balance give different results.
    const QList<SendAsset> list{asset("ethereum", true, 0), asset("btc", false, 0), asset("erc20_x", false, 0),
                                asset("solana", true, 2)};
    EXPECT_EQ(reselectedAssetId(list, "ethereum"), "ethereum") << "an available native with 0 stays selected";
    EXPECT_EQ(reselectedAssetId(list, "erc20_x"), "solana") << "a token that lost its balance gives way";
    // An unknown id gets the available entry that has a balance, solana, and not ethereum, which
    // comes first with 0.
    EXPECT_EQ(reselectedAssetId(list, "gone"), "solana");
    // The fallback in steps: with no balance anywhere the available entry is taken, with nothing
    // available the first one, and an empty list gives the id back unchanged.
    EXPECT_EQ(reselectedAssetId({asset("a", false, 0), asset("b", true, 0)}, "x"), "b");
    EXPECT_EQ(reselectedAssetId({asset("a", false, 0)}, "x"), "a");
    EXPECT_EQ(reselectedAssetId({}, "x"), "x");
    EXPECT_EQ(selectedSendAsset({}, "x"), SendAsset::placeholder());
    // Looking up an unknown id gives the first entry, not the one reselectedAssetId would pick.
    // The id therefore has to be reselected after a load, before it is looked up.
    EXPECT_EQ(selectedSendAsset(list, "gone").id, "ethereum");
}

TEST(SendAssetSelection, SearchMatchesSymbolsAndLabelsAndNamesResolveByFamily)
{
    SendAsset sol;
    sol.id = "solana";
    sol.symbol = "SOL";
    sol.networkLabel = "Solana";
    sol.chainId = send_chain::solana;
    // The token is a copy of the native entry and so shares its chain id; the mint is what sets it
    // apart when the native asset of that chain is asked for below.
    SendAsset spl = sol;
    spl.id = "spl_m";
    spl.symbol = "BONK";
    spl.networkLabel = "Solana (Bonk)";
    spl.splMint = "m";
    SendAsset eth = SendAsset::placeholder();
    SendAsset usdc = eth;
    usdc.id = "erc20_u";
    usdc.symbol = "USDC";
    usdc.networkLabel = "Ethereum (USD Coin)";
    usdc.erc20Address = "u";
    const QList<SendAsset> list{eth, sol, spl, usdc};
    auto ids = [&](const char* query) {
        QStringList out;
        for (const SendAsset& a : matchingSendAssets(list, QString::fromLatin1(query))) out.append(a.id);
        return out;
    };
    // The query is trimmed and its case ignored. BONK is found through its label, Solana (Bonk),
    // as its symbol does not contain the text, and an empty query keeps the whole list in order.
    EXPECT_EQ(ids(" sol "), (QStringList{"solana", "spl_m"}));
    EXPECT_EQ(ids("usd"), (QStringList{"erc20_u"}));
    EXPECT_EQ(ids(""), (QStringList{"ethereum", "solana", "spl_m", "erc20_u"}));
    EXPECT_TRUE(ids("zzz").isEmpty());

    // The ending of the name has to fit the family of the asset: .eth resolves for an EVM token
    // and .sol for a Solana token, while a crossed pair or a blank text gives no family, so
    // nothing is looked up.
    EXPECT_EQ(resolutionChainFamilyForAsset(usdc, " Vitalik.ETH "), ChainFamily::evm);
    EXPECT_EQ(resolutionChainFamilyForAsset(spl, "bonk.sol"), ChainFamily::solana);
    EXPECT_EQ(resolutionChainFamilyForAsset(sol, "x.eth"), std::nullopt);
    EXPECT_EQ(resolutionChainFamilyForAsset(eth, "x.sol"), std::nullopt);
    EXPECT_EQ(resolutionChainFamilyForAsset(eth, "  "), std::nullopt);
    EXPECT_EQ(nativeAssetForChainId(list, send_chain::solana)->id, "solana");
    EXPECT_FALSE(nativeAssetForChainId(list, 137).has_value());
}

} // namespace
} // namespace corvane::test
