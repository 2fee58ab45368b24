// Every kind of transfer through the orchestrator against the real local node: the node
// checks the signatures, encodings, fees and gas limits, and the hand-assembled contracts
// (data/test_contracts.py) show the balances and owners that the transfers produced.
#include "support/build_paths.h"
#include "core/encoding/hex_codec.h"
#include "core/evm/evm_transfer_orchestrator.h"
#include "local_evm_node.h"
#include "support/coro.h"
#include "support/evm_transfer_harness.h"
#include "support/fault_injecting_rpc_proxy.h"
#include "utils/decimal_amount.h"

#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// Account 0 of the node's deterministic wallet.
const char* kFundedKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
// The balance checks below expect absolute amounts, so they rely on this address holding nothing
// when a test starts. It has digits only, so changing its letter case leaves it the same.
const QString kRecipient = "0x2222222222222222222222222222222222222222";
// One million tokens at 6 decimals, 10^12 base units.
const BigInt kSixSupply = BigInt(1'000'000) * pow10(6);

// ABI argument word for an address: the 0x is dropped and 24 zeros go before the 40 digits, which
// makes 64 digits or 32 bytes. The address must carry its prefix, or two real digits are lost.
QString word(const QString& address) { return QString(24, u'0') + address.mid(2).toLower(); }
// ABI argument word for a number, padded with zeros on the left to 64 digits, so 12 becomes 63
// zeros and a c. Padding does not shorten a longer value.
QString word(const BigInt& value) { return toHexString(value).rightJustified(64, u'0'); }

// Runs the orchestrator with the harness as its wallet, chain model and record store, while the
// RPC calls go to the live node. Tests change the harness to set up a case, then check the result
// through `service`, which stays connected directly to the node even when harness.rpc is replaced.
class EvmTransferOrchestratorNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone. Without this
        // check the lines below would go on to use a service that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        harness.rpc = service;
        // Unlocking comes before the balance read, which dereferences harness.address.
        harness.unlockWith(key());
        harness.nativeBalance = await(service->getBalance(*harness.address));
        harness.suggestion = await(service->getGasFeeSuggestion(true));
    }

    static EvmPrivateKey key() { return EvmPrivateKey(SecretBytes(QByteArray::fromHex(kFundedKeyHex))); }
    QString account() const { return *harness.address; }

    /// Deploys one of the kit's contracts from account 0; its address.
    QString deploy(const char* file)
    {
        QFile code((corvane::test::testDataDir() + QStringLiteral("/")) + file);
        EXPECT_TRUE(code.open(QIODevice::ReadOnly)) << file;
        // With no "to" field the node creates a contract. The node signs this for account 0, the
        // same account the orchestrator sends from, so each deployment uses up one of its nonces;
        // tests therefore read their starting nonce after deploying.
        const QJsonObject transaction{{"from", account()}, {"data", QString::fromLatin1(code.readAll()).trimmed()}, {"gas", "0x200000"}};
        const QString hash = await(service->rawRequest("eth_sendTransaction", {transaction})).toString();
        const auto receipt = await(service->getTransactionReceipt(hash));
        // A receipt without a status counts as a failure too, since an empty optional differs from
        // true. The empty string returned is what the callers' ASSERT_FALSE checks look for.
        if (!receipt || !receipt->contractAddress || receipt->succeeded != true) {
            ADD_FAILURE() << "deploying " << file << " failed";
            return {};
        }
        return *receipt->contractAddress;
    }

    /// eth_call of `selector` and argument words; the first word of the answer.
    BigInt callWord(const QString& contract, const QString& selector, const QStringList& words)
    {
        const QJsonObject call{{"to", contract}, {"data", "0x" + selector + words.join(QString())}};
        const QString answer = await(service->rawRequest("eth_call", {call, "latest"})).toString();
        // 66 characters are the 0x and one 64-digit word. An answer that cannot be parsed becomes
        // -1, which matches none of the expected values, so a failed read cannot pass as a zero
        // balance.
        return parseBigIntHex(answer.left(66)).value_or(BigInt(-1));
    }

    // Uses the pending count, so a transaction that was accepted but not yet mined would show as
    // well. Tests compare it before and after a refused call to prove that nothing was sent.
    BigInt nonce() { return await(service->getPendingNonce(account())); }

    // The ASSERT leaves this helper but not the calling test, so callers still check the payloads
    // they read afterwards before dereferencing them.
    void expectMined(const EvmBroadcastResult& result)
    {
        EXPECT_TRUE(result.isSent()) << result.lastError.toStdString();
        const auto receipt = await(service->getTransactionReceipt(result.hash));
        ASSERT_TRUE(receipt.has_value()) << result.hash.toStdString();
        EXPECT_EQ(receipt->succeeded, true) << result.hash.toStdString();
    }

    // The orchestrator's callbacks read this at call time: tests change the chain, the RPC service
    // and the simulation after building the orchestrator, and the next call has to see the change.
    EvmTransferHarness harness;
};

