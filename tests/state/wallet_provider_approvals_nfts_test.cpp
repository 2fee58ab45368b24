// Token approvals and NFT loading of wallet state, against loopback stand-ins of a JSON-RPC
// node and the NFT indexers.
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "core/chains.h"
#include "core/config/api_key_repository.h"
#include "core/repositories/wallet_preferences_repository.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/wallet_provider_refresh_test_access.h"
#include "support/wallet_provider_test_access.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {
namespace {

using test::await;
using test::LocalHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;

const QString kAddress = QStringLiteral("0x5A0b54D5dc17e0AadC383d2db43B0a0D3E029c4c");
const QString kPhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");

// The symbol doubles as the name, and the balance is left at its default because the approval
// tests look at allowances alone.
TokenModel tokenRow(const char* address, const char* symbol)
{
    TokenModel token;
    token.address = QLatin1String(address);
    token.symbol = QLatin1String(symbol);
    token.name = QLatin1String(symbol);
    token.decimals = 18;
    return token;
}

// The native coin carries the zero address, but `isNative` is what trackAndShow goes by when it
// leaves the row out of the tracked set.
TokenModel nativeRow()
{
    TokenModel native = tokenRow("0x0000000000000000000000000000000000000000", "ETH");
    native.isNative = true;
    return native;
}

// The contract address is fixed, so tests tell these rows apart by token id.
NftModel nft(const char* id)
{
    NftModel model;
    model.tokenAddress = QStringLiteral("0xabc");
    model.tokenId = QLatin1String(id);
    model.name = QStringLiteral("Kept");
    return model;
}

// Joins one WalletProvider to two loopback servers, `node` for JSON-RPC and `indexers` for the NFT
// services. A test fills `allowances` and `failingTokens`, calls makeWallet and trackAndShow, runs
// a load, then compares the wallet's lists with the requests that arrived.
class WalletProviderApprovalsNftsTest : public test::PlatformTest {
protected:
    // The base set-up runs first because `prefs` and `clock` are used right after it. The chain
    // registry, the API key cache and the NFT service hold static state that outlives a test, so
    // each is reset before a wallet exists.
    void SetUp() override
    {
        PlatformTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        // Endpoint validation counts as just done, so an unlock probes no public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        ApiKeyRepository::resetCacheForTesting();
        NftService::clearCache();
        // Starts from the built-in settings and swaps the base addresses for the loopback server,
        // so NFT requests of these tests end there.
        NftService::Settings settings = NftService::builtInSettings();
        settings.moralisBase = indexers.url();
        settings.heliusRpc = indexers.url(QStringLiteral("/helius/"));
        // The Reservoir bases form a map, and each entry is redirected whatever its key.
        for (auto it = settings.reservoirBases.begin(); it != settings.reservoirBases.end(); ++it)
            it.value() = indexers.url(QStringLiteral("/reservoir"));
        NftService::setSettings(settings);
        // The handler reads the fixture's fields when a request arrives, so a test can change
        // `allowances` or `failingTokens` between two scans.
        node.route("POST", QStringLiteral("/"), [this](const RecordedRequest& request) { return answerCall(request); });
    }
    void TearDown() override
    {
        // The wallet goes before the services it uses are reset, and the base fixture is torn down
        // last.
        wallet.reset();
        NftService::resetSettingsForTesting();
        NftService::clearCache();
        ApiKeyRepository::resetCacheForTesting();
        ChainRegistry::resetInstanceForTests();
        PlatformTest::TearDown();
    }

    // A wallet on `chainId` whose client talks to the loopback node.
    void makeWallet(qint64 chainId)
    {
        // Waits of one millisecond keep tests with reverting reads short.
        WalletProvider::Options options;
        options.rpcTuning = [](RpcService& rpc) {
            rpc.readRetryPolicy = {2, std::chrono::milliseconds(1), std::chrono::milliseconds(1), 0.0};
        };
        // Set before the wallet is built, so that eth_chainId already answers the right chain at
        // the first request.
        nodeChainId = chainId;
        wallet = std::make_unique<WalletProvider>(withoutPassLoads(std::move(options)));
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
        ChainModel chain = wallet->chainModelForChainId(chainId);
        // The chain's own endpoint is replaced and the list of further ones emptied; an endpoint
        // left in that list could draw reads away from the loopback node.
        chain.rpcUrl = node.url().toString();
        chain.rpcUrls = {};
        chain.isCustom = true;
        await(wallet->addOrUpdateCustomNetwork(chain));
        // The model is looked up again after saving, so the switch uses the network as the wallet
        // now knows it.
        await(wallet->switchChainModel(wallet->chainModelForChainId(chainId)));
        access().unlockAs(kAddress);
    }
    WalletProviderRefreshTestAccess access() { return {*wallet}; }
    /// Stores `rows` as the tracked tokens of the wallet's chain and shows them as its rows.
    void trackAndShow(QList<TokenModel> rows)
    {
        // Native rows are left out of the stored set. `rows` is moved into the wallet afterwards,
        // so the addresses must be collected first.
        QStringList tracked;
        for (const TokenModel& row : rows)
            if (!row.isNative) tracked.append(row.address);
        // Replaces the stored map with this single chain, whose id comes from makeWallet; that
        // call therefore has to come earlier.
        await(WalletPreferencesRepository().saveTrackedTokenAddresses({{nodeChainId, tracked}}));
        access().setTokens(std::move(rows));
    }
    /// The chain's built-in default token, which every scan covers, in the reads' form.
    QString defaultToken() const { return WalletProvider::defaultTokenForChain(nodeChainId)->toLower(); }

