// The swap screen's review, approvals and execution against the real Uniswap V2 contracts on
// the local node: quotes from the router source, clicks through the review sheet, and what
// the chain holds afterwards.
#include "core/config/chain_rpc_registry.h"
#include "features/send/send_input_policy.h"
#include "core/observability/app_zone.h"
#include "core/encoding/abi_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/swap/aggregator_transaction_check.h"
#include "core/swap/swap_api_hosts.h"
#include "core/swap/uniswap_v2_swap_quote_source.h"
#include "core/swap/zero_x_live_swap_quote_source.h"
#include "features/swap/swap_review_sheets.h"
#include "features/swap/swap_screen.h"
#include "local_evm_node.h"
#include "platform/app_lifecycle_state.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "platform/local_authentication.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/admin_config_provider.h"
#include "state/swap_provider.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fault_injecting_rpc_proxy.h"
#include "support/local_http_server.h"
#include "support/local_uniswap_v2.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/platform_fixture.h"
#include "support/scripted_local_authentication.h"
#include "support/send_chain_stand_ins.h"
#include "support/ui_test.h"
#include "support/wallet_provider_assets_test_access.h"
#include "support/wallet_provider_prices_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "support/wallet_provider_transfers_test_access.h"
#include "swap/scripted_quote_source.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/snack_bar_host.h"
#include "utils/decimal_amount.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// SetUp derives the owner's address from this key and asserts that it equals `uniswap.deployer`,
// so the wallet under test signs with the account that deployed the contracts. Another key stops
// the set-up at that assertion.
const char* kFundedKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";

/// The router source's quotes, changed on their way to the swap state as a faulty or lying
/// provider would change them.
class TweakedSource : public SwapQuoteSource {
public:
    // The real source is built here from the configuration and stays private, so a test reaches
    // its quotes through `tweak` alone.
    explicit TweakedSource(UniswapV2Config config) : m_inner(std::make_shared<UniswapV2SwapQuoteSource>(std::move(config))) {}
    // Runs on each quote of a load, in place. Left empty, the quotes pass unchanged. A load copies
    // it when it starts, so a new function affects later loads and not one already under way.
    std::function<void(SwapQuoteModel&)> tweak;

    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override
    {
        // Source and change are copied into the coroutine's frame, so nothing after the co_await
        // reads `this`. The load can finish even if this object is gone or a test has set another
        // `tweak` meanwhile.
        auto inner = m_inner;
        auto change = tweak;
        auto loading = inner->loadQuotes(std::move(request));
        QList<SwapQuoteModel> quotes = co_await std::move(loading);
        // The change comes after the honest source has filled the quote in, so the fields a tweak
        // leaves alone still describe a real swap and a test can falsify a single one.
        if (change)
            for (SwapQuoteModel& q : quotes) change(q);
        co_return quotes;
    }

private:
    std::shared_ptr<UniswapV2SwapQuoteSource> m_inner;
};

class SwapReviewLocalNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // A skip or a fatal assertion in the base returns from the base's SetUp only. Without this
        // check the code below would go on with no node behind it.
        if (IsSkipped() || HasFatalFailure()) return;
        const QJsonArray accounts = await(service->rawRequest(QStringLiteral("eth_accounts"))).toArray();
        ASSERT_FALSE(accounts.isEmpty());
        // The contracts are deployed anew for each test from the node's first account, so pool
        // reserves start at known values. `deploy` reports through its text: empty means success.
        const QString failure = uniswap.deploy(service, accounts.first().toString());
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        // A new pool's first trade writes its price accumulators from zero, which the node's
        // estimate (made at the latest block's time) does not see; a sync a minute later
        // writes them first, as on any pool that has traded before.
        await(service->rawRequest(QStringLiteral("evm_increaseTime"), {60}));
        // Both pools are treated alike: the factory is asked for the pair of the token and WETH,
        // with the two addresses as 32-byte argument words, and the pair then gets the call that
        // writes its accumulators.
        for (const QString& token : {uniswap.tokenA, uniswap.tokenB}) {
            const QJsonObject call{{"to", uniswap.factory},
                                   {"data", QStringLiteral("0xe6a43905") + LocalUniswapV2::addressWord(token) + LocalUniswapV2::addressWord(uniswap.weth)}};
            // An address comes back from eth_call as a full 32-byte word, 64 hex digits with zeros
            // in front. The last 40 digits are its 20 bytes.
            const QString pair = QStringLiteral("0x") + await(service->rawRequest("eth_call", {call, QStringLiteral("latest")})).toString().right(40);
            ASSERT_TRUE(uniswap.send(pair, QStringLiteral("0xfff6cae9"))) << pair.toStdString();
        }

        // The stores go in before the wallet is built, so whatever its bootstrap loads comes from
        // an empty profile belonging to this test.
        PreferencesStore::install(std::make_shared<MemoryPreferencesStore>());
        SecureStore::install(std::make_shared<MemorySecureStore>());
        auth = std::make_shared<ScriptedLocalAuthentication>();
        LocalAuthentication::install(auth);
        Clipboard::install(std::make_shared<MemoryClipboard>());
        // The router checks its deadline against the node's real block time.
        clock = std::make_shared<FakeClock>(QDateTime::currentMSecsSinceEpoch());
        Clock::install(clock);
        ClockTimer::setPollStepForTests(milliseconds(2));
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        chains.install();
        // The local node counts as a chain with live swaps once its endpoint is known.
        ChainRpcRegistry::instance().updateEntries({{LocalEvmNode::chainId, ChainRpcRegistryEntry{node->url()}}});
        WalletProviderOptions options;
        // The refresh that follows a broadcast is put off by one millisecond whatever the
        // argument, so tests don't sit through the usual wait.
        options.postBroadcastRefreshDelay = [](qint64) { return milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(options);
        // Bootstrap has to be over before the network is added and the key handed in, or it could
        // still be changing the same state.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        ChainModel chain;
        chain.chainId = LocalEvmNode::chainId;
        chain.name = QStringLiteral("Local node");
        chain.symbol = QStringLiteral("ETH");
        // The address comes from the virtual method, so a derived fixture can put a proxy in the
        // wallet's path. The quote source below takes `node->url()` itself and isn't affected by
        // such a proxy.
        chain.rpcUrl = walletRpcUrl();
        chain.explorerUrl = QStringLiteral("https://explorer.test/");
        chain.supportsEip1559 = true;
        await(wallet->addOrUpdateCustomNetwork(chain));
        // The switch looks the chain up by its id, so the network has to have been added first.
        await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));
        const EvmPrivateKey key(SecretBytes(QByteArray::fromHex(kFundedKeyHex)));
        owner = key.address();
        ASSERT_EQ(owner.toLower(), uniswap.deployer);
        // The wallet gets the key directly, without the screens for creating or unlocking one.
        // Balances are filled in only afterwards, since `syncBalances` reads them for `owner`.
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(key);
        syncBalances();

        admin = std::make_unique<AdminConfigProvider>();
        WalletUiColors::resetForTests();
        Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
        host = std::make_unique<OverlayHost>();
        // Sheets and dialogs appear and go without transitions, so the short spins in the helpers
        // are enough. The host is also shown, because `click` insists on visible widgets.
        host->setAnimationsEnabled(false);
        host->resize(900, 1400);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        // A plain route lies at the bottom of the stack, so a test can pop the swap screen and
        // still have a route beneath it.
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("root")));

        // The source is kept as a member as well as given to the quote service. Both hold the same
        // object, so a `tweak` set later in a test reaches the service's next load.
        source = std::make_shared<TweakedSource>(UniswapV2Config{.routerAddress = uniswap.router,
                                                                 .wrappedNativeAddress = uniswap.weth,
                                                                 .rpcUrl = node->url(),
                                                                 .chainId = LocalEvmNode::chainId,
                                                                 .factoryAddress = uniswap.factory,
                                                                 .dexName = QStringLiteral("Uniswap"),
                                                                 .nativeSymbols = {QStringLiteral("ETH")}});
        swap = std::make_unique<SwapProvider>();
        // Both waits between retries are zero, so a failed load is repeated at once instead of
        // using up a test's time limit.
        swap->retryWaits = {milliseconds(0), milliseconds(0)};
        // The factory captures this local pointer by value and not the fixture. The second source
        // it passes answers with an empty list, so the quotes on screen come from the market
        // source.
        auto market = source;
        swap->setQuoteServiceFactory([market]() -> QCoro::Task<std::shared_ptr<SwapQuoteService>> {
            co_return std::make_shared<SwapQuoteService>(market, ScriptedQuoteSource::answering({}));
        });
    }
    void TearDown() override
    {
        // The node is shared by the suite: a test that stopped its miner and failed before
        // starting it again must not leave the next test without blocks.
        if (service) await(service->rawRequest(QStringLiteral("miner_start")));
        host.reset();
        swap.reset();
        admin.reset();
        spinFor(milliseconds(50));
        keepUntilExit(wallet);
        chains.uninstall();
        ChainRpcRegistry::resetInstanceForTests();
        LocalAuthentication::install(nullptr);
        Clipboard::install(nullptr);
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        ClockTimer::setPollStepForTests(milliseconds(0));
        Clock::reset();
        WalletUiColors::resetForTests();
        LocalEvmNodeTest::TearDown();
    }

    /// Where the wallet sends its calls; a faulty node's test puts a proxy in between.
    virtual QString walletRpcUrl() { return node->url(); }

    // Copies the chain's balances into the wallet, which doesn't learn by itself of transactions
    // the fixture sends. The whole token list is replaced by ETH and A, so prices set earlier are
    // lost and have to be set after this call. The native amount is stored twice, in wei and as
    // text: 1500000000000000000 becomes "1.5".
    void syncBalances()
    {
        const BigInt wei = await(service->getBalance(owner));
        WalletProviderTransfersTestAccess{*wallet}.setNativeBalanceWei(wei);
        WalletProviderTestAccess{*wallet}.setBalance(formatAtomicToInput(wei, 18));
        TokenModel native{.address = QString(), .symbol = QStringLiteral("ETH"), .name = QStringLiteral("Ether"), .decimals = 18,
                          .balance = wei, .isNative = true};
        TokenModel a{.address = uniswap.tokenA, .symbol = QStringLiteral("A"), .name = QStringLiteral("Token A"), .decimals = 18,
                     .balance = uniswap.tokenBalance(uniswap.tokenA, owner)};
        WalletProviderAssetsTestAccess{*wallet}.setTokens({native, a});
    }

    /// Opens the screen for `from` → `to`, types the amount and takes the router's quote.
    void quote(const QString& from, const QString& to, const QString& amount)
    {
        // The screen is made on first use and then kept, so a test that loops over cases goes on
        // with the same one. The pointer turns null when the screen is deleted, and a later call
        // would build a new one.
        if (!screen) {
            screen = new SwapScreen(*wallet, *swap, *admin, nullptr, nullptr);
            host->navigator()->push(new Route([this] { return screen.data(); }, QStringLiteral("swap")));
            ASSERT_TRUE(spinUntil([&] { return swap->isInitialized(); }, milliseconds(10000)));
        }
        swap->setTokens(from, to);
        // Drops the previous round's quote. Otherwise the wait at the end could be met at once by
        // the old quote, before the new one has arrived.
        swap->resetQuoteState();
        spinFor(milliseconds(5));
        screen->findChild<QLineEdit*>(QStringLiteral("swapAmount"))->setText(amount);
        // Moves the clock one second past the cache's lifetime, so the same pair and amount are
        // loaded again. Tests that repeat "1 A for ETH" with a different falsehood each time
        // depend on this: a cached answer would carry the earlier one.
        clock->advance(SwapQuoteService::kCacheTtlMs + 1000);
        spinFor(milliseconds(5));
        click(QStringLiteral("swapGetQuote"));
        // A selected quote alone isn't enough: loading must have ended too, or the review could be
        // opened while the quotes are still changing.
        ASSERT_TRUE(spinUntil([&] { return swap->selectedQuote().has_value() && !swap->isLoading(); }, milliseconds(15000)))
            << swap->error().value_or(QString()).toStdString();
        spinFor(milliseconds(5));
    }
    // Needs a quote on screen. It waits for any review sheet to exist, so a test that opens the
    // review a second time has to see the earlier sheet gone first.
    void openReview()
    {
        click(QStringLiteral("swapReview"));
        ASSERT_TRUE(spinUntil([&] { return screen->reviewSheet() != nullptr; }));
        spinFor(milliseconds(5));
    }
    // Finds the widget by object name and presses its centre. Checking that it is visible and
    // enabled first turns a press that would do nothing into a clear failure. A failed ASSERT
    // leaves only this function, so a caller that must not go on wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    void click(const QString& name)
    {
        auto* w = host->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        ASSERT_TRUE(w->isVisible()) << name.toStdString() << " | " << visibleTexts().toStdString();
        ASSERT_TRUE(w->isEnabled()) << name.toStdString() << " | " << visibleTexts().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }
    // Joins the text of the labels now visible under the host. It explains failures and also lets
    // a test look for a sentence without knowing which widget holds it.
    QString visibleTexts() const
    {
        QStringList texts;
        for (auto* l : host->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) texts.append(l->text());
        return texts.join(QStringLiteral(" / "));
    }
    // Describes the first transaction of the newest block for failure messages: block number,
    // receipt status, recipient, gas used and allowed, timestamp and input. A block without
    // transactions gives a short note instead, so the text is never empty.
    QString lastReceipt()
    {
        const QJsonObject block = await(service->rawRequest("eth_getBlockByNumber", {QStringLiteral("latest"), false})).toObject();
        const QJsonArray txs = block.value("transactions").toArray();
        if (txs.isEmpty()) return QStringLiteral("no tx in block ") + block.value("number").toString();
        const QJsonObject receipt = await(service->rawRequest("eth_getTransactionReceipt", {txs.first().toString()})).toObject();
        const QJsonObject tx = await(service->rawRequest("eth_getTransactionByHash", {txs.first().toString()})).toObject();
        return block.value("number").toString() + u' ' + receipt.value("status").toString() + u' ' + receipt.value("to").toString() + QStringLiteral(" gasUsed ")
               + receipt.value("gasUsed").toString() + QStringLiteral(" gas ") + tx.value("gas").toString() + QStringLiteral(" ts ") + block.value("timestamp").toString()
               + QStringLiteral(" input ") + tx.value("input").toString();
    }
    // Returns empty text when no dialog is open, so callers wait for a failure by spinning until
    // this is no longer empty.
    QString dialogMessage() const
    {
        auto* l = host->findChild<QLabel*>(QStringLiteral("swapDialogMessage"));
        return l ? l->text() : QString();
    }
    // The successful answer is queued before the click, so a prompt raised by the confirmation
    // finds it waiting.
    void confirm()
    {
        auth->queue(ScriptedLocalAuthentication::Answer::success);
        click(QStringLiteral("swapReviewConfirm"));
    }
    /// Sells 10 A for ETH with no allowance in place and the miner stopped: Confirm sends the
    /// approval and the swap waits for its block. `start` is the nonce before the approval.
    void confirmUntilTheApprovalWaits(BigInt& start)
    {
        ASSERT_TRUE(uniswap.approve(uniswap.tokenA, uniswap.router, 0));
        syncBalances();
        // Read after the allowance has been set to zero, so that transaction isn't among those
        // `sentSince(start)` returns.
        start = nonceOf(owner);
        ASSERT_NO_FATAL_FAILURE(quote(QStringLiteral("A"), QStringLiteral("ETH"), QStringLiteral("10")));
        ASSERT_NO_FATAL_FAILURE(openReview());
        // Mining stops only at this point because the zero allowance above needed a block. From
        // here the wallet's approval stays pending until the test sends miner_start.
        await(service->rawRequest("miner_stop"));
        confirm();
        ASSERT_TRUE(spinUntil([&] { return screen->reviewSheet() && screen->reviewSheet()->view().statusText == QStringLiteral("Waiting for approval…"); },
                              milliseconds(15000)));
    }
    /// Reviews and confirms the quote on screen, which must be refused as not the reviewed swap
    /// with nothing sent, then closes the dialog and the sheet.
    void confirmSignsNothing()
    {
        // Taken before the review so the comparison after the dialog covers everything the
        // confirmation might have sent.
        const BigInt start = nonceOf(owner);
        ASSERT_NO_FATAL_FAILURE(openReview());
        confirm();
        ASSERT_TRUE(spinUntil([&] { return !dialogMessage().isEmpty(); }, milliseconds(15000))) << notices.join(" | ").toStdString();
        // Failures raised by this flow read as the error's text form.
        EXPECT_EQ(dialogMessage(), QStringLiteral("Exception: ") + QString::fromLatin1(swap_review::kMismatchText));
        EXPECT_EQ(nonceOf(owner), start);
        click(QStringLiteral("swapDialogButton:Close"));
        spinFor(milliseconds(20));
        // The dialog was closed first and given time to go, so the overlay found here is the
        // review sheet. With both gone, the screen underneath can be clicked for the next quote.
        host->findChild<Overlay*>()->close();
        spinFor(milliseconds(20));
    }
    // Asks for the count at "latest", which covers mined transactions and leaves out those still
    // pending. A wait for `start + 1` is therefore a wait for the block.
    BigInt nonceOf(const QString& address)
    {
        return *parseBigIntHex(await(service->rawRequest("eth_getTransactionCount", {address, "latest"})).toString());
    }
    // Takes the token first and then the spender, while the service's call wants owner, spender
    // and token. The answer comes from the chain and not from the wallet's own state.
    BigInt allowance(const QString& token, const QString& spender)
    {
        return await(service->getTokenAllowance(owner, spender, token)).value;
    }
    /// The calls this account sent from nonce `from` on, in order: (to, first 4 + 32 bytes of data).
    QStringList sentSince(const BigInt& from)
    {
        QStringList calls;
        const qint64 latest = await(service->rawRequest("eth_blockNumber")).toString().mid(2).toLongLong(nullptr, 16);
        // The node's interface has no lookup by sender, so every block from the first to the
        // latest is read with its full transactions. Going up block by block gives the account's
        // calls in nonce order.
        for (qint64 n = 0; n <= latest; ++n) {
            const QJsonObject block =
                await(service->rawRequest("eth_getBlockByNumber", {QStringLiteral("0x") + QString::number(n, 16), true})).toObject();
            for (const QJsonValue& v : block.value("transactions").toArray()) {
                const QJsonObject tx = v.toObject();
                // Addresses may differ in letter case between the node's answer and the wallet, so
                // they are compared without regard to it. The recipient is lowered below for the
                // same reason, and tests compare it with lower-case text.
                if (tx.value("from").toString().compare(owner, Qt::CaseInsensitive) != 0) continue;
                if (*parseBigIntHex(tx.value("nonce").toString()) < from) continue;
                // Keeps 138 characters of input: "0x", the selector's 8 digits and two argument
                // words of 64 digits each. For an approval that is the spender and the amount, so
                // a test can compare the whole call. Shorter input is kept as it is.
                calls.append(tx.value("to").toString().toLower() + u' ' + tx.value("input").toString().left(10 + 64 * 2));
            }
        }
        return calls;
    }
    // The success sheet is recognised by its hash label, which the predicate stores as soon as it
    // appears. On timeout the test is marked as failed, with the dialog and notices in the
    // message, but it goes on with an empty string.
    QString waitForSuccess()
    {
        QLabel* hash = nullptr;
        EXPECT_TRUE(spinUntil([&] { return (hash = host->findChild<QLabel*>("swapSuccessHash")) != nullptr; }, milliseconds(30000)))
            << dialogMessage().toStdString() << " | " << notices.join(" | ").toStdString();
        return hash ? hash->text() : QString();
    }
    // Takes one picture at each of three widths, then restores the size from SetUp, so the clicks
    // that follow meet the layout they had before.
    void shoot(const QString& name)
    {
        for (int width : {720, 900, 1280}) {
            host->resize(width, 1400);
            spinFor(milliseconds(10));
            savePicture(*host, QStringLiteral("swap_review_live_") + name + u'_' + QString::number(width));
        }
        host->resize(900, 1400);
        spinFor(milliseconds(5));
    }

    // Writes a number as one ABI argument: 64 hex digits without a prefix. 10^18 is
    // de0b6b3a7640000, 15 digits, and gets 49 zeros in front; 2^256 - 1 already fills the word.
    static QString word(const BigInt& v) { return toHexString(v).rightJustified(64, u'0'); }

    LocalUniswapV2 uniswap;
    std::shared_ptr<ScriptedLocalAuthentication> auth;
    std::shared_ptr<FakeClock> clock;
    SendChainStandIns chains;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<AdminConfigProvider> admin;
    std::unique_ptr<OverlayHost> host;
    std::shared_ptr<TweakedSource> source;
    std::unique_ptr<SwapProvider> swap;
    // Guarded because the navigator's route holds the screen and a test may pop it.
    // `screen.isNull()` is how such a test sees that it was deleted.
    QPointer<SwapScreen> screen;
    // Snack bar messages in the order shown. They pile up through the whole test, so finding one
    // says that it appeared at some time, not that it is the latest.
    QStringList notices;
    QString owner;
};

