// A send is bound to the chain, client and account selected when it starts: switches during its
// waits, a client replaced under it and a revoke beside it, against two real local nodes of
// two chains, each behind a fault-injecting proxy.
#include "support/build_paths.h"
#include "core/chain_registry.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/evm_transfer_harness.h"
#include "support/fake_clock.h"
#include "support/fault_injecting_rpc_proxy.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/wallet_provider_transfers_test_access.h"

#include <QFile>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// Accounts 0 and 1 of the nodes' deterministic wallet, funded on both chains.
const char* kFirstKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
const char* kSecondKeyHex = "6cbed15c793ce57650b9877cf6fa156fbef513c4e6134f022a85b1ffdd59b2a1";
const QString kRecipient = QStringLiteral("0x2222222222222222222222222222222222222222");
const QString kOther = QStringLiteral("0x3333333333333333333333333333333333333333");
// Has to differ from the first node's id, 1337 in the tracker prefix checked below, because
// networks are looked up by chain id and a switch is judged by it.
constexpr qint64 kOtherChainId = 1338;

EvmPrivateKey keyOf(const char* hex)
{
    // fromHex skips characters that are not hex digits, so a mistyped constant gives a shorter or
    // different key instead of an error on this line.
    return EvmPrivateKey(SecretBytes(QByteArray::fromHex(hex)));
}

