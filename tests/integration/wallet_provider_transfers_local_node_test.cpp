// Sends, broadcast records, the pending monitor and replacements of wallet state against the
// real local node, reached through a custom network whose endpoint is a fault-injecting
// proxy in front of the node.
#include "support/build_paths.h"
#include "core/chain_registry.h"
#include "core/notifications/app_notification_model.h"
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
#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// Account 0 of the node's deterministic wallet.
const char* kFundedKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
const QString kRecipient = QStringLiteral("0x2222222222222222222222222222222222222222");
const QString kOther = QStringLiteral("0x3333333333333333333333333333333333333333");
// One million tokens in base units: with 6 decimals that is 1,000,000 times 1,000,000, or 10^12.
const BigInt kSixSupply = BigInt(1'000'000) * BigInt(1'000'000);

QString unknownHash(int n)
{
    // Pads the number on the left with e, which is a hex digit: 1 becomes 0x, 63 times e, then 1.
    // The result is a well-formed hash of 64 digits, different for each number used here.
    return QStringLiteral("0x") + QString::number(n).rightJustified(64, u'e');
}

// The wallet reaches the node only through the proxy, while the inherited service asks the node
// directly. A test can therefore break the wallet's view with a proxy rule and still read the true
// state of the chain.
class WalletProviderTransfersLocalNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The store and the clock are kept as members because tests make chosen writes fail and
        // date their records by the fake time.
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        ChainRegistry::resetInstanceForTests();
        proxy = std::make_unique<FaultInjectingRpcProxy>(QUrl(node->url()));

        WalletProviderOptions options;
        options.rpcTuning = [](RpcService& client) {
            client.readRetryPolicy = {3, milliseconds(10), milliseconds(10), 0.0};
            client.writeRetryPolicy = {3, milliseconds(10), milliseconds(10), 0.0};
            client.broadcastTimeout = milliseconds(1500);
        };
        options.postBroadcastRefreshDelay = [](qint64) { return milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(options);
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
        // network() reads the proxy's address, so the proxy has to exist by now.
        await(wallet->addOrUpdateCustomNetwork(network(LocalEvmNode::chainId)));
        await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));
        access().unlockWith(key());
        // Balance and fees are put into the wallet's state from the direct service, so a test
        // starts with real figures in place.
        access().setNativeBalanceWei(await(service->getBalance(account())));
        access().setGasSuggestion(await(service->getGasFeeSuggestion(true)));
    }
    void TearDown() override
    {
        // A failed assertion can end a test while mining is off. The node serves the other tests
        // of the suite too, and they expect their transactions to be mined at once.
        if (minerStopped) rpcCall("miner_start");
        wallet.reset();
        proxy.reset();
        ChainRegistry::resetInstanceForTests();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        Clock::reset();
        LocalEvmNodeTest::TearDown();
    }

    // The id is whatever the caller claims, while the endpoint stays the same node. The
    // wrong-chain test uses this to present a 1337 node as 1338.
    ChainModel network(qint64 chainId) const
    {
        ChainModel chain;
        chain.chainId = chainId;
        chain.name = QStringLiteral("Local node");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = proxy->url();
        chain.explorerUrl = QStringLiteral("https://scan.local.example");
        return chain;
    }
    WalletProviderTransfersTestAccess access() { return {*wallet}; }
    static EvmPrivateKey key() { return EvmPrivateKey(SecretBytes(QByteArray::fromHex(kFundedKeyHex))); }
    static QString account() { return key().address(); }
    /// This node mines copies of a nonce-0 transaction again; tests that re-send or replace
    /// a transaction first use nonce 0 up.
    void useNonceZero()
    {
        // The node signs this filler itself. Its value is zero, so balances that tests compare for
        // kOther do not change.
        if (await(service->getPendingNonce(account())) == 0)
            rpcCall("eth_sendTransaction", {QJsonObject{{"from", account()}, {"to", kOther}, {"value", "0x0"}}});
    }
    // Goes straight to the node, so these calls are untouched by proxy rules and missing from the
    // proxy's counters.
    QJsonValue rpcCall(const QString& method, QJsonArray params = {})
    {
        return await(service->rawRequest(method, std::move(params)));
    }
    void stopMiner()
    {
        rpcCall("miner_stop");
        // Tells TearDown to start the miner again if the test ends before startMiner.
        minerStopped = true;
    }
    void startMiner()
    {
        rpcCall("miner_start");
        minerStopped = false;
        // Mines a block explicitly, so the waiting transactions are included before the next check
        // and not at some later moment.
        rpcCall("evm_mine");
    }

    // Uses a nonce of the funded account, because the node signs with that account. Returns an
    // empty address after reporting a failure, so callers assert on the result before using it.
    QString deploy(const char* file)
    {
        QFile code((corvane::test::testDataDir() + QStringLiteral("/")) + file);
        EXPECT_TRUE(code.open(QIODevice::ReadOnly)) << file;
        const QJsonObject transaction{{"from", account()}, {"data", QString::fromLatin1(code.readAll()).trimmed()}, {"gas", "0x200000"}};
        const QString hash = rpcCall("eth_sendTransaction", {transaction}).toString();
        const auto receipt = await(service->getTransactionReceipt(hash));
        if (!receipt || !receipt->contractAddress || receipt->succeeded != true) {
            ADD_FAILURE() << "deploying " << file << " failed";
            return {};
        }
        return *receipt->contractAddress;
    }
    // Returns a copy. It does not follow later changes, so tests call this again after each
    // monitor pass.
    std::optional<TransactionModel> local(const QString& hash) const
    {
        for (const TransactionModel& record : wallet->transactions())
            if (record.hash == hash) return record;
        return std::nullopt;
    }
    // Builds the tracker's id from the chain id and the lower-case hash. The prefix is fixed, so
    // this only finds transactions on chain 1337.
    bool tracked(const QString& hash) const
    {
        for (const PendingTransactionModel& item : wallet->pendingTxService().items())
            if (item.id == QStringLiteral("1337:") + hash.toLower()) return true;
        return false;
    }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<FaultInjectingRpcProxy> proxy;
    std::unique_ptr<WalletProvider> wallet;
    bool minerStopped = false;
};