TEST_F(SwapReviewLocalNodeTest, NativeToTokenRaisesTheTokenBalanceByExactlyTheRoutersOutput)
{
    quote(QStringLiteral("ETH"), QStringLiteral("A"), QStringLiteral("0.5"));
    const BigInt in = BigInt(5) * pow10(17);
    // The expected output is worked out from the pool's starting reserves, which holds because
    // this is the first swap in a pool deployed for this test. The input is 5 × 10^17 wei, the 0.5
    // ETH typed above.
    const BigInt expected = LocalUniswapV2::amountOut(in, LocalUniswapV2::kEthInAPool, LocalUniswapV2::kAInEthPool);
    const BigInt before = uniswap.tokenBalance(uniswap.tokenA, owner);
    openReview();
    EXPECT_EQ(screen->reviewSheet()->view().mode, SwapReviewView::Mode::live);
    shoot(QStringLiteral("native_to_token"));
    confirm();
    const QString hash = waitForSuccess();
    EXPECT_FALSE(hash.isEmpty());
    shoot(QStringLiteral("success"));
    // The success sheet shows at broadcast; the block lands a moment later.
    EXPECT_TRUE(spinUntil([&] { return uniswap.tokenBalance(uniswap.tokenA, owner) != before; }, milliseconds(15000)));
    // Equality to the last unit is possible because gas is paid in ETH and leaves the balance of A
    // alone.
    EXPECT_EQ(uniswap.tokenBalance(uniswap.tokenA, owner), before + expected);
}