TEST_F(EvmTransferOrchestratorNodeTest, EveryKindOfTransferIsMinedAndRecorded)
{
    const QString erc20 = deploy("six_decimal_erc20.hex");
    const QString erc721 = deploy("test_erc721.hex");
    const QString erc1155 = deploy("test_erc1155.hex");
    const QString sink = deploy("payable_sink.hex");
    ASSERT_FALSE(erc20.isEmpty() || erc721.isEmpty() || erc1155.isEmpty() || sink.isEmpty());
    // The row spells the address in capitals while the send below uses the node's spelling, so
    // finding the row must ignore letter case. The record checked later must still carry the
    // address as `erc20` spells it.
    harness.tokens = {TokenModel{.address = erc20.toUpper().replace("0X", "0x"), .symbol = "SIX", .name = "Six Decimal Token",
                                 .decimals = 6, .balance = kSixSupply}};
    EvmTransferOrchestrator orchestrator(harness.callbacks());
    const BigInt start = nonce();

    // The two token ids are the same number, 12, once in decimal and once in hex. The owner and
    // balance reads below ask for 12 in both contracts, so both spellings must be encoded alike.
    const NftModel sword{.tokenAddress = erc721, .tokenId = "12", .contractType = "ERC721", .name = "Sword"};
    const NftModel potion{.tokenAddress = erc1155, .tokenId = "0x0c", .contractType = "ERC1155", .name = "Potion"};
    // Elements of a braced list are evaluated from left to right, and each await finishes before
    // the next send starts. That is why result i must carry nonce start + i.
    const QList<EvmBroadcastResult> results{
        await(orchestrator.sendNativeWei({.to = kRecipient, .valueWei = 12345})),
        await(orchestrator.sendErc20({.tokenAddress = erc20, .to = kRecipient, .amount = 1'500'000})),
        await(orchestrator.sendNftTransfer({.nft = sword, .to = kRecipient, .amount = BigInt(5)})),  // ERC-721 sends 1
        await(orchestrator.sendNftTransfer({.nft = potion, .to = kRecipient, .amount = BigInt(3)})),
        await(orchestrator.sendContractTransaction(
            {.to = sink, .dataHex = "0x12345678", .valueWei = BigInt(777), .transferType = QString("dapp")})),
    };
    for (int i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        expectMined(results.at(i));
        const auto payload = await(service->getTransactionPayloadByHash(results.at(i).hash));
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(BigInt(payload->nonce), BigInt(start + i));
        EXPECT_EQ(results.at(i).nonce, BigInt(start + i));
        // No speed was given in these requests, so the market suggestion is the one that must
        // reach the chain.
        EXPECT_EQ(payload->maxFeePerGas, harness.suggestion.market.maxFee);
        EXPECT_EQ(payload->maxPriorityFeePerGas, harness.suggestion.market.maxPriorityFee);
    }
    const auto nativePayload = await(service->getTransactionPayloadByHash(results.at(0).hash));
    ASSERT_TRUE(nativePayload.has_value());
    // The margin is a fifth here: 21,000 + 4,200 = 25,200.
    EXPECT_EQ(nativePayload->gasLimit, 25200);  // the node's 21,000 with the safety margin

    EXPECT_EQ(await(service->getBalance(kRecipient)), BigInt(12345));
    // Read straight from the contract with raw call data, so the check does not depend on the
    // client's own token code. The selector is ERC-20 balanceOf(address).
    EXPECT_EQ(callWord(erc20, "70a08231", {word(kRecipient)}), BigInt(1'500'000));
    EXPECT_EQ(callWord(erc20, "70a08231", {word(account())}), kSixSupply - 1'500'000);
    // ownerOf answers with an address padded to a full word, so it is compared as a number. Token
    // 1 still belongs to the sender, which shows that the requested amount of 5 moved no other
    // token.
    EXPECT_EQ(callWord(erc721, "6352211e", {word(BigInt(12))}), parseBigIntHex(kRecipient).value());
    EXPECT_EQ(callWord(erc721, "6352211e", {word(BigInt(1))}), parseBigIntHex(account()).value());
    // ERC-1155 balanceOf takes the owner and the token id, in that order. Three units went to the
    // recipient and seven stayed behind.
    EXPECT_EQ(callWord(erc1155, "00fdd58e", {word(kRecipient), word(BigInt(12))}), BigInt(3));
    EXPECT_EQ(callWord(erc1155, "00fdd58e", {word(account()), word(BigInt(12))}), BigInt(7));
    EXPECT_EQ(await(service->getBalance(sink)), BigInt(777));

    ASSERT_EQ(harness.records.size(), 5);
    // The recorded value is in the units of what was sent: wei for the native send and the
    // contract call, token base units for the ERC-20, and 0 for both NFT sends, even though one
    // moved three units.
    const QList<BigInt> values{12345, 1'500'000, 0, 0, 777};
    const QStringList symbols{"ETH", "SIX", "NFT", "NFT", "ETH"};
    const QList<std::optional<QString>> tokenAddresses{std::nullopt, erc20, erc721, erc1155, std::nullopt};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const EvmPendingTransactionRecord& record = harness.records.at(i);
        EXPECT_EQ(record.hash, results.at(i).hash);
        // For token and NFT transfers the record names the person paid, not the token contract
        // that the transaction itself was addressed to. The contract call has no such recipient,
        // so the sink is recorded.
        EXPECT_EQ(record.to, i < 4 ? kRecipient : sink);
        EXPECT_EQ(record.valueWei, values.at(i));
        EXPECT_EQ(record.symbol, symbols.at(i));
        EXPECT_EQ(record.tokenAddress, tokenAddresses.at(i));
        EXPECT_EQ(record.nonce, BigInt(start + i));
        EXPECT_EQ(record.maxFeePerGasWei, harness.suggestion.market.maxFee);
        EXPECT_EQ(record.maxPriorityFeePerGasWei, harness.suggestion.market.maxPriorityFee);
        EXPECT_FALSE(record.gasPriceWei.has_value());
        EXPECT_FALSE(record.replacementOfHash.has_value());
        EXPECT_FALSE(record.replacedByHash.has_value());
        EXPECT_EQ(record.broadcastStatus, EvmBroadcastStatus::sent);
        EXPECT_EQ(record.raw, results.at(i).raw);
    }
    EXPECT_EQ(harness.records.at(1).tokenDecimals, 6);
    EXPECT_EQ(harness.records.at(4).transferType, "dapp");
    // One refresh and one chain check per transfer: five sends give five of each.
    EXPECT_EQ(harness.refreshes, QList<bool>(5, false));
    EXPECT_TRUE(harness.followUpFailures.isEmpty());
    EXPECT_EQ(harness.chainChecks, 5);
}

