/*
 * Pins down how a Bitcoin transfer is prepared: which coins are chosen, what fee they cost, where
 * the change goes and which requests are refused. The planning tests need no network, since they
 * hand coins built by coin() straight to the planner and read back the plan or, through
 * planFailure(), the refusal text. Fee levels are worked out from literal JSON. The tests that
 * load coins and fees run against a loopback server, with the retry pauses replaced so that
 * scripted failures cost no waiting.
 */
#include "core/bitcoin/btc_fee_service.h"
#include "core/bitcoin/btc_transaction_builder.h"
#include "core/bitcoin/btc_utxo_service.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "utils/errors.h"

#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/qt_printers.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kFrom = QStringLiteral("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4");
const QString kTo = QStringLiteral("1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2");

// The output index stays 0 and the last flag true, so the cases differ only in id, value and
// confirmations; 0 confirmations makes an unconfirmed coin.
BtcUtxoModel coin(const QString& id, qint64 value, int confirmations)
{
    return BtcUtxoModel{id, 0, value, confirmations, true};
}

QString planFailure(qint64 amount, qint64 rate, const QList<BtcUtxoModel>& candidates, const QString& to = kTo)
{
    try {
        BtcTransactionBuilder().planTransfer(amount, kFrom, rate, kFrom, candidates, to);
    } catch (const AppError& e) {
        // Exceptions of another type are not caught here, so googletest reports them as failures
        // and not as a refusal.
        return e.message();
    }
    // No expected refusal has this text, so a plan that goes through by mistake fails the
    // comparison and is visible in its output.
    return QStringLiteral("<planned>");
}