    // eth_call of allowance(owner, spender) answers from `allowances` by token and spender;
    // eth_chainId answers the wallet's chain; a token in `failingTokens` reverts.
    ScriptedResponse answerCall(const RecordedRequest& request)
    {
        // The id of the request is echoed in each reply, as JSON-RPC requires for matching an
        // answer to its call.
        const QJsonObject call = QJsonDocument::fromJson(request.body).object();
        const QJsonValue id = call.value(QStringLiteral("id"));
        const QString method = call.value(QStringLiteral("method")).toString();
        const auto reply = [&id](const QJsonValue& result) {
            return ScriptedResponse::json(
                QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}).toJson(QJsonDocument::Compact));
        };
        // Quantities go out as hex without padding: chain 137 answers "0x89".
        if (method == QLatin1String("eth_chainId")) return reply(QStringLiteral("0x%1").arg(nodeChainId, 0, 16));
        if (method != QLatin1String("eth_call")) return reply(QJsonValue());
        const QJsonObject params = call.value(QStringLiteral("params")).toArray().first().toObject();
        const QString token = params.value(QStringLiteral("to")).toString().toLower();
        // Addresses in calls may be in mixed case; lowering both the contract and the data lets
        // them match the keys of `allowances`.
        const QString data = params.value(QStringLiteral("data")).toString().toLower();
        // allowance(owner, spender); the token's metadata and balance reads are not counted.
        if (data.startsWith(QStringLiteral("0xdd62ed3e"))) allowanceReads.append(token + QStringLiteral(" ") + data.right(40));
        // Checked after the read was logged, so a reverting allowance call still shows in
        // `allowanceReads`. The revert applies to each eth_call on the token, not to allowance
        // alone.
        if (failingTokens.contains(token)) {
            return ScriptedResponse::json(QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id},
                                                                    {"error", QJsonObject{{"code", 3}, {"message", "execution reverted"}}}})
                                              .toJson(QJsonDocument::Compact));
        }
        // An address argument is padded on the left to 64 hex digits, so the last 40 digits of the
        // data are the spender. A pair without an entry has allowance 0; a call without arguments
        // finds no key either and gets zero too.
        const BigInt value = allowances.value(token + QStringLiteral(" ") + data.right(40), BigInt(0));
        QString hex = QString::fromStdString(value.str(0, std::ios_base::hex));
        // A uint256 is returned as one 32-byte word: an allowance of 5 becomes 63 zeros and a 5.
        return reply(QStringLiteral("0x") + hex.rightJustified(64, u'0'));
    }

    LocalHttpServer node;
    LocalHttpServer indexers;
    // Both halves are lower case; the token has its 0x prefix, the spender has none, just as
    // answerCall cuts it from the data.
    QHash<QString, BigInt> allowances;  // "token spender" → allowance
    // Lower-case addresses with the 0x prefix; another spelling would never match.
    QSet<QString> failingTokens;
    // One "token spender" entry for each allowance call in order of arrival, which lets a test
    // check the order as well as the number of reads.
    QStringList allowanceReads;
    qint64 nodeChainId = 1;
    std::unique_ptr<WalletProvider> wallet;
};

// Written in lower case without 0x, the form in which a spender appears at the end of the call
// data.
const QString kV3 = QStringLiteral("e592427a0aece92de3edee1f18e0157c05861564");
const QString kUniversal = QStringLiteral("ef1c6e67703c7bd7107eed8303fbe6ec2554bf6b");