TEST_F(EvmTransferOrchestratorNodeTest, LegacyChainPaysTheChosenSpeedAndUnlistedTokensAreRecordedAsTheyRead)
{
    const QString erc20 = deploy("six_decimal_erc20.hex");
    ASSERT_FALSE(erc20.isEmpty());
    // The node itself supports EIP-1559, so this flag in the chain model is what selects the
    // legacy form. The suggestion fetched in SetUp was for type-two fees and has to be replaced to
    // match.
    harness.chain.supportsEip1559 = false;
    harness.suggestion = await(service->getGasFeeSuggestion(false));
    EvmTransferOrchestrator orchestrator(harness.callbacks());

    // The token is not among the rows: the fresh balance read allows the send, and the record
    // carries the contract's own symbol and decimals, not a placeholder.
    const EvmBroadcastResult sent =
        await(orchestrator.sendErc20({.tokenAddress = erc20, .to = kRecipient, .amount = 250, .speed = GasSpeed::fast}));
    expectMined(sent);
    const auto payload = await(service->getTransactionPayloadByHash(sent.hash));
    ASSERT_TRUE(payload.has_value());
    // On a legacy chain the suggestion's maxFee is paid as the gas price. The missing maxFeePerGas
    // below confirms that no type-two transaction was sent.
    EXPECT_EQ(payload->gasPrice, harness.suggestion.fast.maxFee);
    EXPECT_FALSE(payload->maxFeePerGas.has_value());
    ASSERT_EQ(harness.records.size(), 1);
    EXPECT_EQ(harness.records.at(0).symbol, "SIX");
    EXPECT_EQ(harness.records.at(0).tokenDecimals, 6);
    EXPECT_EQ(harness.records.at(0).gasPriceWei, harness.suggestion.fast.maxFee);

    // A contract that is no ERC-20 holds no balance for anyone, whatever the rows say.
    const QString sink = deploy("payable_sink.hex");
    EXPECT_EQ(failureOf(orchestrator.sendErc20({.tokenAddress = sink, .to = kRecipient, .amount = 1})), "Insufficient token balance");

    // A custom gas price on a legacy chain is what is paid.
    const BigInt custom = harness.suggestion.slow.maxFee + 7;
    const EvmBroadcastResult native = await(orchestrator.sendNativeWei(
        {.to = kRecipient, .valueWei = 1, .speed = GasSpeed::custom, .customGasPrice = custom, .suggestedGasLimit = 21000}));
    expectMined(native);
    const auto nativePayload = await(service->getTransactionPayloadByHash(native.hash));
    ASSERT_TRUE(nativePayload.has_value());
    EXPECT_EQ(nativePayload->gasPrice, custom);
    // A gas limit suggested by the caller gets the same margin as an estimated one: 21,000 becomes
    // 25,200.
    EXPECT_EQ(nativePayload->gasLimit, 25200);
}

