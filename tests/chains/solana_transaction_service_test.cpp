#include "core/crypto/ed25519.h"
#include "core/crypto/hashes.h"
#include "core/encoding/base64_codec.h"
#include "core/solana/solana_message_builder.h"
#include "core/solana/solana_pda.h"
#include "core/solana/solana_transaction_service.h"

#include "support/solana_node_fixture.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kMint = QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");

class SolanaTransactionServiceTest : public SolanaNodeTest {
protected:
    void SetUp() override
    {
        SolanaNodeTest::SetUp();
        methods[QStringLiteral("getLatestBlockhash")] = [this](const QJsonArray&) {
            ++blockhashCalls;
            return valueResult(QJsonObject{{"blockhash", SolanaPda::encodeBase58(QByteArray(32, char(0x30 + blockhashCalls)))},
                                           {"lastValidBlockHeight", 100}});
        };
        methods[QStringLiteral("getRecentPrioritizationFees")] = [](const QJsonArray&) {
            return result(QJsonArray{QJsonObject{{"slot", 1}, {"prioritizationFee", 7000}}});
        };
        methods[QStringLiteral("sendTransaction")] = [this](const QJsonArray& params) {
            const QByteArray tx = Base64Codec::decode(params.at(0).toString());
            sent.append(tx);
            if (!sendAnswers.isEmpty()) return sendAnswers.takeFirst();
            return result(SolanaPda::encodeBase58(tx.mid(1, 64)));
        };
        service.blockhashRetryDelay = std::chrono::milliseconds(1);
        service.confirmationPollInterval = std::chrono::milliseconds(1);
    }

    // The signature of a one-signer transaction verifies against the wallet's key.
    bool signedByWallet(const QByteArray& tx) const
    {
        return tx.size() > 65 && tx[0] == '\x01' && Ed25519::verify(tx.mid(1, 64), tx.mid(65), walletKey);
    }
    QByteArray blockhashOf(const QByteArray& tx) const
    {
        const int keys = static_cast<unsigned char>(tx[65 + 3]);
        return tx.mid(65 + 4 + 32 * keys, 32);
    }

    const QByteArray seed = QByteArray(32, '\x42');
    const QByteArray walletKey = Ed25519::publicKey(seed);
    const QString wallet = SolanaPda::encodeBase58(walletKey);
    const QString privateKey = SolanaPda::encodeBase58(seed);
    const QString recipient = SolanaPda::encodeBase58(Ed25519::publicKey(QByteArray(32, '\x43')));
    int blockhashCalls = 0;
    QList<QByteArray> sent;
    QList<ScriptedResponse> sendAnswers;  // consumed one per send attempt; then success
    SolanaRpcService rpc{at(), {}};
    SolanaTransactionService service{rpc};
};

TEST_F(SolanaTransactionServiceTest, SolSendRetriesAnExpiredBlockhashThenConfirms)
{
    for (int i = 0; i < 3; ++i) sendAnswers.append(error(QStringLiteral("Transaction simulation failed: Blockhash not found")));
    int polls = 0;
    methods[QStringLiteral("getSignatureStatuses")] = [&polls](const QJsonArray&) {
        ++polls;
        const QJsonValue entry = polls < 3 ? QJsonValue() : QJsonObject{{"confirmationStatus", "confirmed"}, {"err", QJsonValue()}};
        return valueResult(QJsonArray{entry});
    };

    const QString signature = await(service.sendSol(wallet, privateKey, 1000000, recipient));
    EXPECT_EQ(blockhashCalls, 2);
    ASSERT_EQ(sent.size(), 4);
    // Within a round the same bytes go out on every attempt; the new round signs anew.
    EXPECT_EQ(sent[0], sent[2]);
    EXPECT_NE(sent[2], sent[3]);
    EXPECT_EQ(blockhashOf(sent[3]), QByteArray(32, '\x32'));
    EXPECT_EQ(sent[3].size(), 267);
    EXPECT_TRUE(signedByWallet(sent[3]));
    EXPECT_EQ(signature, SolanaPda::encodeBase58(sent[3].mid(1, 64)));

    EXPECT_EQ(await(service.waitForConfirmation(signature)), SolanaConfirmation::confirmed);
    EXPECT_EQ(polls, 3);
}

