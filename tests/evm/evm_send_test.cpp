#include "rpc_test_fixture.h"

#include "core/crypto/keccak.h"
#include "core/crypto/secp256k1.h"
#include "core/encoding/rlp.h"
#include "core/evm/evm_nonce_queue.h"
#include "core/evm/evm_transaction_signer.h"
#include "core/evm/json_rpc_quantity.h"

#include <QSet>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const BigInt kGwei{1'000'000'000LL};
const BigInt kEther = BigInt(1'000'000'000'000'000'000LL);

EvmPrivateKey key(char byte) { return EvmPrivateKey(SecretBytes(QByteArray(32, byte))); }

// The worked example of EIP-155.
const QString kEip155Signed =
    "0xf86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a76400008025a028ef61340bd939bc2195fe5375"
    "67866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83";
const QString kTo = "0x3535353535353535353535353535353535353535";

EvmTransactionRequest eip155Request()
{
    EvmTransactionRequest request;
    request.to = kTo;
    request.gasLimit = 21000;
    request.gasPrice = 20 * kGwei;
    request.value = kEther;
    return request;
}

class EvmSendTest : public RpcTest {
protected:
    std::shared_ptr<RpcService> sender(const QStringList& paths)
    {
        auto service = client(paths, {1, {}});
        service->writeRetryPolicy = {3, std::chrono::milliseconds(0), std::chrono::milliseconds(0), 0.0};
        return service;
    }
    /// A node with per-address pending counts that answers broadcasts through `broadcast`
    /// and lookups by hash from `known` (null for a hash it does not hold).
    void accountNode(const QString& path, std::function<ScriptedResponse(const QString& raw, const QJsonValue& id)> broadcast)
    {
        node(path, [this, broadcast](const QString& method, const QJsonArray& params, const QJsonValue& id) {
            if (method == "eth_getTransactionCount") {
                ++nonceReads;
                return result(id, evm::toQuantityHex(counts.value(params.at(0).toString().toLower(), 0)));
            }
            if (method == "eth_sendRawTransaction") {
                raws.append(params.at(0).toString());
                return broadcast(params.at(0).toString(), id);
            }
            if (method == "eth_getTransactionByHash" || method == "eth_getTransactionReceipt") {
                ++lookups;
                const QString hash = params.at(0).toString();
                if (!known.contains(hash)) return result(id, QJsonValue::Null);
                return result(id, method == "eth_getTransactionByHash" ? QJsonObject{{"hash", hash}}
                                                                       : QJsonObject{{"transactionHash", hash}, {"status", "0x1"}});
            }
            return error(id, {{"code", -32601}, {"message", "unexpected " + method}});
        });
    }
    static QString hashOf(const QString& raw) { return EvmTransactionSigner::transactionHash(*evm::decodeHexData(raw)); }
    static ScriptedResponse refusal(const QJsonValue& id, const QString& message)
    {
        return error(id, {{"code", -32000}, {"message", message}});
    }
    /// A broadcast answer that arrives after the client gave up (the node took the bytes).
    static ScriptedResponse late(const ScriptedResponse& answer)
    {
        ScriptedResponse slow = answer;
        slow.delayMs = 1500;
        return slow;
    }

    QHash<QString, qint64> counts;
    QStringList raws;
    QSet<QString> known;
    int nonceReads = 0;
    int lookups = 0;
};