TEST_F(SwapReviewLocalNodeTest, ASheetClosedWhileTheSwapIsSentStillRecordsItsFeeEvent)
{
    quote(QStringLiteral("ETH"), QStringLiteral("A"), QStringLiteral("0.2"));
    const BigInt before = uniswap.tokenBalance(uniswap.tokenA, owner);
    openReview();
    confirm();
    // The sheet is closed only once this status shows, so it disappears while the swap is being
    // sent and not during an earlier step.
    ASSERT_TRUE(spinUntil([&] { return screen->reviewSheet() && screen->reviewSheet()->view().statusText == QStringLiteral("Submitting swap…"); },
                          milliseconds(15000)));
    host->findChild<Overlay*>()->close();
    ASSERT_TRUE(spinUntil([&] { return uniswap.tokenBalance(uniswap.tokenA, owner) > before; }, milliseconds(30000)))
        << notices.join(" | ").toStdString() << " | " << dialogMessage().toStdString() << " | " << lastReceipt().toStdString();
    // The count is read from the preferences, which start empty in each test. A missing key counts
    // as 0, so 1 means this swap was recorded once.
    EXPECT_TRUE(spinUntil([&] { return PreferencesStore::instance().getInt(QStringLiteral("fee_tracker_event_count")).value_or(0) == 1; },
                          milliseconds(10000)));
    EXPECT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Swap submitted")); }));
    // With its sheet gone the swap reports through the snack bar, and no success sheet may open
    // over whatever the user is doing by then.
    EXPECT_EQ(host->findChild<QWidget*>(QStringLiteral("swapSuccessSheet")), nullptr);
}