TEST_F(SolanaTransactionServiceTest, SendOfUnknownOutcomeIsRepeatedWithTheSameBytes)
{
    for (int i = 0; i < 3; ++i) sendAnswers.append(ScriptedResponse::text("", 503));
    EXPECT_THROW(await(service.sendSol(wallet, privateKey, 5000, recipient)), SolanaRpcError);
    ASSERT_EQ(sent.size(), 3);

    // The user retries: the stored transaction goes out again, no second one is signed.
    for (int i = 0; i < 3; ++i)
        sendAnswers.append(error(QStringLiteral("Transaction simulation failed: This transaction has already been processed")));
    const QString signature = await(service.sendSol(wallet, privateKey, 5000, recipient));
    EXPECT_EQ(blockhashCalls, 1);
    ASSERT_EQ(sent.size(), 6);
    for (qsizetype i = 3; i < 6; ++i) EXPECT_EQ(sent[i], sent[0]);
    EXPECT_EQ(signature, SolanaPda::encodeBase58(sent[0].mid(1, 64)));

    // Settled: the next send of the same amount is a new transfer.
    await(service.sendSol(wallet, privateKey, 5000, recipient));
    EXPECT_EQ(blockhashCalls, 2);
}

TEST_F(SolanaTransactionServiceTest, OtherNodeRefusalsAreRaisedWithoutANewTransaction)
{
    for (int i = 0; i < 3; ++i) sendAnswers.append(error(QStringLiteral("Attempt to debit an account but found no record of a prior credit.")));
    EXPECT_THROW(await(service.sendSol(wallet, privateKey, 5000, recipient)), SolanaRpcError);
    EXPECT_EQ(blockhashCalls, 1);
    // The refusal was definite, so a repeat builds a fresh transaction.
    await(service.sendSol(wallet, privateKey, 5000, recipient));
    EXPECT_EQ(blockhashCalls, 2);
}