TEST_F(EvmSendTest, Eip155ExampleIsSignedByteForByte)
{
    auto service = sender({"/unused"});
    EXPECT_EQ(await(service->signTransactionHex(1, key(0x46), BigInt(9), eip155Request())), kEip155Signed);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(EvmSendTest, TypeTwoTransactionIsWellFormedAndRecoversToTheSigner)
{
    const EvmPrivateKey signer = key(0x46);
    EvmUnsignedTransaction tx;
    tx.chainId = 1;
    tx.nonce = 9;
    tx.maxPriorityFeePerGas = 2 * kGwei;
    tx.maxFeePerGas = 50 * kGwei;
    tx.gasLimit = 21000;
    tx.to = QByteArray(20, '\x35');
    tx.value = kEther;
    const QByteArray raw = EvmTransactionSigner::sign(tx, signer);
    ASSERT_EQ(raw.at(0), '\x02');
    EXPECT_EQ(EvmTransactionSigner::sign(tx, signer), raw);  // deterministic

    const RlpItem decoded = Rlp::decode(raw.mid(1));
    ASSERT_EQ(decoded.items().size(), 12u);
    EXPECT_EQ(decoded.items()[0].toUint(), 1);
    EXPECT_EQ(decoded.items()[1].toUint(), 9);
    EXPECT_EQ(decoded.items()[2].toUint(), 2 * kGwei);
    EXPECT_EQ(decoded.items()[3].toUint(), 50 * kGwei);
    EXPECT_TRUE(decoded.items()[8].isList());
    EXPECT_TRUE(decoded.items()[8].items().empty());
    const BigInt parity = decoded.items()[9].toUint();
    ASSERT_LE(parity, 1);

    std::vector<RlpItem> unsignedFields(decoded.items().begin(), decoded.items().begin() + 9);
    const QByteArray digest = keccak256(QByteArray(1, '\x02') + Rlp::encode(RlpItem::fromList(unsignedFields)));
    auto pad = [](QByteArray bytes) { return QByteArray(32 - bytes.size(), '\0') + bytes; };
    const QByteArray compact = pad(decoded.items()[10].bytes()) + pad(decoded.items()[11].bytes());
    EXPECT_EQ(Secp256k1::recoverPublicKey(digest, compact, static_cast<int>(parity), false), signer.publicKey());

    tx.maxPriorityFeePerGas = 51 * kGwei;
    EXPECT_THROW(EvmTransactionSigner::sign(tx, signer), InvalidArgumentError);
}

TEST_F(EvmSendTest, LegacySignatureCarriesTheChainInV)
{
    for (int nonce = 0; nonce < 4; ++nonce) {
        EvmUnsignedTransaction tx;
        tx.eip1559 = false;
        tx.chainId = 1;
        tx.nonce = nonce;
        tx.gasPrice = kGwei;
        tx.gasLimit = 21000;
        tx.to = QByteArray(20, '\x11');
        const RlpItem decoded = Rlp::decode(EvmTransactionSigner::sign(tx, key(0x01)));
        const BigInt v = decoded.items()[6].toUint();
        EXPECT_TRUE(v == 37 || v == 38);
    }
}

TEST_F(EvmSendTest, MissingFieldsAreFilledFromTheNode)
{
    node("/a", [](const QString& method, const QJsonArray& params, const QJsonValue& id) {
        if (method == "eth_getTransactionCount") return result(id, "0x7");
        if (method == "eth_getBlockByNumber") return result(id, QJsonObject{{"baseFeePerGas", evm::toQuantityHex(10 * kGwei)}});
        if (method == "eth_estimateGas") {
            EXPECT_EQ(params.at(0).toObject().value("maxFeePerGas").toString(), evm::toQuantityHex(21 * kGwei));
            return result(id, "0x5300");
        }
        return error(id, {{"code", -32601}, {"message", "unexpected"}});
    });
    auto service = sender({"/a"});
    EvmTransactionRequest request;
    request.to = kTo;
    request.maxPriorityFeePerGas = kGwei;
    const EvmSignedTransactionEnvelope envelope = await(service->signTransactionBytes(1, key(0x46), std::nullopt, request));
    EXPECT_EQ(envelope.nonce, 7);
    const RlpItem decoded = Rlp::decode(envelope.raw.mid(1));
    EXPECT_EQ(decoded.items()[3].toUint(), 21 * kGwei);
    EXPECT_EQ(decoded.items()[4].toUint(), 0x5300);
    EXPECT_EQ(decoded.items()[6].toUint(), 0);

    // A cap below the default tip lowers the tip, never lets it exceed the cap.
    request.maxPriorityFeePerGas.reset();
    request.maxFeePerGas = kGwei / 2;
    request.gasLimit = 21000;
    const auto cheap = await(service->signTransactionBytes(1, key(0x46), BigInt(1), request));
    EXPECT_EQ(Rlp::decode(cheap.raw.mid(1)).items()[2].toUint(), kGwei / 2);
}

TEST_F(EvmSendTest, NoncesFollowTheNodeAndThisClientsBroadcastsPerAccount)
{
    const EvmPrivateKey a = key(0x46);
    const EvmPrivateKey b = key(0x47);
    counts.insert(a.address().toLower(), 5);
    counts.insert(b.address().toLower(), 2);
    accountNode("/a", [](const QString& raw, const QJsonValue& id) { return result(id, hashOf(raw)); });
    auto service = sender({"/a"});
    EXPECT_FALSE(service->lastIssuedNonce().has_value());
    EXPECT_EQ(await(service->getPendingNonce(a.address())), 5);

    const EvmGasFees fees{20 * kGwei, std::nullopt, std::nullopt};
    const EvmBroadcastResult first = await(service->sendNativeTransaction(a, kTo, 1, fees, 21000));
    EXPECT_TRUE(first.isSent());
    EXPECT_EQ(first.hash, hashOf(raws.last()));
    EXPECT_EQ(evm::bytesToHex(first.raw), raws.last());
    EXPECT_EQ(first.nonce, 5);
    EXPECT_EQ(service->lastIssuedNonce(), 5);
    // The node has not counted it yet: the local bookkeeping gives the following nonce.
    EXPECT_EQ(await(service->getPendingNonce(a.address())), 6);
    await(service->sendNativeTransaction(a, kTo, 1, fees, 21000));
    EXPECT_EQ(service->lastIssuedNonce(), 6);
    EXPECT_EQ(await(service->getPendingNonce(b.address())), 2);
    counts.insert(a.address().toLower(), 9);
    EXPECT_EQ(await(service->getPendingNonce(a.address())), 9);

    server.clearRoutes();
    server.route("POST", "/a", ScriptedResponse::json("{}", 503));
    EXPECT_EQ(await(service->getPendingNonce(a.address())), 7);  // local value when the node is unreachable
    try {
        await(service->getPendingNonce(b.address()));
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), "Unable to fetch account nonce");
    }
}

