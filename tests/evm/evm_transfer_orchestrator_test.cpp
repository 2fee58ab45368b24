// The transfer orchestrator against a loopback node that answers the way real nodes fail:
// estimates that nobody answers, reverts, a refused broadcast, balances that are too low by
// one wei. The sends against a real node are in the integration tests.
#include "rpc_test_fixture.h"

#include "core/crypto/keccak.h"
#include "core/encoding/hex_codec.h"
#include "core/evm/evm_transfer_orchestrator.h"
#include "core/evm/json_rpc_quantity.h"
#include "support/evm_transfer_harness.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const char* kKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
const QString kRecipient = "0x2222222222222222222222222222222222222222";
const BigInt kGwei{1'000'000'000LL};

// Plays both sides of a send: the node, scripted through the flags below, and the wallet, held by
// the harness. The native balance therefore exists twice, as harness.nativeBalance, which the
// wallet already knows, and as nodeBalance, which a fresh eth_getBalance returns. Tests set the
// two apart to see which one a decision rests on.
class EvmTransferOrchestratorTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        // The lambda captures this, so the flags are read when a request arrives, not when the
        // handler is installed. A test can change them between sends, or while one is running.
        const auto answer = [this](const QString& method, const QJsonArray& params, const QJsonValue& id) {
            // 0x539 is 1337, the chain id the client is configured with in the options further
            // down.
            if (method == "eth_chainId") return result(id, "0x539");
            if (method == "eth_getBalance") return result(id, evm::toQuantityHex(nodeBalance));
            if (method == "eth_getTransactionCount") return result(id, "0x7");
            if (method == "eth_estimateGas") {
                // A revert is a proper JSON-RPC answer and says the transaction would fail; the
                // 503 below is no answer at all. The sends must treat them differently: a revert
                // ends the send, silence leads to a fallback gas figure.
                if (estimateRevert) return error(id, {{"code", 3}, {"message", "execution reverted: nope"}});
                if (estimateUnanswered) return ScriptedResponse::json("{}", 503);
                // 0x5208 is 21,000, the gas of a plain native transfer.
                return result(id, "0x5208");
            }
            if (method == "eth_sendRawTransaction") {
                if (acceptBroadcast) {
                    // An Ethereum transaction hash is the Keccak-256 of its signed raw bytes, so
                    // the accepted reply carries the hash that a real node would return for this
                    // transaction.
                    const QByteArray raw = HexCodec::decode(params.at(0).toString());
                    return result(id, HexCodec::encodePrefixed(keccak256(raw)));
                }
                return error(id, {{"code", -32000}, {"message", "insufficient funds for gas * price + value"}});
            }
            // A null result is how a node says that it does not know the hash, so a refused
            // broadcast cannot be found on the node afterwards.
            if (method == "eth_getTransactionByHash" || method == "eth_getTransactionReceipt") return result(id, QJsonValue::Null);
            if (method == "eth_call") {
                // A token that answers balanceOf only: neither its symbol nor its decimals.
                const QString data = params.at(0).toObject().value("data").toString();
                // A 32-byte word of 62 zero digits and ff, which is a balance of 255. While the
                // flag is off this call reverts like the others, and the balance of a token cannot
                // be confirmed.
                if (answersBalanceOf && data.startsWith("0x70a08231")) return result(id, "0x" + QString(62, u'0') + "ff");
                return error(id, {{"code", 3}, {"message", "execution reverted"}});
            }
            return error(id, {{"code", -32601}, {"message", "method not found"}});
        };
        node("/node", [this, answer](const QString& method, const QJsonArray& params, const QJsonValue& id) {
            // Recorded before the answer is built, so a test waiting for a method name sees it
            // while a delayed reply is still outstanding.
            methods.append(method);
            ScriptedResponse response = answer(method, params, id);
            if (method == slowMethod) response.delayMs = 40;
            return response;
        });
        harness.rpc = client({"/node"}, RpcService::Options{1337, {}});
        // Both durations are zero, so repeated writes cost the tests no waiting time.
        harness.rpc->writeRetryPolicy = {3, std::chrono::milliseconds(0), std::chrono::milliseconds(0), 0.0};
        harness.unlockWith(EvmPrivateKey(SecretBytes(QByteArray::fromHex(kKeyHex))));
        // The second figure, 30 gwei, is the max fee that the fee-bound test multiplies with the
        // gas limits.
        harness.suggestion.market = {2 * kGwei, 30 * kGwei};
        // Ten coins, enough for the small sends here without a fresh balance read; tests that need
        // that read lower this value.
        harness.nativeBalance = BigInt(10) * pow10(18);
    }

    // True once a raw transaction has reached the node, whether it was accepted or refused.
    // Clearing methods resets it.
    bool sawBroadcast() const { return methods.contains("eth_sendRawTransaction"); }

    EvmTransferHarness harness;
    QStringList methods;
    // Zero by default, so a send that falls back on the fresh read fails unless the test sets
    // this.
    BigInt nodeBalance = 0;
    bool estimateRevert = false;
    bool estimateUnanswered = false;
    bool acceptBroadcast = false;
    bool answersBalanceOf = false;
    QString slowMethod;  ///< answered late, so that a test can act while it is out
};