TEST_F(SolanaTransactionServiceTest, InputChecksComeBeforeAnyCall)
{
    try {
        await(service.sendSol(wallet, privateKey, 0, recipient));
        FAIL() << "expected a failure";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Amount must be greater than 0"));
    }
    const QString tokenAccount = SolanaPda::associatedTokenAddress(recipient, kMint);
    EXPECT_THROW(await(service.sendSplToken(BigInt(0), wallet, privateKey, tokenAccount, kMint, recipient)), RangeError);
    EXPECT_THROW(await(service.sendSplToken(BigInt("18446744073709551616"), wallet, privateKey, tokenAccount, kMint, recipient)),
                 RangeError);
    try {
        await(service.sendSplToken(BigInt(5), wallet, privateKey, tokenAccount, kMint, tokenAccount));
        FAIL() << "expected a failure";
    } catch (const InvalidArgumentError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The recipient must be a wallet address")));
    }
    EXPECT_TRUE(calls.isEmpty());

    const QString longKey = SolanaPda::encodeBase58(seed + walletKey);
    try {
        await(service.sendSol(wallet, longKey, 5, recipient));
        FAIL() << "expected a failure";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid private key"));
    }
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(SolanaTransactionServiceTest, PriorityFeeIsCachedForThirtySeconds)
{
    await(service.sendSol(wallet, privateKey, 5, recipient));
    await(service.sendSol(wallet, privateKey, 6, SolanaPda::encodeBase58(Ed25519::publicKey(QByteArray(32, 'z')))));
    EXPECT_EQ(callsOf(QStringLiteral("getRecentPrioritizationFees")).size(), 1);
    EXPECT_EQ(callsOf(QStringLiteral("getRecentPrioritizationFees")).first().value("params").toArray(),
              (QJsonArray{QJsonValue(QJsonArray{wallet, recipient})}));
    // The fee fetched (7,000) is the one written into both transactions.
    for (const QByteArray& tx : sent) EXPECT_TRUE(tx.contains(QByteArray::fromHex("03581b000000000000")));
    clock->advance(30000);
    await(service.sendSol(wallet, privateKey, 7, recipient));
    EXPECT_EQ(callsOf(QStringLiteral("getRecentPrioritizationFees")).size(), 2);
}

TEST_F(SolanaTransactionServiceTest, SplSendCreatesTheAccountOnlyWhenTheRecipientHasNone)
{
    const QString source = SolanaPda::associatedTokenAddress(wallet, kMint);
    const QString destination = SolanaPda::associatedTokenAddress(recipient, kMint);
    for (const bool holdsAccount : {false, true}) {
        SCOPED_TRACE(holdsAccount ? "holds an account" : "holds none");
        sent.clear();
        methods[QStringLiteral("getTokenAccountsByOwner")] = [holdsAccount](const QJsonArray&) {
            return valueResult(holdsAccount ? QJsonArray{QJsonObject{{"pubkey", "Other"}}} : QJsonArray{});
        };
        await(service.sendSplToken(BigInt(1234), wallet, privateKey, source, kMint, recipient));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(signedByWallet(sent[0]));
        const QByteArray message = sent[0].mid(65);
        EXPECT_EQ(message.left(3), QByteArray::fromHex(holdsAccount ? "010002" : "010007"));
        EXPECT_EQ(SolanaMessageBuilder::decodeMessage(message).instructionCount, holdsAccount ? 3 : 4);
        EXPECT_TRUE(message.contains(SolanaPda::decodeBase58(destination)));
        EXPECT_TRUE(message.endsWith(QByteArray::fromHex("03d204000000000000")));
    }
    const QJsonArray params = callsOf(QStringLiteral("getTokenAccountsByOwner")).first().value("params").toArray();
    EXPECT_EQ(params.at(0).toString(), recipient);
    EXPECT_EQ(params.at(1).toObject().value("mint").toString(), kMint);
}

TEST_F(SolanaTransactionServiceTest, CloseAccountSignsWithTheKeyBytes)
{
    const QString tokenAccount = SolanaPda::associatedTokenAddress(wallet, kMint);
    await(service.closeTokenAccount(seed, wallet, tokenAccount));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(signedByWallet(sent[0]));
    EXPECT_TRUE(sent[0].endsWith(QByteArray::fromHex("02030100000109")));
}

class DappSigningTest : public SolanaTransactionServiceTest {
protected:
    // A transaction whose fee payer is someone else and whose second signer is `authority`.
    QByteArray twoSignerTransaction(const QString& authority) const
    {
        SolanaSplTransferRequest r;
        r.amount = 10;
        r.payer = SolanaPda::encodeBase58(Ed25519::publicKey(QByteArray(32, 'p')));
        r.authority = authority;
        r.owner = recipient;
        r.destination = SolanaPda::encodeBase58(QByteArray(32, 'd'));
        r.mint = kMint;
        r.recentBlockhash = SolanaPda::encodeBase58(QByteArray(32, 'b'));
        r.source = SolanaPda::encodeBase58(QByteArray(32, 's'));
        const QByteArray message = SolanaMessageBuilder::buildSplTransferMessage(r);
        return QByteArray(1, '\x02') + QByteArray(64, '\xaa') + QByteArray(64, '\0') + message;
    }
};

TEST_F(DappSigningTest, SignatureGoesIntoTheWalletsSlot)
{
    const QByteArray input = twoSignerTransaction(wallet);
    const QByteArray output = service.signSerializedTransaction(privateKey, input);
    ASSERT_EQ(output.size(), input.size());
    EXPECT_EQ(output.mid(1, 64), QByteArray(64, '\xaa'));
    EXPECT_TRUE(Ed25519::verify(output.mid(65, 64), input.mid(129), walletKey));
    EXPECT_EQ(output.mid(129), input.mid(129));

    // Sent as given, with its own blockhash.
    const QString signature = await(service.signAndSendSerializedTransactionBase64(privateKey, Base64Codec::encode(input)));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], output);
    EXPECT_EQ(blockhashCalls, 0);
    EXPECT_FALSE(signature.isEmpty());
}