TEST_F(EvmTransferOrchestratorNodeTest, ARevertedCallIsRefusedBeforeSigningAndSigningSendsNothing)
{
    const QString reverter = deploy("always_revert.hex");
    const QString sink = deploy("payable_sink.hex");
    ASSERT_FALSE(reverter.isEmpty() || sink.isEmpty());
    EvmTransferOrchestrator orchestrator(harness.callbacks());
    const BigInt before = nonce();

    // The revert has to be noticed with empty call data, with data and value, and on the path that
    // only signs. The unchanged nonce afterwards shows that none of the three reached the chain.
    EXPECT_EQ(failureOf(orchestrator.sendContractTransaction({.to = reverter, .dataHex = "0x"})), "Transaction reverted by contract");
    EXPECT_EQ(failureOf(orchestrator.sendContractTransaction({.to = reverter, .dataHex = "0xabcdef", .valueWei = BigInt(1),
                                                              .transferType = QString("swap")})),
              "Transaction reverted by contract");
    EXPECT_EQ(failureOf(orchestrator.signContractTransactionHex({.to = reverter, .valueWei = 0, .dataHex = "0x01"})),
              "Transaction reverted by contract");
    EXPECT_EQ(nonce(), before);

    const QString nativeHex = await(orchestrator.signNativeTransactionHex({.to = kRecipient, .valueWei = 99}));
    // The first transaction is signed but not sent, so the node's pending nonce is still `before`.
    // Without the explicit nonce both would be signed for the same one, and the node could accept
    // just one of them.
    const QString contractHex =
        await(orchestrator.signContractTransactionHex({.to = sink, .valueWei = 5, .dataHex = "0x1234", .explicitNonce = BigInt(before + 1)}));
    // 0x02 is the type byte that opens an EIP-1559 transaction.
    EXPECT_TRUE(nativeHex.startsWith("0x02")) << nativeHex.toStdString();
    EXPECT_EQ(nonce(), before);
    EXPECT_EQ(await(service->getBalance(kRecipient)), BigInt(0));
    EXPECT_TRUE(harness.records.isEmpty());
    EXPECT_TRUE(harness.refreshes.isEmpty());

    // What was signed is a valid transaction of this account, as the node shows once given it.
    const EvmBroadcastResult first = await(service->sendRawSignedTransaction(HexCodec::decode(nativeHex)));
    const EvmBroadcastResult second = await(service->sendRawSignedTransaction(HexCodec::decode(contractHex)));
    expectMined(first);
    expectMined(second);
    const auto nativePayload = await(service->getTransactionPayloadByHash(first.hash));
    const auto contractPayload = await(service->getTransactionPayloadByHash(second.hash));
    ASSERT_TRUE(nativePayload && contractPayload);
    EXPECT_EQ(BigInt(nativePayload->nonce), before);
    EXPECT_EQ(nativePayload->gasLimit, 21000);  // no estimate and no margin for signing
    EXPECT_EQ(BigInt(contractPayload->nonce), before + 1);
    EXPECT_EQ(await(service->getBalance(sink)), BigInt(5));
    EXPECT_EQ(await(service->getBalance(kRecipient)), BigInt(99));
}

