// The token approval manager against a real local node with chain id 56, selected through a
// custom network of that id, where the built-in spender table lists "PancakeSwap V2 Router":
// allowances granted on chain are listed, rated and revoked from the screen.
#include "support/build_paths.h"
#include "core/chain_registry.h"
#include "core/repositories/wallet_preferences_repository.h"
#include "features/approvals/token_approval_manager_screen.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/loopback_http_client.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/ui_test.h"
#include "support/wallet_provider_refresh_test_access.h"
#include "support/wallet_provider_transfers_test_access.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"

#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QTest>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// SetUp derives the owner from this key. The node must hold the same account, because send()
// leaves the signing to the node, while the wallet signs revokes with the key itself.
const char* kFundedKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
const QString kPancakeRouter = QStringLiteral("0x10ed43c718714eb63d5aa57b78b54704e256024e");

// Joins a wallet to a real node: the helpers change the chain directly through RPC, while the
// wallet and screen see the result through their own reads. This keeps the expected state
// independent of the code under test. Each test builds a new wallet, stores and host, but the node
// and its chain are shared.
class TokenApprovalManagerLocalNodeTest : public LocalEvmNodeTest {
protected:
    // The node starts once for the suite, so blocks, nonces and contracts carry over between
    // tests. Tests therefore deploy their own tokens and compare nonces with a value read
    // beforehand, not with fixed numbers.
    static void SetUpTestSuite() { startNode(56); }

    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so without
        // this check the code below would run without a usable node.
        if (IsSkipped() || HasFatalFailure()) return;
        PreferencesStore::install(std::make_shared<MemoryPreferencesStore>());
        SecureStore::install(std::make_shared<MemorySecureStore>());
        http = std::make_shared<LoopbackHttpClient>();
        HttpClient::install(http);
        clock = std::make_shared<FakeClock>(QDateTime::currentMSecsSinceEpoch());
        Clock::install(clock);
        ClockTimer::setPollStepForTests(milliseconds(2));
        // The registry outlives a single test, so it is reset here and again in TearDown to keep
        // the custom network from leaking into other tests.
        ChainRegistry::resetInstanceForTests();
        WalletProviderOptions options;
        options.postBroadcastRefreshDelay = [](qint64) { return milliseconds(1); };
        // The stores, HTTP client and clock are installed before this point because the provider
        // begins bootstrapping when it is constructed. The wait below keeps later chain changes
        // from racing with that.
        wallet = std::make_unique<WalletProvider>(options);
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        ChainModel chain = wallet->chainModelForChainId(56);
        // The built-in chain entry is kept except for its endpoints: the local node becomes the
        // main one and the list of others is emptied, so requests have no public endpoint to fall
        // back to.
        chain.rpcUrl = node->url();
        chain.rpcUrls = {};
        chain.isCustom = true;
        await(wallet->addOrUpdateCustomNetwork(chain));
        // The model is looked up again by id, so the switch uses the entry as the wallet now holds
        // it, not the local copy edited above.
        await(wallet->switchChainModel(wallet->chainModelForChainId(56)));
        ASSERT_EQ(wallet->currentChain().chainId, 56);
        const EvmPrivateKey key(SecretBytes(QByteArray::fromHex(kFundedKeyHex)));
        owner = key.address();
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(key);
        // The balance is read from the node and set by hand, so the wallet knows its funds without
        // waiting for a refresh.
        WalletProviderTransfersTestAccess{*wallet}.setNativeBalanceWei(await(service->getBalance(owner)));