TEST_F(DappSigningTest, RefusesWhatItCannotSignSafely)
{
    const QByteArray good = twoSignerTransaction(wallet);
    QByteArray oneSlot = QByteArray(1, '\x01') + good.mid(1, 64) + good.mid(129);
    const QList<std::tuple<const char*, QByteArray, QString, QString>> cases{
        {"empty", QByteArray(), privateKey, QStringLiteral("Serialized transaction is empty")},
        {"no signatures", QByteArray(1, '\0') + good.mid(129), privateKey, QStringLiteral("Transaction has no required signatures")},
        {"short signature section", good.left(100), privateKey, QStringLiteral("Invalid serialized transaction payload")},
        {"no message", good.left(129), privateKey, QStringLiteral("Missing transaction message bytes")},
        {"count differs from the message", oneSlot, privateKey, QStringLiteral("Invalid serialized transaction payload")},
        {"garbled message", good.left(129) + QByteArray(40, '\x01'), privateKey, QStringLiteral("Invalid transaction message")},
        {"wallet not a signer", twoSignerTransaction(recipient), privateKey,
         QStringLiteral("This transaction does not ask this wallet to sign it")},
        {"64-byte key", good, SolanaPda::encodeBase58(seed + walletKey), QStringLiteral("Invalid private key")},
    };
    for (const auto& [name, bytes, key, text] : cases) {
        try {
            service.signSerializedTransaction(key, bytes);
            ADD_FAILURE() << name << ": expected a failure";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), text) << name;
        }
    }
}

TEST_F(SolanaTransactionServiceTest, ConfirmationWaitEndsPendingOrFailed)
{
    // Each poll moves the clock by the production interval, so 45 s pass in 23 polls.
    service.confirmationPollInterval = std::chrono::milliseconds(0);
    int polls = 0;
    methods[QStringLiteral("getSignatureStatuses")] = [this, &polls](const QJsonArray&) {
        ++polls;
        clock->advance(2000);
        return valueResult(QJsonArray{QJsonValue()});
    };
    EXPECT_EQ(await(service.waitForConfirmation(QStringLiteral("sig"))), SolanaConfirmation::pending);
    EXPECT_EQ(polls, 23);

    methods[QStringLiteral("getSignatureStatuses")] = [](const QJsonArray&) {
        return valueResult(QJsonArray{QJsonObject{{"confirmationStatus", "finalized"}, {"err", QJsonObject{{"InstructionError", 0}}}}});
    };
    EXPECT_EQ(await(service.waitForConfirmation(QStringLiteral("sig"))), SolanaConfirmation::failed);

    methods.remove(QStringLiteral("getSignatureStatuses"));
    EXPECT_THROW(await(service.waitForConfirmation(QStringLiteral("sig"))), SolanaRpcError);
}

TEST_F(SolanaTransactionServiceTest, HistoryRows)
{
    methods[QStringLiteral("getSignaturesForAddress")] = [](const QJsonArray&) {
        return result(QJsonArray{
            QJsonObject{{"signature", "s1"}, {"err", QJsonObject{{"x", 1}}}, {"confirmationStatus", "finalized"}},
            QJsonObject{{"signature", "s2"}, {"err", QJsonValue()}, {"confirmationStatus", "Confirmed"}},
            QJsonObject{{"signature", "s3"}},
            QJsonObject{{"signature", "s4"}, {"confirmationStatus", "processed"}},
        });
    };
    const QList<SolanaTransactionModel> rows = await(service.loadHistory(wallet));
    EXPECT_EQ(rows, (QList<SolanaTransactionModel>{{"s1", "failed"}, {"s2", "confirmed"}, {"s3", "pending"}, {"s4", "pending"}}));
    EXPECT_EQ(callsOf(QStringLiteral("getSignaturesForAddress")).first().value("params").toArray(),
              (QJsonArray{wallet, QJsonObject{{"limit", 30}}}));
}

} // namespace

namespace {

// A small cluster behind two RPC nodes, as a wallet meets it: blockhashes that expire 150
// blocks after they were handed out, a ledger of landed signatures, nodes that refuse an
// expired blockhash in preflight before they look at the status cache, a gateway in front
// of each node that can lose the answer after the node took the transaction (or lose the
// request before it), a node that lags behind the cluster, and a node that is down.
class SolanaClusterTest : public PlatformTest {
protected:
    enum class Gateway { pass, lostAfterNode, lostBeforeNode };
    struct Node {
        QList<Gateway> sends;  // consumed one per sendTransaction; then pass
        bool down = false;
        bool lagging = false;  // has not seen the latest blocks yet
        bool seesLedger = true;
        int sendCalls = 0;
    };

    void SetUp() override
    {
        PlatformTest::SetUp();
        NonEvmRetryExecutor::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
            server.route("POST", "/" + name, [this, name](const RecordedRequest& request) {
                return answer(nodes[name], QJsonDocument::fromJson(request.body).object());
            });
        }
        service.blockhashRetryDelay = std::chrono::milliseconds(1);
    }
    void TearDown() override
    {
        NonEvmRetryExecutor::setPauseForTests(nullptr);
        PlatformTest::TearDown();
    }