TEST_F(SwapReviewLocalNodeTest, TokenToNativeApprovesThenSwapsAtConsecutiveNonces)
{
    struct Case {
        const char* name;
        bool exact;
        BigInt standing;  ///< allowance before the swap
        int approvals;
    };
    const BigInt amount = BigInt(100) * pow10(18);
    // The first case starts from no allowance and needs one approval for exactly 100 A. The second
    // has 1 A standing, too little for 100, and is raised to unlimited in two steps: first to
    // zero, then to the maximum.
    const QList<Case> cases{
        {"exact", true, 0, 1},
        {"unlimited over a smaller allowance", false, BigInt(1) * pow10(18), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.standing > 0) {
            ASSERT_TRUE(uniswap.approve(uniswap.tokenA, uniswap.router, c.standing));
        } else {
            ASSERT_TRUE(uniswap.approve(uniswap.tokenA, uniswap.router, 0));
        }
        syncBalances();
        // The nonce is read after the standing allowance was set, so the calls counted below
        // belong to the wallet alone.
        const BigInt start = nonceOf(owner);
        quote(QStringLiteral("A"), QStringLiteral("ETH"), QStringLiteral("100"));
        openReview();
        // An exact approval unless the user unticks it.
        EXPECT_TRUE(screen->reviewSheet()->view().exactApproval);
        if (!c.exact) {
            // On its box: the blank right of a check box's label takes no press.
            auto* exact = host->findChild<QWidget*>(QStringLiteral("swapReviewExactApproval"));
            ASSERT_NE(exact, nullptr);
            QTest::mouseClick(exact, Qt::LeftButton, {}, QPoint(8, exact->height() / 2));
            ASSERT_TRUE(spinUntil([&] { return !screen->reviewSheet()->view().exactApproval; }));
        }
        confirm();
        waitForSuccess();
        const QStringList calls = sentSince(start);
        // The swap itself is the one extra call. In the unlimited case three calls are expected:
        // approve zero, approve the maximum, swap. They use the nonces start, start + 1 and start
        // + 2, which leaves the account at start + 3.
        ASSERT_EQ(calls.size(), c.approvals + 1) << calls.join("\n").toStdString();
        const QString approve = uniswap.tokenA.toLower() + QStringLiteral(" 0x095ea7b3") + LocalUniswapV2::addressWord(uniswap.router);
        if (c.approvals == 2) {
            EXPECT_EQ(calls[0], approve + word(0));
        }
        const BigInt granted = c.exact ? amount : (BigInt(1) << 256) - 1;
        // The approval that grants the amount is the last before the swap: index 0 with one
        // approval, index 1 with two. Comparing the full text checks token, spender and amount
        // together.
        EXPECT_EQ(calls[c.approvals - 1], approve + word(granted));
        EXPECT_TRUE(calls.last().startsWith(uniswap.router.toLower() + QStringLiteral(" 0x18cbafe5")));
        EXPECT_EQ(nonceOf(owner), start + c.approvals + 1);
        // The token leaves an unlimited allowance as it is.
        EXPECT_EQ(allowance(uniswap.tokenA, uniswap.router), c.exact ? BigInt(0) : granted);
        // The success sheet has to be dismissed, or it would cover the screen when the next case
        // asks for its quote.
        click(QStringLiteral("swapSuccessDone"));
        spinFor(milliseconds(20));
    }
}

TEST_F(SwapReviewLocalNodeTest, AStoppedMinerHoldsTheSwapUntilTheOneApprovalIsMined)
{
    BigInt start;
    ASSERT_NO_FATAL_FAILURE(confirmUntilTheApprovalWaits(start));
    shoot(QStringLiteral("waiting_for_approval"));
    await(service->rawRequest("miner_start"));
    waitForSuccess();
    const QStringList calls = sentSince(start);
    // Exactly two calls show that the wait for the block didn't make the wallet send the approval
    // a second time.
    ASSERT_EQ(calls.size(), 2) << calls.join("\n").toStdString();
    EXPECT_TRUE(calls[0].contains(QStringLiteral(" 0x095ea7b3")));
    EXPECT_TRUE(calls[1].startsWith(uniswap.router.toLower()));
}

TEST_F(SwapReviewLocalNodeTest, AMinimumAboveThePoolsOutputShowsTheRoutersRevertReason)
{
    // A gasless quote whose minimum out no pool can pay: the node's estimate refuses it.
    source->tweak = [](SwapQuoteModel& q) {
        // Without a gas limit in the quote the wallet has to ask the node for an estimate, and
        // that is where the revert reason comes from.
        q.executionGasLimit.reset();
        QString data = *q.executionDataHex;
        // Position 10 lies just after "0x" and the selector's 8 digits, so the 64 digits replaced
        // are the first argument, the minimum output. 2^200 is a 1 followed by 50 zeros in hex,
        // far beyond any reserve in the pool.
        data.replace(10, 64, word(BigInt(1) << 200));
        q.executionDataHex = data;
    };
    quote(QStringLiteral("ETH"), QStringLiteral("A"), QStringLiteral("0.1"));
    const BigInt start = nonceOf(owner);
    openReview();
    confirm();
    ASSERT_TRUE(spinUntil([&] { return !dialogMessage().isEmpty(); }, milliseconds(15000))) << notices.join(" | ").toStdString();
    EXPECT_EQ(dialogMessage(), QStringLiteral("UniswapV2Router: INSUFFICIENT_OUTPUT_AMOUNT"));
    shoot(QStringLiteral("failure"));
    click(QStringLiteral("swapDialogButton:Close"));
    // Closing the dialog must give the same sheet back ready for use: no longer submitting and
    // with its usual button text. The unchanged nonce shows that the refused swap used up no
    // transaction.
    ASSERT_TRUE(spinUntil([&] { return screen->reviewSheet() && !screen->reviewSheet()->view().submitting; }));
    EXPECT_EQ(screen->reviewSheet()->confirmButton()->text(), QStringLiteral("Confirm Swap"));
    EXPECT_EQ(nonceOf(owner), start);
}

TEST_F(SwapReviewLocalNodeTest, ASpenderOrValueThatIsNotTheQuotesSignsNothing)
{
    const QList<std::pair<const char*, std::function<void(SwapQuoteModel&)>>> lies{
        {"value", [](SwapQuoteModel& q) { q.executionValueWei = q.executionValueWei * 2; }},
        {"spender", [](SwapQuoteModel& q) { q.approvalSpender = QStringLiteral("0x3333333333333333333333333333333333333333"); }},
    };
    for (const auto& [what, lie] : lies) {
        SCOPED_TRACE(what);
        source->tweak = lie;
        // Each falsehood needs the direction in which it matters. Doubling the value changes
        // something only when ETH is sold, since a token sale carries none, and a spender matters
        // only when a token is sold and needs an allowance.
        const bool tokenSold = QLatin1String(what) == QLatin1String("spender");
        quote(tokenSold ? QStringLiteral("A") : QStringLiteral("ETH"), tokenSold ? QStringLiteral("ETH") : QStringLiteral("A"),
              QStringLiteral("1"));
        ASSERT_NO_FATAL_FAILURE(confirmSignsNothing());
    }
}

