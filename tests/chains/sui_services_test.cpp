/*
 * Runs the Sui RPC, asset and transaction services against a scripted local HTTP server, so the
 * JSON-RPC traffic stays on the test machine. The fixture's route logs the called method, keeps
 * its parameters and looks up a scripted answer by method name; tests set the answers first, then
 * await the service. For transfers, a BCS writer plays the node's transaction builder, which lets
 * a test feed the service honest or altered bytes and see whether it signs them. Retry pauses are
 * stubbed out and metadata ages on a fake clock, and SetUp and TearDown reset both static hooks
 * around a test.
 */
#include "core/crypto/ed25519.h"
#include "core/crypto/hashes.h"
#include "core/encoding/base64_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "core/sui/sui_asset_service.h"
#include "core/sui/sui_rpc_service.h"
#include "core/sui/sui_transaction_data.h"
#include "core/sui/sui_transaction_service.h"
#include "core/sui/sui_wallet_service.h"
#include "utils/errors.h"

#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Writes BCS TransactionData the way a node's pay builders lay it out.
class BcsWriter {
public:
    // Grows by appending alone, so fields must be written in exactly the order BCS expects;
    // nothing here can go back and patch a length.
    QByteArray bytes;
    void u8(quint8 v) { bytes.append(char(v)); }
    void u16(quint16 v) { le(v, 2); }
    void u64(quint64 v) { le(v, 8); }
    // ULEB128, used in BCS for lengths and enum variants: seven bits per byte, lowest group first,
    // high bit set while more follow. 300 gives 0xac 0x02.
    void uleb(quint64 v)
    {
        // The do-while matters for zero, which must still produce one 0x00 byte; a plain while
        // loop would write nothing and shift all later fields.
        do {
            quint8 b = v & 0x7f;
            v >>= 7;
            if (v) b |= 0x80;
            u8(b);
        } while (v);
    }
    // Writes no length and adds no padding, so the hex has to decode to the full 32 bytes. Short
    // forms such as 0x2 would misalign the rest.
    void address(const QString& hex) { bytes.append(HexCodec::decode(hex)); }
    // An object reference is id, version and length-prefixed digest: 32 + 8 + 1 + 32 = 73 bytes.
    // Version 7 and the 0x5a filler are arbitrary, since the tests tell coins apart by id.
    void objectRef(const QString& id)
    {
        address(id);
        u64(7);
        uleb(32);
        bytes.append(QByteArray(32, '\x5a'));
    }
    // Variant 0 marks a pure input, followed by the length of the already encoded value. A u64
    // amount thus becomes 0x00 0x08 and eight bytes, an address 0x00 0x20 and 32 bytes.
    void pure(const QByteArray& value)
    {
        uleb(0);
        uleb(quint64(value.size()));
        bytes.append(value);
    }

private:
    // Little-endian: the narrowing cast keeps the low byte after each shift, so 750 (0x02ee) as
    // u64 starts ee 02 and ends in six zero bytes.
    void le(quint64 v, int size)
    {
        for (int i = 0; i < size; ++i) u8(quint8(v >> (8 * i)));
    }
};

QByteArray u64Bytes(quint64 v)
{
    BcsWriter w;
    w.u64(v);
    return w.bytes;
}

// The character must be a hex digit. Repeating it 64 times gives a full 32-byte id, for instance
// 32 bytes of 0xbb for 'b', which is easy to recognise in a failure message.
QString idOf(char c) { return QStringLiteral("0x") + QString(64, QChar(c)); }

// Describes the payment the pretended node builds, which need not be the one the test asked for.
// Tests start from a matching shape and change a field to produce a mismatch.
struct PayShape {
    QString sender;
    QString recipient;
    quint64 amount = 0;
    quint64 budget = SuiTransactionService::kSuiGasBudget;
    // Written as the gas payment list, in this order. In a SUI payment these coins also fund the
    // amount, because the split is taken from the gas coin.
    QStringList gasCoins;
    QString coinInput;         // pay of another coin: the coin object split from
    QString gasOwner;          // defaults to sender
    bool moveCall = false;     // appends a command no payment has
};