    static ScriptedResponse reply(const QJsonObject& call, const QJsonValue& result)
    {
        QJsonObject body{{"jsonrpc", "2.0"}, {"id", call.value("id")}};
        body.insert("result", result);
        return ScriptedResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    static ScriptedResponse failure(const QJsonObject& call, int code, const QString& message)
    {
        const QJsonObject body{{"jsonrpc", "2.0"}, {"id", call.value("id")},
                               {"error", QJsonObject{{"code", code}, {"message", message}}}};
        return ScriptedResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    QJsonObject context() const { return QJsonObject{{"slot", slot}}; }
    bool blockhashValid(const QString& blockhash) const
    {
        return issued.contains(blockhash) && blockHeight <= issued.value(blockhash);
    }

    ScriptedResponse answer(Node& node, const QJsonObject& call)
    {
        const QString method = call.value("method").toString();
        const QJsonArray params = call.value("params").toArray();
        if (node.down) return ScriptedResponse::text("", 503);
        if (method == "getLatestBlockhash") {
            const QString blockhash = SolanaPda::encodeBase58(sha256(QByteArray::number(++blockhashes)));
            issued.insert(blockhash, blockHeight + 150);
            return reply(call, QJsonObject{{"context", context()},
                                           {"value", QJsonObject{{"blockhash", blockhash},
                                                                 {"lastValidBlockHeight", blockHeight + 150}}}});
        }
        if (method == "getRecentPrioritizationFees") return reply(call, QJsonArray{});
        if (method == "sendTransaction") {
            ++node.sendCalls;
            const Gateway gateway = node.sends.isEmpty() ? Gateway::pass : node.sends.takeFirst();
            if (gateway == Gateway::lostBeforeNode) return ScriptedResponse::text("upstream timed out", 504);
            const ScriptedResponse nodeAnswer = take(node, call, Base64Codec::decode(params.at(0).toString()));
            return gateway == Gateway::lostAfterNode ? ScriptedResponse::text("upstream timed out", 504) : nodeAnswer;
        }
        if (method == "getSignatureStatuses") {
            const QString signature = params.at(0).toArray().at(0).toString();
            const bool known = node.seesLedger && ledger.contains(signature);
            return reply(call, QJsonObject{{"context", context()},
                                           {"value", QJsonArray{known ? QJsonValue(ledger.value(signature)) : QJsonValue()}}});
        }
        if (method == "getBlockHeight") return reply(call, node.lagging ? blockHeight - 400 : blockHeight);
        if (method == "isBlockhashValid") {
            if (node.lagging) return failure(call, -32016, "Minimum context slot has not been reached");
            return reply(call, QJsonObject{{"context", context()}, {"value", blockhashValid(params.at(0).toString())}});
        }
        return failure(call, -32601, "Method not found");
    }

    // The node's preflight: the blockhash's age first, then the status cache.
    ScriptedResponse take(const Node& node, const QJsonObject& call, const QByteArray& tx)
    {
        const QString signature = SolanaPda::encodeBase58(tx.mid(1, 64));
        const int keys = static_cast<unsigned char>(tx[65 + 3]);
        const QString blockhash = SolanaPda::encodeBase58(tx.mid(65 + 4 + 32 * keys, 32));
        signed_.insert(signature);
        if (node.lagging || !blockhashValid(blockhash))
            return failure(call, -32002, "Transaction simulation failed: Blockhash not found");
        if (ledger.contains(signature))
            return failure(call, -32002, "Transaction simulation failed: This transaction has already been processed");
        ledger.insert(signature, QJsonObject{{"slot", slot}, {"confirmations", QJsonValue()}, {"err", QJsonValue()},
                                             {"status", QJsonObject{{"Ok", QJsonValue()}}},
                                             {"confirmationStatus", "confirmed"}});
        return reply(call, signature);
    }

    void expireEverything() { blockHeight += 151; slot += 400; }

    QString maybeSentSignature()
    {
        try {
            await(service.sendSol(wallet, privateKey, 250'000'000, recipient));
        } catch (const SolanaMaybeSentError& e) {
            EXPECT_FALSE(e.transactionBase64().isEmpty());
            return e.signature();
        }
        ADD_FAILURE() << "expected an unknown outcome";
        return QString();
    }

    LocalHttpServer server;
    QHash<QString, Node> nodes{{"a", Node{}}, {"b", Node{}}};
    qint64 blockHeight = 1000;
    qint64 slot = 5000;
    int blockhashes = 0;
    QHash<QString, qint64> issued;        // blockhash → last valid block height
    QHash<QString, QJsonObject> ledger;   // landed signature → status
    QSet<QString> signed_;                // every distinct transaction that reached a node

    const QString privateKey = SolanaPda::encodeBase58(QByteArray(32, '\x42'));
    const QString wallet = SolanaPda::encodeBase58(Ed25519::publicKey(QByteArray(32, '\x42')));
    const QString recipient = SolanaPda::encodeBase58(Ed25519::publicKey(QByteArray(32, '\x43')));
    SolanaRpcService rpc{server.url("/a").toString(), {server.url("/b").toString()}};
    SolanaTransactionService service{rpc};
};

TEST_F(SolanaClusterTest, ExpiredRefusalOfATransactionTheClusterHoldsIsReportedSent)
{
    // The first attempt lands but its answer is lost; the repeats meet gateway time-outs.
    nodes["a"].sends = {Gateway::lostAfterNode, Gateway::lostBeforeNode};
    nodes["b"].sends = {Gateway::lostBeforeNode};
    nodes["a"].seesLedger = false;  // only the fallback has caught up with the landed transaction
    const QString signature = maybeSentSignature();
    ASSERT_EQ(ledger.keys(), QStringList{signature});

    // The user tries again once the blockhash has expired: every node says "Blockhash not found".
    expireEverything();
    EXPECT_EQ(await(service.sendSol(wallet, privateKey, 250'000'000, recipient)), signature);
    EXPECT_EQ(blockhashes, 1);                     // no second transfer was built
    EXPECT_EQ(signed_, QSet<QString>{signature});  // nor sent
    EXPECT_EQ(ledger.size(), 1);
    EXPECT_EQ(nodes["a"].sendCalls + nodes["b"].sendCalls, 6);
}

TEST_F(SolanaClusterTest, UnknownSignatureIsReplacedOnlyOnceItsBlockhashIsProvenExpired)
{
    nodes["a"].sends = {Gateway::lostBeforeNode, Gateway::lostBeforeNode};
    nodes["b"].sends = {Gateway::lostBeforeNode};
    const QString first = maybeSentSignature();
    EXPECT_TRUE(ledger.isEmpty());

    // Lagging nodes refuse a blockhash they have not seen yet: no proof it expired, so the
    // first transaction might still land and nothing new is signed.
    nodes["a"].lagging = nodes["b"].lagging = true;
    try {
        await(service.sendSol(wallet, privateKey, 250'000'000, recipient));
        ADD_FAILURE() << "reported an outcome";
    } catch (const SolanaMaybeSentError& e) {
        EXPECT_EQ(e.signature(), first);
    }
    EXPECT_EQ(blockhashes, 1);

    // Expired, but one node cannot be asked whether it holds the signature: still unknown.
    nodes["a"].lagging = nodes["b"].lagging = false;
    expireEverything();
    nodes["b"].down = true;
    EXPECT_THROW(await(service.sendSol(wallet, privateKey, 250'000'000, recipient)), SolanaMaybeSentError);
    EXPECT_EQ(blockhashes, 1);

    // Expired and unknown to every node: exactly one new transfer, which lands.
    nodes["b"].down = false;
    const QString second = await(service.sendSol(wallet, privateKey, 250'000'000, recipient));
    EXPECT_NE(second, first);
    EXPECT_EQ(blockhashes, 2);
    EXPECT_EQ(signed_, (QSet<QString>{first, second}));
    EXPECT_EQ(ledger.keys(), QStringList{second});

    // Settled: the stored transaction is gone, so nothing is re-sent on the next send.
    const int sendsBefore = nodes["a"].sendCalls + nodes["b"].sendCalls;
    await(service.sendSol(wallet, privateKey, 250'000'000, recipient));
    EXPECT_EQ(nodes["a"].sendCalls + nodes["b"].sendCalls, sendsBefore + 1);
    EXPECT_EQ(ledger.size(), 2);
}

} // namespace
