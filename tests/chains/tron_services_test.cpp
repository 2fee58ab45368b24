/*
 * Runs the Tron address, RPC, transaction and token services against scripted local HTTP servers
 * and checks both what they return and what they sent. Small protobuf builders produce the raw
 * bytes a node would answer with, and nodeTransaction wraps them in JSON whose txID is the SHA-256
 * of those bytes. The fixture derives two accounts from two fixed keys and hands out clients
 * without fallback endpoints. Sending takes two steps: prepare asks the node for a transaction,
 * compares it with the request and signs it, then submit broadcasts it. Routes therefore have to
 * be scripted before the call that is awaited. Later tests use a fake node with memory to play
 * lost answers and expiry.
 */
#include "core/chain_registry.h"
#include "core/crypto/hashes.h"
#include "core/crypto/secp256k1.h"
#include "core/encoding/hex_codec.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "core/tron/tron_address_codec.h"
#include "core/tron/tron_rpc_service.h"
#include "core/tron/tron_token_service.h"
#include "core/tron/tron_transaction_service.h"
#include "core/tron/tron_wallet_service.h"
#include "utils/errors.h"

#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::LocalHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;

// The scalars 1 and 2 written as 64 hex digits, so both derived addresses are fixed and the first
// can be compared with a literal. Key one signs; key two supplies the recipient and also serves as
// a valid key that does not match the sender.
const QString kKeyOne = QStringLiteral("0000000000000000000000000000000000000000000000000000000000000001");
const QString kKeyTwo = QStringLiteral("0000000000000000000000000000000000000000000000000000000000000002");