TEST_F(EvmTransferOrchestratorNodeTest, AnotherChainOrADeadEndpointStopsEverySendBeforeAnythingIsSent)
{
    const QString sink = deploy("payable_sink.hex");
    EvmTransferOrchestrator orchestrator(harness.callbacks());
    const BigInt before = nonce();

    harness.chain.chainId = 1;  // the chain model claims mainnet; the node is chain 1337
    const QString wrong = "Wrong network: RPC reports chainId 1337, expected 1";
    // The network check guards sending, signing and previewing alike, so each entry point must
    // give the same message, with both ids in it.
    EXPECT_EQ(failureOf(orchestrator.sendNativeWei({.to = kRecipient, .valueWei = 1})), wrong);
    EXPECT_EQ(failureOf(orchestrator.sendContractTransaction({.to = sink, .dataHex = "0x", .valueWei = BigInt(1)})), wrong);
    EXPECT_EQ(failureOf(orchestrator.signNativeTransactionHex({.to = kRecipient, .valueWei = 1})), wrong);
    EXPECT_EQ(failureOf(orchestrator.previewNativeTransfer({.amount = "1", .to = kRecipient})), wrong);

    // The right id is restored first, so that the next failure can come from the unreachable
    // endpoint and not from a mismatch.
    harness.chain.chainId = LocalEvmNode::chainId;
    auto dead = std::make_shared<RpcService>("http://127.0.0.1:1", QStringList{}, RpcService::Options{LocalEvmNode::chainId, {}});
    // Zero delays let the retries run out at once instead of slowing the test.
    dead->readRetryPolicy = {3, milliseconds(0), milliseconds(0), 0.0};
    harness.rpc = dead;
    EXPECT_EQ(failureOf(orchestrator.sendNativeWei({.to = kRecipient, .valueWei = 1})),
              "Unable to validate RPC network before signing. Please retry on a healthy endpoint.");

    EXPECT_EQ(nonce(), before);
    EXPECT_EQ(await(service->getBalance(kRecipient)), BigInt(0));
    EXPECT_TRUE(harness.records.isEmpty());
    EXPECT_TRUE(harness.previewed.isEmpty());
}