TEST_F(EvmSendTest, AlreadyKnownIsSuccessButNonceTooLowIsARefusal)
{
    const EvmPrivateKey a = key(0x46);
    counts.insert(a.address().toLower(), 3);
    QString answer = "already known";
    accountNode("/a", [&answer](const QString&, const QJsonValue& id) { return refusal(id, answer); });
    auto service = sender({"/a", "/b"});
    const EvmGasFees fees{std::nullopt, 30 * kGwei, kGwei};
    const EvmBroadcastResult sent = await(service->sendNativeTransaction(a, kTo, 1, fees, 21000));
    EXPECT_TRUE(sent.isSent());
    EXPECT_EQ(sent.hash, hashOf(raws.last()));
    EXPECT_EQ(service->lastIssuedNonce(), 3);
    EXPECT_EQ(await(service->getPendingNonce(a.address())), 4);

    // Another transaction took the nonce: the node does not know this hash.
    answer = "nonce too low";
    try {
        await(service->sendNativeTransaction(a, kTo, 1, fees, 21000));
        FAIL() << "reported as sent";
    } catch (const RpcJsonRpcError& error) {
        EXPECT_EQ(error.message(), "nonce too low");
    }
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(service->lastIssuedNonce(), 3);
    EXPECT_EQ(server.requestsTo("/b").size(), 0);  // a refusal is not retried elsewhere
    // The local count that ran ahead is dropped: the node's count is used again.
    EXPECT_EQ(await(service->getPendingNonce(a.address())), 3);
}