TEST_F(EvmTransferOrchestratorTest, RefusalsBeforeAnythingIsSigned)
{
    EvmTransferOrchestrator orchestrator(harness.callbacks());
    const NftModel multi{.tokenAddress = "0x3333333333333333333333333333333333333333", .tokenId = "5", .contractType = "ERC1155"};
    struct Case {
        const char* name;
        std::function<QString()> run;
        QString message;
    };
    // The runs are stored as lambdas and start in the loop below, one after another, on the same
    // orchestrator. Each failure has to come from a check made before signing, so its text names
    // the bad input and not a node error.
    const std::vector<Case> cases{
        {"zero native", [&] { return failureOf(orchestrator.sendNativeWei({.to = kRecipient, .valueWei = 0})); },
         "Amount must be greater than 0"},
        {"negative token amount",
         [&] { return failureOf(orchestrator.sendErc20({.tokenAddress = kRecipient, .to = kRecipient, .amount = -1})); },
         "Amount must be greater than 0"},
        {"ERC-1155 amount 0",
         [&] { return failureOf(orchestrator.sendNftTransfer({.nft = multi, .to = kRecipient, .amount = BigInt(0)})); },
         "Amount must be greater than 0"},
        {"bad recipient", [&] { return failureOf(orchestrator.sendNativeWei({.to = "0x12", .valueWei = 1})); },
         "Invalid recipient address"},
        {"bad call data",
         [&] { return failureOf(orchestrator.sendContractTransaction({.to = kRecipient, .dataHex = "0xzz"})); },
         "Invalid transaction data"},
        {"bad call data to sign",
         [&] { return failureOf(orchestrator.signContractTransactionHex({.to = kRecipient, .valueWei = 0, .dataHex = "12 34"})); },
         "Invalid transaction data"},
        {"token not held, fresh read unusable",
         [&] { return failureOf(orchestrator.sendErc20({.tokenAddress = multi.tokenAddress, .to = kRecipient, .amount = 1})); },
         "Insufficient token balance"},
        {"unparsable token id",
         [&] {
             // multi is const and shared by reference with the other cases, so the id is broken on
             // a copy. The leading 12 must not be accepted as the id.
             NftModel broken = multi;
             broken.tokenId = "12abc";
             return failureOf(orchestrator.sendNftTransfer({.nft = broken, .to = kRecipient}));
         },
         "Invalid token id"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), c.message) << c.name;
    }
    EXPECT_FALSE(sawBroadcast());
    EXPECT_TRUE(harness.records.isEmpty());
}

TEST_F(EvmTransferOrchestratorTest, ALockedWalletStopsEveryOperation)
{
    EvmTransferOrchestrator orchestrator(harness.callbacks());
    // The lock comes after the orchestrator was built, so the locked state has to be looked up
    // when an operation starts, not remembered from construction.
    harness.lock();
    const NftModel nft{.tokenAddress = "0x3333333333333333333333333333333333333333", .tokenId = "5"};
    const QStringList failures{
        failureOf(orchestrator.sendNativeWei({.to = kRecipient, .valueWei = 1})),
        failureOf(orchestrator.sendErc20({.tokenAddress = kRecipient, .to = kRecipient, .amount = 1})),
        failureOf(orchestrator.sendContractTransaction({.to = kRecipient, .dataHex = "0x"})),
        failureOf(orchestrator.sendNftTransfer({.nft = nft, .to = kRecipient})),
        failureOf(orchestrator.signNativeTransactionHex({.to = kRecipient, .valueWei = 1})),
        failureOf(orchestrator.signContractTransactionHex({.to = kRecipient, .valueWei = 1})),
        failureOf(orchestrator.previewErc20Transfer({.amount = 1, .to = kRecipient, .tokenAddress = kRecipient})),
        failureOf(orchestrator.previewNftTransfer({.nft = nft, .to = kRecipient})),
    };
    // The expected list takes its length from the actual one, so an operation added above is
    // covered without a change here.
    EXPECT_EQ(failures, QStringList(failures.size(), "Wallet is locked"));
    EXPECT_FALSE(sawBroadcast());
    EXPECT_TRUE(harness.previewed.isEmpty());
}