// Sends a native payment, an ERC20 transfer, an NFT transfer, a contract call and a revoke one
// after the other. Each is checked against its record as soon as it returns, then a single monitor
// pass has to settle them together.
TEST_F(WalletProviderTransfersLocalNodeTest, EveryKindOfSendIsRecordedPendingAndSettledByTheMonitor)
{
    const QString erc20 = deploy("six_decimal_erc20.hex");
    const QString erc721 = deploy("test_erc721.hex");
    const QString sink = deploy("payable_sink.hex");
    ASSERT_FALSE(erc20.isEmpty() || erc721.isEmpty() || sink.isEmpty());
    // The ERC20 send below passes only the token's address, the recipient and the amount, yet its
    // record must say SIX. The token list holds the symbol, decimals and balance that go with the
    // address.
    access().setTokens({TokenModel{.address = erc20, .symbol = "SIX", .name = "Six Decimal Token", .decimals = 6,
                                   .balance = kSixSupply}});
    // Read after the three deployments, which used nonces of the same account.
    const BigInt start = await(service->getPendingNonce(account()));

    struct Expected {
        QString symbol;
        std::optional<QString> tokenAddress;
        BigInt value;
        PendingTxType type;
    };
    const NftModel sword{.tokenAddress = erc721, .tokenId = "12", .contractType = "ERC721", .name = "Sword"};
    TokenApprovalModel approval;
    approval.token = TokenModel{.address = erc20, .symbol = "SIX", .name = "Six Decimal Token", .decimals = 6};
    approval.spenderAddress = kOther;
    QList<QPair<QString, Expected>> sends;
    // Each send is first in the history, pending, and tracked as soon as it returns (the
    // monitor pass it starts has not answered yet).
    const auto sent = [&](const QString& hash, Expected expected) {
        SCOPED_TRACE(hash.toStdString());
        // A failed ASSERT leaves only this lambda, not the test. The entry is then not appended,
        // and the size check after the sends stops the test.
        ASSERT_FALSE(wallet->transactions().isEmpty());
        const TransactionModel& record = wallet->transactions().first();
        EXPECT_EQ(record.hash, hash);
        // The node mines at once, so the refresh the send starts may already have settled it.
        EXPECT_TRUE(record.status == "pending" || record.status == "confirmed") << record.status.toStdString();
        EXPECT_EQ(record.from, account().toLower());
        EXPECT_EQ(record.chainId, LocalEvmNode::chainId);
        EXPECT_EQ(record.symbol, expected.symbol);
        EXPECT_EQ(record.tokenAddress, expected.tokenAddress);
        EXPECT_EQ(record.valueWei, expected.value);
        // The list holds only the earlier sends at this point, so its size is the offset: the
        // first send expects start + 0, the fifth start + 4. This is why the entry is appended
        // last.
        EXPECT_EQ(record.nonce, qint64(start) + sends.size());
        EXPECT_TRUE(tracked(hash));
        // The proxy lets these answers through, so none of the broadcasts may be marked as
        // uncertain.
        EXPECT_FALSE(wallet->isMaybeSent(hash));
        sends.append({hash, expected});
    };
    sent(await(wallet->sendNativeWei({.to = kRecipient, .valueWei = 12345})), {"ETH", std::nullopt, 12345, PendingTxType::send});
    // 1,500,000 base units are 1.5 tokens at 6 decimals. For a token transfer the record's value
    // counts the token's units, although the field is named for wei.
    sent(await(wallet->sendERC20({.tokenAddress = erc20, .to = kRecipient, .amount = 1'500'000})),
         {"SIX", erc20, 1'500'000, PendingTxType::send});
    // An NFT is recorded with the symbol NFT and value 0; the token id, 12 here, must not end up
    // as an amount.
    sent(await(wallet->sendNftTransfer({.nft = sword, .to = kRecipient})), {"NFT", erc721, 0, PendingTxType::send});
    // The type of a contract call comes from transferType: swap gives a swap item, while the
    // record keeps ETH and the 777 wei sent along.
    sent(await(wallet->sendContractTransaction(
             {.to = sink, .dataHex = "0x12345678", .valueWei = BigInt(777), .transferType = QString("swap")})),
         {"ETH", std::nullopt, 777, PendingTxType::swap});
    // A revoke is filed as an approval of the token. The recorded address is the token contract,
    // not the spender, and no value moves.
    sent(await(wallet->revokeTokenApproval(approval)), {"SIX", erc20, 0, PendingTxType::approve});
    ASSERT_EQ(sends.size(), 5);
    for (const PendingTransactionModel& item : wallet->pendingTxService().items()) {
        for (const auto& send : sends)
            if (item.txHash == send.first) {
                EXPECT_EQ(item.type, send.second.type);
            }
    }

    // The node mined them all (automine): one monitor pass confirms every record.
    await(access().refreshPendingTransactions());
    for (const auto& send : sends) {
        const auto record = local(send.first);
        ASSERT_TRUE(record.has_value());
        EXPECT_FALSE(record->isPending);
        EXPECT_EQ(record->status, "confirmed") << send.first.toStdString();
        EXPECT_TRUE(record->blockNumber.has_value());
        EXPECT_GT(record->gasUsed.value_or(0), 0);
    }
    EXPECT_EQ(access().pendingMonitorInterval(), milliseconds(15000));
    // The tracker's own resolver reads the same receipts.
    const PendingTxPollResult polled = await(access().resolveTrackedEvm(
        PendingTransactionModel{.txHash = sends.first().first, .chainId = LocalEvmNode::chainId}));
    EXPECT_EQ(polled.status, PendingTxStatus::confirmed);
    // The other four sends were mined after this one, yet 1 is expected, so this number is not the
    // depth of the block.
    EXPECT_EQ(polled.confirmations, 1);
    EXPECT_EQ(await(wallet->probeTransactionLifecycleStatus(sends.first().first)), "confirmed");
}