// SplitCoins(source, [Input amount]) then TransferObjects([NestedResult(0,0)], Input recipient).
QByteArray buildPay(const PayShape& s)
{
    BcsWriter w;
    w.uleb(0);  // V1
    w.uleb(0);  // ProgrammableTransaction
    const bool coin = !s.coinInput.isEmpty();
    // Inputs are an optional coin object, then the amount, then the recipient. The count has to
    // match what is written below, as BCS has no end marker for a list.
    w.uleb(coin ? 3 : 2);
    if (coin) {
        // Variant 1 is an object input and the inner 0 an owned or immutable object, which is
        // followed by its reference.
        w.uleb(1);
        w.uleb(0);
        w.objectRef(s.coinInput);
    }
    w.pure(u64Bytes(s.amount));
    w.pure(HexCodec::decode(s.recipient));
    // The coin object takes index 0 when present and pushes the others up: amount and recipient
    // are inputs 0 and 1 for SUI, 1 and 2 for another coin.
    const quint16 amountInput = coin ? 1 : 0;
    w.uleb(s.moveCall ? 3 : 2);
    w.uleb(2);  // SplitCoins
    if (coin) {
        // Argument variant 1 is Input, here index 0, the coin object. Splitting from it instead of
        // GasCoin is what makes this a payment in that coin.
        w.uleb(1);
        w.u16(0);
    } else {
        w.uleb(0);  // GasCoin
    }
    // The first 1 is the length of the amounts list, the second the Input variant of its single
    // entry.
    w.uleb(1);
    w.uleb(1);
    w.u16(amountInput);
    w.uleb(1);  // TransferObjects
    // One object is transferred. Variant 3 is NestedResult, and the two zeros select command 0
    // (the split) and its first output.
    w.uleb(1);
    w.uleb(3);
    w.u16(0);
    w.u16(0);
    // The destination is an Input argument as well, and the recipient sits directly after the
    // amount in the input list.
    w.uleb(1);
    w.u16(amountInput + 1);
    if (s.moveCall) {
        w.uleb(0);  // MoveCall: package, module, function, no type args, no args
        w.address(idOf('2'));
        w.uleb(4);
        w.bytes.append("coin");
        w.uleb(4);
        w.bytes.append("join");
        w.uleb(0);
        w.uleb(0);
    }
    // The sender closes the programmable part; gas data follows as payment coins, owner, price and
    // budget. The final zero means no expiration.
    w.address(s.sender);
    w.uleb(quint64(s.gasCoins.size()));
    for (const QString& id : s.gasCoins) w.objectRef(id);
    // Written separately from the sender, so a test can name a foreign gas owner while the sender
    // stays correct.
    w.address(s.gasOwner.isEmpty() ? s.sender : s.gasOwner);
    w.u64(750);
    w.u64(s.budget);
    w.uleb(0);
    return w.bytes;
}

// The id is fixed at 1 although the client numbers its requests upwards. The rotation test gets
// its price from a reply to request 2, so the client does not insist on matching ids.
QByteArray rpcResult(const QJsonValue& result)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}).toJson(QJsonDocument::Compact);
}

QJsonObject bodyOf(const RecordedRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

class SuiServicesTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // Replaces the wait between retry attempts with a coroutine that finishes at once; tests
        // that exhaust three attempts would otherwise wait in real time.
        SuiRpcService::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        // The metadata cache outlives a service instance, so entries left by an earlier test could
        // hide the look-ups counted here.
        SuiAssetService::resetMetadataCacheForTesting();
        // Seed, public key and sender all come from the same 32 bytes, so a signature made with
        // the seed can be verified against the key and belongs to the sender's address.
        seedBase64 = Base64Codec::encode(QByteArray(32, '\x07'));
        publicKey = Ed25519::publicKey(QByteArray(32, '\x07'));
        sender = SuiWalletService::suiAddressFromPublicKey(publicKey);
        server.route("POST", "/rpc", [this](const RecordedRequest& request) {
            const QJsonObject body = bodyOf(request);
            const QString method = body.value("method").toString();
            // Logged before the answer is chosen, so calls also counts retries and methods without
            // a script.
            calls.append(method);
            params.insert(method, body.value("params").toArray());
            // An unscripted method yields a successful reply with a null result, not an error. A
            // test that forgets an answer therefore sees empty data or a missing-field failure.
            if (!answers.contains(method)) return ScriptedResponse::json(rpcResult(QJsonValue::Null));
            return answers.value(method)(body.value("params").toArray());
        });
    }
    void TearDown() override
    {
        // These hooks are static and would carry over into the next test if they stayed set.
        SuiRpcService::setPauseForTests(nullptr);
        SuiAssetService::resetMetadataCacheForTesting();
        PlatformTest::TearDown();
    }

    // Captures the result by value and returns it on each call. Setting the same method again
    // replaces the earlier script, which tests use to change the node's behaviour midway.
    void answer(const QString& method, const QJsonValue& result)
    {
        answers.insert(method, [result](const QJsonArray&) { return ScriptedResponse::json(rpcResult(result)); });
    }
    // A new client per call is fine here because the script and the logs live in the fixture, not
    // in the client.
    SuiRpcService client() const { return SuiRpcService(server.url("/rpc").toString()); }

    // The coin type in the second request parameter picks the list, so one script serves both the
    // coin being paid and the SUI coins for gas.
    void answerCoins(const QStringList& suiIds, const QStringList& otherIds = {})
    {
        answers.insert("suix_getCoins", [suiIds, otherIds](const QJsonArray& p) {
            const QStringList ids = p.at(1).toString() == "0x2::sui::SUI" ? suiIds : otherIds;
            QJsonArray data;
            for (const QString& id : ids) data.append(QJsonObject{{"coinObjectId", id}});
            return ScriptedResponse::json(rpcResult(QJsonObject{{"data", data}}));
        });
    }

    LocalHttpServer server;
    QHash<QString, std::function<ScriptedResponse(const QJsonArray&)>> answers;
    QStringList calls;
    // Holds the latest parameters per method, overwritten by each call. Tests that need earlier
    // requests read them from the server's own record.
    QHash<QString, QJsonArray> params;
    QString seedBase64;
    QByteArray publicKey;
    QString sender;
    const QString recipient = idOf('b');
};

