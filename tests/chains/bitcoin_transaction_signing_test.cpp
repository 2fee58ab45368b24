#include "core/bitcoin/btc_transaction_builder.h"
#include "core/bitcoin/btc_transaction_encoding.h"
#include "core/bitcoin/btc_transaction_service.h"
#include "core/crypto/hashes.h"
#include "core/crypto/secp256k1.h"
#include "core/encoding/hex_codec.h"
#include "core/encoding/segwit_address_codec.h"
#include "core/multichain/base58_codec.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "utils/errors.h"

#include "explorer_node_fixture.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

QByteArray hex(const char* text)
{
    return HexCodec::decode(QString::fromLatin1(text));
}

// BIP-143, "Native P2WPKH" example: the second input is the P2WPKH spend.
TEST(BitcoinSigningTest, Bip143NativeP2wpkhExampleByteForByte)
{
    BtcRawTransaction tx;
    tx.version = 1;
    tx.lockTime = 0x11;
    tx.inputs = {
        BtcRawInput{hex("fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4ad969f"), 0, {}, 0xffffffee, {}},
        BtcRawInput{hex("ef51e1b804cc89d182d279655c3aa89e815b1b309fe287d9b2b55d57b90ec68a"), 1, {}, 0xffffffff, {}},
    };
    tx.outputs = {
        BtcRawOutput{112'340'000, hex("76a9148280b37df378db99f66f85c95a783a76ac7a6d5988ac")},
        BtcRawOutput{223'450'000, hex("76a9143bde42dbee7e4dbe6a21b2d50ce2f0167faa815988ac")},
    };
    EXPECT_EQ(HexCodec::encode(BtcTransactionEncoding::serialize(tx)),
              "0100000002fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4ad969f0000000000eeffffffef51e1b804cc89d1"
              "82d279655c3aa89e815b1b309fe287d9b2b55d57b90ec68a0100000000ffffffff02202cb206000000001976a9148280b37df378db99"
              "f66f85c95a783a76ac7a6d5988ac9093510d000000001976a9143bde42dbee7e4dbe6a21b2d50ce2f0167faa815988ac11000000");

    const QByteArray key = hex("619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9");
    const QByteArray digest = BtcTransactionEncoding::segwitV0SighashAll(
        tx, 1, hex("76a9141d0f172a0ecb48aee1be1f2687d2963ae33f71a188ac"), 600'000'000);
    EXPECT_EQ(HexCodec::encode(digest), "c37af31116d1b27caf68aae9e3ac82f1477929014d5b917657d0eb49478cb670");

    const QByteArray der = Secp256k1::toDer(Secp256k1::sign(digest, key).compact());
    EXPECT_EQ(HexCodec::encode(der), "304402203609e17b84f6a7d30c80bfa610b5b4542f32a8a0d5447a12fb1366d7f01cc44a0220573a95"
                                     "4c4518331561406f90300e8f3358f51928d43c212a8caed02de67eebee");

    // The first (legacy P2PK) input carries the example's published script signature.
    tx.inputs[0].scriptSig = hex("4830450221008b9d1dc26ba6a9cb62127b02742fa9d754cd3bebf337f7a55d114c8e5cdd30be022040"
                                 "529b194ba3f9281a99f2b1c0a19c0489bc22ede944ccf4ecbab4cc618ef3ed01");
    tx.inputs[1].witness = {der + QByteArray(1, '\x01'), Secp256k1::publicKey(key, true)};
    EXPECT_EQ(HexCodec::encode(BtcTransactionEncoding::serialize(tx)),
              "01000000000102fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4ad969f00000000494830450221008b9d1dc2"
              "6ba6a9cb62127b02742fa9d754cd3bebf337f7a55d114c8e5cdd30be022040529b194ba3f9281a99f2b1c0a19c0489bc22ede944ccf4"
              "ecbab4cc618ef3ed01eeffffffef51e1b804cc89d182d279655c3aa89e815b1b309fe287d9b2b55d57b90ec68a0100000000ffffffff"
              "02202cb206000000001976a9148280b37df378db99f66f85c95a783a76ac7a6d5988ac9093510d000000001976a9143bde42dbee7e4d"
              "be6a21b2d50ce2f0167faa815988ac000247304402203609e17b84f6a7d30c80bfa610b5b4542f32a8a0d5447a12fb1366d7f01cc44a"
              "0220573a954c4518331561406f90300e8f3358f51928d43c212a8caed02de67eebee0121025476c2e83188368da1ff3e292e7acafcdb"
              "3566bb0ad253f62fc70f07aeee635711000000");
}