// The node gets the payment, but the wallet never hears back. The hash follows from the signed
// bytes, so the wallet can return and track it while marking the outcome as uncertain.
TEST_F(WalletProviderTransfersLocalNodeTest, ASendWhoseAnswerWasLostIsPendingAndRetriedWithTheSameBytes)
{
    useNonceZero();
    const BigInt before = await(service->getPendingNonce(account()));
    proxy->setRule([](const QString& method, const QJsonObject&, int) {
        if (method == "eth_sendRawTransaction") return ProxyAction::forwardThenDrop();
        // The lookups have to fail as well. If they were answered, the wallet could find the
        // transaction on the node and the outcome would no longer be uncertain.
        if (method == "eth_getTransactionByHash" || method == "eth_getTransactionReceipt") return ProxyAction::drop();
        return ProxyAction::forward();
    });
    const QString hash = await(wallet->sendNativeWei({.to = kRecipient, .valueWei = 500}));
    ASSERT_FALSE(hash.isEmpty());
    EXPECT_TRUE(wallet->isMaybeSent(hash));
    ASSERT_TRUE(local(hash).has_value());
    EXPECT_EQ(local(hash)->status, "pending");
    EXPECT_TRUE(tracked(hash));

    // A retry sends the kept bytes again: the same hash, the same nonce, one transfer.
    proxy->setRule({});
    // The node already took these bytes in the first attempt, and the wallet must still answer
    // with the same hash. A newly signed payment would have another nonce: the account would move
    // by 2 and the recipient would hold 1000.
    EXPECT_EQ(await(wallet->rebroadcastMaybeSentTransaction(hash)), hash);
    EXPECT_EQ(await(service->getPendingNonce(account())), before + 1);
    // Compared with a fixed amount, so it relies on the recipient starting the test with nothing.
    EXPECT_EQ(await(service->getBalance(kRecipient)), BigInt(500));

    await(access().refreshPendingTransactions());
    EXPECT_EQ(local(hash)->status, "confirmed");
    // Once a receipt settles the record, the uncertain mark has to go as well.
    EXPECT_FALSE(wallet->isMaybeSent(hash));
}