class WalletProviderSendSelectionTest : public LocalEvmNodeTest {
protected:
    static void SetUpTestSuite()
    {
        startNode(LocalEvmNode::defaultChainId);
        otherNode = new LocalEvmNode(kOtherChainId);
        // The start error is kept instead of being asserted here, so that SetUp can skip each test
        // and print the reason.
        otherStartError = otherNode->start();
    }
    static void TearDownTestSuite()
    {
        delete otherNode;
        otherNode = nullptr;
        LocalEvmNodeTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function. Without this
        // check the code below would go on with a node that may not be running.
        if (IsSkipped() || HasFatalFailure()) return;
        if (!otherStartError.isEmpty()) GTEST_SKIP() << otherStartError.toStdString();
        // Talks to the second node directly, not through its proxy, so the test's own reads are
        // neither counted by otherProxy nor changed by it.
        otherService =
            std::make_shared<RpcService>(otherNode->url(), QStringList{}, RpcService::Options{kOtherChainId, {}});
        // The second node is shared by the whole suite. TearDown reverts it to this snapshot, so
        // nonces and balances on that chain do not leak from test to test.
        otherSnapshot = await(otherService->rawRequest(QStringLiteral("evm_snapshot"))).toString();

        // These stores, the clock and the registry are shared by the process, so they are replaced
        // before the wallet is constructed and starts its bootstrap.
        PreferencesStore::install(std::make_shared<MemoryPreferencesStore>());
        SecureStore::install(std::make_shared<MemorySecureStore>());
        Clock::install(std::make_shared<FakeClock>());
        ChainRegistry::resetInstanceForTests();
        proxy = std::make_unique<FaultInjectingRpcProxy>(QUrl(node->url()));
        otherProxy = std::make_unique<FaultInjectingRpcProxy>(QUrl(otherNode->url()));

        WalletProviderOptions options;
        // Short waits keep retries quick. The tests that let a first broadcast hang depend on both
        // limits: the attempt is given up after 800 ms, and the write policy then lets a further
        // attempt through.
        options.rpcTuning = [](RpcService& client) {
            client.readRetryPolicy = {3, milliseconds(10), milliseconds(10), 0.0};
            client.writeRetryPolicy = {2, milliseconds(10), milliseconds(10), 0.0};
            client.broadcastTimeout = milliseconds(800);
        };
        options.postBroadcastRefreshDelay = [](qint64) { return milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(options);
        EXPECT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        // Both networks point at the proxies, so what the wallet asks of either chain can be
        // observed, held back and counted.
        await(wallet->addOrUpdateCustomNetwork(network(LocalEvmNode::chainId, proxy->url())));
        await(wallet->addOrUpdateCustomNetwork(network(kOtherChainId, otherProxy->url())));
        selectFirstChain();
    }
    void TearDown() override
    {
        // Every wait of wallet state ends before it goes: nothing resumes on it afterwards.
        if (wallet) {
            // Rules and observers set by a test capture its local variables by reference, and
            // those are gone by now. Both are cleared before waiting, because a late request would
            // otherwise run them on dead variables.
            proxy->setRule({});
            proxy->setAnswerObserver({});
            EXPECT_TRUE(settleNetwork());
            // The wallet goes before the proxies its networks point at.
            wallet.reset();
        }
        proxy.reset();
        otherProxy.reset();
        // The snapshot is empty when SetUp stopped early, and otherService may then be null, so
        // the revert depends on it.
        if (!otherSnapshot.isEmpty()) await(otherService->rawRequest(QStringLiteral("evm_revert"), {otherSnapshot}));
        otherSnapshot.clear();
        ChainRegistry::resetInstanceForTests();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        Clock::reset();
        LocalEvmNodeTest::TearDown();
    }

    static ChainModel network(qint64 chainId, const QString& url)
    {
        ChainModel chain;
        chain.chainId = chainId;
        chain.name = chainId == kOtherChainId ? QStringLiteral("Other node") : QStringLiteral("Local node");
        // The symbols differ on purpose: a record that says ETH shows that it was written for the
        // first chain, whichever chain is selected by then.
        chain.symbol = chainId == kOtherChainId ? QStringLiteral("POL") : QStringLiteral("ETH");
        chain.rpcUrl = url;
        return chain;
    }
    // Runs in SetUp and again before each round of the switch test, where it undoes the chain or
    // account switch of the round before.
    void selectFirstChain()
    {
        await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));
        access().unlockWith(keyOf(kFirstKeyHex));
        // No cached balance: the funds test reads the node.
        access().setNativeBalanceWei(0);
    }
    WalletProviderTransfersTestAccess access() { return {*wallet}; }
    static QString firstAccount() { return keyOf(kFirstKeyHex).address(); }

    // The node signs the deployment with its own copy of the first account, so it uses up one of
    // that account's nonces; tests read their starting nonce afterwards. Any failure is reported
    // here and gives an empty address, which the caller has to check.
    QString deploy(const char* file)
    {
        QFile code((corvane::test::testDataDir() + QStringLiteral("/")) + file);
        EXPECT_TRUE(code.open(QIODevice::ReadOnly)) << file;
        const QJsonObject transaction{
            {"from", firstAccount()}, {"data", QString::fromLatin1(code.readAll()).trimmed()}, {"gas", "0x200000"}};
        const QString hash = await(service->rawRequest("eth_sendTransaction", {transaction})).toString();
        const auto receipt = await(service->getTransactionReceipt(hash));
        if (!receipt || !receipt->contractAddress || receipt->succeeded != true) {
            ADD_FAILURE() << "deploying " << file << " failed";
            return {};
        }
        return *receipt->contractAddress;
    }
    // Reads the nonce from the node's copy of the transaction, not from the wallet's record. The
    // fallback of -1 matches no real nonce, so the caller's comparison fails as well.
    BigInt nonceOf(const QString& hash)
    {
        const auto payload = await(service->getTransactionPayloadByHash(hash));
        EXPECT_TRUE(payload.has_value()) << hash.toStdString();
        return payload ? BigInt(payload->nonce) : BigInt(-1);
    }
    // Asks once without polling, so it relies on the node mining a transaction as soon as it takes
    // it.
    bool mined(const QString& hash)
    {
        const auto receipt = await(service->getTransactionReceipt(hash));
        return receipt && receipt->succeeded == true;
    }

    static inline LocalEvmNode* otherNode = nullptr;
    static inline QString otherStartError;
    std::shared_ptr<RpcService> otherService;
    QString otherSnapshot;
    std::unique_ptr<FaultInjectingRpcProxy> proxy;
    std::unique_ptr<FaultInjectingRpcProxy> otherProxy;
    std::unique_ptr<WalletProvider> wallet;
};