        WalletUiColors::resetForTests();
        Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(900, 1200);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
    }
    void TearDown() override
    {
        // The node is shared by the suite: a test that stopped its miner and failed before
        // starting it again must not leave the next test without blocks.
        if (service) await(service->rawRequest(QStringLiteral("miner_start")));
        // The host goes first because its screen holds a reference to the wallet. Network work
        // then settles before the wallet is put aside and the services it uses are uninstalled.
        host.reset();
        settleNetwork();
        keepUntilExit(wallet);
        ChainRegistry::resetInstanceForTests();
        HttpClient::install(nullptr);
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        ClockTimer::setPollStepForTests(milliseconds(0));
        Clock::reset();
        WalletUiColors::resetForTests();
        LocalEvmNodeTest::TearDown();
    }

    QString send(QJsonObject transaction)
    {
        transaction.insert("from", owner);
        // The default gas of 0x30000 is 196,608, enough for an approve. Deployment passes its own
        // 0x200000, which is 2,097,152.
        if (!transaction.contains("gas")) transaction.insert("gas", "0x30000");
        const QString hash = await(service->rawRequest(QStringLiteral("eth_sendTransaction"), {transaction})).toString();
        // The receipt is read once, without a retry, so the transaction must already be mined when
        // the node answers. For that reason send() can't be used while the miner is stopped.
        const auto receipt = await(service->getTransactionReceipt(hash));
        EXPECT_TRUE(receipt && receipt->succeeded == true) << hash.toStdString();
        return hash;
    }
    QString deployToken()
    {
        QFile code((corvane::test::testDataDir() + QStringLiteral("/six_decimal_erc20.hex")));
        EXPECT_TRUE(code.open(QIODevice::ReadOnly));
        const QString hash = send({{"data", QString::fromLatin1(code.readAll()).trimmed()}, {"gas", "0x200000"}});
        const auto receipt = await(service->getTransactionReceipt(hash));
        // An empty string stands for a failed deployment. Callers assert on it before using the
        // address.
        return receipt && receipt->contractAddress ? *receipt->contractAddress : QString();
    }
    void approve(const QString& token, const BigInt& amount)
    {
        // The approval goes straight to the node and bypasses the wallet, so the wallet has to
        // discover the allowance by scanning.
        const QByteArray data = RpcService::encodeErc20ApproveData(amount, kPancakeRouter, token);
        send({{"to", token}, {"data", QStringLiteral("0x") + QString::fromLatin1(data.toHex())}});
    }
    /// The chain's built-in default token names a contract this node never deployed; a copy of
    /// our token's code there makes its allowance readable (0), as on the real chain.
    void deployDefaultToken(const QString& codeOf)
    {
        const QString code = await(service->rawRequest(QStringLiteral("eth_getCode"), {codeOf, QStringLiteral("latest")})).toString();
        // An address without code answers "0x", which is two characters long, so a longer string
        // means there is bytecode to copy.
        ASSERT_GT(code.size(), 2);
        // The result is dereferenced unchecked, so this helper depends on chain 56 having a
        // built-in default token.
        const QString target = *WalletProvider::defaultTokenForChain(56);
        ASSERT_TRUE(await(service->rawRequest(QStringLiteral("evm_setAccountCode"), {target, code})).toBool());
    }
    void rpc(const QString& method)
    {
        await(service->rawRequest(method, {}));
    }
    // The pending nonce also counts transactions waiting in the pool, so it rises as soon as a
    // revoke is broadcast, before any block is mined.
    qint64 pendingNonce() { return static_cast<qint64>(await(service->getPendingNonce(owner))); }
    BigInt allowanceOf(const QString& token)
    {
        // This asks the node directly, so the tests can compare the chain with what the screen
        // claims.
        return await(service->getTokenAllowance(owner, kPancakeRouter, token)).value;
    }

    TokenApprovalManagerScreen* openScreen()
    {
        // The route's builder stores the screen it creates in the fixture. The pointer is a
        // QPointer, so it turns null when the widget is destroyed.
        host->navigator()->push(new WalletPageRoute([this] { return screen = new TokenApprovalManagerScreen(*wallet); },
                                                    QStringLiteral("TokenApprovalManagerScreen")));
        // The load count reaches one after the first scan, so callers can read the approvals at
        // once. The brief spin after it lets pending events, such as layout, run.
        EXPECT_TRUE(spinUntil([&] { return screen && screen->loadCount() >= 1; }, milliseconds(20000)));
        spinFor(milliseconds(10));
        return screen;
    }
    /// The card of the approval on `token`, or null.
    QWidget* cardOf(const QString& token) const
    {
        // A model with nothing but the token address and the spender is enough to build the key.
        // Cards are matched by this key and not by position, so lookups survive reordering and
        // rebuilding of the list.
        const QString key = TokenApprovalManagerScreen::approvalKey(
            TokenApprovalModel{.token = TokenModel{.address = token.toLower()}, .spenderAddress = kPancakeRouter});
        for (QWidget* card : screen->findChildren<QWidget*>(QStringLiteral("approvalCard")))
            if (card->property("approvalKey").toString().compare(key, Qt::CaseInsensitive) == 0) return card;
        return nullptr;
    }
    static QString textIn(QWidget* card, const char* name)
    {
        // A missing card or label yields an empty text, so a comparison fails with a readable
        // message instead of crashing.
        auto* label = card ? card->findChild<QLabel*>(QLatin1String(name)) : nullptr;
        return label ? label->text() : QString();
    }
    static FilledButton* buttonIn(QWidget* card) { return card ? card->findChild<FilledButton*>(QStringLiteral("approvalRevoke")) : nullptr; }

    std::shared_ptr<LoopbackHttpClient> http;
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<OverlayHost> host;
    QPointer<TokenApprovalManagerScreen> screen;
    QStringList notices;
    QString owner;
};