// ---------- RPC client ----------

TEST_F(SuiServicesTest, FailedAttemptRotatesAndLaterCallsStayOnTheReachedEndpoint)
{
    server.route("POST", "/a", ScriptedResponse::json("{}", 503));
    server.route("POST", "/b", ScriptedResponse::json(rpcResult("750")));
    // Of the four fallbacks the blank one and the repeat of /a are dropped, leaving a, b and c:
    // three endpoints.
    const SuiRpcService rpc(server.url("/a").toString(),
                            {server.url("/b").toString(), "  ", server.url("/a").toString(), server.url("/c").toString()});
    EXPECT_EQ(rpc.rpcUrls().size(), 3);
    EXPECT_EQ(await(rpc.getReferenceGasPrice()), 750);
    // The first call fails on /a with id 1 and succeeds on /b with id 2. This one starts on /b
    // directly, so /a keeps its single request.
    EXPECT_EQ(await(rpc.getReferenceGasPrice()), 750);
    EXPECT_EQ(server.requestsTo("/a").size(), 1);
    ASSERT_EQ(server.requestsTo("/b").size(), 2);
    const QJsonObject second = bodyOf(server.requestsTo("/b").at(0));
    EXPECT_EQ(second.value("id").toInt(), 2);  // every attempt takes a new id
    EXPECT_EQ(second.value("method").toString(), "suix_getReferenceGasPrice");
    // Compares raw text because key order counts here. A serialized QJsonObject sorts its keys and
    // would begin with "id", which parsing the body could not reveal.
    EXPECT_TRUE(server.requestsTo("/b").at(0).body.startsWith("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":"));
}

TEST_F(SuiServicesTest, FinalFailuresAreMappedSentences)
{
    struct Case {
        ScriptedResponse response;
        QString sentence;
    };
    // The sentence depends on the kind of failure: an invalid-params error and a reply that is
    // valid JSON but no object share one, rate limiting has its own, and other HTTP failures get
    // the general one.
    const QList<Case> cases{
        {ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params"}})"),
         "Invalid data for suix_getBalance on Sui."},
        {ScriptedResponse::json("{}", 429), "Sui RPC rate-limited. Switching endpoint may help."},
        {ScriptedResponse::json("[1]"), "Invalid data for suix_getBalance on Sui."},
        {ScriptedResponse::json("{}", 503), "Sui request failed during suix_getBalance."},
    };
    for (const Case& c : cases) {
        server.route("POST", "/bad", c.response);
        // Clears the log so that the count below covers this case alone.
        server.clearRequests();
        try {
            await(SuiRpcService(server.url("/bad").toString()).getBalance(sender));
            ADD_FAILURE() << "no error";
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), c.sentence);
        }
        // Three attempts are made even with a single endpoint, and also for errors that a retry is
        // unlikely to cure, such as invalid parameters.
        EXPECT_EQ(server.requestsTo("/bad").size(), 3);
    }
}

TEST_F(SuiServicesTest, BlankEndpointFailsAfterThreeAttemptsWithTheSentence)
{
    const SuiRpcService rpc("  ", {"", " "});
    EXPECT_TRUE(rpc.rpcUrls().isEmpty());
    // The usable list is empty, yet the active URL still reports the configured text unchanged,
    // blanks included.
    EXPECT_EQ(rpc.activeRpcUrl(), "  ");
    try {
        await(rpc.getCoins(sender, "0x2::sui::SUI"));
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_TRUE(error.message().startsWith("Sui ")) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains("suix_getCoins")) << error.message().toStdString();
    }
}

TEST_F(SuiServicesTest, TypedResultsOfUnexpectedShapeAreEmpty)
{
    answer("suix_getReferenceGasPrice", QJsonObject{});
    answer("suix_getAllBalances", "nope");
    const SuiRpcService rpc = client();
    EXPECT_EQ(await(rpc.getReferenceGasPrice()), 0);
    EXPECT_TRUE(await(rpc.getAllBalances(sender)).isEmpty());
    // Nothing is scripted for the build, so the result is null. Reads fall back to zero or an
    // empty list, but a build without a usable result must throw.
    EXPECT_THROW(await(rpc.buildPaySuiTransaction(sender, {}, {}, {}, "1")), AppError);
}