// Runs ten sends: each of five waits is interrupted once by a chain switch and once by an account
// switch. Each send has to fail with the selection error, and the counters and nonces at the end
// show that no signed transaction left the wallet.
TEST_F(WalletProviderSendSelectionTest, ASwitchDuringAnyWaitBeforeTheSignatureSignsNothing)
{
    const EvmPrivateKey second = keyOf(kSecondKeyHex);
    struct Wait {
        const char* name;
        const char* method;  // the request whose answer the switch comes before
    };
    const Wait waits[] = {
        {"chain check", "eth_chainId"},    {"fee", "eth_feeHistory"},
        {"estimate", "eth_estimateGas"},   {"funds", "eth_getBalance"},
        {"nonce, inside the client's send", "eth_getTransactionCount"},
    };
    // These are the three places where a misdirected send could show up: the original account, the
    // account switched to, and the original account on the other chain.
    const BigInt firstNonce = await(service->getPendingNonce(firstAccount()));
    const BigInt secondNonce = await(service->getPendingNonce(second.address()));
    const BigInt otherChainNonce = await(otherService->getPendingNonce(firstAccount()));
    for (const bool chainSwitch : {true, false}) {
        for (const Wait& wait : waits) {
            SCOPED_TRACE(std::string(chainSwitch ? "chain switch at " : "account switch at ") + wait.name);
            selectFirstChain();
            // Holds the running switch, because the observer is a plain callback and cannot await
            // it. The task is awaited after the send has failed.
            std::optional<QCoro::Task<void>> switching;
            bool switched = false;
            proxy->setAnswerObserver([&](const QString& method, int) {
                if (switched || method != QLatin1String(wait.method)) return;
                // Set before the switch starts, so that requests caused by the switch itself
                // cannot trigger a second one.
                switched = true;
                if (chainSwitch) switching.emplace(wallet->switchChainModel(wallet->chainModelForChainId(kOtherChainId)));
                else access().switchAccountTo(second);
            });
            const QString failure = failureOf(wallet->sendNativeWei({.to = kRecipient, .valueWei = 1000}));
            proxy->setAnswerObserver({});
            // The switch has to finish here, or it would overlap with selectFirstChain in the next
            // round.
            if (switching) await(std::move(*switching));
            // Fails the round if the send never made the expected request, since the wait would
            // then not have been tested.
            EXPECT_TRUE(switched);
            EXPECT_EQ(failure, EvmSelectionChangedError::text());
        }
    }
    // Nothing reached either node, and no nonce moved on either chain.
    EXPECT_EQ(proxy->received("eth_sendRawTransaction"), 0);
    EXPECT_EQ(otherProxy->received("eth_sendRawTransaction"), 0);
    EXPECT_EQ(await(service->getPendingNonce(firstAccount())), firstNonce);
    EXPECT_EQ(await(service->getPendingNonce(second.address())), secondNonce);
    EXPECT_EQ(await(otherService->getPendingNonce(firstAccount())), otherChainNonce);
    EXPECT_TRUE(wallet->transactions().isEmpty());
}

// The observer runs when the node has taken the transaction but the wallet has not yet seen the
// answer. It is too late to refuse, so the send must return its hash and file everything under
// chain 1337, although 1338 is selected by then.
TEST_F(WalletProviderSendSelectionTest, ASwitchDuringTheBroadcastKeepsTheRecordAndTrackingOnTheSignedChain)
{
    const BigInt otherChainNonce = await(otherService->getPendingNonce(firstAccount()));
    std::optional<QCoro::Task<void>> switching;
    proxy->setAnswerObserver([&](const QString& method, int) {
        if (method == QLatin1String("eth_sendRawTransaction") && !switching)
            switching.emplace(wallet->switchChainModel(wallet->chainModelForChainId(kOtherChainId)));
    });
    const QString hash = await(wallet->sendNativeWei({.to = kRecipient, .valueWei = 1000}));
    proxy->setAnswerObserver({});
    ASSERT_TRUE(switching.has_value());
    await(std::move(*switching));
    // Makes sure the selection really moved; otherwise the checks on the record would prove
    // nothing.
    ASSERT_EQ(wallet->currentChain().chainId, kOtherChainId);
    EXPECT_TRUE(mined(hash));

    ASSERT_FALSE(wallet->transactions().isEmpty());
    const TransactionModel record = wallet->transactions().first();
    EXPECT_EQ(record.hash, hash);
    EXPECT_EQ(record.chainId, LocalEvmNode::chainId);
    EXPECT_EQ(record.symbol, "ETH");
    // Stays false when no item has the hash, and also when the item is filed under the wrong
    // chain. The chain is part of the item's id too, as in 1337: followed by the hash.
    bool tracked = false;
    for (const PendingTransactionModel& item : wallet->pendingTxService().items())
        if (item.txHash == hash) tracked = item.chainId == LocalEvmNode::chainId && item.id.startsWith("1337:");
    EXPECT_TRUE(tracked);

    // The monitor asks the chain the record names, not the selected one.
    await(access().refreshPendingTransactions());
    for (const TransactionModel& entry : wallet->transactions()) {
        if (entry.hash == hash) {
            EXPECT_EQ(entry.status, "confirmed");
        }
    }
    EXPECT_EQ(otherProxy->received("eth_sendRawTransaction"), 0);
    EXPECT_EQ(otherProxy->received("eth_getTransactionReceipt"), 0);
    EXPECT_EQ(await(otherService->getPendingNonce(firstAccount())), otherChainNonce);
}