TEST_F(SwapReviewLocalNodeTest, ASecondSheetCannotConfirmWhileTheFirstConfirmationRuns)
{
    quote(QStringLiteral("ETH"), QStringLiteral("A"), QStringLiteral("0.1"));
    const BigInt start = nonceOf(owner);
    openReview();
    // Holds the authentication answer back, so the first confirmation stays at its prompt until
    // `release` is called.
    auth->hold = true;
    confirm();
    ASSERT_TRUE(spinUntil([&] { return auth->reasons.size() == 1; }, milliseconds(15000)));
    // The first sheet is closed while its prompt is up, and the review opened again.
    host->findChild<Overlay*>()->close();
    spinFor(milliseconds(20));
    // The old sheet must be gone before the review is opened again, or `openReview` would take it
    // for the new one.
    ASSERT_TRUE(spinUntil([&] { return screen->reviewSheet() == nullptr; }));
    openReview();
    // The running confirmation belongs to the swap and not to the sheet that began it, so a new
    // sheet opens with its button disabled.
    EXPECT_FALSE(screen->reviewSheet()->confirmButton()->isEnabled());
    auth->release();
    // The first confirmation carries on after its sheet was closed and its transaction is mined.
    // Only then does the second sheet's button become usable.
    ASSERT_TRUE(spinUntil([&] { return nonceOf(owner) == start + 1; }, milliseconds(30000))) << notices.join(" | ").toStdString();
    ASSERT_TRUE(spinUntil([&] { return screen->reviewSheet() && screen->reviewSheet()->confirmButton()->isEnabled(); }));
    // The extra time gives a second prompt or transaction the chance to show up. One recorded
    // reason and one used nonce prove that there was neither.
    spinFor(milliseconds(50));
    EXPECT_EQ(auth->reasons.size(), 1);
    EXPECT_EQ(nonceOf(owner), start + 1);
}

TEST_F(SwapReviewLocalNodeTest, AQuoteThatExpiresDuringTheApprovalWaitIsAskedAgainAndShown)
{
    // The new quote is asked after the approval's refresh of the wallet, which keeps only the
    // tokens the wallet tracks: A is tracked, as a user's own token is.
    await(wallet->addTrackedToken(uniswap.tokenA, 18, QStringLiteral("Token A"), QStringLiteral("A")));
    BigInt start;
    ASSERT_NO_FATAL_FAILURE(confirmUntilTheApprovalWaits(start));
    // The quote's 30 s pass while the approval waits for its block.
    clock->advance(70000);
    await(service->rawRequest("miner_start"));
    ASSERT_TRUE(spinUntil([&] {
        return screen->reviewSheet() && screen->reviewSheet()->view().statusText == QString::fromLatin1(swap_review::kRequotedText)
               && !screen->reviewSheet()->view().submitting;
    }, milliseconds(30000))) << dialogMessage().toStdString() << " | " << notices.join(" | ").toStdString();
    QStringList calls = sentSince(start);
    // Only the approval has gone out: the swap reviewed under the old quote wasn't sent, nor was
    // the new quote sent without the user's consent.
    ASSERT_EQ(calls.size(), 1) << calls.join("\n").toStdString();
    EXPECT_TRUE(calls[0].contains(QStringLiteral(" 0x095ea7b3")));
    EXPECT_FALSE(screen->reviewSheet()->view().expired);
    // The new quote is confirmed on its own; the standing approval serves it.
    confirm();
    waitForSuccess();
    calls = sentSince(start);
    // The total rises from one call to two, so the second confirmation added just the swap and
    // reused the allowance already granted.
    ASSERT_EQ(calls.size(), 2) << calls.join("\n").toStdString();
    EXPECT_TRUE(calls[1].startsWith(uniswap.router.toLower()));
}

TEST_F(SwapReviewLocalNodeTest, AScreenClosedDuringTheApprovalWaitSaysTheSwapWasNotSent)
{
    BigInt start;
    ASSERT_NO_FATAL_FAILURE(confirmUntilTheApprovalWaits(start));
    // The user leaves the swap screen while the approval waits for its block.
    host->findChild<Overlay*>()->close();
    spinFor(milliseconds(20));
    // The sheet was closed first, so this pop removes the swap screen itself and leaves the root
    // route.
    host->navigator()->pop();
    // The popped route is deleted later, which only a running loop or this call delivers.
    ASSERT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen.isNull();
    }));
    await(service->rawRequest("miner_start"));
    // The message has to reach the user through the host's snack bar, because the screen that
    // began the swap no longer exists.
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QString::fromLatin1(swap_review::kApprovalWaitEndedText)); }, milliseconds(15000)))
        << notices.join(" | ").toStdString();
    const QStringList calls = sentSince(start);
    ASSERT_EQ(calls.size(), 1) << calls.join("\n").toStdString();
    EXPECT_TRUE(calls[0].contains(QStringLiteral(" 0x095ea7b3")));
}

TEST_F(SwapReviewLocalNodeTest, OnlyASwapAboveFiftyDollarsOrOfUnknownValueAsksWithItsOwnReason)
{
    // With an unlimited allowance in place no case needs an approval, so each confirmation is
    // about the swap alone.
    ASSERT_TRUE(uniswap.approve(uniswap.tokenA, uniswap.router, (BigInt(1) << 256) - 1));
    WalletProviderPricesTestAccess{*wallet}.setUsdToFiatRate(QStringLiteral("USD"), 1.0);
    const QString reason = QStringLiteral("Authenticate to confirm a swap above $50");
    struct Case {
        const char* name;
        std::optional<double> priceUsd;
        bool asks;
    };
    // One A is sold each time, so the price is also the swap's value: 55 lies above the limit and
    // asks, 49.99 lies below and doesn't. Without a price the value is unknown, which has to be
    // treated like a large one.
    for (const Case& c : {Case{"55 USD", 55.0, true}, Case{"49.99 USD", 49.99, false}, Case{"unpriced", std::nullopt, true}}) {
        SCOPED_TRACE(c.name);
        syncBalances();
        QList<TokenModel> tokens = wallet->tokens();
        for (TokenModel& t : tokens)
            if (t.symbol == QStringLiteral("A")) t.priceUsd = c.priceUsd;
        // Prices go in after `syncBalances`, which rebuilds the list without them. Leaving
        // `priceUsd` empty is what makes the third case unpriced.
        WalletProviderAssetsTestAccess{*wallet}.setTokens(tokens);
        auth->reasons.clear();
        quote(QStringLiteral("A"), QStringLiteral("ETH"), QStringLiteral("1"));
        openReview();
        confirm();
        waitForSuccess();
        // Looks for this one text among the recorded reasons, so a prompt raised for some other
        // purpose doesn't count as the swap's own.
        EXPECT_EQ(auth->reasons.contains(reason), c.asks) << auth->reasons.join(" | ").toStdString();
        click(QStringLiteral("swapSuccessDone"));
        spinFor(milliseconds(20));
    }
}