TEST_F(SuiServicesTest, SentAndReceivedBlocksAreMergedNewestFirst)
{
    // The client queries sent and received blocks separately; the filter key tells which one this
    // is. B appears in both answers, and the entry with an empty digest has to vanish.
    answers.insert("suix_queryTransactionBlocks", [](const QJsonArray& p) {
        const bool out = p.at(0).toObject().value("filter").toObject().contains("FromAddress");
        const QJsonArray data = out ? QJsonArray{QJsonObject{{"digest", "A"}, {"timestampMs", "100"}},
                                                 QJsonObject{{"digest", "B"}, {"timestampMs", "300"}}}
                                    : QJsonArray{QJsonObject{{"digest", "B"}, {"timestampMs", "300"}},
                                                 QJsonObject{{"digest", "C"}, {"timestampMs", "200"}},
                                                 QJsonObject{{"digest", ""}}};
        return ScriptedResponse::json(rpcResult(QJsonObject{{"data", data}}));
    });
    const QList<QJsonObject> merged = await(client().queryTransactionsByAddress(sender, 25));
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0].value("digest").toString(), "B");
    // The two copies of B collapse into one row that remembers both directions, sent first.
    // Sorting by timestamp gives B (300), C (200), A (100).
    EXPECT_EQ(merged[0].value("__directions").toArray(), (QJsonArray{"out", "in"}));
    EXPECT_EQ(merged[1].value("digest").toString(), "C");
    EXPECT_EQ(merged[2].value("digest").toString(), "A");
    // The limit applies to the merged list; applied per direction alone it could return two rows.
    EXPECT_EQ(await(client().queryTransactionsByAddress(sender, 1)).size(), 1);
}

// ---------- assets ----------

TEST(SuiAssetFormatting, RawAmountsAndSymbols)
{
    struct Case {
        QString raw;
        int decimals;
        QString text;
    };
    // Trailing zeros and a bare decimal point are trimmed, small values are padded (5 at nine
    // decimals is 0.000000005), and text that is no number becomes 0.
    for (const Case& c : QList<Case>{{"1500000000", 9, "1.5"}, {"1000000000", 9, "1"}, {"5", 9, "0.000000005"},
                                     {"abc", 6, "0"}, {"42", 0, "42"}}) {
        EXPECT_EQ(SuiAssetService::formatRaw(c.raw, c.decimals), c.text) << c.raw.toStdString();
    }
    EXPECT_EQ(SuiAssetService::symbolFromCoinType("0x2::sui::SUI"), "SUI");
    // The symbol is the last part of the coin type in upper case.
    EXPECT_EQ(SuiAssetService::symbolFromCoinType("0xabc::usdc::usdc"), "USDC");
}

TEST_F(SuiServicesTest, MetadataIsCachedForJustUnderTenMinutes)
{
    int metadataCalls = 0;
    answers.insert("suix_getCoinMetadata", [&metadataCalls](const QJsonArray&) {
        ++metadataCalls;
        // An empty symbol forces the fallback to the coin type, and decimals sent as text must
        // still be read as a number.
        return ScriptedResponse::json(rpcResult(QJsonObject{{"symbol", ""}, {"decimals", "6"}}));
    });
    const SuiAssetService assets(client());
    const auto first = await(assets.coinMetadata("0xabc::coin::USDC"));
    EXPECT_EQ(first.symbol, "USDC");
    EXPECT_EQ(first.decimals, 6);
    clock->advance(599'999);
    await(assets.coinMetadata("0xabc::coin::USDC"));
    EXPECT_EQ(metadataCalls, 1);
    // The age is now exactly 600,000 ms, which already counts as expired; at 599,999 ms the cached
    // entry was still used.
    clock->advance(1);
    await(assets.coinMetadata("0xabc::coin::USDC"));
    EXPECT_EQ(metadataCalls, 2);
}

TEST_F(SuiServicesTest, BalanceRowsSurviveMetadataFailuresWhichAreNotCached)
{
    answer("suix_getAllBalances", QJsonArray{QJsonObject{{"coinType", "0x2::sui::SUI"}, {"totalBalance", "2500000000"}},
                                             QJsonObject{{"coinType", "0xabc::coin::USDC"}, {"totalBalance", "7"}}});
    int metadataCalls = 0;
    answers.insert("suix_getCoinMetadata", [&metadataCalls](const QJsonArray& p) {
        ++metadataCalls;
        if (p.at(0).toString().endsWith("USDC")) return ScriptedResponse::json("{}", 500);
        // Negative decimals are not usable, so the SUI row below has to show the default of 9:
        // 2500000000 becomes 2.5.
        return ScriptedResponse::json(rpcResult(QJsonObject{{"symbol", "SUI"}, {"decimals", -1}}));
    });
    answer("suix_getBalance", QJsonObject{{"totalBalance", "2500000000"}});
    const SuiAssetService assets(client());
    const QList<SuiCoinBalanceModel> rows = await(assets.loadAllCoinBalances(sender));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (SuiCoinBalanceModel{"0x2::sui::SUI", "SUI", 9, "2.5", true}));
    // With its look-up failed, the row takes its symbol from the coin type and assumes nine
    // decimals, so a raw 7 shows as 0.000000007.
    EXPECT_EQ(rows[1], (SuiCoinBalanceModel{"0xabc::coin::USDC", "USDC", 9, "0.000000007", false}));
    // Taken as a baseline, so the next check measures the second load alone.
    const int afterFirst = metadataCalls;
    await(assets.loadAllCoinBalances(sender));
    EXPECT_EQ(metadataCalls, afterFirst + 3);  // SUI cached; the failed look-up asked again (three attempts)
    EXPECT_DOUBLE_EQ(await(assets.loadSuiBalance(sender)), 2.5);
}