TEST_F(EvmTransferOrchestratorNodeTest, FailuresAfterTheBroadcastAreReportedBesideTheSentTransfer)
{
    // Both steps that follow a broadcast are made to fail. The transfer must still come back as
    // sent: reporting it as failed could lead the user to pay a second time.
    harness.recordFailure = "Preferences write failed after it landed";
    harness.refreshFailure = "Balance reload failed";
    EvmTransferOrchestrator orchestrator(harness.callbacks());

    const EvmBroadcastResult sent = await(orchestrator.sendNativeWei({.to = kRecipient, .valueWei = 42}));
    expectMined(sent);
    EXPECT_EQ(harness.records.size(), 1);
    // The refresh is still attempted after the record step has failed. The list below also fixes
    // the order, record first and refresh second, with both failures tied to the sent hash.
    EXPECT_EQ(harness.refreshes.size(), 1);
    const QList<QPair<QString, QString>> expected{{sent.hash, "Preferences write failed after it landed"},
                                                  {sent.hash, "Balance reload failed"}};
    EXPECT_EQ(harness.followUpFailures, expected);
}

TEST_F(EvmTransferOrchestratorNodeTest, ATransferWhoseAnswersWereLostIsMaybeSentNeverFailed)
{
    EvmTransferOrchestrator direct(harness.callbacks());
    // This node mines a re-sent copy of a nonce-0 transaction again; the copies below carry a
    // later nonce.
    expectMined(await(direct.sendNativeWei({.to = kRecipient, .valueWei = 1, .suggestedGasLimit = 21000})));
    const BigInt before = nonce();

    FaultInjectingRpcProxy proxy(QUrl(node->url()));
    // The node receives the broadcast but its answer is dropped, and so are the lookups by hash
    // that could settle the question. Everything else passes through, so the chain check, nonce
    // and fees work as usual and the doubt begins at the broadcast.
    proxy.setRule([](const QString& method, const QJsonObject&, int) {
        if (method == "eth_sendRawTransaction") return ProxyAction::forwardThenDrop();
        if (method == "eth_getTransactionByHash" || method == "eth_getTransactionReceipt") return ProxyAction::drop();
        return ProxyAction::forward();
    });
    auto viaProxy = std::make_shared<RpcService>(proxy.url(), QStringList{}, RpcService::Options{LocalEvmNode::chainId, {}});
    viaProxy->readRetryPolicy = {3, milliseconds(10), milliseconds(10), 0.0};
    viaProxy->writeRetryPolicy = {3, milliseconds(10), milliseconds(10), 0.0};
    viaProxy->broadcastTimeout = milliseconds(1500);
    // Just the orchestrator goes through the proxy. `service` still talks to the node directly and
    // can find out what really happened.
    harness.rpc = viaProxy;
    // Removes the record of the direct transfer above, so the uncertain one is the single entry at
    // index 0.
    harness.records.clear();
    EvmTransferOrchestrator orchestrator(harness.callbacks());

    const EvmBroadcastResult outcome = await(orchestrator.sendNativeWei({.to = kRecipient, .valueWei = 500}));
    EXPECT_TRUE(outcome.isMaybeSent());
    // Retries may forward the same signed bytes more than once, so the count has no upper limit
    // here. The nonce and balance at the end show that just one payment was made.
    EXPECT_GE(proxy.forwarded("eth_sendRawTransaction"), 1);
    ASSERT_EQ(harness.records.size(), 1);
    EXPECT_EQ(harness.records.at(0).hash, outcome.hash);
    EXPECT_EQ(harness.records.at(0).broadcastStatus, EvmBroadcastStatus::maybeSent);
    // The record keeps the signed bytes and the nonce along with the uncertain status, so the
    // transfer can still be identified later.
    EXPECT_EQ(harness.records.at(0).raw, outcome.raw);
    EXPECT_EQ(harness.records.at(0).nonce, before);
    EXPECT_TRUE(harness.followUpFailures.isEmpty());

    // The node did take it, once.
    const auto receipt = await(service->getTransactionReceipt(outcome.hash));
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->succeeded, true);
    EXPECT_EQ(nonce(), before + 1);
    // 1 wei from the direct transfer and 500 from the uncertain one. A second execution would have
    // given 1001.
    EXPECT_EQ(await(service->getBalance(kRecipient)), BigInt(501));
}