/// One word of an aggregator's answer changed from the honest one.
struct AggregatorLie {
    // Label for the failure trace. The table of lies fills these fields by position, so a field
    // put in between would silently shift the meaning of its rows.
    const char* what{};
    QString recipient{};     ///< empty: the taker
    // Applies to the amount inside the call data and, when ETH is sold, to the transaction's value
    // as well, so the two stay in step.
    int amountFactor = 1;    ///< the amount-in word times this
    // Halves the minimum inside the call data while the answer's own `minBuyAmount` stays honest,
    // so the lie shows only to code that reads the call.
    bool lowerMinimum = false;
    bool otherSelector = false;
    QString to{};            ///< empty: the router of the table
    QString spender{};       ///< empty: the router of the table
};

/// The 0x source against a stand-in on loopback that builds its call data from each request,
/// as the service does; its router counts as published for the local chain and has no code
/// there, so an honest swap is simply mined. (The 1inch source serves only its own chains;
/// its entry point is checked against its loopback stand-in in the swap area.)
class SwapAggregatorLocalNodeTest : public SwapReviewLocalNodeTest {
protected:
    void SetUp() override
    {
        SwapReviewLocalNodeTest::SetUp();
        // Needed again at this level: the return inside the base's SetUp doesn't end this one, and
        // `swap` wouldn't exist.
        if (IsSkipped() || HasFatalFailure()) return;
        SwapApiHosts hosts;
        hosts.zeroX = zeroX.url();
        // The address of the loopback server is set before the source is made, so its requests go
        // there and not to the public service.
        SwapApiHosts::setCurrent(hosts);
        addAggregatorContractForTests(SwapAggregator::zeroX, LocalEvmNode::chainId, kRouter);
        // The handler reads `lie` at each request, so a test can change the answer between two
        // quotes without touching the route.
        zeroX.route("GET", QStringLiteral("/swap/*"), [this](const RecordedRequest& r) { return zeroXAnswer(r); });
        std::shared_ptr<SwapQuoteSource> market = std::make_shared<ZeroXLiveSwapQuoteSource>();
        // Replaces the factory set by the base. Quotes no longer pass through `source`, so a
        // `tweak` has no effect in this fixture.
        swap->setQuoteServiceFactory([market]() -> QCoro::Task<std::shared_ptr<SwapQuoteService>> {
            co_return std::make_shared<SwapQuoteService>(market, ScriptedQuoteSource::answering({}));
        });
    }
    void TearDown() override
    {
        // The base goes first, so the screen and the swap state are gone before the contract table
        // and the hosts return to their defaults.
        SwapReviewLocalNodeTest::TearDown();
        resetAggregatorContractsForTests();
        SwapApiHosts::reset();
    }

    static AbiValue address(const QString& text)
    {
        // The lower-case text is kept in a local because the view passed on doesn't own its
        // characters.
        const QString lower = text.toLower();
        return AbiValue::fromAddress(QStringView(lower));
    }
    QString callHex(QByteArray call) const
    {
        // Overwrites just the first four bytes. The arguments stay honest, so the selector alone
        // has to be enough for a refusal.
        if (lie.otherSelector) call.replace(0, 4, QByteArray::fromHex("12345678"));
        return HexCodec::encodePrefixed(call);
    }
    QString to() const { return lie.to.isEmpty() ? kRouter : lie.to; }
    QString recipient(const QString& taker) const { return lie.recipient.isEmpty() ? taker : lie.recipient; }
    BigInt minimum() const { return lie.lowerMinimum ? kMinOut / 2 : kMinOut; }
    QString value(const QString& sellToken, const BigInt& amount) const
    {
        // Selling ETH means sending it along, so the amount becomes the transaction's value. A
        // token sale sends "0", since the token is drawn through the allowance.
        return sellToken.compare(kNative, Qt::CaseInsensitive) == 0 ? toDecimalString(amount * lie.amountFactor) : QStringLiteral("0");
    }