TEST_F(SuiServicesTest, OwnedObjectsDropPlaceholders)
{
    // One usable object and two entries without an objectId, one being an error. The owner is
    // reduced to its kind, so AddressOwner is kept and 0x9 is not.
    answer("suix_getOwnedObjects",
           QJsonObject{{"data", QJsonArray{QJsonObject{{"data", QJsonObject{{"objectId", "0x1"}, {"type", "0x2::coin::Coin"},
                                                                              {"owner", QJsonObject{{"AddressOwner", "0x9"}}}}}},
                                           QJsonObject{{"error", "gone"}},
                                           QJsonObject{{"data", QJsonObject{{"type", "x"}}}}}}});
    const QList<SuiOwnedObjectModel> objects = await(SuiAssetService(client()).loadOwnedObjects(sender));
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects[0], (SuiOwnedObjectModel{"0x1", QString("0x2::coin::Coin"), QString("AddressOwner")}));
}

// ---------- transfers ----------

class SuiTransferTest : public SuiServicesTest {
protected:
    void SetUp() override
    {
        SuiServicesTest::SetUp();
        // The same balance of 5000 is reported for whatever coin type is asked, so 5000 is the
        // largest amount that passes the balance check.
        answer("suix_getBalance", QJsonObject{{"totalBalance", "5000"}});
        // Acts as an honest node: the digest is computed from the bytes received, because submit
        // compares it with the digest of what was signed.
        answers.insert("sui_executeTransactionBlock", [](const QJsonArray& p) {
            const QString digest = SuiTransactionData::digestOf(Base64Codec::decode(p.at(0).toString()));
            return ScriptedResponse::json(rpcResult(QJsonObject{{"digest", digest}}));
        });
    }
    void nodeBuilds(const QString& method, const PayShape& shape)
    {
        answer(method, QJsonObject{{"txBytes", Base64Codec::encode(buildPay(shape))}});
    }
    // The defaults match a transfer of 5000 to the fixture's recipient with coins 1 and 2 as gas,
    // which are the coins a test must also list through answerCoins.
    PayShape suiPayment(quint64 amount = 5000) const
    {
        PayShape shape;
        shape.sender = sender;
        shape.recipient = recipient;
        shape.amount = amount;
        shape.gasCoins = {idOf('1'), idOf('2')};
        return shape;
    }
    SuiTransactionService service() const { return SuiTransactionService(client()); }
};

TEST_F(SuiTransferTest, NodeBuiltSuiPaymentIsCheckedSignedAndExecuted)
{
    answerCoins({idOf('1'), idOf('2')});
    nodeBuilds("unsafe_paySui", suiPayment());
    const QString digest = await(service().submit(await(service().prepareSuiTransfer(BigInt(5000), sender, seedBase64, recipient))));

    const QJsonArray build = params.value("unsafe_paySui");
    // Amounts and budget travel as decimal strings, and the listed SUI coins are passed on in the
    // order received.
    EXPECT_EQ(build, (QJsonArray{sender, QJsonArray{idOf('1'), idOf('2')}, QJsonArray{recipient}, QJsonArray{"5000"},
                                 "2000000"}));
    const QJsonArray execute = params.value("sui_executeTransactionBlock");
    const QByteArray txBytes = Base64Codec::decode(execute.at(0).toString());
    EXPECT_EQ(txBytes, buildPay(suiPayment()));
    EXPECT_EQ(digest, SuiTransactionData::digestOf(txBytes));
    EXPECT_EQ(execute.at(3).toString(), "WaitForLocalExecution");

    const QByteArray signature = Base64Codec::decode(execute.at(1).toArray().at(0).toString());
    // Flag byte, 64-byte signature and 32-byte public key: 1 + 64 + 32 = 97. Flag 0 stands for
    // Ed25519.
    ASSERT_EQ(signature.size(), 97);
    EXPECT_EQ(signature[0], '\0');
    EXPECT_EQ(signature.mid(65), publicKey);
    // The signature covers the BLAKE2b-256 hash of three zero intent bytes plus the transaction,
    // not the bare bytes. Without the prefix the verification would fail.
    const QByteArray digestBytes = blake2b256(QByteArray(3, '\0') + txBytes);
    EXPECT_TRUE(Ed25519::verify(signature.mid(1, 64), digestBytes, publicKey));
}