TEST_F(WalletProviderApprovalsNftsTest, ApprovalsOfTheKnownRoutersLargestFirstOneReadAtATime)
{
    makeWallet(1);
    const QString a = QStringLiteral("0x00000000000000000000000000000000000000aa");
    const QString b = QStringLiteral("0x00000000000000000000000000000000000000bb");
    const QString c = QStringLiteral("0x00000000000000000000000000000000000000cc");
    // The largest uint256, 64 hex digits of f. It is the value that isUnlimited recognises below.
    const BigInt unlimited = (BigInt(1) << 256) - 1;
    // The allowances grow in tracked order, 5, then 1,000,000, then unlimited, so a list that
    // merely kept the order of the scan would fail the largest-first checks.
    allowances.insert(a + " " + kUniversal, BigInt(5));
    allowances.insert(b + " " + kV3, BigInt(1'000'000));
    allowances.insert(c + " " + kUniversal, unlimited);
    trackAndShow({nativeRow(), tokenRow("0x00000000000000000000000000000000000000aa", "AAA"),
                  tokenRow("0x00000000000000000000000000000000000000bb", "BBB"),
                  tokenRow("0x00000000000000000000000000000000000000cc", "CCC")});
    await(wallet->loadTokenApprovals());

    // Three tracked tokens and the default one, two spenders each: eight reads in tracked and
    // table order; none for the native row.
    const QString d = defaultToken();
    EXPECT_EQ(allowanceReads, (QStringList{a + " " + kV3, a + " " + kUniversal, b + " " + kV3, b + " " + kUniversal,
                                           c + " " + kV3, c + " " + kUniversal, d + " " + kV3, d + " " + kUniversal}));
    // Eight pairs are read but five have allowance 0, and a zero allowance is no approval.
    ASSERT_EQ(wallet->tokenApprovals().size(), 3);
    EXPECT_EQ(wallet->tokenApprovals().at(0).allowance, unlimited);
    EXPECT_TRUE(wallet->tokenApprovals().at(0).isUnlimited());
    EXPECT_EQ(wallet->tokenApprovals().at(0).spenderLabel, QStringLiteral("Uniswap Universal Router"));
    EXPECT_EQ(wallet->tokenApprovals().at(1).allowance, BigInt(1'000'000));
    EXPECT_EQ(wallet->tokenApprovals().at(1).spenderLabel, QStringLiteral("Uniswap V3 Router"));
    EXPECT_EQ(wallet->tokenApprovals().at(1).spenderAddress, QStringLiteral("0x") + kV3);
    // The smallest allowance, 5, belongs to the token that was read first.
    EXPECT_EQ(wallet->tokenApprovals().at(2).token.symbol, QStringLiteral("AAA"));
    EXPECT_FALSE(wallet->tokenApprovalsIncomplete());
    EXPECT_FALSE(wallet->refreshHadError());
}

TEST_F(WalletProviderApprovalsNftsTest, AFailedAllowanceReadIsNoApprovalButMarksTheListIncomplete)
{
    makeWallet(1);
    const QString a = QStringLiteral("0x00000000000000000000000000000000000000aa");
    // One token has a live allowance and the other reverts for both spenders, so the result must
    // keep the good part and still say that something is missing.
    allowances.insert(a + " " + kV3, BigInt(7));
    failingTokens.insert(QStringLiteral("0x00000000000000000000000000000000000000bb"));
    trackAndShow({tokenRow("0x00000000000000000000000000000000000000aa", "AAA"),
                  tokenRow("0x00000000000000000000000000000000000000bb", "BBB")});
    await(wallet->loadTokenApprovals());
    ASSERT_EQ(wallet->tokenApprovals().size(), 1);
    EXPECT_EQ(wallet->tokenApprovals().first().allowance, BigInt(7));
    EXPECT_TRUE(wallet->tokenApprovalsIncomplete());
    EXPECT_TRUE(wallet->refreshHadError());

    failingTokens.clear();
    await(wallet->loadTokenApprovals());
    // The incomplete mark belongs to the latest scan: once the reads succeed again it is cleared.
    EXPECT_FALSE(wallet->tokenApprovalsIncomplete());
}