// After the broadcast the payment cannot be taken back, so a failed save must not look like a
// failed send. The caller gets the hash, and the storage problem is reported separately by a
// signal.
TEST_F(WalletProviderTransfersLocalNodeTest, AFailingStoreWriteAfterTheBroadcastStillGivesTheHash)
{
    // Connected before the send, since a signal spy records only what is emitted after its
    // creation.
    QSignalSpy followUps(wallet.get(), &WalletProvider::broadcastFollowUpFailed);
    // Only the key for local transactions fails, and only from here on, so the setup above was
    // stored normally.
    prefs->failingKeys = {TransactionService::kLocalTransactionsKey};
    const QString hash = await(wallet->sendNativeWei({.to = kRecipient, .valueWei = 42}));
    ASSERT_FALSE(hash.isEmpty());
    const auto receipt = await(service->getTransactionReceipt(hash));
    ASSERT_TRUE(receipt.has_value());
    ASSERT_EQ(followUps.size(), 1);
    EXPECT_EQ(followUps.at(0).at(0).toString(), hash);
    EXPECT_FALSE(followUps.at(0).at(1).toString().isEmpty());
}

// Two payments wait in the node's pool with mining off. One is repeated at a higher fee and the
// other is replaced by a transfer to the sender itself, each under its old nonce. Since one nonce
// can be mined only once, each original must end as replaced.
TEST_F(WalletProviderTransfersLocalNodeTest, SpeedUpAndCancelReplaceStuckTransactions)
{
    useNonceZero();
    const BigInt recipientBefore = await(service->getBalance(kRecipient));
    const BigInt otherBefore = await(service->getBalance(kOther));
    // Comes after useNonceZero, whose filler transaction still has to be mined.
    stopMiner();
    const QString slow = await(wallet->sendNativeWei({.to = kRecipient, .valueWei = 1000}));
    const QString doomed = await(wallet->sendNativeWei({.to = kOther, .valueWei = 2000}));
    ASSERT_FALSE(slow.isEmpty() || doomed.isEmpty());
    // Shows that mining is really off; with a mined payment there would be nothing left to
    // replace.
    ASSERT_FALSE(await(service->getTransactionReceipt(slow)).has_value());

    const auto preview = await(wallet->previewPendingTransactionReplacement(true, *local(doomed)));
    ASSERT_TRUE(preview.has_value());
    // The fee must be strictly higher, because nodes refuse a transaction with the same nonce that
    // does not pay more. With a current fee of 100 and a replacement fee of 130, the delta is 30.
    EXPECT_GT(preview->replacementFeeWei, preview->currentFeeWei);
    EXPECT_EQ(preview->deltaFeeWei(), preview->replacementFeeWei - preview->currentFeeWei);

    const QString faster = await(wallet->speedUpPendingTransaction(*local(slow)));
    const QString cancel = await(wallet->cancelPendingTransaction(*local(doomed)));
    ASSERT_FALSE(faster.isEmpty() || cancel.isEmpty());
    EXPECT_NE(faster, slow);
    EXPECT_NE(cancel, doomed);
    // The link back to the original exists as soon as the replacement is sent. The opposite link,
    // replacedByHash, is checked only after mining, when it is settled which of the two won.
    EXPECT_EQ(local(faster)->replacementOfHash, slow);
    EXPECT_EQ(local(cancel)->replacementOfHash, doomed);
    // The cancel goes to the sender's own address, so it takes the nonce without paying kOther.
    EXPECT_EQ(local(cancel)->to, account().toLower());
    EXPECT_EQ(local(faster)->nonce, local(slow)->nonce);
    EXPECT_EQ(local(cancel)->nonce, local(doomed)->nonce);
    // A missing fee counts as 0, so a replacement recorded without one fails here.
    EXPECT_GT(local(faster)->maxFeePerGasWei.value_or(0), local(slow)->maxFeePerGasWei.value_or(0));

    startMiner();
    await(access().refreshPendingTransactions());
    for (const auto& [original, replacement] : {std::pair{slow, faster}, std::pair{doomed, cancel}}) {
        SCOPED_TRACE(original.toStdString());
        EXPECT_EQ(local(original)->status, "replaced");
        EXPECT_FALSE(local(original)->isPending);
        EXPECT_EQ(local(original)->replacedByHash, replacement);
        EXPECT_EQ(local(replacement)->status, "confirmed");
        // The original can have no receipt, because its nonce went to the replacement. The monitor
        // therefore has to conclude from the replacement that it is finished.
        EXPECT_FALSE(await(service->getTransactionReceipt(original)).has_value());
        EXPECT_EQ(await(wallet->replacementHashFor(original)), replacement);
        EXPECT_EQ(await(wallet->probeTransactionLifecycleStatus(original)), "replaced");
    }
    // The speed-up repeated the payment; the cancel paid nothing out.
    EXPECT_EQ(await(service->getBalance(kRecipient)), recipientBefore + 1000);
    EXPECT_EQ(await(service->getBalance(kOther)), otherBefore);
}