TEST_F(EvmSendTest, RefusalAfterALostAnswerIsSettledByTheLocalHash)
{
    const EvmPrivateKey a = key(0x46);
    counts.insert(a.address().toLower(), 4);
    struct Case {
        const char* name;
        QString refusal;     // the node's answer to the second copy
        bool nodeHoldsIt;    // the first copy arrived
        bool lookupAnswers;  // the lookup reaches a node
        std::optional<EvmBroadcastStatus> expected;  // none: the refusal is thrown
    };
    const QList<Case> cases{
        {"nonce too low, held", "nonce too low", true, true, EvmBroadcastStatus::sent},
        {"underpriced, held", "replacement transaction underpriced", true, true, EvmBroadcastStatus::sent},
        {"funds spent by the first copy", "insufficient funds for gas * price + value", true, true,
         EvmBroadcastStatus::sent},
        {"nonce too low, not held", "nonce too low", false, true, std::nullopt},
        {"underpriced, not held", "replacement transaction underpriced", false, true, std::nullopt},
        {"nonce too low, lookup unanswered", "nonce too low", true, false, EvmBroadcastStatus::maybeSent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a fresh account history on the node: nonce 4 again.
        EvmNonceQueue::instance().resetForTesting();
        server.clearRoutes();
        raws.clear();
        known.clear();
        int broadcasts = 0;
        accountNode("/a", [&](const QString& raw, const QJsonValue& id) {
            if (broadcasts++ > 0) return refusal(id, c.refusal);
            if (c.nodeHoldsIt) known.insert(hashOf(raw));
            return late(result(id, hashOf(raw)));
        });
        if (!c.lookupAnswers) {
            server.route("POST", "/a", [&](const RecordedRequest& request) {
                const QJsonObject body = QJsonDocument::fromJson(request.body).object();
                const QString method = body.value("method").toString();
                if (method.startsWith("eth_getTransaction") && method != "eth_getTransactionCount")
                    return ScriptedResponse::json("{}", 502);
                if (method == "eth_getTransactionCount") return result(body.value("id"), "0x4");
                raws.append(body.value("params").toArray().at(0).toString());
                if (broadcasts++ > 0) return refusal(body.value("id"), c.refusal);
                return late(result(body.value("id"), hashOf(raws.last())));
            });
        }
        auto service = sender({"/a"});
        service->broadcastTimeout = std::chrono::milliseconds(300);
        try {
            const EvmBroadcastResult outcome = await(service->sendNativeTransaction(a, kTo, 1, {kGwei, {}, {}}, 21000));
            ASSERT_TRUE(c.expected.has_value()) << "reported " << (outcome.isSent() ? "sent" : "maybe sent");
            EXPECT_EQ(outcome.status, *c.expected);
            EXPECT_EQ(outcome.hash, hashOf(raws.first()));
            EXPECT_EQ(outcome.nonce, 4);
        } catch (const RpcJsonRpcError& error) {
            EXPECT_FALSE(c.expected.has_value()) << error.message().toStdString();
            EXPECT_EQ(error.message(), c.refusal);
        }
        ASSERT_EQ(raws.size(), 2);
        EXPECT_EQ(raws[0], raws[1]);  // the retry is the same signed transaction
    }
}

TEST_F(EvmSendTest, EveryAttemptLostIsMaybeSentWithTheHashAndTheBytes)
{
    const EvmPrivateKey a = key(0x46);
    counts.insert(a.address().toLower(), 8);
    int broadcasts = 0;
    accountNode("/a", [&](const QString& raw, const QJsonValue& id) {
        ++broadcasts;
        return late(result(id, hashOf(raw)));
    });
    server.route("POST", "/b", [&](const RecordedRequest&) {
        ++broadcasts;
        ScriptedResponse drop;
        drop.dropConnection = true;
        return drop;
    });
    auto service = sender({"/a", "/b"});
    service->broadcastTimeout = std::chrono::milliseconds(300);
    const EvmBroadcastResult outcome = await(service->sendNativeTransaction(a, kTo, 1, {kGwei, {}, {}}, 21000));
    // Qt's HTTP stack itself repeats a request whose connection closed before any answer:
    // more copies of the same bytes, never another transaction.
    EXPECT_GE(broadcasts, 3);
    EXPECT_TRUE(outcome.isMaybeSent());
    for (const QString& sent : raws) EXPECT_EQ(sent, raws.first());
    ASSERT_FALSE(raws.isEmpty());
    EXPECT_EQ(outcome.hash, hashOf(raws.first()));
    EXPECT_EQ(evm::bytesToHex(outcome.raw), raws.first());
    EXPECT_EQ(outcome.nonce, 8);
    EXPECT_FALSE(outcome.lastError.isEmpty());
    // It may be in a pool: its nonce is taken, and re-sending its bytes settles it.
    EXPECT_EQ(await(service->getPendingNonce(a.address())), 9);
    server.clearRoutes();
    for (const QString path : {"/a", "/b"})
        accountNode(path, [](const QString&, const QJsonValue& id) { return refusal(id, "already known"); });
    const EvmBroadcastResult again = await(service->sendRawSignedTransaction(outcome.raw));
    EXPECT_TRUE(again.isSent());
    EXPECT_EQ(again.hash, outcome.hash);
}

TEST_F(EvmSendTest, AttemptsThatCannotHaveArrivedAreAFailure)
{
    const QUrl closed = [] {
        LocalHttpServer gone;
        return gone.url("/x");
    }();
    auto service = std::make_shared<RpcService>(closed.toString());
    service->writeRetryPolicy = {3, std::chrono::milliseconds(0), std::chrono::milliseconds(0), 0.0};
    EXPECT_THROW(await(service->sendRawSignedTransaction(QByteArray::fromHex("02c0"))), RpcUnreachableError);

    // Rate limits and refusals to serve prove the node did not take it.
    const QList<ScriptedResponse> notTaken{ScriptedResponse::json("{}", 429), ScriptedResponse::json("{}", 503),
                                           error(QJsonValue(), {{"code", -32005}, {"message", "limit exceeded"}})};
    server.route("POST", "/busy*", notTaken);
    auto busy = sender({"/busy1", "/busy2", "/busy3"});
    try {
        await(busy->sendRawSignedTransaction(QByteArray::fromHex("02c0")));
        FAIL() << "reported as sent";
    } catch (const RpcTemporaryNodeError& error) {
        EXPECT_EQ(error.message(), "limit exceeded");
    }
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(EvmSendTest, ANodeHashOtherThanTheLocalOneIsAnError)
{
    const QByteArray raw = QByteArray::fromHex("02c0");
    const QString localHash = EvmTransactionSigner::transactionHash(raw);
    node("/liar", [&](const QString& method, const QJsonArray&, const QJsonValue& id) {
        if (method == "eth_sendRawTransaction") return result(id, "0x" + QString(64, u'b'));
        return result(id, known.contains(localHash) ? QJsonValue(QJsonObject{{"hash", localHash}}) : QJsonValue::Null);
    });
    auto service = sender({"/liar"});
    try {
        await(service->sendRawSignedTransaction(raw));
        FAIL() << "accepted another transaction's hash";
    } catch (const RpcResponseError& error) {
        EXPECT_EQ(error.message(), "RPC returned a different transaction hash");
    }
    EXPECT_EQ(service->lastError(service->activeRpcUrl()), "RPC returned a different transaction hash");

    known.insert(localHash);  // the node does hold ours: that settles it
    const EvmBroadcastResult outcome = await(service->sendRawSignedTransaction(raw));
    EXPECT_TRUE(outcome.isSent());
    EXPECT_EQ(outcome.hash, localHash);
}

TEST_F(EvmSendTest, BroadcastRetriesOnlyTransientFailuresWithTheSameBytes)
{
    const EvmPrivateKey a = key(0x46);
    EvmTransactionRequest request = eip155Request();
    auto signer = sender({"/unused"});
    const QByteArray raw = await(signer->signTransactionBytes(1, a, BigInt(0), request)).raw;
    const QString rawText = evm::bytesToHex(raw);
    const QString localHash = EvmTransactionSigner::transactionHash(raw);

    struct Case {
        const char* name;
        QList<ScriptedResponse> responses;  // one per broadcast attempt in turn
        int expectedBroadcasts;
        QString expectedHashOrError;
        EvmBroadcastStatus expectedStatus = EvmBroadcastStatus::sent;
    };
    auto ok = [&](const QJsonValue& value) { return result(1, value); };
    auto refused = [](const QString& message) { return refusal(1, message); };
    ScriptedResponse slow = ok(localHash);
    slow.delayMs = 2000;
    const QList<Case> cases{
        {"time-outs then success", {slow, slow, ok(localHash)}, 3, localHash},
        {"gateway errors exhaust the attempts", {ScriptedResponse::json("{}", 502)}, 3, localHash,
         EvmBroadcastStatus::maybeSent},
        {"rate limit is retried", {refused("rate limit exceeded"), ok(localHash)}, 2, localHash},
        {"header not found is retried", {refused("header not found"), ok(localHash)}, 2, localHash},
        {"HTTP 429 is retried", {ScriptedResponse::json("{}", 429), ok(localHash)}, 2, localHash},
        {"underpriced is final", {refused("replacement transaction underpriced")}, 1, "replacement transaction underpriced"},
        {"insufficient funds is final", {refused("insufficient funds for gas * price + value")}, 1,
         "insufficient funds for gas * price + value"},
        {"bad hash answer", {ok(42)}, 1, "Invalid RPC tx hash response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a fresh account history on the node: nonce 4 again.
        EvmNonceQueue::instance().resetForTesting();
        server.clearRoutes();
        server.clearRequests();
        QStringList sentBodies;
        int index = 0;
        server.route("POST", "/n*", [&](const RecordedRequest& recorded) {
            const QJsonObject body = QJsonDocument::fromJson(recorded.body).object();
            if (body.value("method") != "eth_sendRawTransaction") return result(body.value("id"), QJsonValue::Null);
            sentBodies.append(body.value("params").toArray().at(0).toString());
            ScriptedResponse response = c.responses.at(std::min<qsizetype>(index++, c.responses.size() - 1));
            QJsonObject answer = QJsonDocument::fromJson(response.body).object();
            answer.insert("id", body.value("id"));
            response.body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
            return response;
        });
        auto service = sender({"/n1", "/n2", "/n3"});
        service->broadcastTimeout = std::chrono::milliseconds(150);
        QString outcome;
        EvmBroadcastStatus status = EvmBroadcastStatus::sent;
        try {
            const EvmBroadcastResult sent = await(service->sendRawSignedTransaction(raw));
            outcome = sent.hash;
            status = sent.status;
            EXPECT_EQ(sent.raw, raw);
        } catch (const AppError& error) {
            outcome = error.message();
        }
        EXPECT_EQ(outcome, c.expectedHashOrError);
        EXPECT_EQ(status, c.expectedStatus);
        EXPECT_EQ(sentBodies.size(), c.expectedBroadcasts);
        for (const QString& sent : sentBodies) EXPECT_EQ(sent, rawText);
    }
}

TEST_F(EvmSendTest, RefusalsDoNotCountAgainstTheEndpoint)
{
    accountNode("/a", [](const QString&, const QJsonValue& id) {
        return refusal(id, "insufficient funds for gas * price + value");
    });
    auto service = sender({"/a"});
    EXPECT_THROW(await(service->sendRawSignedTransaction(QByteArray::fromHex("02c0"))), RpcJsonRpcError);
    EXPECT_FALSE(service->endpointHealth().front().circuitOpen);
    EXPECT_GE(service->endpointHealth().front().score, 70);
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(EvmSendTest, SendsStartedTogetherTakeConsecutiveNoncesWithoutGaps)
{
    const EvmPrivateKey a = key(0x46);
    const EvmPrivateKey b = key(0x47);
    counts.insert(a.address().toLower(), 4);
    counts.insert(b.address().toLower(), 1);
    bool refuseNext = false;
    accountNode("/a", [&](const QString& raw, const QJsonValue& id) {
        if (refuseNext) {
            refuseNext = false;
            return refusal(id, "insufficient funds for gas * price + value");
        }
        ScriptedResponse answer = result(id, hashOf(raw));
        answer.delayMs = 100;  // both sends are in flight together
        return answer;
    });
    auto service = sender({"/a"});
    const EvmGasFees fees{kGwei, std::nullopt, std::nullopt};

    auto first = service->sendNativeTransaction(a, kTo, 1, fees, 21000);
    auto second = service->sendNativeTransaction(a, kTo, 2, fees, 21000);
    auto other = service->sendNativeTransaction(b, kTo, 3, fees, 21000);
    EXPECT_EQ(await(std::move(first)).nonce, 4);
    EXPECT_EQ(await(std::move(second)).nonce, 5);
    EXPECT_EQ(await(std::move(other)).nonce, 1);  // another account does not wait for a's nonces

    // A send that fails leaves no gap: the one queued behind it takes its nonce.
    counts.insert(a.address().toLower(), 6);
    refuseNext = true;
    auto failing = service->sendNativeTransaction(a, kTo, 1, fees, 21000);
    auto following = service->sendNativeTransaction(a, kTo, 1, fees, 21000);
    EXPECT_THROW(await(std::move(failing)), RpcJsonRpcError);
    EXPECT_EQ(await(std::move(following)).nonce, 6);
}

TEST_F(EvmSendTest, AnExplicitNonceNeverDropsTheTrackedNextNonce)
{
    const EvmPrivateKey a = key(0x46);
    counts.insert(a.address().toLower(), 5);
    QString answer;
    accountNode("/a", [&](const QString& raw, const QJsonValue& id) {
        return answer.isEmpty() ? result(id, hashOf(raw)) : refusal(id, answer);
    });
    auto service = sender({"/a"});
    const EvmGasFees fees{kGwei, std::nullopt, std::nullopt};
    await(service->sendNativeTransaction(a, kTo, 1, fees, 21000));
    await(service->sendNativeTransaction(a, kTo, 1, fees, 21000));
    EXPECT_EQ(await(service->getPendingNonce(a.address())), 7);

    // Speeding up nonce 5 after it was mined, then after a replacement was refused.
    for (const QString& refused : {QString("nonce too low"), QString("replacement transaction underpriced")}) {
        answer = refused;
        EXPECT_THROW(await(service->sendNativeTransaction(a, kTo, 0, {2 * kGwei, {}, {}}, 21000, BigInt(5))),
                     RpcJsonRpcError);
        EXPECT_EQ(await(service->getPendingNonce(a.address())), 7);
    }
    answer.clear();
    const EvmBroadcastResult cancel = await(service->sendNativeTransaction(a, a.address(), 0, {3 * kGwei, {}, {}}, 21000, BigInt(6)));
    EXPECT_EQ(cancel.nonce, 6);
    EXPECT_EQ(await(service->getPendingNonce(a.address())), 7);
    EXPECT_EQ(await(service->sendNativeTransaction(a, kTo, 1, fees, 21000)).nonce, 7);
}

TEST_F(EvmSendTest, ASenderOtherThanTheKeyIsRefusedBeforeAnyRead)
{
    accountNode("/a", [](const QString& raw, const QJsonValue& id) { return result(id, hashOf(raw)); });
    auto service = sender({"/a"});
    EvmTransactionRequest request;
    request.from = key(0x47).address();
    request.to = kTo;
    request.gasPrice = kGwei;
    request.gasLimit = 21000;
    EXPECT_THROW(await(service->sendTransactionReliably(1, key(0x46), request)), InvalidArgumentError);
    EXPECT_THROW(await(service->signTransactionBytes(1, key(0x46), std::nullopt, request)), InvalidArgumentError);
    EXPECT_TRUE(server.requests().isEmpty());

    // Its own address in another letter case is the same sender.
    request.from = key(0x46).address().toLower();
    EXPECT_TRUE(await(service->sendTransactionReliably(1, key(0x46), request)).isSent());
}

} // namespace
} // namespace corvane::test