TEST_F(WalletProviderApprovalsNftsTest, NothingToScanGivesAnEmptyListWithoutReads)
{
    // The two ways of having nothing to scan: a chain with no known spenders, and a wallet without
    // an address.
    struct Case {
        const char* name;
        qint64 chainId;
        bool withAddress;
    };
    for (const Case& c : {Case{"chain outside the table", 43114, true}, Case{"no address", 1, false}}) {
        SCOPED_TRACE(c.name);
        makeWallet(c.chainId);
        allowanceReads.clear();
        trackAndShow({tokenRow("0x00000000000000000000000000000000000000aa", "AAA")});
        // The key already ends in the separating blank. The allowance exists in both rounds, so an
        // empty list cannot come from a zero answer.
        allowances.insert(QStringLiteral("0x00000000000000000000000000000000000000aa ") + kV3, BigInt(7));
        await(wallet->loadTokenApprovals());  // a first scan fills the list where it can
        // The address is removed after a first scan on chain 1. The second scan must then empty
        // the list and not leave the approvals of the former address on show.
        if (!c.withAddress) WalletProviderTestAccess{*wallet}.setAddress(std::nullopt);
        // Drops the reads of the first scan, so that the check below counts the second one alone.
        allowanceReads.clear();
        await(wallet->loadTokenApprovals());
        EXPECT_TRUE(allowanceReads.isEmpty());
        EXPECT_TRUE(wallet->tokenApprovals().isEmpty());
        // Ends this round's wallet before makeWallet builds the next one against the same servers
        // and preferences.
        wallet.reset();
    }
}

// After start, unlock or a switch the rows hold only the native coin until the tokens load; an
// allowance of a tracked token is live all the same and the scan must see it.
TEST_F(WalletProviderApprovalsNftsTest, TheScanCoversTheTrackedSetWhileTheRowsHoldOnlyTheNativeCoin)
{
    makeWallet(1);
    const QString a = QStringLiteral("0x00000000000000000000000000000000000000aa");
    const BigInt unlimited = (BigInt(1) << 256) - 1;
    allowances.insert(a + " " + kUniversal, unlimited);
    trackAndShow({nativeRow(), tokenRow("0x00000000000000000000000000000000000000aa", "AAA")});
    // Overwrites the rows that trackAndShow put up while the stored tracked set stays as it was,
    // so the scan can learn of the token from that set alone.
    access().setTokens({nativeRow()});
    await(wallet->loadTokenApprovals());
    ASSERT_EQ(wallet->tokenApprovals().size(), 1);
    EXPECT_TRUE(wallet->tokenApprovals().first().isUnlimited());
    EXPECT_EQ(wallet->tokenApprovals().first().token.address.toLower(), a);
    EXPECT_FALSE(wallet->tokenApprovalsIncomplete());

    // A tracked token whose allowance read fails marks the scan incomplete even with no row.
    failingTokens.insert(a);
    await(wallet->loadTokenApprovals());
    // The approval found by the first scan is not carried over when its read fails. The incomplete
    // mark is what tells this empty list from one without approvals.
    EXPECT_TRUE(wallet->tokenApprovals().isEmpty());
    EXPECT_TRUE(wallet->tokenApprovalsIncomplete());
}

TEST_F(WalletProviderApprovalsNftsTest, AScanOverTakenByAChainSwitchIsDropped)
{
    makeWallet(1);
    const QString a = QStringLiteral("0x00000000000000000000000000000000000000aa");
    allowances.insert(a + " " + kV3, BigInt(7));
    trackAndShow({tokenRow("0x00000000000000000000000000000000000000aa", "AAA")});
    // The task is started but not awaited, so the chain changes while its reads are still open.
    // Without a check on completion, the allowance of 7 from chain 1 would appear under chain
    // 43114.
    auto scan = wallet->loadTokenApprovals();
    access().selectChainInPlace(*Chains::tryByChainId(43114));
    await(std::move(scan));
    EXPECT_TRUE(wallet->tokenApprovals().isEmpty());
}

// ---- NFTs ------------------------------------------------------------------------------------