TEST_F(SuiTransferTest, BytesThatPaySomethingElseAreNeverSigned)
{
    answerCoins({idOf('1'), idOf('2')});
    struct Case {
        const char* name;
        std::function<void(PayShape&)> tamper;
    };
    // Each entry changes one property of an otherwise matching payment, so a rejection can be
    // traced to that property.
    const QList<Case> cases{
        {"recipient", [](PayShape& s) { s.recipient = idOf('e'); }},
        {"amount", [](PayShape& s) { s.amount = 5001; }},
        {"sender", [](PayShape& s) { s.sender = idOf('e'); }},
        {"gas owner", [](PayShape& s) { s.gasOwner = idOf('e'); }},
        {"budget", [](PayShape& s) { s.budget = 9'000'000; }},
        {"gas coin", [](PayShape& s) { s.gasCoins = {idOf('9')}; }},
        {"move call", [](PayShape& s) { s.moveCall = true; }},
    };
    for (const Case& c : cases) {
        // Starts from a fresh matching shape; reusing one would pile up changes and let an earlier
        // mismatch mask a later one.
        PayShape shape = suiPayment();
        c.tamper(shape);
        nodeBuilds("unsafe_paySui", shape);
        try {
            await(service().prepareSuiTransfer(BigInt(5000), sender, seedBase64, recipient));
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const AppError& error) {
            EXPECT_TRUE(error.message().startsWith("Sui transaction from the node does not match the transfer"))
                << c.name << ": " << error.message().toStdString();
        }
    }
    // The payment itself is right, but one byte trails it. The decoder must consume the whole
    // buffer, or unexplained data would end up under the signature.
    answer("unsafe_paySui", QJsonObject{{"txBytes", Base64Codec::encode(buildPay(suiPayment()).append('\0'))}});
    EXPECT_THROW(await(service().prepareSuiTransfer(BigInt(5000), sender, seedBase64, recipient)), AppError);
    EXPECT_FALSE(calls.contains("sui_executeTransactionBlock"));
}

TEST_F(SuiTransferTest, CoinPaymentSplitsFromTheCoinAndPaysGasWithSui)
{
    // Coin 1 is SUI and pays the gas, coin c is the one being spent; the service has to fetch both
    // lists.
    answerCoins({idOf('1')}, {idOf('c')});
    PayShape shape = suiPayment(40);
    shape.coinInput = idOf('c');
    shape.gasCoins = {idOf('1')};
    shape.budget = SuiTransactionService::kCoinGasBudget;
    nodeBuilds("unsafe_pay", shape);
    const QString coinType = "0xabc::coin::USDC";
    EXPECT_FALSE(await(service().submit(await(service().prepareCoinTransfer(BigInt(40), coinType, sender, seedBase64, recipient)))).isEmpty());
    // Unlike a SUI payment, this build names its gas coin explicitly, followed by the larger
    // budget for coin transfers.
    EXPECT_EQ(params.value("unsafe_pay").at(4).toString(), idOf('1'));
    EXPECT_EQ(params.value("unsafe_pay").at(5).toString(), "2200000");

    // Amount split from the gas coin: SUI paid instead of the coin.
    PayShape fromGas = suiPayment(40);
    // Recipient, amount, gas coin and budget all match here; the split source alone differs,
    // because coinInput stays empty.
    fromGas.gasCoins = {idOf('1')};
    fromGas.budget = SuiTransactionService::kCoinGasBudget;
    nodeBuilds("unsafe_pay", fromGas);
    EXPECT_THROW(await(service().prepareCoinTransfer(BigInt(40), coinType, sender, seedBase64, recipient)), AppError);
}