// Covers what a speed-up may repeat. With no copy on the node, only a native transfer can be
// rebuilt from the record; with a copy, that copy has to agree with the record before anything is
// signed.
TEST_F(WalletProviderTransfersLocalNodeTest, ATransactionTheNodeForgotIsOnlyRebuiltWhenItIsAPlainTransfer)
{
    // Records of transactions the node never saw: a speed-up has no copy to repeat.
    const BigInt nonce = await(service->getPendingNonce(account()));
    // The record names a token and an amount but not the call data that was signed, so the
    // transfer cannot be repeated from it. A cancel needs only the nonce, hence the advice in the
    // message.
    TransactionModel token{.hash = unknownHash(1), .from = account().toLower(), .to = kRecipient, .valueWei = 5,
                           .timestamp = clock->nowMs() / 1000, .isPending = true, .chainId = LocalEvmNode::chainId,
                           .symbol = "SIX", .tokenAddress = kOther, .tokenDecimals = 6,
                           .nonce = qint64(nonce), .status = "pending"};
    EXPECT_EQ(failureOf(wallet->speedUpPendingTransaction(token)),
              "The node no longer knows this transaction; cancel it instead.");
    // Same unknown hash and nonce, but without the token fields. Recipient, amount and nonce now
    // describe the whole payment, so it can be signed again.
    TransactionModel plain = token;
    plain.symbol = "ETH";
    plain.tokenAddress.reset();
    plain.tokenDecimals.reset();
    plain.valueWei = 321;
    const QString rebuilt = await(wallet->speedUpPendingTransaction(plain));
    const auto payload = await(service->getTransactionPayloadByHash(rebuilt));
    ASSERT_TRUE(payload.has_value());
    // Only the node's side is lowered; kRecipient consists of digits and has no letter case.
    EXPECT_EQ(payload->to.toLower(), kRecipient);
    EXPECT_EQ(payload->value, BigInt(321));
    EXPECT_EQ(BigInt(payload->nonce), nonce);

    // A copy the node returns must be the recorded transaction: another amount is refused.
    const QString sent = await(wallet->sendNativeWei({.to = kRecipient, .valueWei = 77}));
    // The record is marked pending again because the monitor may already have settled it, and a
    // finished record could be refused for that reason instead. The node's copy carries 77 wei
    // against 78 here, which is the only mismatch.
    TransactionModel altered = *local(sent);
    altered.isPending = true;
    altered.valueWei = 78;
    EXPECT_EQ(failureOf(wallet->speedUpPendingTransaction(altered)),
              "The node's copy of this transaction does not match the record.");
}

