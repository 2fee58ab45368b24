/*
 * Checks Bitcoin fees, dust limits and transaction ids from the outside, by planning transfers,
 * signing them with a fixed key and measuring the resulting bytes with a separate parser. Each
 * test builds made-up coins, has BtcTransactionBuilder turn them into a plan, and passes that plan
 * on to signing or to a broadcast. The parser shares no code with the builder's size estimate, so
 * an estimate that is too low shows up as a fee below the chosen rate. The broadcast test puts a
 * scripted local server in the explorer's place and compares its answer with the id computed here.
 */
#include "core/bitcoin/btc_transaction_builder.h"
#include "core/bitcoin/btc_transaction_service.h"
#include "core/crypto/hashes.h"
#include "core/crypto/secp256k1.h"
#include "core/crypto/secret_bytes.h"
#include "core/encoding/hex_codec.h"
#include "core/encoding/segwit_address_codec.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "utils/errors.h"

#include "explorer_node_fixture.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <gtest/gtest.h>
#include <algorithm>

using namespace corvane;
using namespace corvane::test;

namespace {

// The one key behind the whole file: the sender address is derived from it and the plans are
// signed with it, so the two must stay in step.
const QString kKeyHex = QStringLiteral("619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9");

// Witness version 0 with a 20-byte public key hash gives a P2WPKH address, so spending its coins
// puts signature and key in the witness, where bytes weigh a quarter.
QString senderAddress()
{
    return SegwitAddressCodec::encode(u"bc", 0, hash160(Secp256k1::publicKey(HexCodec::decode(kKeyHex), true)));
}

// What a node measures of a signed segwit transaction: its weight (stripped bytes × 3 plus
// all bytes) and the id of the stripped form. Reads the layout field by field, so a
// serialisation the node would read differently fails here.
struct Measured {
    qint64 weight = 0;
    qint64 vsize = 0;
    QString txid;
};

Measured measure(const QString& hex)
{
    const QByteArray bytes = HexCodec::decode(hex);
    qsizetype pos = 0;
    // EXPECT_LE records an overrun without stopping, and mid() returns fewer bytes while pos still
    // moves on by n, so the final position check fails as well.
    const auto take = [&](qsizetype n) {
        EXPECT_LE(pos + n, bytes.size());
        const QByteArray out = bytes.mid(pos, n);
        pos += n;
        return out;
    };
    const auto count = [&]() {
        // The cast keeps bytes from 0x80 up positive where char is signed. Values from 253 up
        // announce a longer count in the following bytes, which this reader does not decode.
        const int n = static_cast<quint8>(take(1).at(0));
        EXPECT_LT(n, 253);  // these tests build small transactions
        return n;
    };
    // The stripped form is the version, the inputs and outputs, and the lock time. The marker and
    // flag read next are left out of it, as is the witness.
    QByteArray stripped = take(4);
    EXPECT_EQ(take(2), QByteArray::fromHex("0001"));
    const qsizetype bodyStart = pos;
    const int inputs = count();
    for (int i = 0; i < inputs; ++i) {
        // An input is a 32-byte previous txid with a 4-byte index, then a script with its length,
        // then a 4-byte sequence.
        take(36);
        take(count());
        take(4);
    }
    const int outputs = count();
    for (int i = 0; i < outputs; ++i) {
        take(8);
        take(count());
    }
    // Copied as one block from bodyStart, so the input and output counts are included along with
    // their entries.
    stripped += bytes.mid(bodyStart, pos - bodyStart);
    // The witness has no count of its own: there is one stack per input, in input order, which is
    // why the input count is reused.
    for (int i = 0; i < inputs; ++i) {
        const int items = count();
        for (int j = 0; j < items; ++j) take(count());
    }
    stripped += take(4);
    EXPECT_EQ(pos, bytes.size());

    Measured m;
    m.weight = 3 * stripped.size() + bytes.size();
    // Rounds up to whole vbytes: a weight of 560 gives 140, while 561 already gives 141.
    m.vsize = (m.weight + 3) / 4;
    QByteArray id = doubleSha256(stripped);
    // Transaction ids are shown in the reverse of the hash's byte order.
    std::reverse(id.begin(), id.end());
    m.txid = HexCodec::encode(id);
    return m;
}

// Coins of equal value that differ in txid and output index, so no two name the same output. With
// equal values, the number selected depends on the amount alone and not on which coins are picked.
QList<BtcUtxoModel> coins(int n, qint64 value)
{
    QList<BtcUtxoModel> out;
    for (int i = 0; i < n; ++i)
        out.append(BtcUtxoModel{HexCodec::encode(sha256(QByteArray::number(i))), i, value, 1, true});
    return out;
}

TEST(BitcoinFeeRateTest, PaidFeeNeverFallsBelowTheChosenRateOfTheSignedSize)
{
    const QString from = senderAddress();
    const QStringList recipients = {
        QStringLiteral("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"),                              // P2WPKH
        QStringLiteral("bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0"),          // P2TR
        QStringLiteral("bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3"),          // P2WSH
        QStringLiteral("1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2"),                                      // P2PKH
        QStringLiteral("3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy"),                                      // P2SH
    };
    // The shapes differ in what the inputs leave after the amount: a real change output, exactly
    // the fee of the plan with change, or that fee plus 300 sats.
    enum class Shape { change, exactlyNoChange, dustChangeToFee };
    // With n = 3 the first amount is 201,000: two coins hold 200,000 and fall short, while three
    // leave 99,000 for fee and change.
    constexpr qint64 kCoin = 100'000;
    const BtcTransactionBuilder builder;
    for (const QString& to : recipients) {
        for (const qint64 rate : {1, 2, 7, 25, 150}) {
            for (int n = 1; n <= 5; ++n) {
                const QList<BtcUtxoModel> candidates = coins(n, kCoin);
                // Just over n − 1 coins, so exactly n are selected.
                const BtcTransferPlanModel withChange =
                    builder.planTransfer(kCoin * (n - 1) + 1'000, from, rate, from, candidates, to);
                for (const Shape shape : {Shape::change, Shape::exactlyNoChange, Shape::dustChangeToFee}) {
                    SCOPED_TRACE(QStringLiteral("%1, %2 sat/vB, %3 inputs, shape %4")
                                     .arg(to).arg(rate).arg(n).arg(static_cast<int>(shape))
                                     .toStdString());
                    // The two shapes without change take the fee from withChange, so that plan has
                    // to come first. The last leaves 300 sats over and expects them to go to the
                    // fee, although 300 is above the 294 accepted for a recipient of the sender's
                    // address type.
                    const qint64 amount = shape == Shape::change ? kCoin * (n - 1) + 1'000
                                          : shape == Shape::exactlyNoChange ? kCoin * n - withChange.feeSats
                                                                            : kCoin * n - withChange.feeSats - 300;
                    const BtcTransferPlanModel plan = builder.planTransfer(amount, from, rate, from, candidates, to);
                    ASSERT_EQ(plan.inputs.size(), n);
                    ASSERT_EQ(plan.outputs.size(), shape == Shape::change ? 2 : 1);

                    const BtcSignedTransaction signedTx = BtcTransactionBuilder::buildSignedTransaction(kKeyHex, plan);
                    const Measured m = measure(signedTx.hex);
                    EXPECT_EQ(signedTx.txid, m.txid);
                    // Measured on the signed bytes, so the estimate made before signing must also
                    // cover the signature's real length.
                    EXPECT_GE(plan.feeSats, rate * m.vsize) << "vsize " << m.vsize << ", fee " << plan.feeSats;
                    EXPECT_GE(plan.feeSats, m.vsize);  // the relay floor of 1 sat/vB
                    // With change the estimate is tight: at most a vbyte or two per transaction.
                    if (shape == Shape::change) {
                        // The other shapes have no such upper bound: they pay the fee of a
                        // two-output plan for one output, and the last adds 300 sats.
                        EXPECT_LE(plan.feeSats, rate * (m.vsize + 2));
                    }
                }
            }
        }
    }
}

TEST(BitcoinFeeRateTest, RecipientAmountBelowTheDustLimitOfItsTypeIsRefused)
{
    const QString from = senderAddress();
    // The limits follow the usual relay rule of 3 sats per vbyte for creating the output and later
    // spending it: P2WPKH is 3 × (31 + 67) = 294, P2PKH is 3 × (34 + 148) = 546.
    const struct {
        const char* address;
        qint64 dust;
    } cases[] = {
        {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", 294},
        {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0", 330},
        {"bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3", 330},
        {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", 540},
        {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", 546},
    };
    // One coin far larger than any amount tried, so a refusal cannot come from lack of funds.
    const QList<BtcUtxoModel> candidates = coins(1, 50'000);
    for (const auto& c : cases) {
        const QString to = QString::fromLatin1(c.address);
        SCOPED_TRACE(c.address);
        EXPECT_EQ(BtcTransactionBuilder::dustThresholdSats(BtcTransactionBuilder::scriptPubKeyFromAddress(to)), c.dust);
        // The second amount sits one sat under the limit, and planning c.dust itself must succeed
        // below, which pins the limit as inclusive.
        for (const qint64 amount : {qint64(100), c.dust - 1}) {
            try {
                BtcTransactionBuilder().planTransfer(amount, from, 1, from, candidates, to);
                ADD_FAILURE() << amount << " sats were planned";
            } catch (const InvalidArgumentError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Amount is below the network's dust limit of %1 sats for this "
                                                      "address type").arg(c.dust));
            }
        }
        const BtcTransferPlanModel plan = BtcTransactionBuilder().planTransfer(c.dust, from, 1, from, candidates, to);
        EXPECT_EQ(plan.outputs.first().amountSats, c.dust);

        // A plan made elsewhere (a replacement, say) is held to the same rule when signed.
        BtcTransferPlanModel tiny = plan;
        tiny.outputs.first().amountSats = 100;
        EXPECT_THROW(BtcTransactionBuilder::buildSignedTransaction(kKeyHex, tiny), InvalidArgumentError);
    }
}

using BitcoinBroadcastIdTest = ExplorerNodeTest;

TEST_F(BitcoinBroadcastIdTest, TheExplorersTxidMustBeTheLocallyComputedOne)
{
    const BtcTransferPlanModel plan = BtcTransactionBuilder().planTransfer(
        20'000, senderAddress(), 3, senderAddress(), coins(1, 50'000), QStringLiteral("1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2"));
    // The txid leaves out the witness, so the service signing the same plan again arrives at this
    // same id.
    const BtcSignedTransaction signedTx = BtcTransactionBuilder::buildSignedTransaction(kKeyHex, plan);
    // As long as a real txid in hex, so it is the mismatch that gets refused and not a malformed
    // answer.
    const QByteArray otherId(64, 'a');
    server.route("POST", "/tx", ScriptedResponse::text(otherId));
    // Lookups find nothing, so at first nothing confirms that the transaction is known under the
    // local id.
    server.route("GET", "*", ScriptedResponse::text("Transaction not found", 404));
    BtcTransactionService service(BtcRpcService(server.url().toString(), {}));
    try {
        await(service.send(SecretBytes(kKeyHex.toUtf8()), plan));
        ADD_FAILURE() << "reported sent under another id";
    } catch (const StateError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromLatin1(otherId))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(signedTx.txid)) << e.message().toStdString();
    }
    // Only one broadcast: a wrong id is an answer, not a reason to send again.
    EXPECT_EQ(server.requestsTo("/tx").size(), 1);

    // The explorer knows the transaction by our id after all: it was sent, under that id.
    server.route("GET", "/tx/" + signedTx.txid, ScriptedResponse::json("{\"txid\":\"" + signedTx.txid.toUtf8() + "\"}"));
    // The POST route still answers with the other id, so success here rests on the lookup under
    // the local one.
    EXPECT_EQ(await(service.send(SecretBytes(kKeyHex.toUtf8()), plan)), signedTx.txid);
}

} // namespace