TEST_F(TokenApprovalManagerLocalNodeTest, ListsRatesAndRevokesTheRoutersAllowancesFromTheScreen)
{
    const QString unlimitedToken = deployToken();
    const QString largeToken = deployToken();
    ASSERT_FALSE(unlimitedToken.isEmpty());
    ASSERT_FALSE(largeToken.isEmpty());
    // 2^256 - 1 is the largest uint256 and the usual way to grant an unlimited allowance.
    approve(unlimitedToken, (BigInt(1) << 256) - 1);
    // With six decimals, 10,001 tokens are 10,001,000,000 base units. The card must turn this back
    // into "10,001 SIX" and rate it as large but not unlimited.
    approve(largeToken, BigInt(10'001) * 1'000'000);
    for (const QString& token : {unlimitedToken, largeToken})
        await(wallet->addTrackedToken(token, 6, QStringLiteral("Six Decimal Token"), QStringLiteral("SIX")));
    int rows = 0;
    for (const TokenModel& row : wallet->tokens())
        if (!row.isNative && (row.address.compare(unlimitedToken, Qt::CaseInsensitive) == 0 ||
                              row.address.compare(largeToken, Qt::CaseInsensitive) == 0))
            ++rows;
    ASSERT_EQ(rows, 2) << "both tracked tokens are rows of the wallet";
    // Without this the default token's allowance would be unreadable and the scan would count as
    // incomplete. Its allowance of zero also adds no card, so exactly two approvals are expected.
    deployDefaultToken(unlimitedToken);

    openScreen();
    ASSERT_EQ(screen->approvals().size(), 2);
    EXPECT_FALSE(screen->isIncomplete());
    QWidget* unlimited = cardOf(unlimitedToken);
    QWidget* large = cardOf(largeToken);
    ASSERT_NE(unlimited, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(textIn(unlimited, "approvalTitle"), QStringLiteral("SIX \u2022 Six Decimal Token"));
    EXPECT_EQ(textIn(unlimited, "approvalRisk"), QStringLiteral("HIGH RISK \u2022 Unlimited allowance to unknown spender"));
    EXPECT_EQ(textIn(unlimited, "approvalSpender"), QStringLiteral("PancakeSwap V2 Router"));
    // The short form keeps the first ten characters of the address, including 0x, and the last
    // six.
    EXPECT_EQ(textIn(unlimited, "approvalContract"), QStringLiteral("0x10ed43c7...56024e"));
    EXPECT_EQ(textIn(unlimited, "approvalAmount"), QStringLiteral("Unlimited"));
    EXPECT_EQ(textIn(large, "approvalRisk"), QStringLiteral("MEDIUM RISK \u2022 Large allowance to unverified spender"));
    EXPECT_EQ(textIn(large, "approvalAmount"), QStringLiteral("10,001 SIX"));
    savePicture(*host, QStringLiteral("token_approval_manager_local_node"));

    // One row revokes: only its own button is busy and disabled.
    QTest::mouseClick(buttonIn(unlimited), Qt::LeftButton);
    // Nothing spins between the click and these checks, so the busy state must be set within the
    // click handler itself. Index 0 is expected to be the unlimited approval, ahead of the large
    // one.
    EXPECT_TRUE(screen->isRevoking(TokenApprovalManagerScreen::approvalKey(screen->approvals().at(0))));
    EXPECT_EQ(buttonIn(unlimited)->text(), QStringLiteral("Revoking..."));
    EXPECT_FALSE(buttonIn(unlimited)->isEnabled());
    EXPECT_TRUE(buttonIn(large)->isEnabled());
    EXPECT_EQ(buttonIn(large)->text(), QStringLiteral("Revoke"));

    // The row disappears after the revoke is mined and the list reloaded. From here on cards are
    // looked up again, because the earlier pointers may belong to widgets that a reload has
    // replaced.
    ASSERT_TRUE(spinUntil([&] { return screen->approvals().size() == 1 && !screen->isLoading(); }, milliseconds(30000)));
    EXPECT_EQ(allowanceOf(unlimitedToken), BigInt(0));
    QString sent;
    for (const QString& notice : notices)
        if (notice.startsWith(QStringLiteral("Revocation sent: 0x"))) sent = notice;
    ASSERT_FALSE(sent.isEmpty()) << notices.join(u'\n').toStdString();
    // A transaction hash is 0x plus 64 hex digits, 66 characters in all, so the notice must carry
    // the full hash and not a shortened one.
    EXPECT_EQ(sent.size(), QStringLiteral("Revocation sent: ").size() + 66);
    EXPECT_EQ(screen->approvals().first().token.address.toLower(), largeToken.toLower());
    EXPECT_EQ(cardOf(unlimitedToken), nullptr);
    // The same spender's allowance on the other token must be untouched, which shows that the
    // revoke was aimed at a single token contract.
    EXPECT_EQ(allowanceOf(largeToken), BigInt(10'001) * 1'000'000);
}

// Right after start, unlock or a switch the token rows hold only the native coin: the scan
// still covers the tracked set, and the screen follows when the rows arrive.
TEST_F(TokenApprovalManagerLocalNodeTest, ScanCoversTrackedTokensBeforeTheirRowsLoad)
{
    const QString token = deployToken();
    ASSERT_FALSE(token.isEmpty());
    deployDefaultToken(token);
    approve(token, (BigInt(1) << 256) - 1);
    await(wallet->addTrackedToken(token, 6, QStringLiteral("Six Decimal Token"), QStringLiteral("SIX")));
    QList<TokenModel> nativeOnly;
    for (const TokenModel& row : wallet->tokens())
        if (row.isNative) nativeOnly.append(row);
    // The token stays in the tracked set but its row is taken away, so a scan that looked at the
    // rows alone would find nothing here.
    WalletProviderRefreshTestAccess{*wallet}.setTokens(nativeOnly);

    openScreen();
    ASSERT_EQ(screen->approvals().size(), 1) << "an unlimited allowance is live";
    EXPECT_EQ(screen->approvals().first().token.address.toLower(), token.toLower());
    EXPECT_TRUE(screen->approvals().first().isUnlimited());
    EXPECT_FALSE(screen->isIncomplete());
    EXPECT_NE(cardOf(token), nullptr);
    // Finding the widget and checking that it is hidden shows that missing rows alone do not count
    // as an incomplete scan.
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("approvalsIncomplete"))->isVisible(), false);
}

// A tracked token whose allowance cannot be read (no contract behind it here, as a token of
// an unreachable or lying node) is not "none": the notice says the scan is incomplete.
TEST_F(TokenApprovalManagerLocalNodeTest, AnUnreadableTrackedTokenShowsTheNotice)
{
    const QString token = deployToken();
    ASSERT_FALSE(token.isEmpty());
    deployDefaultToken(token);
    approve(token, BigInt(5) * 1'000'000);
    await(wallet->addTrackedToken(token, 6, QStringLiteral("Six Decimal Token"), QStringLiteral("SIX")));
    // The extra address is written to the stored set behind the wallet's back, and before the
    // screen opens, so the first scan already has to deal with it.
    QMap<qint64, QStringList> tracked = await(WalletPreferencesRepository().loadTrackedTokenAddresses());
    tracked[56].append(QStringLiteral("0x00000000000000000000000000000000000bad01"));
    await(WalletPreferencesRepository().saveTrackedTokenAddresses(tracked));

    openScreen();
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoading(); }, milliseconds(20000)));
    EXPECT_TRUE(screen->isIncomplete()) << "the tracked address has no contract on this node";
    // One unreadable token must not discard the rest: the allowance of 5,000,000 base units, or 5
    // tokens, still appears beside the notice.
    ASSERT_EQ(screen->approvals().size(), 1) << "what could be read is still listed";
    auto* notice = screen->findChild<QLabel*>(QStringLiteral("approvalsIncomplete"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    // A label can count as visible and still be laid out with no width, which would leave the user
    // without the warning.
    EXPECT_GT(notice->width(), 0);
    EXPECT_EQ(notice->text(), TokenApprovalManagerScreen::incompleteText);
    EXPECT_TRUE(wallet->tokenApprovalsIncomplete());
}

// A revoke sent and not yet mined keeps its row busy:
// a second approve(0) at the next nonce is never offered. Mined, the row leaves the list.
TEST_F(TokenApprovalManagerLocalNodeTest, ASentRevokeStaysPendingUntilTheAllowanceReadsZero)
{
    const QString token = deployToken();
    ASSERT_FALSE(token.isEmpty());
    deployDefaultToken(token);
    approve(token, (BigInt(1) << 256) - 1);
    await(wallet->addTrackedToken(token, 6, QStringLiteral("Six Decimal Token"), QStringLiteral("SIX")));
    openScreen();
    ASSERT_EQ(screen->approvals().size(), 1);

    // Mining stops after the approval is already in a block, so the revoke below stays in the pool
    // and its pending state can be observed.
    rpc(QStringLiteral("miner_stop"));
    const qint64 nonceBefore = pendingNonce();
    QString finishedKey;
    // The signal is connected before the click so that the finish can't be missed.
    QObject::connect(screen, &TokenApprovalManagerScreen::revokeFinished, [&](const QString& key) { finishedKey = key; });
    QTest::mouseClick(buttonIn(cardOf(token)), Qt::LeftButton);
    // Finishing means that the revoke call has ended, not that it was mined. The wait also covers
    // the reload, so the list checked below reflects a scan made while the revoke was still in the
    // pool.
    ASSERT_TRUE(spinUntil([&] { return !finishedKey.isEmpty() && !screen->isLoading(); }, milliseconds(30000)))
        << notices.join(u'\n').toStdString();
    EXPECT_EQ(pendingNonce(), nonceBefore + 1) << "one revoke is in the pool";
    ASSERT_EQ(screen->approvals().size(), 1) << "not mined: the allowance still reads unlimited";
    // The chain still reports the old allowance, so the pending state has to come from what was
    // sent. Without it the reloaded row would offer the button again.
    EXPECT_TRUE(screen->isRevokePending(screen->approvals().first()));
    EXPECT_EQ(buttonIn(cardOf(token))->text(), TokenApprovalManagerScreen::pendingText);
    EXPECT_FALSE(buttonIn(cardOf(token))->isEnabled());

    // A revoke asked for anyway before the block sends nothing.
    await(screen->revoke(screen->approvals().first()));
    // This calls the screen directly, past the disabled button, so the guard must sit in revoke()
    // too. A second broadcast would have raised the nonce to nonceBefore + 2.
    EXPECT_EQ(pendingNonce(), nonceBefore + 1) << "no second approve(0)";

    rpc(QStringLiteral("miner_start"));
    // Restarting the miner may not produce a block at once, so one is requested explicitly to take
    // in the waiting revoke.
    rpc(QStringLiteral("evm_mine"));
    ASSERT_TRUE(spinUntil([&] { return allowanceOf(token) == 0; }, milliseconds(20000)));
    // The zero allowance is first confirmed on the node, so this reload can't run too early and an
    // approval still listed would be the screen's own mistake.
    await(screen->reloadApprovals());
    EXPECT_TRUE(screen->approvals().isEmpty());
}

} // namespace
} // namespace corvane::test