// While the payment hangs, the node's pending nonce does not count it. If the node answers 5, the
// payment holds 5 and a revoke that trusted the node would also take 5 and collide; it has to take
// 6.
TEST_F(WalletProviderSendSelectionTest, ARevokeBesideAPaymentStillBeingBroadcastTakesTheNextNonce)
{
    const QString token = deploy("six_decimal_erc20.hex");
    ASSERT_FALSE(token.isEmpty());
    // Replaces the zero left by selectFirstChain with the node's figure, read after the deployment
    // was paid for.
    access().setNativeBalanceWei(await(service->getBalance(firstAccount())));
    const BigInt start = await(service->getPendingNonce(firstAccount()));
    TokenApprovalModel approval;
    approval.token = TokenModel{.address = token, .symbol = "SIX", .name = "Six Decimal Token", .decimals = 6};
    approval.spenderAddress = kOther;

    // The payment's first broadcast attempt never reaches the node; the revoke starts meanwhile.
    std::optional<QCoro::Task<QString>> revoking;
    proxy->setRule([&](const QString& method, const QJsonObject&, int previous) {
        // Only the first broadcast is held. The payment's retry and the revoke's own broadcast
        // arrive with a higher count and are forwarded.
        if (method == QLatin1String("eth_sendRawTransaction") && previous == 0) {
            revoking.emplace(wallet->revokeTokenApproval(approval));
            return ProxyAction::hang();
        }
        return ProxyAction::forward();
    });
    const QString payment = await(wallet->sendNativeWei({.to = kRecipient, .valueWei = 1000}));
    ASSERT_TRUE(revoking.has_value());
    const QString revoke = await(std::move(*revoking));
    EXPECT_EQ(nonceOf(payment), start);
    EXPECT_EQ(nonceOf(revoke), start + 1);
    EXPECT_TRUE(mined(payment));
    EXPECT_TRUE(mined(revoke));
}

// The replacement client has not seen the first send, and the node has not either, because its
// broadcast hangs. The second send still has to get the following nonce, so the order must be kept
// per account and not only inside one client.
TEST_F(WalletProviderSendSelectionTest, AClientReplacedDuringASendKeepsTheAccountsOrder)
{
    const BigInt start = await(service->getPendingNonce(firstAccount()));
    // While the first send's broadcast is out, the chain's client is replaced and a second send
    // starts on the new one.
    std::optional<QCoro::Task<QString>> second;
    proxy->setRule([&](const QString& method, const QJsonObject&, int previous) {
        if (method == QLatin1String("eth_sendRawTransaction") && previous == 0) {
            // The replacement comes before the second send, so that send starts on the new client
            // while the first is still waiting on the old one.
            access().replaceRpcClient();
            second.emplace(wallet->sendNativeWei({.to = kOther, .valueWei = 2000}));
            return ProxyAction::hang();
        }
        return ProxyAction::forward();
    });
    const QString first = await(wallet->sendNativeWei({.to = kRecipient, .valueWei = 1000}));
    // Checked with ASSERT because the next line dereferences the task.
    ASSERT_TRUE(second.has_value());
    const QString next = await(std::move(*second));
    EXPECT_EQ(nonceOf(first), start);
    EXPECT_EQ(nonceOf(next), start + 1);
    EXPECT_TRUE(mined(first));
    EXPECT_TRUE(mined(next));
}

} // namespace
} // namespace corvane::test