TEST_F(SuiTransferTest, RequestChecksBeforeBuilding)
{
    struct Case {
        BigInt amount;
        QString coinType;  // empty: SUI
        QStringList suiCoins;
        QStringList otherCoins;
        QString message;
    };
    // Several cases break more than one rule, which pins the order of the checks. 2^64 exceeds
    // both the u64 range and the balance but is reported as too large; 5001 USDC without coins is
    // reported as a balance problem; a missing payment coin is reported before missing gas.
    const QList<Case> cases{
        {BigInt(0), "", {idOf('1')}, {}, "Amount must be greater than 0"},
        {BigInt(5001), "", {idOf('1')}, {}, "Insufficient SUI balance"},
        {BigInt(1) << 64, "", {idOf('1')}, {}, "Amount is too large"},
        {BigInt(5000), "", {}, {}, "No spendable SUI coin objects found"},
        {BigInt(5001), "0xabc::coin::USDC", {}, {}, "Insufficient balance for USDC"},
        {BigInt(10), "0xabc::coin::USDC", {}, {}, "No spendable coin objects found"},
        {BigInt(10), "0xabc::coin::USDC", {}, {idOf('c')}, "Insufficient SUI balance for gas"},
    };
    for (const Case& c : cases) {
        answerCoins(c.suiCoins, c.otherCoins);
        try {
            if (c.coinType.isEmpty()) {
                await(service().prepareSuiTransfer(c.amount, sender, seedBase64, recipient));
            } else {
                await(service().prepareCoinTransfer(c.amount, c.coinType, sender, seedBase64, recipient));
            }
            ADD_FAILURE() << "no error for " << c.message.toStdString();
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    // Must come before the build below, which does reach unsafe_paySui and would make this check
    // fail.
    EXPECT_FALSE(calls.contains("unsafe_paySui") || calls.contains("unsafe_pay"));
    answerCoins({idOf('1')});
    // The request passes the checks this time, and the node answers with an object that lacks the
    // transaction bytes.
    answer("unsafe_paySui", QJsonObject{});
    try {
        await(service().prepareSuiTransfer(BigInt(1), sender, seedBase64, recipient));
        ADD_FAILURE();
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), "Sui tx build failed: missing txBytes");
    }
}

TEST_F(SuiTransferTest, ResubmittingSendsTheSameSignedBytes)
{
    answerCoins({idOf('1'), idOf('2')});
    nodeBuilds("unsafe_paySui", suiPayment());
    const SuiSignedTransaction signedTx = await(service().prepareSuiTransfer(BigInt(5000), sender, seedBase64, recipient));
    // Execution is accepted without naming a digest, so the outcome is unknown to the caller, who
    // still holds the signed transaction.
    answer("sui_executeTransactionBlock", QJsonObject{});
    EXPECT_THROW(await(service().submit(signedTx)), AppError);  // "Sui execution returned empty digest"
    answers.insert("sui_executeTransactionBlock", [](const QJsonArray& p) {
        const QString digest = SuiTransactionData::digestOf(Base64Codec::decode(p.at(0).toString()));
        return ScriptedResponse::json(rpcResult(QJsonObject{{"digest", digest}}));
    });
    // A newly made service can finish the job, so the signed value carries what submission needs.
    EXPECT_EQ(await(service().submit(signedTx)), signedTx.digest);
    // Collects the bytes of the execute requests from both submissions, retries included. A set
    // with one element shows they were identical, and the single build call below shows nothing
    // was rebuilt.
    QSet<QString> sent;
    for (const RecordedRequest& r : server.requestsTo("/rpc")) {
        const QJsonObject body = bodyOf(r);
        if (body.value("method") == "sui_executeTransactionBlock") sent.insert(body.value("params").toArray().at(0).toString());
    }
    EXPECT_EQ(sent, QSet<QString>{signedTx.txBytesBase64});
    EXPECT_EQ(calls.count("unsafe_paySui"), 1);
}

TEST_F(SuiTransferTest, ExecutionWhoseAnswerWasLostIsSettledByTheDigest)
{
    answerCoins({idOf('1'), idOf('2')});
    nodeBuilds("unsafe_paySui", suiPayment());
    const SuiSignedTransaction signedTx = await(service().prepareSuiTransfer(BigInt(5000), sender, seedBase64, recipient));

    // The node executes, but every answer is lost on the way back.
    QSet<QString> executed;
    answers.insert("sui_executeTransactionBlock", [&executed](const QJsonArray& p) {
        // The digest is stored before the connection drops, which models a transaction that took
        // effect although the client saw a failure.
        executed.insert(SuiTransactionData::digestOf(Base64Codec::decode(p.at(0).toString())));
        ScriptedResponse lost;
        lost.dropConnection = true;
        return lost;
    });
    // Reads the same set by reference, so a digest is found once an execute request has arrived
    // and is lost again when the test clears the set.
    answers.insert("sui_getTransactionBlock", [&executed](const QJsonArray& p) {
        const QString digest = p.at(0).toString();
        if (!executed.contains(digest))
            return ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Could not find the referenced transaction"}})");
        return ScriptedResponse::json(rpcResult(QJsonObject{
            {"digest", digest}, {"effects", QJsonObject{{"status", QJsonObject{{"status", "success"}}}}}}));
    });
    // Submit succeeds although no execute request was answered: it looks up its own digest and
    // finds the transaction reported as successful.
    EXPECT_EQ(await(service().submit(signedTx)), signedTx.digest);
    EXPECT_EQ(executed, QSet<QString>{signedTx.digest});
    EXPECT_EQ(calls.count("unsafe_paySui"), 1);

    // Lost before it reached the node: the failure stands, nothing else is signed.
    executed.clear();
    // This version records nothing, so the digest look-up comes back with the not-found error and
    // cannot rescue the submission.
    answers.insert("sui_executeTransactionBlock", [](const QJsonArray&) {
        ScriptedResponse lost;
        lost.dropConnection = true;
        return lost;
    });
    EXPECT_THROW(await(service().submit(signedTx)), AppError);

    // A node naming another digest did not execute these bytes.
    answer("sui_executeTransactionBlock", QJsonObject{{"digest", "9xOther"}});
    // The reply is well formed and arrives normally, so the mismatch with the signed digest is
    // what has to raise the error.
    EXPECT_THROW(await(service().submit(signedTx)), StateError);
}