TEST_F(WalletProviderTransfersLocalNodeTest, ARevertedTransactionFailsWithTheContractsReason)
{
    const QString reverter = deploy("always_revert.hex");
    ASSERT_FALSE(reverter.isEmpty());
    // Signed past the estimate (which refuses it), so it is mined and fails.
    const EvmBroadcastResult sent = await(service->sendTransaction(key(), reverter, QByteArray::fromHex("12345678"),
                                                                   BigInt(0), EvmGasFees{}, 100000));
    const auto receipt = await(service->getTransactionReceipt(sent.hash));
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->succeeded, false);
    // The transaction was sent by the service and not by the wallet, so it is entered by hand with
    // the hash and nonce of the real broadcast.
    await(access().recordPending({.chainId = LocalEvmNode::chainId, .hash = sent.hash, .to = reverter, .valueWei = 0, .symbol = "ETH",
                                  .nonce = sent.nonce, .transferType = QString("dapp")},
                                 account()));

    // The dry run answers the way geth words a revert.
    proxy->setRule([](const QString& method, const QJsonObject& request, int) {
        if (method == "eth_call" || method == "eth_estimateGas")
            return ProxyAction::rpcError(request, 3, "execution reverted: nope");
        // Everything else is forwarded, so the receipt that shows the failure is the node's own. A
        // receipt carries no revert reason, which is why the dry run is needed for it.
        return ProxyAction::forward();
    });
    await(access().refreshPendingTransactions());
    const auto record = local(sent.hash);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->status, "failed");
    EXPECT_FALSE(record->isPending);
    // Only the contract's own words are kept: of "execution reverted: nope" the record shows
    // "nope".
    EXPECT_EQ(record->failureReason, "nope");
    EXPECT_EQ(await(wallet->probeTransactionLifecycleStatus(sent.hash)), "failed");
}