TEST(BitcoinTransferPlanTest, SelectsConfirmedCoinsSmallestFirstAndReturnsChange)
{
    // The unconfirmed 100,000 would cover the transfer alone, yet it stays out because the
    // confirmed coins are enough. Smallest first takes a (30,000), which falls short of 50,000,
    // and then b.
    const QList<BtcUtxoModel> candidates = {coin("big", 100'000, 0), coin("b", 40'000, 1), coin("a", 30'000, 1)};
    const BtcTransferPlanModel plan = BtcTransactionBuilder().planTransfer(50'000, kFrom, 10, kFrom, candidates, kTo);
    // 212 vbytes at 10 sat/vB: 10.5 of overhead rounded up, 2 × 68 for the inputs, the
    // 34-byte P2PKH recipient output and a 31-byte change output.
    EXPECT_EQ(plan.feeSats, 2'120);
    ASSERT_EQ(plan.inputs.size(), 2);
    EXPECT_EQ(plan.inputs.at(0).txid, "a");
    EXPECT_EQ(plan.inputs.at(1).txid, "b");
    EXPECT_FALSE(plan.usesUnconfirmed);
    // 70,000 in, less 50,000 and the fee of 2,120, leaves 17,880, which returns to the sender's
    // address after the recipient's output.
    const QList<BtcTransferOutput> outputs = {{kTo, 50'000}, {kFrom, 17'880}};
    EXPECT_EQ(plan.outputs, outputs);
    EXPECT_EQ(plan.feeRateSatPerVb, 10);
    EXPECT_EQ(plan.fromAddress, kFrom);
}

// Change must reach 546 sats to get its own output. A coin of 10,689 leaves 10,689 - 10,000 - 144
// = 545, so the fee grows to 144 + 545 = 689; one sat more and the 546 come back as change.
TEST(BitcoinTransferPlanTest, ChangeBelowTheDustLimitGoesToTheFee)
{
    struct Case {
        qint64 coinValue;
        qint64 amount;
        qint64 fee;
        qint64 change;  // 0: no change output
    };
    // One input at 1 sat/vB costs 144 (to a P2PKH recipient, with room for change).
    const QList<Case> cases = {
        {10'500, 10'000, 500, 0},          // change 356 is dust
        {10'000 + 144 + 545, 10'000, 689, 0},
        {10'000 + 144 + 546, 10'000, 144, 546},
        {10'000 + 144, 10'000, 144, 0},    // exactly no change
    };
    for (const Case& c : cases) {
        const BtcTransferPlanModel plan =
            BtcTransactionBuilder().planTransfer(c.amount, kFrom, 1, kFrom, {coin("a", c.coinValue, 1)}, kTo);
        EXPECT_EQ(plan.feeSats, c.fee) << c.coinValue;
        EXPECT_EQ(plan.outputs.size(), c.change > 0 ? 2 : 1) << c.coinValue;
        if (c.change > 0) {
            EXPECT_EQ(plan.outputs.at(1).amountSats, c.change);
        }
        // What the inputs do not pay out is the real fee, so the stated one must equal the coin
        // value less the sum of the outputs, with or without change.
        qint64 paid = 0;
        for (const BtcTransferOutput& out : plan.outputs) paid += out.amountSats;
        EXPECT_EQ(c.coinValue - paid, plan.feeSats);
    }
}

// With no confirmed coin to use, the planner falls back on the unconfirmed one and has to say so
// through the flag.
TEST(BitcoinTransferPlanTest, OnlyUnconfirmedCoinsArePlannedAndFlagged)
{
    const BtcTransferPlanModel plan =
        BtcTransactionBuilder().planTransfer(1'000, kFrom, 2, kFrom, {coin("u", 5'000, 0)}, kTo);
    EXPECT_TRUE(plan.usesUnconfirmed);
}

TEST(BitcoinTransferPlanTest, RefusalsComeInOrderWithClearTexts)
{
    const QList<BtcUtxoModel> one = {coin("a", 10'000, 1)};
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // Amount and rate are both 0 and there are no coins, so this text shows that the amount is
    // checked first. The call with amount 1 and rate 0 shows in the same way that the rate comes
    // before the missing coins.
    EXPECT_EQ(planFailure(0, 0, {}), "Amount must be greater than 0");
    EXPECT_EQ(planFailure(-5, 1, one), "Amount must be greater than 0");
    EXPECT_EQ(planFailure(1, 0, {}), "Fee rate must be greater than 0");
    EXPECT_EQ(planFailure(1, 1, {}), "No spendable UTXOs available");
    // The coin covers the amount but not the fee on top: 9,900 + 144 = 10,044 against 10,000.
    EXPECT_EQ(planFailure(9'900, 1, one), "Insufficient BTC funds for amount + network fee");
    // Amounts and rates near 2^63 must fail cleanly, not wrap around into a "valid" plan.
    EXPECT_EQ(planFailure(kMax, 1, {coin("a", kMax, 1)}), "Insufficient BTC funds for amount + network fee");
    // This rate times a mere three vbytes already leaves the qint64 range, so the fee has to be
    // found unaffordable without trusting a wrapped product.
    EXPECT_EQ(planFailure(1'000, kMax / 2, one), "Insufficient BTC funds for amount + network fee");
    EXPECT_EQ(planFailure(1'000, 1, {coin("a", -1, 1)}), "Invalid UTXO value");
    EXPECT_EQ(planFailure(1'000, 1, one, "  "), "Output address is empty");
    // Only the last character differs from kFrom, so prefix and length are right and it is the
    // checksum that has to fail.
    EXPECT_EQ(planFailure(1'000, 1, one, "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t5"), "Invalid BTC segwit address");
    EXPECT_EQ(planFailure(1'000, 1, one, "0xdeadbeef"), "Invalid BTC base58 address");
}

TEST(BitcoinFeeLevelsTest, FieldsDefaultsAndOrdering)
{
    struct Case {
        QByteArray json;
        BtcFeeLevels expected;
    };
    // Expected levels read slow, market, fast. Numeric strings are parsed and fractions cut, so
    // 12.9 becomes 12. The slow default is not a constant: it is 11 beside market 14 and 9 beside
    // market 12. A faster level caps the slower ones, which turns 5, 9, 7 into 5, 5, 5, and no
    // level drops below 1.
    const QList<Case> cases = {
        {R"({"fastestFee":30,"halfHourFee":20,"hourFee":10})", {10, 20, 30}},
        {R"({})", {11, 14, 18}},
        {R"({"fastestFee":"25","halfHourFee":12.9,"hourFee":null})", {9, 12, 25}},
        // The defaults alone would give market 8 above fast 3; levels never invert.
        {R"({"fastestFee":3})", {3, 3, 3}},
        {R"({"fastestFee":0,"halfHourFee":-4,"hourFee":"x"})", {1, 1, 1}},
        {R"({"fastestFee":5,"halfHourFee":9,"hourFee":7})", {5, 5, 5}},
    };
    for (const Case& c : cases) {
        const BtcFeeLevels levels = BtcFeeService::levelsFromJson(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(levels, c.expected) << c.json.constData() << " -> " << levels.slow << "/" << levels.market << "/"
                                      << levels.fast;
    }
}

class BitcoinUtxoServiceTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // The pause is a static hook shared by the whole process, so TearDown() has to clear it or
        // later tests would run with it.
        NonEvmRetryExecutor::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
    }
    void TearDown() override
    {
        NonEvmRetryExecutor::setPauseForTests(nullptr);
        PlatformTest::TearDown();
    }
    BtcRpcService rpc() const { return BtcRpcService(server.url().toString(), {}); }
    LocalHttpServer server;
};

TEST_F(BitcoinUtxoServiceTest, KeepsSpendableOutputsConfirmedFirstThenLargest)
{
    // Only t1, t2 and t3 may survive. t4 is worth nothing and the last entry is not an object; the
    // other drops follow from the transactions scripted below.
    server.route("GET", "/address/a/utxo", ScriptedResponse::json(R"([
        {"txid":"t1","vout":1,"value":5000,"status":{"confirmed":true}},
        {"txid":"t2","vout":0,"value":9000,"status":{"confirmed":false}},
        {"txid":"t3","vout":0,"value":7000,"status":{"confirmed":true}},
        {"txid":"t4","vout":0,"value":0,"status":{"confirmed":true}},
        {"txid":"t5","vout":0,"value":8000,"status":{"confirmed":true}},
        {"txid":"t6","vout":3,"value":8000,"status":{"confirmed":true}},
        {"txid":"t7","vout":0,"value":6000,"status":{"confirmed":true}},
        "junk"])"));
    // The coin names vout 1, so its type is that of the second output, not the first.
    server.route("GET", "/tx/t1", ScriptedResponse::json(R"({"vout":[{"scriptpubkey_type":"p2pkh"},{"scriptpubkey_type":"v0_p2wpkh"}]})"));
    server.route("GET", "/tx/t2", ScriptedResponse::json(R"({"vout":[{"scriptpubkey_type":"v1_p2tr"}]})"));
    server.route("GET", "/tx/t3", ScriptedResponse::json(R"({"vout":[{"scriptpubkey_type":"p2sh"}]})"));
    server.route("GET", "/tx/t4", ScriptedResponse::json(R"({"vout":[{"scriptpubkey_type":"v0_p2wpkh"}]})"));
    server.route("GET", "/tx/t5", ScriptedResponse::json("{}", 404));                             // unreadable
    server.route("GET", "/tx/t6", ScriptedResponse::json(R"({"vout":[{"scriptpubkey_type":"p2pkh"}]})"));  // no vout 3
    server.route("GET", "/tx/t7", ScriptedResponse::json(R"({"vout":[{"scriptpubkey_type":"op_return"}]})"));

    const QList<BtcUtxoModel> utxos = await(BtcUtxoService(rpc()).loadSpendableUtxos("a"));
    QStringList order;
    for (const BtcUtxoModel& u : utxos) order << u.txid;
    // Confirmed coins come first by falling value, t3 (7,000) before t1 (5,000); t2 follows
    // although its 9,000 is the largest.
    EXPECT_EQ(order, QStringList({"t3", "t1", "t2"}));
    ASSERT_EQ(utxos.size(), 3);
    // The list only says whether an output is confirmed, so true becomes a count of 1 and false a
    // count of 0.
    EXPECT_EQ(utxos.at(1), (BtcUtxoModel{"t1", 1, 5000, 1, true}));
    EXPECT_EQ(utxos.at(2).confirmations, 0);
}

TEST_F(BitcoinUtxoServiceTest, FailuresOfTheListAndFeeRequestsArePassedOn)
{
    // The wildcard makes each GET fail. The unreadable transaction in the test above costs only
    // its own coin, but a failed list has to throw, because an empty result would look like an
    // empty wallet.
    server.route("GET", "*", ScriptedResponse::json("{}", 503));
    EXPECT_THROW(await(BtcUtxoService(rpc()).loadSpendableUtxos("a")), AppError);
    EXPECT_THROW(await(BtcFeeService(rpc()).loadFeeRates()), AppError);
}

} // namespace