// ---------- confirmation and history ----------

TEST_F(SuiTransferTest, ConfirmationIsTriState)
{
    SuiTransactionService waiter = service();
    // Moves the fake clock by the requested pause instead of sleeping. Without the advance the
    // waiter would see no time pass and could not reach its time limit.
    waiter.pause = [this](std::chrono::milliseconds d) -> QCoro::Task<void> {
        clock->advance(d.count());
        co_return;
    };
    struct Case {
        QJsonValue result;
        SuiConfirmation outcome;
        int polls;
    };
    const QList<Case> cases{
        {QJsonObject{{"effects", QJsonObject{{"status", QJsonObject{{"status", "success"}}}}}}, SuiConfirmation::confirmed, 1},
        {QJsonObject{{"effects", QJsonObject{{"status", QJsonObject{{"status", "failure"}}}}}}, SuiConfirmation::failed, 1},
        {QJsonValue::Null, SuiConfirmation::pending, 23},  // 0, 2, … 44 s
    };
    for (const Case& c : cases) {
        answer("sui_getTransactionBlock", c.result);
        // The log runs through the whole test, so it is emptied to count the polls of one case.
        calls.clear();
        EXPECT_EQ(await(waiter.waitForConfirmation("D")), c.outcome);
        EXPECT_EQ(calls.count("sui_getTransactionBlock"), c.polls);
    }
}

TEST_F(SuiServicesTest, HistoryRowsCarryStatusDirectionAndBalanceChanges)
{
    answers.insert("suix_queryTransactionBlocks", [this](const QJsonArray& p) {
        const bool out = p.at(0).toObject().value("filter").toObject().contains("FromAddress");
        QJsonArray data;
        if (out) {
            // A failed transfer with two balance changes, one for the queried address and one for
            // the recipient, to show which of them reaches the row.
            data.append(QJsonObject{{"digest", "S"},
                                    {"timestampMs", "200"},
                                    {"effects", QJsonObject{{"status", QJsonObject{{"status", "failure"}}}}},
                                    {"balanceChanges", QJsonArray{QJsonObject{{"owner", QJsonObject{{"AddressOwner", sender}}},
                                                                              {"coinType", "0x2::sui::SUI"},
                                                                              {"amount", "-1500"}},
                                                                  QJsonObject{{"owner", QJsonObject{{"AddressOwner", recipient}}},
                                                                              {"coinType", "0x2::sui::SUI"},
                                                                              {"amount", "1000"}}}}});
        } else {
            data.append(QJsonObject{{"digest", "R"}, {"timestampMs", "100"}});
        }
        return ScriptedResponse::json(rpcResult(QJsonObject{{"data", data}}));
    });
    const QList<SuiTransactionModel> rows = await(SuiTransactionService(client()).loadHistory(sender));
    ASSERT_EQ(rows.size(), 2);
    // The node's "failure" becomes "failed", and the change of the queried address is kept while
    // the recipient's +1000 is left out. The false marks the row as not incoming.
    EXPECT_EQ(rows[0], (SuiTransactionModel{"S", "failed", "ProgrammableTransaction", 200, false,
                                            {SuiBalanceChangeModel{"0x2::sui::SUI", BigInt(-1500)}}}));
    // A block without effects has no known outcome and is shown as pending instead of being
    // dropped; its missing balance changes become an empty list.
    EXPECT_EQ(rows[1], (SuiTransactionModel{"R", "pending", "ProgrammableTransaction", 100, true, {}}));
    // Called without a limit, loadHistory asks for 30 blocks. The stored parameters are those of
    // the later of the two direction queries.
    EXPECT_EQ(params.value("suix_queryTransactionBlocks").at(2).toInt(), 30);
}

} // namespace