// Feeds the monitor made-up records whose hashes the node has never seen. What becomes of each
// depends on its age and on whether its nonce has been used.
TEST_F(WalletProviderTransfersLocalNodeTest, AgeRulesSettleRecordsTheNodeDoesNotKnow)
{
    // Nonce 0 of the account is used by the deployment of a contract.
    ASSERT_FALSE(deploy("payable_sink.hex").isEmpty());
    const BigInt next = await(service->getPendingNonce(account()));
    // The clock gives milliseconds, while record timestamps are in seconds.
    const qint64 now = clock->nowMs() / 1000;
    const QString from = account().toLower();
    // A confirmed record of the same sender with nonce 0. It is what lets the monitor name the
    // transaction that replaced record 1.
    const TransactionModel sibling{.hash = unknownHash(9), .from = from, .to = kOther, .timestamp = now - 2400,
                                   .isPending = false, .chainId = LocalEvmNode::chainId, .nonce = 0, .status = "confirmed"};
    const auto pending = [&](int n, qint64 age, qint64 nonce) {
        return TransactionModel{.hash = unknownHash(n), .from = from, .to = kRecipient, .valueWei = 1,
                                .timestamp = now - age, .isPending = true, .chainId = LocalEvmNode::chainId,
                                .nonce = nonce, .status = "pending"};
    };
    // Ten above the next nonce, so no transaction of the account has used it. If next is 1, this
    // is 11.
    const qint64 unused = qint64(next) + 10;
    // The ages are in seconds: 2400 is 40 minutes, 7300 is 100 seconds over two hours, 3600 is one
    // hour and 600 is ten minutes. Records 2 to 4 share the unused nonce, so only age separates
    // them.
    const QList<TransactionModel> stored{pending(1, 2400, 0),      pending(2, 7300, unused), pending(3, 3600, unused),
                                         pending(4, 600, unused),  sibling};
    await(wallet->transactionService().saveLocalTransactions(stored));
    // The same list goes into the store and into the wallet's state, so the two do not disagree
    // when the monitor runs.
    access().setTransactions(stored);

    await(access().refreshPendingTransactions());
    const auto replaced = local(unknownHash(1));
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->status, "replaced");
    EXPECT_EQ(replaced->replacedByHash, sibling.hash);
    EXPECT_EQ(replaced->failureReason, "Replaced by " + sibling.hash);
    const auto dropped = local(unknownHash(2));
    // Its nonce is as unused as that of record 3, so age alone decides: 7300 seconds is enough to
    // give up, 3600 is not.
    EXPECT_EQ(dropped->status, "dropped");
    EXPECT_TRUE(dropped->isDropped);
    EXPECT_EQ(dropped->failureReason, QString::fromUtf8("Transaction may be stuck — consider speeding it up with higher gas."));
    EXPECT_EQ(local(unknownHash(3))->status, "pending");  // an hour old, nonce unused: waits
    EXPECT_EQ(local(unknownHash(4))->status, "pending");  // ten minutes old: too young to judge

    // The title alone would not tell which record was meant, so the body must also contain the
    // hash of record 2.
    bool warned = false;
    for (const AppNotificationModel& event : await(wallet->notificationCenter().loadEvents()))
        if (event.title == "Transaction may be stuck" && event.body.contains(unknownHash(2))) warned = true;
    EXPECT_TRUE(warned);
}

// Checks that payments and replacements ask the endpoint for its chain before signing. The
// selected network claims 1338 while the node behind it answers 1337.
TEST_F(WalletProviderTransfersLocalNodeTest, AWrongChainIsRefusedBeforeAnythingIsSigned)
{
    // A custom network that claims 1338 at the 1337 node.
    await(wallet->addOrUpdateCustomNetwork(network(1338)));
    await(wallet->switchChainModel(wallet->chainModelForChainId(1338)));
    EXPECT_EQ(failureOf(wallet->sendNativeWei({.to = kRecipient, .valueWei = 1})),
              "Wrong network: RPC reports chainId 1337, expected 1338");
    // The entry point that takes a decimal amount has to make the same check as the one that takes
    // wei.
    EXPECT_EQ(failureOf(wallet->sendTransaction("0.5", kRecipient)), "Wrong network: RPC reports chainId 1337, expected 1338");
    // Chain 137 is neither the selected network nor the node's. The record is compared with the
    // selection first, so the message asks for a switch and does not mention the endpoint.
    TransactionModel elsewhere{.hash = unknownHash(5), .from = account().toLower(), .to = kRecipient, .isPending = true,
                               .chainId = 137, .nonce = 0};
    EXPECT_EQ(failureOf(wallet->speedUpPendingTransaction(elsewhere)),
              "Switch to the transaction network before submitting replacement.");
    // Now the record matches the selected network, so the request gets past that comparison and is
    // stopped by the endpoint's own answer.
    elsewhere.chainId = 1338;
    EXPECT_EQ(failureOf(wallet->cancelPendingTransaction(elsewhere)),
              "Wrong network: RPC reports chainId 1337, expected 1338");
    // Covers the whole test, as the setup sends no transaction through the proxy. Together with
    // the empty history it shows that a refusal leaves nothing behind.
    EXPECT_EQ(proxy->received("eth_sendRawTransaction"), 0);
    EXPECT_TRUE(wallet->transactions().isEmpty());
}

} // namespace
} // namespace corvane::test