TEST_F(EvmTransferOrchestratorTest, UnansweredEstimateReservesExactlyTheFeeBound)
{
    // No node answers the estimate: 21,000 with the margin, at the max fee, is what the native
    // send reserves, and the same figure that the policy gives the send screen.
    estimateUnanswered = true;
    const BigInt value = pow10(17);
    const BigInt maxFee = 30 * kGwei;
    const EvmGasParams fees = EvmGasPolicyService::instance().resolveGasParams({}, {}, {}, GasSpeed::market, harness.suggestion, true);
    // 21,000 plus 20% is 25,200 gas; at 30 gwei that is 756,000 gwei. If this figure and the
    // reserve of the send drifted apart, an amount offered on the send screen could be refused on
    // sending.
    EXPECT_EQ(EvmGasPolicyService::instance().nativeSendFeeBoundWei(21000, fees), 25200 * maxFee);
    const QString token = "0x4444444444444444444444444444444444444444";
    // The balance of 10 exactly covers the amount sent below, so the native coin for gas is what
    // runs short.
    harness.tokens = {TokenModel{.address = token, .symbol = "T", .name = "T", .decimals = 6, .balance = 10}};
    EvmTransferOrchestrator orchestrator(harness.callbacks());

    struct Case {
        const char* name;
        BigInt need;
        QString shortText;
        std::function<QString()> run;
    };
    // Each need is the value sent plus the buffered gas limit times the max fee. The token send
    // reserves 120,000 × 30 gwei, or 0.0036 coins, and the contract call 600,000 × 30 gwei, or
    // 0.018, on top of its value of 0.1. The swap sets no value, so its need is gas alone.
    const std::vector<Case> cases{
        {"native: value + 25,200 × F", value + 25200 * maxFee, "Insufficient balance for amount + gas",
         [&] { return failureOf(orchestrator.sendNativeWei({.to = kRecipient, .valueWei = value})); }},
        {"token: 100,000 with the margin", 120000 * maxFee, "Insufficient native balance for gas",
         [&] { return failureOf(orchestrator.sendErc20({.tokenAddress = token, .to = kRecipient, .amount = 10})); }},
        {"contract call: 500,000 buffered", value + 600000 * maxFee, "Insufficient native balance for value + gas",
         [&] { return failureOf(orchestrator.sendContractTransaction({.to = token, .dataHex = "0x01", .valueWei = value})); }},
        {"swap: 500,000 buffered for a swap", 650000 * maxFee, "Insufficient native balance for value + gas",
         [&] {
             return failureOf(orchestrator.sendContractTransaction({.to = token, .dataHex = "0x01", .transferType = QString("swap")}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the broadcast of the previous case would still be in the list and the
        // check for no broadcast would fail.
        methods.clear();
        harness.nativeBalance = c.need - 1;
        nodeBalance = c.need - 1;  // the fresh read does not help either
        EXPECT_EQ(c.run(), c.shortText);
        EXPECT_TRUE(methods.contains("eth_estimateGas"));
        EXPECT_TRUE(methods.contains("eth_getBalance"));
        EXPECT_FALSE(sawBroadcast());

        // One wei more and the send goes ahead to the node, whose refusal is mapped.
        nodeBalance = c.need;
        // harness.nativeBalance is still one wei short here, so getting this far shows that the
        // fresh read overrides the known balance. The node refuses because acceptBroadcast is off.
        EXPECT_EQ(c.run(), "Insufficient funds");
        EXPECT_TRUE(sawBroadcast());
    }
    EXPECT_TRUE(harness.records.isEmpty());
    EXPECT_TRUE(harness.refreshes.isEmpty());
}

TEST_F(EvmTransferOrchestratorTest, ANodesRevertOfTheEstimateFailsEverySendBeforeSigning)
{
    estimateRevert = true;
    EvmTransferOrchestrator orchestrator(harness.callbacks());
    EXPECT_EQ(failureOf(orchestrator.sendNativeWei({.to = kRecipient, .valueWei = 1})), "Transaction reverted by contract");
    EXPECT_EQ(failureOf(orchestrator.sendContractTransaction({.to = kRecipient, .dataHex = "0x01"})), "Transaction reverted by contract");
    // The token is listed with enough balance, so the send gets past the balance check and the
    // revert is what stops it.
    harness.tokens = {TokenModel{.address = kRecipient, .symbol = "T", .name = "T", .decimals = 6, .balance = 10}};
    EXPECT_EQ(failureOf(orchestrator.sendErc20({.tokenAddress = kRecipient, .to = kRecipient, .amount = 1})),
              "Transaction reverted by contract");
    // A suggested gas limit needs no estimate, so nothing stops the send before the node.
    EXPECT_FALSE(sawBroadcast());
    // estimateRevert is still on; reaching the broadcast proves that the estimate was not
    // consulted.
    EXPECT_EQ(failureOf(orchestrator.sendContractTransaction({.to = kRecipient, .dataHex = "0x01", .suggestedGasLimit = 60000})),
              "Insufficient funds");
    EXPECT_TRUE(sawBroadcast());
}

TEST_F(EvmTransferOrchestratorTest, AnUnlistedTokenIsRecordedWithoutMadeUpSymbolOrDecimals)
{
    acceptBroadcast = true;
    answersBalanceOf = true;
    EvmTransferOrchestrator orchestrator(harness.callbacks());
    const QString token = "0x4444444444444444444444444444444444444444";
    // 200 is within the 255 that the node reports, so the send passes on the fresh read although
    // the token is not listed.
    const EvmBroadcastResult sent = await(orchestrator.sendErc20({.tokenAddress = token, .to = kRecipient, .amount = 200}));
    EXPECT_TRUE(sent.isSent());
    ASSERT_EQ(harness.records.size(), 1);
    const EvmPendingTransactionRecord& record = harness.records.first();
    EXPECT_EQ(record.hash, sent.hash);
    EXPECT_EQ(record.tokenAddress, token);
    EXPECT_EQ(record.valueWei, BigInt(200));
    // The node reverts the symbol and decimals calls. The record leaves both blank, since an
    // invented number of decimals would make 200 atomic units display as a wrong amount.
    EXPECT_EQ(record.symbol, "");
    EXPECT_FALSE(record.tokenDecimals.has_value());
    // The 0x7 that the node gave as transaction count.
    EXPECT_EQ(record.nonce, BigInt(7));
    EXPECT_EQ(harness.refreshes, QList<bool>{false});
}

TEST_F(EvmTransferOrchestratorTest, AnOrchestratorDestroyedDuringAWaitIsNeverTouchedAgain)
{
    acceptBroadcast = true;
    harness.nativeBalance = 0;  // the funds test reads the node
    nodeBalance = BigInt(10) * pow10(18);
    struct Case {
        const char* method;
        bool broadcast;  // the transaction was out when the orchestrator went
    };
    // One round for each request at which the send waits, in the order they go out. Low funds in
    // the harness are needed for the third: with enough there, eth_getBalance would not be asked
    // and the wait below would time out.
    const Case cases[] = {{"eth_chainId", false}, {"eth_estimateGas", false}, {"eth_getBalance", false},
                          {"eth_getTransactionCount", false}, {"eth_sendRawTransaction", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        slowMethod = c.method;
        methods.clear();
        auto orchestrator = std::make_unique<EvmTransferOrchestrator>(harness.callbacks());
        auto sending = orchestrator->sendNativeWei({.to = kRecipient, .valueWei = 1});
        // The request must have arrived before the reset, and its reply must still be held back by
        // the 40 ms delay. Otherwise the orchestrator would go before or after the wait under
        // test, not during it.
        ASSERT_TRUE(spinUntil([&] { return methods.contains(c.method); }));
        orchestrator.reset();
        if (c.broadcast) {
            // Sent is sent: the hash comes back, but nothing of the orchestrator runs after it.
            const EvmBroadcastResult sent = await(std::move(sending));
            EXPECT_FALSE(sent.hash.isEmpty());
        } else {
            EXPECT_EQ(failureOf(std::move(sending)), "Wallet state is gone");
            EXPECT_FALSE(sawBroadcast());
        }
    }
    // This includes the last round, whose transaction was accepted: writing its record or asking
    // for a refresh would have used the destroyed orchestrator.
    EXPECT_TRUE(harness.records.isEmpty());
    EXPECT_TRUE(harness.refreshes.isEmpty());
}

TEST_F(EvmTransferOrchestratorTest, ASelectionThatMovedBeforeTheSignatureSignsNothing)
{
    acceptBroadcast = true;
    EvmTransferOrchestrator orchestrator(harness.callbacks());
    // The epoch moves while the client waits for its turn's nonce: its gate stops the signing.
    slowMethod = "eth_getTransactionCount";
    auto sending = orchestrator.sendNativeWei({.to = kRecipient, .valueWei = 1});
    ASSERT_TRUE(spinUntil([&] { return methods.contains("eth_getTransactionCount"); }));
    // The nonce request is out and its reply delayed, so the change falls between the start of the
    // send and the signature.
    ++harness.selectionEpoch;
    EXPECT_EQ(failureOf(std::move(sending)), EvmSelectionChangedError::text());
    EXPECT_FALSE(sawBroadcast());
    EXPECT_TRUE(harness.records.isEmpty());

    // Every record names the chain the operation started on.
    slowMethod.clear();
    // The same orchestrator sends again under the new epoch, so the refusal belonged to the one
    // operation that began under the old epoch.
    const EvmBroadcastResult sent = await(orchestrator.sendNativeWei({.to = kRecipient, .valueWei = 1}));
    ASSERT_EQ(harness.records.size(), 1);
    EXPECT_EQ(harness.records.first().hash, sent.hash);
    EXPECT_EQ(harness.records.first().chainId, 1337);
}

} // namespace
} // namespace corvane::test