// Minimal protobuf writer, enough to play the node building a transaction.
QByteArray varint(quint64 v)
{
    QByteArray out;
    // Seven bits go out per byte, lowest group first, with the high bit set while more follow. 300
    // (0x12c) gives 0xac and then 0x02. Zero skips the loop and still yields one 0x00 byte.
    while (v >= 0x80) {
        out.append(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.append(static_cast<char>(v));
    return out;
}
// Wire type 0 leaves the low three tag bits clear. The tag goes through varint as well, because
// field numbers from 16 up need two bytes: field 18 gives 144, written as 0x90 0x01.
QByteArray fieldVarint(int field, quint64 v) { return varint(static_cast<quint64>(field) << 3) + varint(v); }
// Wire type 2 puts a byte count before the content, so field 1 starts with 0x0a. Nested messages
// are built from the inside out, since the length has to be known first.
QByteArray fieldBytes(int field, const QByteArray& b) { return varint((static_cast<quint64>(field) << 3) | 2) + varint(b.size()) + b; }

// Wraps the contract value in three layers: type URL plus value, then the contract type number
// plus that pair, then the transaction. The type number and the URL describe the same contract
// kind, so callers must pass a matching pair.
QByteArray rawTransaction(int type, const QByteArray& typeUrl, const QByteArray& value, quint64 feeLimit = 0)
{
    const QByteArray any = fieldBytes(1, typeUrl) + fieldBytes(2, value);
    const QByteArray contract = fieldVarint(1, static_cast<quint64>(type)) + fieldBytes(2, any);
    // The transaction id is a hash of these exact bytes, so changing the field order or a constant
    // changes every id derived from them. Field 8 equals the expiration that nodeTransaction
    // writes into its JSON, 60,000 above field 14.
    QByteArray raw = fieldBytes(1, QByteArray::fromHex("ab12")) + fieldBytes(4, QByteArray::fromHex("0011223344556677"))
                     + fieldVarint(8, 1750000060000ULL) + fieldBytes(11, contract) + fieldVarint(14, 1750000000000ULL);
    // Zero means the field is left out altogether, which is how TRX transfers are built here;
    // token calls pass 20000000, the same fee_limit the trigger request carries.
    if (feeLimit) raw += fieldVarint(18, feeLimit);
    return raw;
}

QByteArray trxRaw(const QString& owner, const QString& to, quint64 amount)
{
    // decode turns the Base58 text into 21 bytes, the 0x41 prefix and the 20-byte account id, and
    // the message carries the address in that binary form.
    const QByteArray value = fieldBytes(1, TronAddressCodec::decode(owner)) + fieldBytes(2, TronAddressCodec::decode(to))
                             + fieldVarint(3, amount);
    return rawTransaction(1, "type.googleapis.com/protocol.TransferContract", value);
}

QByteArray trc20Raw(const QString& owner, const QString& contract, const QByteArray& data, quint64 callValue = 0)
{
    QByteArray value = fieldBytes(1, TronAddressCodec::decode(owner)) + fieldBytes(2, TronAddressCodec::decode(contract));
    // A token transfer has no call value, so the field appears just for the test case that sends
    // TRX along. It has to stay between fields 2 and 4 to keep the numbers ascending.
    if (callValue) value += fieldVarint(3, callValue);
    value += fieldBytes(4, data);
    return rawTransaction(31, "type.googleapis.com/protocol.TriggerSmartContract", value, 20000000);
}

QJsonObject nodeTransaction(const QByteArray& raw)
{
    // txID and raw_data_hex come from the same bytes and so agree by construction. A test that
    // needs them to disagree must overwrite one afterwards, as the relabelled case does.
    return QJsonObject{{"txID", HexCodec::encode(sha256(raw))},
                       {"raw_data", QJsonObject{{"expiration", 1750000060000.0}}},
                       {"raw_data_hex", HexCodec::encode(raw)},
                       {"visible", true}};
}

QByteArray jsonBytes(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Returns a marker text when nothing is thrown, so a missing error shows up as a readable
// mismatch. Exceptions other than AppError pass through to the test framework.
QString messageOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

class TronTest : public test::PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // Retries would otherwise wait between attempts; this coroutine finishes at once. The hook
        // is static and outlives the fixture object, which is why TearDown has to clear it.
        NonEvmRetryExecutor::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        sender = TronWalletService::addressFromPrivateKey(QByteArray::fromHex(kKeyOne.toLatin1()));
        recipient = TronWalletService::addressFromPrivateKey(QByteArray::fromHex(kKeyTwo.toLatin1()));
    }
    void TearDown() override
    {
        NonEvmRetryExecutor::setPauseForTests(nullptr);
        PlatformTest::TearDown();
    }

    // No registry fallbacks: a failed request must never reach a public node from a test.
    TronRpcService rpc() { return TronRpcService(server.url().toString(), {}); }

    // Prepares and submits in one go, from the key-one account to the recipient. The
    // createtransaction route must already return a transaction with exactly this amount, or the
    // prepare step throws before anything is broadcast.
    QString send(TronTransactionService& service, BigInt amount)
    {
        const TronSignedTransaction signedTx = test::await(service.prepareTrxTransfer(amount, sender, kKeyOne, recipient));
        return test::await(service.submit(signedTx));
    }

    // The framework builds a new fixture object for each test, so routes and recorded requests
    // start out empty every time.
    LocalHttpServer server;
    QString sender;
    QString recipient;
    // Serves as the token contract and, being a well-formed address, also as the wrong recipient
    // in the mismatch cases. Its last four characters reappear in the expected fallback symbol
    // TKN-LJ6T.
    const QString token = QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");
};

TEST_F(TronTest, AddressOfKeyOneAndBothTextFormsNameOneAccount)
{
    EXPECT_EQ(sender, QStringLiteral("TMVQGm1qAQYVdetCeGRRkTWYYrLXuHK2HC"));
    // The hex form is the prefix 41 followed by the 40 digits of the account id. Upper case is
    // used so the comparison has to ignore letter case.
    const QString hex = QStringLiteral("41") + TronAddressCodec::accountIdHex(sender).toUpper();
    EXPECT_TRUE(TronAddressCodec::sameAddress(sender, hex));
    EXPECT_FALSE(TronAddressCodec::sameAddress(sender, recipient));

    QByteArray wrongPrefix = TronAddressCodec::decode(sender);
    // The altered bytes are encoded again by toBase58 below, which gives them a matching checksum.
    // That way the prefix check is what rejects them, not the checksum check.
    wrongPrefix[0] = 0x42;
    QString badChecksum = sender;
    // Index 33 is the last of the 34 characters. Choosing between C and D guarantees a changed
    // character that is still valid Base58, so the length stays right and the checksum fails.
    badChecksum[33] = badChecksum[33] == u'C' ? u'D' : u'C';
    const struct { QString text; const char* message; } cases[] = {
        {QStringLiteral("T9yD14Nj9j7xAB4dbGeiX9h8unkKHxuW"), "Invalid Tron address length"},
        {QStringLiteral("0OIl"), "Invalid Tron address length"},
        {badChecksum, "Invalid Tron address checksum"},
        {TronAddressCodec::toBase58(wrongPrefix), "Invalid Tron address prefix"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf([&] { TronAddressCodec::decode(c.text); }), QString::fromLatin1(c.message)) << c.text.toStdString();
}

TEST_F(TronTest, TriggerBodyIsExactlyTheSevenKeysInOrderAndSlashesCollapse)
{
    server.route("POST", "/wallet/triggersmartcontract", ScriptedResponse::json("{}"));
    // Three trailing slashes on the base URL must not reach the request path, which is checked
    // below to begin with a single slash.
    TronRpcService client(server.url().toString() + "///", {});
    test::await(client.triggerTrc20Transfer(token, "00", sender));
    const RecordedRequest request = server.requestsTo("/wallet/triggersmartcontract").value(0);
    EXPECT_EQ(request.path, QStringLiteral("/wallet/triggersmartcontract"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    // Compared byte for byte, so key order and spacing count. QJsonObject keeps its keys sorted
    // and would put call_value first, so serializing the body through one would fail here.
    EXPECT_EQ(request.body, QByteArray("{\"owner_address\":\"") + sender.toLatin1() + "\",\"contract_address\":\""
                                + token.toLatin1()
                                + "\",\"function_selector\":\"transfer(address,uint256)\",\"parameter\":\"00\","
                                  "\"fee_limit\":20000000,\"call_value\":0,\"visible\":true}");
}

TEST_F(TronTest, FailedAttemptRotatesToFallbackWhileHttpErrorIsAnAnswer)
{
    LocalHttpServer backup;
    ScriptedResponse drop;
    drop.dropConnection = true;
    server.route("POST", "/wallet/getaccount", drop);
    backup.route("POST", "/wallet/getaccount", ScriptedResponse::json(R"({"balance":1234567})"));
    // The fallback list repeats the primary URL and contains a blank entry. Both are dropped,
    // leaving two endpoints, so the failed first attempt goes straight on to the backup.
    TronRpcService client(server.url().toString(), {server.url().toString(), " ", backup.url().toString()});
    EXPECT_EQ(client.rpcUrls().size(), 2);
    EXPECT_EQ(test::await(client.getBalanceSun(sender)), 1234567);

    // A status 500 is a reply from the node, unlike a dropped connection, so it surfaces as an
    // error after one request instead of being tried again.
    server.route("POST", "/wallet/getaccountresource", ScriptedResponse::json("{}", 500));
    auto single = rpc();
    EXPECT_THROW(test::await(single.getAccountResource(sender)), AppError);
    EXPECT_EQ(server.requestsTo("/wallet/getaccountresource").size(), 1);
}

TEST_F(TronTest, ReadersShapeAnswers)
{
    server.route("POST", "/wallet/getaccount", ScriptedResponse::json("{}"));
    // The two replies are served in turn. An empty object is a valid answer meaning nothing is
    // known yet and gives a filled optional; an array is not an object and gives an empty one.
    server.route("POST", "/wallet/gettransactioninfobyid", QList<ScriptedResponse>{ScriptedResponse::json("{}"), ScriptedResponse::json("[1]")});
    server.route("GET", "/v1/accounts/*", ScriptedResponse::json(R"({"data":[{"txID":"a"},7,{"txID":"b"}]})"));
    auto client = rpc();
    // The account answer has no balance field, which reads as zero and not as an error.
    EXPECT_EQ(test::await(client.getBalanceSun(sender)), 0);
    const auto found = test::await(client.getTransactionInfoById("ab"));
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->isEmpty());
    EXPECT_FALSE(test::await(client.getTransactionInfoById("ab")).has_value());
    // The data array has three entries, but the number 7 is not an object and is skipped, leaving
    // two. The same answer is used for the token balances below, where no entry has a trc20 list
    // and the result is empty.
    EXPECT_EQ(test::await(client.getTransactions(sender, 30)).size(), 2);
    const RecordedRequest history = server.requestsTo("/v1/accounts/*").value(0);
    EXPECT_EQ(history.query.queryItemValue("limit"), QStringLiteral("30"));
    EXPECT_EQ(history.query.queryItemValue("only_confirmed"), QStringLiteral("false"));
    EXPECT_TRUE(test::await(client.getTrc20BalanceMaps(sender)).isEmpty());
    // The slashes in this text would change the request path if it were put into the URL, so it is
    // expected to fail with a FormatError.
    EXPECT_THROW(test::await(client.getContractMetadata("../../wallet/x")), FormatError);
}

TEST_F(TronTest, TrxSendSignsNodeTransactionWithRecoverableSignatureOnce)
{
    const QByteArray raw = trxRaw(sender, recipient, 1500000);
    server.route("POST", "/wallet/createtransaction", ScriptedResponse::json(jsonBytes(nodeTransaction(raw))));
    QList<QJsonObject> broadcasts;
    // The handler stores each broadcast body by reference capture, so the list must outlive the
    // requests. The second handler further down appends to the same list, which lets the two
    // bodies be compared.
    server.route("POST", "/wallet/broadcasttransaction", [&](const RecordedRequest& r) {
        broadcasts.append(QJsonDocument::fromJson(r.body).object());
        return ScriptedResponse::json(R"({"result":true})");
    });
    TronTransactionService service(rpc());
    const TronSignedTransaction signedTx = test::await(service.prepareTrxTransfer(BigInt(1500000), sender, kKeyOne, recipient));
    EXPECT_TRUE(server.requestsTo("/wallet/broadcasttransaction").isEmpty());  // preparing only signs
    EXPECT_EQ(signedTx.txid, HexCodec::encode(sha256(raw)));
    const QString txid = test::await(service.submit(signedTx));
    EXPECT_EQ(txid, HexCodec::encode(sha256(raw)));
    ASSERT_EQ(broadcasts.size(), 1);
    // The signature is 65 bytes: 64 bytes of signature proper, then the recovery id at index 64.
    const QByteArray signature = HexCodec::decode(broadcasts[0].value("signature").toArray().at(0).toString());
    ASSERT_EQ(signature.size(), 65);
    // Recovering the public key from the hash checks the signature and its recovery byte together:
    // a wrong value in either would yield another key or none.
    const QByteArray publicKey = Secp256k1::recoverPublicKey(sha256(raw), signature.left(64), signature.at(64), false);
    EXPECT_EQ(publicKey, Secp256k1::publicKey(QByteArray::fromHex(kKeyOne.toLatin1()), false));

    // A re-send after an unclear broadcast carries the same signed bytes; the node's
    // duplicate answer is that transfer accepted.
    server.route("POST", "/wallet/broadcasttransaction", [&](const RecordedRequest& r) {
        broadcasts.append(QJsonDocument::fromJson(r.body).object());
        return ScriptedResponse::json(R"({"code":"DUP_TRANSACTION_ERROR"})");
    });
    EXPECT_EQ(test::await(service.submit(signedTx)), txid);
    ASSERT_EQ(broadcasts.size(), 2);
    EXPECT_EQ(broadcasts[1], broadcasts[0]);
    EXPECT_EQ(broadcasts[0], signedTx.transaction);
    // Submitting twice must not ask for a new transaction, since that one could have another id
    // and pay the recipient a second time.
    EXPECT_EQ(server.requestsTo("/wallet/createtransaction").size(), 1);
}

TEST_F(TronTest, BroadcastLostInTransitIsResentAsTheSameSignedBytes)
{
    LocalHttpServer backup;
    const QByteArray raw = trxRaw(sender, recipient, 42);
    server.route("POST", "/wallet/createtransaction", ScriptedResponse::json(jsonBytes(nodeTransaction(raw))));
    ScriptedResponse drop;
    drop.dropConnection = true;
    server.route("POST", "/wallet/broadcasttransaction", drop);
    backup.route("POST", "/wallet/broadcasttransaction", ScriptedResponse::json(R"({"result":true})"));
    // The main server builds the transaction but drops the broadcast, so the backup gets the
    // second attempt.
    TronTransactionService service(TronRpcService(server.url().toString(), {backup.url().toString()}));
    EXPECT_EQ(send(service, BigInt(42)), HexCodec::encode(sha256(raw)));
    const auto lost = server.requestsTo("/wallet/broadcasttransaction");
    const auto resent = backup.requestsTo("/wallet/broadcasttransaction");
    // The count on the dropping server is left open, because the HTTP stack may repeat a request
    // whose connection was lost; the backup must see exactly one.
    ASSERT_FALSE(lost.isEmpty());
    ASSERT_EQ(resent.size(), 1);
    EXPECT_EQ(resent[0].body, lost[0].body);
    EXPECT_EQ(server.requestsTo("/wallet/createtransaction").size(), 1);
}

TEST_F(TronTest, NodeTransactionThatDiffersFromRequestIsNeverSigned)
{
    // Keeps the txID of the 1500000 transfer while the bytes move 9500000. Signing on the strength
    // of the id alone would approve an amount nobody asked for.
    QJsonObject relabelled = nodeTransaction(trxRaw(sender, recipient, 1500000));
    relabelled["raw_data_hex"] = HexCodec::encode(trxRaw(sender, recipient, 9500000));
    // Every case is answered to the same request for 1500000 to the recipient. In the last one,
    // 0x0a opens a length-delimited field and 0xff starts a length that breaks off; its txID still
    // matches its bytes, so the parser has to refuse it.
    const struct { const char* what; QJsonObject tx; } cases[] = {
        {"other recipient", nodeTransaction(trxRaw(sender, token, 1500000))},
        {"other amount", nodeTransaction(trxRaw(sender, recipient, 1500001))},
        {"other sender", nodeTransaction(trxRaw(recipient, recipient, 1500000))},
        {"txID of other bytes", relabelled},
        {"not protobuf", nodeTransaction(QByteArray::fromHex("0aff"))},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        server.route("POST", "/wallet/createtransaction", ScriptedResponse::json(jsonBytes(c.tx)));
        // The broadcast route would accept, so a transaction that slipped through would be
        // recorded here and fail the check that no broadcast was made.
        server.route("POST", "/wallet/broadcasttransaction", ScriptedResponse::json(R"({"result":true})"));
        TronTransactionService service(rpc());
        EXPECT_THROW(test::await(service.prepareTrxTransfer(BigInt(1500000), sender, kKeyOne, recipient)), AppError) << c.what;
        EXPECT_TRUE(server.requestsTo("/wallet/broadcasttransaction").isEmpty()) << c.what;
    }
}

TEST_F(TronTest, AmountsOutsideTheWireFormatAreRefusedBeforeAnyRequest)
{
    TronTransactionService service(rpc());
    // 2^63 is one more than a signed 64-bit integer holds, and 2^256 below is one more than a
    // uint256 holds. Zero is out of range as well.
    EXPECT_THROW(test::await(service.prepareTrxTransfer(BigInt(1) << 63, sender, kKeyOne, recipient)), RangeError);
    EXPECT_THROW(test::await(service.prepareTrxTransfer(BigInt(0), sender, kKeyOne, recipient)), RangeError);
    EXPECT_THROW(test::await(service.prepareTrc20Transfer(BigInt(1) << 256, token, sender, kKeyOne, recipient)), RangeError);
    EXPECT_THROW(test::await(service.prepareTrxTransfer(BigInt(5), sender, kKeyOne + " ", recipient)), AppError);
    // The key is valid but belongs to the recipient, so the address derived from it differs from
    // the sender.
    EXPECT_THROW(test::await(service.prepareTrxTransfer(BigInt(5), sender, kKeyTwo, recipient)), StateError);
    // Holds for all five refusals together: amounts and keys are checked before the first network
    // call.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TronTest, Trc20SendChecksCallDataAndContract)
{
    // The parameter is two 32-byte words in hex, address then amount. 1000000 is 0xf4240, five
    // digits, so 59 zeros fill up the second word's 64.
    const QString parameter = TronTransactionService::encodeTrc20TransferParameter(BigInt(1000000), recipient);
    EXPECT_EQ(parameter.right(64), QString(59, u'0') + "f4240");
    // A recipient given as upper-case hex must encode like its Base58 form: the 41 prefix is
    // dropped, the digits become lower case, and 24 zeros pad the 40 digits to a full word.
    const QString upperHex = QStringLiteral("41") + TronAddressCodec::accountIdHex(recipient).toUpper();
    EXPECT_EQ(TronTransactionService::encodeTrc20TransferParameter(BigInt(1), upperHex).left(64),
              QString(24, u'0') + TronAddressCodec::accountIdHex(recipient));

    // a9059cbb is the four-byte selector of transfer(address,uint256); in call data the encoded
    // parameter follows it directly.
    const QByteArray goodData = QByteArray::fromHex("a9059cbb") + QByteArray::fromHex(parameter.toLatin1());
    const QString otherParameter = TronTransactionService::encodeTrc20TransferParameter(BigInt(1000000), token);
    // Each rejected case differs from the request in a single respect, so a failure points to the
    // check concerned. The last one keeps the call data correct but attaches a call value of 5.
    const struct { const char* what; QByteArray raw; bool accepted; } cases[] = {
        {"as requested", trc20Raw(sender, token, goodData), true},
        {"other recipient in call data", trc20Raw(sender, token, QByteArray::fromHex("a9059cbb") + QByteArray::fromHex(otherParameter.toLatin1())), false},
        {"other contract", trc20Raw(sender, recipient, goodData), false},
        {"TRX sent along", trc20Raw(sender, token, goodData, 5), false},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        server.route("POST", "/wallet/triggersmartcontract",
                     ScriptedResponse::json(jsonBytes(QJsonObject{{"result", QJsonObject{{"result", true}}}, {"transaction", nodeTransaction(c.raw)}})));
        server.route("POST", "/wallet/broadcasttransaction", ScriptedResponse::json(R"({"result":true})"));
        TronTransactionService service(rpc());
        if (c.accepted) {
            const TronSignedTransaction signedTx =
                test::await(service.prepareTrc20Transfer(BigInt(1000000), token, sender, kKeyOne, recipient));
            EXPECT_EQ(signedTx.kind, TronTransferKind::trc20);
            EXPECT_EQ(test::await(service.submit(signedTx)), HexCodec::encode(sha256(c.raw)));
        } else {
            EXPECT_THROW(test::await(service.prepareTrc20Transfer(BigInt(1000000), token, sender, kKeyOne, recipient)),
                         StateError) << c.what;
            EXPECT_TRUE(server.requestsTo("/wallet/broadcasttransaction").isEmpty()) << c.what;
        }
    }
}

TEST_F(TronTest, BroadcastAnswersAndSignatureList)
{
    const QByteArray raw = trxRaw(sender, recipient, 7);
    QJsonObject tx = nodeTransaction(raw);
    // A signature that is already there must survive: the new one is appended after it, which is
    // what multi-signature transactions rely on. The 0x prefix on the key is accepted, and 130 hex
    // digits are the usual 65 bytes.
    tx["signature"] = QJsonArray{"aa"};
    const QJsonArray sigs = TronTransactionService::signTransaction(QStringLiteral("0x") + kKeyOne.toUpper(), tx).value("signature").toArray();
    ASSERT_EQ(sigs.size(), 2);
    EXPECT_EQ(sigs.at(0).toString(), QStringLiteral("aa"));
    EXPECT_EQ(sigs.at(1).toString().size(), 130);
    EXPECT_EQ(messageOf([] { TronTransactionService::signTransaction(kKeyOne, QJsonObject{}); }),
              QStringLiteral("Transaction missing raw_data_hex"));

    server.route("POST", "/wallet/createtransaction", ScriptedResponse::json(jsonBytes(nodeTransaction(raw))));
    // An answer without a true result counts as a rejection even when no result field is present.
    // The node's message is quoted if there is one, and the word unknown stands in otherwise.
    const struct { QByteArray answer; QString message; } cases[] = {
        {R"({"message":"SIGERROR"})", "TRX broadcast rejected: SIGERROR"},
        {R"({"result":false})", "TRX broadcast rejected: unknown"},
    };
    for (const auto& c : cases) {
        server.route("POST", "/wallet/broadcasttransaction", ScriptedResponse::json(c.answer));
        TronTransactionService service(rpc());
        EXPECT_EQ(messageOf([&] { send(service, BigInt(7)); }), c.message);
    }
}

TEST_F(TronTest, ConfirmationSettlesOnReceiptAndPendingIsNotFailure)
{
    using C = TronConfirmation;
    // The same OUT_OF_ENERGY receipt fails when the answer also says FAILED at the top level, but
    // leaves the transfer pending when it stands alone. In the pending rows, query 23 starts with
    // 44 seconds spent on the test clock, and none follows at 46.
    const struct { const char* what; QList<QByteArray> answers; TronConfirmation expected; int queries; } cases[] = {
        {"success after not found", {"{}", R"({"receipt":{"result":"SUCCESS"}})"}, C::confirmed, 2},
        {"receipt without result", {R"({"receipt":{"net_usage":268}})"}, C::confirmed, 1},
        {"revert", {R"({"id":"ab","result":"FAILED","receipt":{"result":"REVERT"}})"}, C::failed, 1},
        {"failed receipt", {R"({"receipt":{"result":"FAILED"}})"}, C::failed, 1},
        {"contract failed out of energy", {R"({"id":"ab","result":"FAILED","receipt":{"result":"OUT_OF_ENERGY"}})"}, C::failed, 1},
        {"other text keeps polling to the deadline", {R"({"receipt":{"result":"OUT_OF_ENERGY"}})"}, C::pending, 23},
        {"no receipt before the deadline", {"{}"}, C::pending, 23},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        int index = 0;
        server.route("POST", "/wallet/gettransactioninfobyid", [&](const RecordedRequest&) {
            clock->advance(2000);  // each poll spends the 2 s interval
            // Once the scripted answers run out, the last one repeats. With two answers, the first
            // poll reads index 0 and later ones stay at index 1.
            const QByteArray body = c.answers.value(std::min<int>(index++, c.answers.size() - 1));
            return ScriptedResponse::json(body);
        });
        TronTransactionService service(rpc());
        // Real waiting is switched off; the handler moves the test clock forward instead, so the
        // deadline is reached without delay.
        service.setPollInterval(std::chrono::milliseconds(0));
        EXPECT_EQ(test::await(service.waitForConfirmation("ab")), c.expected) << c.what;
        EXPECT_EQ(server.requestsTo("/wallet/gettransactioninfobyid").size(), c.queries) << c.what;
    }
}

// A full node's broadcast and lookup: it takes a transaction once (answering a repeat with
// DUP_TRANSACTION_ERROR), refuses one past its expiry, and reports a taken one as mined.
struct FakeTronNode {
    LocalHttpServer& server;
    QSet<QString> taken;
    bool dropAnswers = false;    // the node acts, but its answer never arrives
    bool refuseEverything = false;  // lost before reaching the node
    bool expired = false;
    // Counts every arrival, including those that are then dropped or refused.
    int broadcasts = 0;

    // Both handlers capture this object, so neither route may be called after it is destroyed.
    // Creating another node on the same server registers both routes again and starts with an
    // empty memory.
    explicit FakeTronNode(LocalHttpServer& s) : server(s)
    {
        server.route("POST", "/wallet/broadcasttransaction", [this](const RecordedRequest& r) {
            ++broadcasts;
            const QString id = QJsonDocument::fromJson(r.body).object().value("txID").toString();
            ScriptedResponse lost;
            lost.dropConnection = true;
            // Returns before the id is stored, so the node knows nothing of the transaction.
            // dropAnswers is tested at the end instead, after the id has been taken.
            if (refuseEverything) return lost;
            QByteArray answer;
            // Expiry is tested before the duplicate check, so a transaction the node already took
            // is also answered as expired. The sender can tell the two situations apart just by
            // looking up the id.
            if (expired) {
                answer = R"({"code":"TRANSACTION_EXPIRATION_ERROR","message":"5472616e73616374696f6e2065787069726564"})";
            } else if (taken.contains(id)) {
                answer = R"({"code":"DUP_TRANSACTION_ERROR","message":"647570"})";
            } else {
                taken.insert(id);
                answer = QByteArray(R"({"result":true,"txid":")") + id.toLatin1() + "\"}";
            }
            if (dropAnswers) return lost;
            return ScriptedResponse::json(answer);
        });
        // The lookup ignores all the flags and answers from the stored ids, so it still works
        // while broadcast answers are being lost. The receipt has no result text, which counts as
        // confirmed.
        server.route("POST", "/wallet/gettransactioninfobyid", [this](const RecordedRequest& r) {
            const QString id = QJsonDocument::fromJson(r.body).object().value("value").toString();
            if (!taken.contains(id)) return ScriptedResponse::json("{}");
            return ScriptedResponse::json(QByteArray(R"({"id":")") + id.toLatin1()
                                          + R"(","blockNumber":61000000,"receipt":{"net_usage":268}})");
        });
    }
};

TEST_F(TronTest, SubmitOfUnclearOutcomeIsSettledByTheTransactionId)
{
    const QByteArray raw = trxRaw(sender, recipient, 42);
    server.route("POST", "/wallet/createtransaction", ScriptedResponse::json(jsonBytes(nodeTransaction(raw))));
    const QString id = HexCodec::encode(sha256(raw));

    {
        SCOPED_TRACE("every answer lost after the node took it");
        FakeTronNode node(server);
        node.dropAnswers = true;
        TronTransactionService service(rpc());
        const TronSignedTransaction signedTx = test::await(service.prepareTrxTransfer(BigInt(42), sender, kKeyOne, recipient));
        // No broadcast answer arrives, yet submit returns the id, because the lookup finds the
        // transaction on the node.
        EXPECT_EQ(test::await(service.submit(signedTx)), id);
        EXPECT_GE(node.broadcasts, 3);  // the HTTP stack may repeat a request whose connection dropped
        EXPECT_EQ(node.taken, QSet<QString>{id});
        // The user tries again after expiry: the refusal is settled by the id, still sent.
        node.dropAnswers = false;
        node.expired = true;
        EXPECT_EQ(test::await(service.submit(signedTx)), id);
    }
    {
        SCOPED_TRACE("never reached the node, then expired");
        FakeTronNode node(server);
        node.refuseEverything = true;
        TronTransactionService service(rpc());
        const TronSignedTransaction signedTx = test::await(service.prepareTrxTransfer(BigInt(42), sender, kKeyOne, recipient));
        // Here the lookup finds nothing, so the outcome stays an error. After expiry the refusal
        // is final, and the node's message appears in the error text unchanged.
        EXPECT_THROW(test::await(service.submit(signedTx)), AppError);
        node.refuseEverything = false;
        node.expired = true;
        EXPECT_EQ(messageOf([&] { test::await(service.submit(signedTx)); }),
                  QStringLiteral("TRX broadcast rejected: 5472616e73616374696f6e2065787069726564"));
        EXPECT_TRUE(node.taken.isEmpty());
    }
}

TEST_F(TronTest, NodeNamingAnotherTransactionIdIsAnError)
{
    const QByteArray raw = trxRaw(sender, recipient, 42);
    server.route("POST", "/wallet/createtransaction", ScriptedResponse::json(jsonBytes(nodeTransaction(raw))));
    // The answer reports success with a well-formed id of 64 characters that is not the hash of
    // the signed bytes. Returning either id would be misleading, so a StateError is expected.
    server.route("POST", "/wallet/broadcasttransaction",
                 ScriptedResponse::json(QByteArray(R"({"result":true,"txid":")") + QByteArray(64, 'e') + "\"}"));
    TronTransactionService service(rpc());
    EXPECT_THROW(send(service, BigInt(42)), StateError);
}

TEST_F(TronTest, WithFallbacksTakesTheRegistryEndpoints)
{
    LocalHttpServer backup;
    // The registry is a single shared instance. It is reset first to clear earlier settings, and
    // again at the end so these local URLs do not reach later tests; the endpoints must be set
    // before withFallbacks reads them.
    ChainRegistry::resetInstanceForTests();
    ChainRegistry::instance().setBuiltInEndpoints(ChainFamily::tron, {server.url().toString(), {backup.url().toString()}});
    TronRpcService client = TronRpcService::withFallbacks(server.url().toString());
    // The main URL is both the argument and the registry's primary, and appears once.
    EXPECT_EQ(client.rpcUrls(), (QStringList{server.url().toString(), backup.url().toString()}));

    ScriptedResponse drop;
    drop.dropConnection = true;
    server.route("POST", "/wallet/getaccount", drop);
    backup.route("POST", "/wallet/getaccount", ScriptedResponse::json(R"({"balance":77})"));
    EXPECT_EQ(test::await(client.getBalanceSun(sender)), 77);
    ChainRegistry::resetInstanceForTests();
}

TEST_F(TronTest, HistoryRows)
{
    // A missing ret list, or an entry in it without contractRet, reads as confirmed; REVERT reads
    // as failed. A missing contract gives Unknown, and a missing txID gives an empty string.
    const struct { const char* json; TronTransactionModel row; } cases[] = {
        {R"({"txID":"a","raw_data":{"contract":[{"type":"TransferContract"}]}})", {"a", "confirmed", "TransferContract"}},
        {R"({"txID":"b","ret":[{"contractRet":"REVERT"}]})", {"b", "failed", "Unknown"}},
        {R"({"ret":[{}]})", {"", "confirmed", "Unknown"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TronTransactionService::mapTx(QJsonDocument::fromJson(c.json).object()), c.row) << c.json;
}

TEST_F(TronTest, TokenRowsWithMetadataFallbacksAndOrder)
{
    const QString second = QStringLiteral("TEkxiTehnzSmSe2XqrBj4w32RUN966rdz8");
    // The balances are 9, 1234567 and 10, and the rows are expected from largest to smallest by
    // number. Sorted as text, 9 would come before 10.
    server.route("GET", "/v1/accounts/*", ScriptedResponse::json(QByteArray(R"({"data":[{"trc20":[{")") + token.toLatin1()
                                                                  + R"(":"9"},{")" + second.toLatin1() + R"(":"1234567"},{"bad/../x":"10"}]}]})"));
    // Failed metadata must not lose the row: it falls back to a symbol made of the last four
    // address characters in upper case, no name, and 6 decimals.
    server.route("GET", "/v1/contracts/" + token, ScriptedResponse::json("{}", 500));
    // Metadata is tidied up: the symbol is trimmed and put in upper case, a blank name becomes no
    // name, and decimals are accepted as a string.
    server.route("GET", "/v1/contracts/" + second, ScriptedResponse::json(R"({"data":[{"symbol":" usdc ","name":" ","decimals":"6"}]})"));
    TronTokenService service(rpc());
    const auto rows = test::await(service.loadTrc20Balances(sender));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (TronTokenBalanceModel{second, "USDC", std::nullopt, 6, "1234567", "1.234567"}));
    EXPECT_EQ(rows[1].symbol, QStringLiteral("TKN-../X"));  // not a contract address: no metadata request
    EXPECT_EQ(rows[2], (TronTokenBalanceModel{token, "TKN-LJ6T", std::nullopt, 6, "9", "0.000009"}));
    EXPECT_EQ(server.requestsTo("/v1/contracts/*").size(), 2);

    // Six characters are too short for a symbol built from the address, so the generic one is
    // used.
    EXPECT_EQ(TronTokenService::fallbackSymbol("Tabcde"), QStringLiteral("TRC20"));
    // Trailing zeros and a bare point are removed, so 1000000 with 6 decimals gives 1, and 500
    // gives 0.0005. Text that is not a number gives 0, and zero decimals leave the digits as they
    // are.
    const struct { const char* raw; int decimals; const char* text; } formats[] = {
        {"1234567", 6, "1.234567"}, {"1000000", 6, "1"}, {"500", 6, "0.0005"}, {"x1", 6, "0"}, {"42", 0, "42"},
    };
    for (const auto& f : formats) EXPECT_EQ(TronTokenService::formatRaw(f.raw, f.decimals), QString::fromLatin1(f.text));

    server.route("POST", "/wallet/getaccountresource",
                 ScriptedResponse::json(R"({"freeNetLimit":600,"freeNetUsed":12.7,"EnergyLimit":90})"));
    // 12.7 is cut to 12, not rounded to 13, and the figure absent from the answer reads as 0.
    EXPECT_EQ(test::await(service.loadResources(sender)), (TronResourceModel{600, 12, 90, 0}));
}

} // namespace
} // namespace corvane