    // Builds the answer in two layers: an inner call with recipient, bought token and minimum,
    // wrapped in an outer call with sold token and amount. A false recipient or minimum therefore
    // lies one level deep, while the plain fields beside the call still look right.
    ScriptedResponse zeroXAnswer(const RecordedRequest& r) const
    {
        const QString sell = r.query.queryItemValue(QStringLiteral("sellToken"));
        const QString buy = r.query.queryItemValue(QStringLiteral("buyToken"));
        const BigInt amount(r.query.queryItemValue(QStringLiteral("sellAmount")).toStdString());
        const QString taker = r.query.queryItemValue(QStringLiteral("taker"));
        const QByteArray inner = AbiCodec::encodeCall(
            QStringLiteral("execute((address,address,uint256),bytes[],bytes32)"),
            {AbiValue::fromList({address(recipient(taker)), address(buy), AbiValue::fromInteger(minimum())}),
             AbiValue::fromList(std::vector<AbiValue>{}), AbiValue::fromBytes(QByteArray(32, '\x02'))});
        const QByteArray call = AbiCodec::encodeCall(QStringLiteral("exec(address,address,uint256,address,bytes)"),
                                                     {address(kSettler), address(sell), AbiValue::fromInteger(amount * lie.amountFactor),
                                                      address(kSettler), AbiValue::fromBytes(inner)});
        // The reported allowance is "0" whatever the chain holds, so the approval a test sees
        // can't be explained by this field following the chain.
        const QJsonObject answer{
            {"buyAmount", toDecimalString(kOut)},
            {"minBuyAmount", toDecimalString(kMinOut)},
            {"issues", QJsonObject{{"allowance", QJsonObject{{"actual", "0"}, {"spender", lie.spender.isEmpty() ? kRouter : lie.spender}}}}},
            {"transaction", QJsonObject{{"to", to()}, {"data", callHex(call)}, {"value", value(sell, amount)}, {"gas", "150000"}}}};
        return ScriptedResponse::json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    }
    static inline const QString kRouter = QStringLiteral("0x00000000000000000000000000000000a99e0a7e");
    static inline const QString kSettler = QStringLiteral("0x5e77000000000000000000000000000000005e77");
    static inline const QString kNative = QStringLiteral("0xeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
    // The quoted output is 0.002 ETH and the minimum below it 0.00199 ETH, half a percent less.
    static inline const BigInt kOut = BigInt(2) * pow10(15);
    static inline const BigInt kMinOut = BigInt(199) * pow10(13);

    LocalHttpServer zeroX;
    // Starts without any change, so a test that leaves it alone gets the honest answer.
    AggregatorLie lie{"honest"};
};

TEST_F(SwapAggregatorLocalNodeTest, AnAnswerThatIsNotTheReviewedSwapSignsNothing)
{
    const QString thief = QStringLiteral("0x000000000000000000000000000000000000dead");
    const QString other = QStringLiteral("0x7777777777777777777777777777777777777777");
    // Each row breaks one rule and keeps the rest. The row with a foreign router names the same
    // address as spender, so the two agree with each other and only the table of known routers can
    // expose them.
    const QList<AggregatorLie> lies{
        {"recipient changed", thief},
        {"amount in doubled", {}, 2},
        {"minimum lowered", {}, 1, true},
        {"unknown selector", {}, 1, false, true},
        {"router not in the table", {}, 1, false, false, other, other},
        {"spender other than the router", {}, 1, false, false, {}, other},
    };
    // The allowance a user may have left standing: the lie needs no approval to spend it.
    ASSERT_TRUE(uniswap.approve(uniswap.tokenA, kRouter, (BigInt(1) << 256) - 1));
    {
        for (const AggregatorLie& l : lies) {
            SCOPED_TRACE(l.what);
            lie = l;
            syncBalances();
            quote(QStringLiteral("A"), QStringLiteral("ETH"), QStringLiteral("1"));
            ASSERT_NO_FATAL_FAILURE(confirmSignsNothing());
        }
    }
}

TEST_F(SwapAggregatorLocalNodeTest, TheHonestAnswerIsSignedWithAnExactApprovalToTheRouter)
{
    // Starting from zero forces an approval, so its spender and amount can be checked below.
    ASSERT_TRUE(uniswap.approve(uniswap.tokenA, kRouter, 0));
    {
        syncBalances();
        quote(QStringLiteral("A"), QStringLiteral("ETH"), QStringLiteral("1"));
        const BigInt start = nonceOf(owner);
        openReview();
        confirm();
        waitForSuccess();
        const QStringList calls = sentSince(start);
        ASSERT_EQ(calls.size(), 2) << calls.join("\n").toStdString();
        // The approval must name the router and exactly 1 A, which is 10^18 units, and not a
        // larger or unlimited amount.
        EXPECT_EQ(calls[0], uniswap.tokenA.toLower() + QStringLiteral(" 0x095ea7b3") + LocalUniswapV2::addressWord(kRouter) + word(pow10(18)));
        EXPECT_TRUE(calls[1].startsWith(kRouter + QStringLiteral(" 0x2213bc0b")))
            << calls[1].toStdString();
        EXPECT_EQ(nonceOf(owner), start + 2);
        // The exact approval is what is left for the router that spent nothing.
        EXPECT_EQ(allowance(uniswap.tokenA, kRouter), pow10(18));
    }
}

class SwapReviewFaultyNodeTest : public SwapReviewLocalNodeTest {
protected:
    // Called from the base's SetUp once the node is running, because the proxy needs the node's
    // address. It makes the proxy, so it is meant to be called once per test.
    QString walletRpcUrl() override
    {
        proxy = std::make_unique<FaultInjectingRpcProxy>(QUrl(node->url()));
        return proxy->url();
    }
    void TearDown() override
    {
        SwapReviewLocalNodeTest::TearDown();
        // The proxy goes last, since the wallet was given its address and may still call it while
        // the base is taken down.
        proxy.reset();
    }
    std::unique_ptr<FaultInjectingRpcProxy> proxy;
};

TEST_F(SwapReviewFaultyNodeTest, ASwapTheNodeTookWhoseAnswerWasLostIsNeverOfferedAgain)
{
    quote(QStringLiteral("ETH"), QStringLiteral("A"), QStringLiteral("0.3"));
    // Nonce and balance are noted while the node still answers normally. The faults begin only
    // after the review is open, so quoting isn't disturbed by them.
    const BigInt start = nonceOf(owner);
    const BigInt before = uniswap.tokenBalance(uniswap.tokenA, owner);
    openReview();
    // The broadcast reaches the node and its answer is lost; after that the node is out of
    // reach for repeats and for the lookups of the hash.
    proxy->setRule([](const QString& method, const QJsonObject&, int previous) {
        // `previous` counts earlier calls of the same method. The first broadcast reaches the node
        // and loses its answer; repeats are dropped before they get there, so the node sees the
        // transaction once.
        if (method == "eth_sendRawTransaction") return previous == 0 ? ProxyAction::forwardThenDrop() : ProxyAction::drop();
        // Without these lookups the wallet can't find out that the hash is known, so the outcome
        // has to stay open.
        if (method == "eth_getTransactionByHash" || method == "eth_getTransactionReceipt") return ProxyAction::drop();
        return ProxyAction::forward();
    });
    confirm();
    QWidget* maybeSent = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (maybeSent = host->findChild<QWidget*>(QStringLiteral("swapMaybeSentDialog"))) != nullptr; },
                          milliseconds(40000)))
        << dialogMessage().toStdString() << " | " << notices.join(" | ").toStdString();
    EXPECT_TRUE(maybeSent->isVisible());
    EXPECT_TRUE(visibleTexts().contains(QString::fromLatin1(swap_review::kMaybeSentText))) << visibleTexts().toStdString();
    shoot(QStringLiteral("maybe_sent"));
    auto* confirmButton = host->findChild<QWidget*>(QStringLiteral("swapReviewConfirm"));
    // The button may be gone or merely hidden; both mean that the user can't confirm this swap
    // again.
    EXPECT_TRUE(confirmButton == nullptr || !confirmButton->isVisible()) << "the swap is never offered for confirmation again";
    EXPECT_EQ(proxy->forwarded("eth_sendRawTransaction"), 1);
    // The balance changes although the wallet never got its answer. That is why the dialog has to
    // speak of a swap that may have been sent: offering it again could sell the ETH twice.
    ASSERT_TRUE(spinUntil([&] { return uniswap.tokenBalance(uniswap.tokenA, owner) != before; }, milliseconds(15000)));
    EXPECT_EQ(nonceOf(owner), start + 1);
}

} // namespace
} // namespace corvane::test