TEST_F(EvmTransferOrchestratorNodeTest, PreviewsEstimateSimulateAndSummariseWithoutSending)
{
    const QString erc20 = deploy("six_decimal_erc20.hex");
    const QString erc721 = deploy("test_erc721.hex");
    const QString erc1155 = deploy("test_erc1155.hex");
    ASSERT_FALSE(erc20.isEmpty() || erc721.isEmpty() || erc1155.isEmpty());
    harness.tokens = {TokenModel{.address = erc20, .symbol = "SIX", .name = "Six", .decimals = 6, .balance = kSixSupply}};
    harness.nativeBalance = 1000;  // the cached balance, which the warnings use
    EvmTransferOrchestrator orchestrator(harness.callbacks());
    const BigInt before = nonce();
    // The summary shortens the recipient to its first eight characters, 0x included, and its last
    // four.
    const QString arrow = QString::fromUtf8(" \u2192 0x222222...2222");

    // The spaces around the amount must be dropped, both in the summary and in the conversion: 1.5
    // × 10^18 wei.
    const QJsonObject native = await(orchestrator.previewNativeTransfer({.amount = " 1.5 ", .to = kRecipient, .speed = GasSpeed::fast}));
    // The preview shows the plain estimate of 21,000, without the margin that a real send adds to
    // its gas limit.
    const BigInt fastFee = 21000 * harness.suggestion.fast.maxFee;
    EXPECT_EQ(native.value("summary"), "Send 1.5 ETH" + arrow);
    EXPECT_EQ(native.value("amountWei"), "1500000000000000000");
    EXPECT_EQ(native.value("estimatedGas"), "21000");
    EXPECT_EQ(native.value("estimatedFeeWei"), toDecimalString(fastFee));
    EXPECT_DOUBLE_EQ(native.value("estimatedFeeNative").toDouble(), approximateAtomicUnits(fastFee, 18));
    EXPECT_EQ(native.value("symbol"), "ETH");
    EXPECT_EQ(native.value("network"), "Local");
    // The waiting time follows the speed: 20 seconds for fast here, 60 for custom and 45 when no
    // speed is given, as in the checks further down.
    EXPECT_EQ(native.value("estimatedConfirmationSeconds"), 20);
    EXPECT_EQ(native.value("networkCongestion"), "Normal");
    EXPECT_EQ(native.value("actionType"), "send_native");
    // The harness has no simulation result yet, and a missing one must not be shown as success.
    // The warning is separate: the 1000 wei cached above cannot cover 1.5 ETH and gas.
    EXPECT_EQ(native.value("success"), false);
    EXPECT_TRUE(native.value("simulation").isNull());
    EXPECT_EQ(native.value("warnings").toArray(), QJsonArray{"Insufficient native balance for amount + gas."});
    ASSERT_EQ(harness.previewed.size(), 1);
    EXPECT_EQ(harness.previewed.at(0).to.toLower(), kRecipient);
    EXPECT_EQ(harness.previewed.at(0).gasLimit, 21000);
    EXPECT_EQ(harness.previewed.at(0).value, BigInt("1500000000000000000"));
    EXPECT_EQ(harness.previewed.at(0).maxFeePerGas, harness.suggestion.fast.maxFee);

    // With the real balance back the shortage warning goes away, which leaves the simulation as
    // the one source of warnings.
    harness.nativeBalance = await(service->getBalance(account()));
    // The outer result succeeds while the nested local one fails. The preview keeps the outer
    // success but must pass the local error on as a warning.
    harness.simulation = QJsonObject{{"success", true}, {"local", QJsonObject{{"success", false}, {"error", "execution reverted"}}}};
    // Scientific notation is accepted: 1e-3 ETH is 10^15 wei. The summary repeats the text as
    // typed and does not rewrite it as 0.001.
    const QJsonObject typed = await(orchestrator.previewNativeTransfer({.amount = "1e-3", .to = kRecipient, .speed = GasSpeed::custom}));
    EXPECT_EQ(typed.value("summary"), "Send 1e-3 ETH" + arrow);
    EXPECT_EQ(typed.value("amountWei"), "1000000000000000");
    EXPECT_EQ(typed.value("estimatedConfirmationSeconds"), 60);
    EXPECT_EQ(typed.value("success"), true);
    EXPECT_EQ(typed.value("warnings").toArray(), QJsonArray{"execution reverted"});
    // Two different refusals: a decimal comma cannot be read as a number, while -1e3 can be read
    // but is not positive.
    EXPECT_EQ(failureOf(orchestrator.previewNativeTransfer({.amount = "0,5", .to = kRecipient})), "Invalid amount");
    EXPECT_EQ(failureOf(orchestrator.previewNativeTransfer({.amount = "-1e3", .to = kRecipient})), "Amount must be greater than 0");

    harness.simulation.reset();
    // Token amounts arrive in base units, so the summary has to be formatted from them:
    // 1,234,500,000 / 10^6 = 1,234.5, with a thousands separator.
    const QJsonObject token = await(orchestrator.previewErc20Transfer({.amount = 1'234'500'000, .to = kRecipient, .tokenAddress = erc20}));
    EXPECT_EQ(token.value("summary"), "Send 1,234.5 SIX" + arrow);
    EXPECT_EQ(token.value("amountWei"), "1234500000");
    EXPECT_EQ(token.value("symbol"), "SIX");
    EXPECT_EQ(token.value("actionType"), "send_erc20");
    EXPECT_EQ(token.value("estimatedConfirmationSeconds"), 45);
    EXPECT_GT(token.value("estimatedGas").toString().toLongLong(), 21000);
    EXPECT_TRUE(token.value("warnings").toArray().isEmpty());
    EXPECT_EQ(harness.previewed.last().to, erc20);
    EXPECT_EQ(harness.previewed.last().data, RpcService::encodeErc20TransferData(1'234'500'000, kRecipient, erc20));
    // One base unit more than the account holds, the smallest amount that must be refused.
    EXPECT_EQ(failureOf(orchestrator.previewErc20Transfer({.amount = kSixSupply + 1, .to = kRecipient, .tokenAddress = erc20})),
              "Insufficient token balance");

    NftModel sword{.tokenAddress = erc1155, .tokenId = "12", .contractType = "ERC1155", .name = "Sword"};
    const QJsonObject multi = await(orchestrator.previewNftTransfer({.nft = sword, .to = kRecipient, .amount = BigInt(3)}));
    EXPECT_EQ(multi.value("summary"), "Send 3x Sword (#12)" + arrow);
    EXPECT_EQ(multi.value("nftStandard"), "ERC1155");
    EXPECT_EQ(multi.value("symbol"), "NFT");
    EXPECT_EQ(multi.value("amountWei"), "0");
    EXPECT_EQ(multi.value("actionType"), "send_nft");
    // The same model and amount now point to an ERC-721 contract. A token there is a single item,
    // so the "3x" must disappear from the summary.
    sword.tokenAddress = erc721;
    sword.contractType = "ERC721";
    const QJsonObject single = await(orchestrator.previewNftTransfer({.nft = sword, .to = kRecipient, .amount = BigInt(3)}));
    EXPECT_EQ(single.value("summary"), "Send Sword (#12)" + arrow);
    EXPECT_EQ(failureOf(orchestrator.previewNftTransfer({.nft = sword, .to = "0x1234", .amount = BigInt(3)})), "Invalid recipient address");

    // The count is taken before locking, to show that a locked wallet is refused before anything
    // is handed to the simulation.
    const qsizetype simulated = harness.previewed.size();
    harness.lock();
    EXPECT_EQ(failureOf(orchestrator.previewNativeTransfer({.amount = "1", .to = kRecipient})), "Wallet is locked");
    EXPECT_EQ(harness.previewed.size(), simulated);

    EXPECT_EQ(nonce(), before);
    EXPECT_TRUE(harness.records.isEmpty());
}

} // namespace
} // namespace corvane::test