TEST_F(WalletProviderApprovalsNftsTest, NftsOfTheCurrentAccountOnTheSelectedChainsFamily)
{
    // Planted before any load. SetUp has cleared the API key cache, so no key of an earlier test
    // can take its place.
    secureStore->items().insert(QStringLiteral("wallet.api_key.moralis"), QStringLiteral("moralis-key"));
    indexers.route("GET", QStringLiteral("/api/v2.2/*"),
                   ScriptedResponse::json(R"({"result":[{"token_address":"0xabc","token_id":"7","contract_type":"ERC721","name":"Ape"}]})"));
    indexers.route("POST", QStringLiteral("/helius/*"),
                   ScriptedResponse::json(R"({"jsonrpc":"2.0","id":"get-assets","result":{"items":[]}})"));
    // The Solana part further down derives the expected owner from this same phrase.
    await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kPhrase.toLatin1()))));

    // EVM: the lower-case address on the chain's own id.
    makeWallet(137);
    await(wallet->loadNfts());
    ASSERT_EQ(wallet->nfts().size(), 1);
    EXPECT_EQ(wallet->nfts().first().tokenId, QStringLiteral("7"));
    ASSERT_EQ(indexers.requests().size(), 1);
    // The path must carry the owner in lower case although the wallet was unlocked with a
    // mixed-case address, and chain 137 must be asked for as "polygon".
    EXPECT_EQ(indexers.requests().first().path, QStringLiteral("/api/v2.2/") + kAddress.toLower() + QStringLiteral("/nft"));
    EXPECT_EQ(indexers.requests().first().query.queryItemValue(QStringLiteral("chain")), QStringLiteral("polygon"));
    wallet.reset();

    // Solana: the wallet's own Solana account, never the EVM address.
    indexers.clearRequests();
    wallet = std::make_unique<WalletProvider>(withoutPassLoads());
    // The bootstrap starts with the object; let it settle before the test sets state.
    EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
    access().unlockAs(kAddress);
    // A row is planted so that the empty list at the end proves the indexer's empty answer
    // replaced it.
    access().setNfts({nft("1")});
    access().selectChainInPlace(wallet->chainModelForChainId(PseudoChainId::solana));
    await(wallet->loadNfts(true));
    ASSERT_EQ(indexers.requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(indexers.requests().first().body).object();
    // The owner is worked out independently from the stored phrase at index 0, which would expose
    // a request made for the EVM address.
    EXPECT_EQ(body.value("params").toObject().value("ownerAddress").toString(),
              SolanaWalletService().deriveFromMnemonic(kPhrase, 0).publicKey);
    EXPECT_TRUE(wallet->nfts().isEmpty());

    // Tron and the other families: nothing is asked and nothing shows.
    indexers.clearRequests();
    // Planted once more: on a family without NFT support the old row must go even though no answer
    // arrives to replace it.
    access().setNfts({nft("1")});
    access().selectChainInPlace(wallet->chainModelForChainId(PseudoChainId::tron));
    await(wallet->loadNfts(true));
    EXPECT_TRUE(indexers.requests().isEmpty());
    EXPECT_TRUE(wallet->nfts().isEmpty());
}

TEST_F(WalletProviderApprovalsNftsTest, AFailingNftLoadKeepsThePreviousNftsAndMarksTheRefresh)
{
    // An unreadable stored Solana key: the owner cannot be worked out.
    await(VaultService().storeSolanaPrivateKey(SecretBytes(QByteArrayView("not a key"))));
    wallet = std::make_unique<WalletProvider>(withoutPassLoads());
    // The bootstrap starts with the object; let it settle before the test sets state.
    EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
    access().unlockAs(kAddress);
    // Two rows are planted; both must outlive the failed load, because a failure says nothing
    // about what the account holds.
    access().setNfts({nft("1"), nft("2")});
    access().selectChainInPlace(wallet->chainModelForChainId(PseudoChainId::solana));
    await(wallet->loadNfts());
    EXPECT_EQ(wallet->nfts().size(), 2);
    EXPECT_TRUE(wallet->refreshHadError());
    // The owner is needed before an indexer can be asked, so the load fails without a single
    // request.
    EXPECT_TRUE(indexers.requests().isEmpty());
}

TEST_F(WalletProviderApprovalsNftsTest, NftsOfAnEarlierSelectionAreDropped)
{
    secureStore->items().insert(QStringLiteral("wallet.api_key.moralis"), QStringLiteral("moralis-key"));
    ScriptedResponse late = ScriptedResponse::json(R"({"result":[{"token_address":"0xabc","token_id":"7"}]})");
    // The delay leaves 150 ms between the arrival of the request and its answer, and the account
    // is switched in that gap.
    late.delayMs = 150;
    indexers.route("GET", QStringLiteral("/api/v2.2/*"), late);
    makeWallet(1);
    access().setNfts({nft("1")});
    auto load = wallet->loadNfts();
    // Waits until the request has reached the server. Switching sooner could stop the load before
    // it asked, and then no late answer would be tested.
    ASSERT_TRUE(test::spinUntil([&] { return !indexers.requests().isEmpty(); }));
    access().switchAddressInPlace(QStringLiteral("0x1111111111111111111111111111111111111111"));
    await(std::move(load));
    ASSERT_EQ(wallet->nfts().size(), 1);
    // The planted row "1" is still there and the late "7" is not: an answer for the former address
    // must not replace what is shown under the new one.
    EXPECT_EQ(wallet->nfts().first().tokenId, QStringLiteral("1"));
}

} // namespace
} // namespace corvane
