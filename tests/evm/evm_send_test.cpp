#include "rpc_test_fixture.h"

#include "core/crypto/keccak.h"
#include "core/crypto/secp256k1.h"
#include "core/encoding/rlp.h"
#include "core/evm/evm_transaction_signer.h"
#include "core/evm/json_rpc_quantity.h"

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
    /// A node with per-address pending counts that answers broadcasts through `broadcast`.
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
            return error(id, {{"code", -32601}, {"message", "unexpected " + method}});
        });
    }
    static QString hashOf(const QString& raw) { return EvmTransactionSigner::transactionHash(*evm::decodeHexData(raw)); }

    QHash<QString, qint64> counts;
    QStringList raws;
    int nonceReads = 0;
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
    const QString first = await(service->sendNativeTransaction(a, kTo, 1, fees, 21000));
    EXPECT_EQ(first, hashOf(raws.last()));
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
    accountNode("/a", [&answer](const QString&, const QJsonValue& id) {
        return error(id, {{"code", -32000}, {"message", answer}});
    });
    auto service = sender({"/a", "/b"});
    const EvmGasFees fees{std::nullopt, 30 * kGwei, kGwei};
    const QString hash = await(service->sendNativeTransaction(a, kTo, 1, fees, 21000));
    EXPECT_EQ(hash, hashOf(raws.last()));
    EXPECT_EQ(service->lastIssuedNonce(), 3);
    EXPECT_EQ(await(service->getPendingNonce(a.address())), 4);

    answer = "nonce too low";
    try {
        await(service->sendNativeTransaction(a, kTo, 1, fees, 21000));
        FAIL() << "reported as sent";
    } catch (const RpcJsonRpcError& error) {
        EXPECT_EQ(error.message(), "nonce too low");
    }
    EXPECT_EQ(service->lastIssuedNonce(), 3);
    EXPECT_EQ(server.requestsTo("/b").size(), 0);  // a refusal is not retried elsewhere
    // The local count that ran ahead is dropped: the node's count is used again.
    EXPECT_EQ(await(service->getPendingNonce(a.address())), 3);
}

TEST_F(EvmSendTest, BroadcastRetriesOnlyTransientFailuresWithTheSameBytes)
{
    const EvmPrivateKey a = key(0x46);
    EvmTransactionRequest request = eip155Request();
    auto signer = sender({"/unused"});
    const QByteArray raw = await(signer->signTransactionBytes(1, a, BigInt(0), request)).raw;
    const QString rawText = evm::bytesToHex(raw);
    const QString nodeHash = "0x" + QString(64, u'b');

    struct Case {
        const char* name;
        QList<ScriptedResponse> responses;  // one per endpoint in turn
        int expectedRequests;
        QString expectedHashOrError;
    };
    auto ok = [&](const QJsonValue& value) { return result(1, value); };
    auto refused = [](const QString& message) { return error(1, {{"code", -32000}, {"message", message}}); };
    ScriptedResponse slow = ok(nodeHash);
    slow.delayMs = 2000;
    const QList<Case> cases{
        {"time-outs then success", {slow, slow, ok(nodeHash)}, 3, nodeHash},
        {"gateway errors exhaust the attempts", {ScriptedResponse::json("{}", 502)}, 3, "HTTP 502"},
        {"rate limit is retried", {refused("rate limit exceeded"), ok(nodeHash)}, 2, nodeHash},
        {"underpriced is final", {refused("replacement transaction underpriced")}, 1, "replacement transaction underpriced"},
        {"insufficient funds is final", {refused("insufficient funds for gas * price + value")}, 1,
         "insufficient funds for gas * price + value"},
        {"bad hash answer", {ok(42)}, 1, "Invalid RPC tx hash response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.clearRequests();
        QStringList sentBodies;
        int index = 0;
        server.route("POST", "/n*", [&](const RecordedRequest& recorded) {
            const QJsonObject body = QJsonDocument::fromJson(recorded.body).object();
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
        try {
            outcome = await(service->sendRawSignedTransaction(raw));
        } catch (const AppError& error) {
            outcome = error.message();
        }
        EXPECT_EQ(outcome, c.expectedHashOrError);
        EXPECT_EQ(sentBodies.size(), c.expectedRequests);
        for (const QString& sent : sentBodies) EXPECT_EQ(sent, rawText);
    }
}

TEST_F(EvmSendTest, RefusalsDoNotCountAgainstTheEndpoint)
{
    accountNode("/a", [](const QString&, const QJsonValue& id) {
        return error(id, {{"code", -32000}, {"message", "insufficient funds for gas * price + value"}});
    });
    auto service = sender({"/a"});
    EXPECT_THROW(await(service->sendRawSignedTransaction(QByteArray::fromHex("02c0"))), RpcJsonRpcError);
    EXPECT_FALSE(service->endpointHealth().front().circuitOpen);
    EXPECT_GE(service->endpointHealth().front().score, 70);
    EXPECT_TRUE(failed.isEmpty());
}

} // namespace
} // namespace corvane::test