TEST(BitcoinSigningTest, CompactSizeBoundaries)
{
    const QList<QPair<quint64, QString>> cases = {
        {0, "00"}, {252, "fc"}, {253, "fdfd00"}, {0xffff, "fdffff"}, {0x10000, "fe00000100"},
        {0xffffffffULL, "feffffffff"}, {0x100000000ULL, "ff0000000001000000"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(HexCodec::encode(BtcTransactionEncoding::compactSize(value)), expected) << value;
}

const QString kKeyHex = QStringLiteral("619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9");
const QString kTxidA = QStringLiteral("1111111111111111111111111111111111111111111111111111111111111100");
const QString kTxidB = QStringLiteral("22222222222222222222222222222222222222222222222222222222222222ff");

QString senderAddress()
{
    return SegwitAddressCodec::encode(u"bc", 0, hash160(Secp256k1::publicKey(HexCodec::decode(kKeyHex), true)));
}

BtcTransferPlanModel plan(QList<BtcUtxoModel> inputs, QList<BtcTransferOutput> outputs)
{
    BtcTransferPlanModel p;
    p.fromAddress = senderAddress();
    p.inputs = std::move(inputs);
    p.outputs = std::move(outputs);
    return p;
}

// Reads a CompactSize-free layout: the tests only build small transactions.
struct Parsed {
    QByteArray bytes;
    int pos = 0;
    QByteArray take(int n)
    {
        const QByteArray out = bytes.mid(pos, n);
        pos += n;
        return out;
    }
    int byte() { return static_cast<quint8>(take(1).at(0)); }
};

TEST(BitcoinSigningTest, SignedTransactionLayoutScriptsAndSignatures)
{
    const BtcTransferPlanModel p =
        plan({{kTxidA, 3, 40'000, 1, true}, {kTxidB, 0, 20'000, 0, true}},
             {{"  bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4 ", 10'000},
              {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", 20'000},
              {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", 25'000}});
    const BtcSignedTransaction signedTx = BtcTransactionBuilder::buildSignedTransaction(kKeyHex, p);
    QByteArray reversedA = HexCodec::decode(kTxidA);
    std::reverse(reversedA.begin(), reversedA.end());
    EXPECT_TRUE(signedTx.hex.startsWith("02000000" "0001" "02" + HexCodec::encode(reversedA) + "03000000" "00" "fdffffff"))
        << signedTx.hex.toStdString();
    EXPECT_EQ(BtcTransactionBuilder::buildSignedTransactionHex(kKeyHex, p), signedTx.hex);  // deterministic

    Parsed tx{HexCodec::decode(signedTx.hex)};
    tx.take(4 + 2);
    ASSERT_EQ(tx.byte(), 2);
    tx.take(2 * (32 + 4 + 1 + 4));
    ASSERT_EQ(tx.byte(), 3);
    QList<int> scriptSizes;
    for (int i = 0; i < 3; ++i) {
        tx.take(8);
        const int size = tx.byte();
        scriptSizes << size;
        tx.take(size);
    }
    EXPECT_EQ(scriptSizes, QList<int>({22, 25, 23}));

    // Each witness verifies against the BIP-143 digest of its own input and amount.
    BtcRawTransaction raw;
    raw.version = 2;
    for (const BtcUtxoModel& in : p.inputs) {
        QByteArray id = HexCodec::decode(in.txid);
        std::reverse(id.begin(), id.end());
        raw.inputs.append(BtcRawInput{id, static_cast<quint32>(in.vout), {}, 0xfffffffd, {}});
    }
    for (const BtcTransferOutput& out : p.outputs)
        raw.outputs.append(BtcRawOutput{out.amountSats, BtcTransactionBuilder::scriptPubKeyFromAddress(out.address)});
    const QByteArray publicKey = Secp256k1::publicKey(HexCodec::decode(kKeyHex), true);
    const QByteArray scriptCode = "\x76\xa9\x14" + hash160(publicKey) + "\x88\xac";
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(tx.byte(), 2);
        const QByteArray signature = tx.take(tx.byte());
        EXPECT_EQ(tx.take(tx.byte()), publicKey);
        ASSERT_EQ(signature.back(), '\x01');
        const QByteArray compact = Secp256k1::fromDer(signature.chopped(1));
        const QByteArray digest =
            BtcTransactionEncoding::segwitV0SighashAll(raw, i, scriptCode, p.inputs.at(i).valueSats);
        EXPECT_TRUE(Secp256k1::verify(digest, compact, publicKey)) << i;  // verify accepts low-s only
    }
    EXPECT_EQ(tx.take(4), QByteArray(4, '\0'));
    EXPECT_EQ(tx.pos, tx.bytes.size());
    EXPECT_EQ(signedTx.txid, BtcTransactionEncoding::txid(raw));
}

TEST(BitcoinSigningTest, TaprootRecipientsArePaidWithTheirWitnessProgram)
{
    EXPECT_EQ(HexCodec::encode(BtcTransactionBuilder::scriptPubKeyFromAddress(
                  "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0")),
              "512079be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
}

TEST(BitcoinSigningTest, BuildRefusals)
{
    const QList<BtcUtxoModel> in = {{kTxidA, 0, 10'000, 1, true}};
    const QList<BtcTransferOutput> out = {{"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", 9'000}};
    struct Case {
        QString key;
        BtcTransferPlanModel plan;
        QString message;
    };
    BtcTransferPlanModel legacySender = plan(in, out);
    legacySender.fromAddress = "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2";
    // Version byte 0x30: another coin's pay-to-key-hash address.
    const QString otherCoin = Base58Codec::encodeCheck(QByteArray(1, '\x30') + QByteArray(20, '\x07'));
    const QList<Case> cases = {
        {"0X" + kKeyHex, plan(in, out), "Invalid private key format"},
        {kKeyHex.left(63), plan(in, out), "Invalid private key format"},
        {kKeyHex, legacySender, "Only P2WPKH source addresses are supported"},
        {kKeyHex, plan({{"zz", 0, 10'000, 1, true}}, out), "Invalid UTXO txid"},
        {kKeyHex, plan(in, {{"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN3", 9'000}}), "Invalid BTC address checksum"},
        {kKeyHex, plan(in, {{otherCoin, 9'000}}), "Unsupported BTC address version"},
        {kKeyHex, plan(in, {{"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", 10'001}}),
         "Insufficient BTC funds for amount + network fee"},
    };
    for (const Case& c : cases) {
        try {
            BtcTransactionBuilder::buildSignedTransactionHex(c.key, c.plan);
            ADD_FAILURE() << "built: " << c.message.toStdString();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

using BitcoinSendTest = ExplorerNodeTest;

TEST_F(BitcoinSendTest, RetriesResendTheSameBytesAndAKnownTransactionIsSent)
{
    const BtcTransferPlanModel p = plan({{kTxidA, 0, 10'000, 1, true}}, {{"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", 9'000}});
    const BtcSignedTransaction expected = BtcTransactionBuilder::buildSignedTransaction(kKeyHex, p);
    ScriptedResponse slow = ScriptedResponse::text(expected.txid.toUtf8());
    slow.delayMs = 1000;
    server.route("POST", "/tx", slow);  // every attempt times out, yet the node got it
    server.route("GET", "/tx/" + expected.txid, ScriptedResponse::json("{\"txid\":\"" + expected.txid.toUtf8() + "\"}"));

    BtcTransactionService service(BtcRpcService(server.url().toString(), {}, std::chrono::milliseconds(100)));
    EXPECT_EQ(await(service.send(SecretBytes(kKeyHex.toUtf8()), p)), expected.txid);
    const QList<RecordedRequest> posts = server.requestsTo("/tx");
    ASSERT_EQ(posts.size(), 3);
    for (const RecordedRequest& post : posts) EXPECT_EQ(post.body, expected.hex.toUtf8());
}

TEST_F(BitcoinSendTest, AnUnknownTransactionAfterFailedBroadcastsIsAFailure)
{
    const BtcTransferPlanModel p = plan({{kTxidA, 0, 10'000, 1, true}}, {{"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", 9'000}});
    server.route("POST", "/tx", ScriptedResponse::text("bad-txns-inputs-missingorspent", 400));
    server.route("GET", "*", ScriptedResponse::text("Transaction not found", 404));
    BtcTransactionService service(BtcRpcService(server.url().toString(), {}));
    try {
        await(service.send(SecretBytes(kKeyHex.toUtf8()), p));
        ADD_FAILURE() << "sent";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "Bitcoin request failed during broadcast.");
    }
    // A build failure sends nothing.
    server.clearRequests();
    EXPECT_THROW(await(service.send(SecretBytes(QByteArrayView("nokey")), p)), FormatError);
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
