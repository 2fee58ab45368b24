// Bridge settlement against stand-ins of the three status services and of the chains'
// JSON-RPC endpoints on 127.0.0.1: which service is asked, how its answers are read (whole
// status words, the receiving hash and never the service's own transfer id, refunds), and
// when the record is left alone.
#include "core/bridge/bridge_settlement_service.h"
#include "core/solana/solana_pda.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::test {
namespace {

constexpr qint64 kSecondUs = 1'000'000;
const QString kSource = QStringLiteral("0x") + QString(64, u'a');
const QString kDestination = QStringLiteral("0x") + QString(64, u'b');
const QString kLifiTransferId = QStringLiteral("0x") + QString(64, u'c');

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

class BridgeStatusSources : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        receipts.insert(kSource, QJsonObject{{"status", "0x1"}, {"transactionHash", kSource}});
        routeRpc();
    }
    void routeRpc()
    {
        server.route("POST", "/rpc", [this](const RecordedRequest& request) {
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            const QString hash = call.value("params").toArray().at(0).toString();
            const QJsonValue receipt = receipts.value(hash, QJsonValue::Null);
            return ScriptedResponse::json(json({{"jsonrpc", "2.0"}, {"id", 1}, {"result", receipt}}));
        });
    }

    BridgeSettlementService service()
    {
        BridgeSettlementService::Options options;
        options.chainResolver = [this](qint64 chainId) -> std::optional<ChainModel> {
            if (chainId != 1 && chainId != 42161) return std::nullopt;
            ChainModel chain;
            chain.chainId = chainId;
            chain.symbol = QStringLiteral("ETH");
            chain.rpcUrl = server.url(QStringLiteral("/rpc")).toString();
            return chain;
        };
        const QString base = server.url().toString();
        options.hosts = BridgeStatusHosts{base, base, base};
        BridgeSettlementService s(options);
        s.requestTimeout = std::chrono::milliseconds(3000);
        return s;
    }

    BridgeTransferModel record(const QString& provider)
    {
        BridgeTransferModel t;
        t.id = QStringLiteral("t-1");
        t.provider = provider;
        t.sourceChainId = 1;
        t.destinationChainId = 42161;
        t.assetSymbol = QStringLiteral("USDC");
        t.amountIn = 100;
        t.minReceived = 99;
        t.status = BridgeTransferStatus::inTransit;
        t.sourceTxHash = kSource;
        t.statusSource = QStringLiteral("Recorded");
        t.createdAt = bridgeTransferTime(clock->nowUs() - 60 * kSecondUs, &t.createdAtSubMs);
        t.updatedAt = bridgeTransferTime(clock->nowUs() - 30 * kSecondUs, &t.updatedAtSubMs);
        return t;
    }

    BridgeTransferModel reconcile(const BridgeTransferModel& t) { return await(service().reconcileTransfer(t)); }
    int statusRequests(const QString& path) const { return static_cast<int>(server.requestsTo(path).size()); }

    LocalHttpServer server;
    QHash<QString, QJsonValue> receipts;
};

TEST_F(BridgeStatusSources, LifiDoneTakesTheReceivingHashAndTheDestinationReceiptConfirmsIt)
{
    server.route("GET", "/v1/status",
                 ScriptedResponse::json(json({{"status", "DONE"},
                                              {"transactionId", kLifiTransferId},
                                              {"sending", QJsonObject{{"txHash", kSource}}},
                                              {"receiving", QJsonObject{{"txHash", kDestination}}}})));
    const BridgeTransferModel settled = reconcile(record(QStringLiteral("LI.FI")));
    EXPECT_EQ(settled.status, BridgeTransferStatus::completed);
    EXPECT_EQ(settled.statusSource, QStringLiteral("Destination settled via LI.FI status"));
    EXPECT_EQ(settled.destinationTxHash, kDestination);
    EXPECT_EQ(settled.updatedAtUs(), clock->nowUs());

    const QList<RecordedRequest> asked = server.requestsTo(QStringLiteral("/v1/status"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].query.toString(QUrl::FullyEncoded),
              QStringLiteral("txHash=") + kSource + QStringLiteral("&fromChain=1&toChain=42161&bridge=lifi"));

    receipts.insert(kDestination, QJsonObject{{"status", "0x1"}});
    const BridgeTransferModel confirmed = reconcile(record(QStringLiteral("my lifi route")));
    EXPECT_EQ(confirmed.status, BridgeTransferStatus::completed);
    EXPECT_EQ(confirmed.statusSource, QStringLiteral("Destination on-chain confirmed"));
    EXPECT_EQ(confirmed.destinationTxHash, kDestination);

    receipts.insert(kDestination, QJsonObject{{"status", "0x0"}});
    const BridgeTransferModel reverted = reconcile(record(QStringLiteral("li.fi")));
    EXPECT_EQ(reverted.status, BridgeTransferStatus::failed);
    EXPECT_EQ(reverted.statusSource, QStringLiteral("Destination tx failed"));
    EXPECT_EQ(reverted.failureReason, QStringLiteral("Destination settlement reverted on-chain."));
}

TEST_F(BridgeStatusSources, TheServicesOwnTransferIdIsNeverTakenForTheDestination)
{
    server.route("GET", "/v1/status",
                 ScriptedResponse::json(json({{"status", "DONE"}, {"transactionId", kLifiTransferId},
                                              {"sending", QJsonObject{{"txHash", kSource}}}})));
    const BridgeTransferModel settled = reconcile(record(QStringLiteral("LI.FI")));
    EXPECT_EQ(settled.status, BridgeTransferStatus::completed);
    EXPECT_EQ(settled.destinationTxHash, std::nullopt);
}

TEST_F(BridgeStatusSources, FailuresAndRefundsCarryTheirReason)
{
    const struct {
        QJsonObject body;
        QString reason;
    } cases[] = {
        {{{"status", "FAILED"}, {"substatus", "REFUNDED"}}, QStringLiteral("REFUNDED")},
        {{{"status", "DONE"}, {"substatus", "REFUNDED"}}, QStringLiteral("REFUNDED")},
        {{{"status", "FAILED"}, {"error", " Slippage exceeded "}, {"substatus", "X"}}, QStringLiteral("Slippage exceeded")},
        {{{"status", "TRANSFER_REVERTED"}}, QStringLiteral("Bridge transfer failed")},
    };
    for (const auto& c : cases) {
        server.clearRoutes();
        routeRpc();
        server.route("GET", "/v1/status", ScriptedResponse::json(json(c.body)));
        const BridgeTransferModel failed = reconcile(record(QStringLiteral("LI.FI")));
        EXPECT_EQ(failed.status, BridgeTransferStatus::failed) << json(c.body).constData();
        EXPECT_EQ(failed.statusSource, QStringLiteral("Bridge status reported failure"));
        EXPECT_EQ(failed.failureReason, c.reason);
        EXPECT_EQ(failed.destinationTxHash, std::nullopt);
    }
}

TEST_F(BridgeStatusSources, SocketAndAcrossAnswersAndStatusWordsMatchWholeWords)
{
    server.route("GET", "/v2/bridge-status", ScriptedResponse::json(json({{"result", QJsonObject{{"status", "PENDING"}}}})));
    const BridgeTransferModel socket = reconcile(record(QStringLiteral("Socket")));
    EXPECT_EQ(socket.status, BridgeTransferStatus::inTransit);
    EXPECT_EQ(socket.statusSource, QStringLiteral("Bridge in transit via Socket status"));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/v2/bridge-status"))[0].query.toString(QUrl::FullyEncoded),
              QStringLiteral("fromChainId=1&toChainId=42161&txHash=") + kSource);

    server.route("GET", "/api/status", ScriptedResponse::json(json({{"status", "filled"}, {"fillTx", kDestination}})));
    const BridgeTransferModel across = reconcile(record(QStringLiteral("Across Protocol")));
    EXPECT_EQ(across.status, BridgeTransferStatus::inTransit);
    EXPECT_EQ(across.statusSource, QStringLiteral("Bridge in transit via Across status"));
    EXPECT_EQ(across.destinationTxHash, kDestination);

    const struct {
        const char* status;
        std::optional<BridgeTransferStatus> expected;
    } words[] = {{"DONE", BridgeTransferStatus::completed},       {"Completed", BridgeTransferStatus::completed},
                 {"tx_succeeded", BridgeTransferStatus::completed}, {"SUCCESSFUL", BridgeTransferStatus::completed},
                 {"INCOMPLETE", BridgeTransferStatus::inTransit},   {"unsuccessful", BridgeTransferStatus::inTransit},
                 {"errored", BridgeTransferStatus::inTransit},      {"CANCELLED", BridgeTransferStatus::failed},
                 {"tx-reverted", BridgeTransferStatus::failed},     {"failure", BridgeTransferStatus::failed},
                 {"NOT_FOUND", std::nullopt},                       {"INVALID", std::nullopt},
                 {"  ", std::nullopt}};
    for (const auto& w : words) {
        EXPECT_EQ(BridgeSettlementService::classifyStatus(QString::fromLatin1(w.status)), w.expected) << w.status;
    }

    server.clearRequests();
    server.route("GET", "/v1/status", ScriptedResponse::json(json({{"status", "INCOMPLETE"}})));
    EXPECT_EQ(reconcile(record(QStringLiteral("LI.FI"))).statusSource, QStringLiteral("Bridge in transit via LI.FI status"));
}

TEST_F(BridgeStatusSources, AnswersThatSayNothingFallThroughEveryCandidate)
{
    // Empty objects, NOT_FOUND, an error status code and a body that is not an object.
    server.route("GET", "/v1/status",
                 QList<ScriptedResponse>{ScriptedResponse::json("{}"), ScriptedResponse::json(R"({"status":"NOT_FOUND"})"),
                                         ScriptedResponse::json(R"({"status":"DONE"})", 500)});
    BridgeTransferModel t = record(QStringLiteral("LI.FI"));
    const BridgeTransferModel waiting = reconcile(t);
    EXPECT_EQ(statusRequests(QStringLiteral("/v1/status")), 3);
    EXPECT_EQ(waiting.status, BridgeTransferStatus::inTransit);
    EXPECT_EQ(waiting.statusSource, QStringLiteral("Source confirmed, waiting destination settlement"));

    // A Base58 signature on an EVM destination is not looked up on chain.
    server.clearRequests();
    server.route("GET", "/v1/status", ScriptedResponse::text("[1,2]"));
    t.destinationTxHash = SolanaPda::encodeBase58(QByteArray(64, '\x07'));
    ASSERT_TRUE(BridgeSettlementService::looksLikeSolanaSignature(*t.destinationTxHash));
    const BridgeTransferModel observed = reconcile(t);
    EXPECT_EQ(observed.statusSource, QStringLiteral("Destination tx observed"));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/rpc")).size(), 1);  // the source receipt only

    // A provider without a status service is asked nothing.
    server.clearRequests();
    EXPECT_EQ(reconcile(record(QStringLiteral("deBridge"))).statusSource,
              QStringLiteral("Source confirmed, waiting destination settlement"));
    EXPECT_EQ(server.requests().size(), server.requestsTo(QStringLiteral("/rpc")).size());
}

TEST_F(BridgeStatusSources, RecordsThatAreNotDueOrHaveNoUsableSourceHashAreLeftAlone)
{
    server.route("GET", "/v1/status", ScriptedResponse::json(R"({"status":"DONE"})"));
    BridgeTransferModel t = record(QStringLiteral("LI.FI"));
    t.updatedAt = bridgeTransferTime(clock->nowUs() - 11 * kSecondUs, &t.updatedAtSubMs);
    EXPECT_EQ(reconcile(t), t);
    t.updatedAt = bridgeTransferTime(clock->nowUs() - 12 * kSecondUs, &t.updatedAtSubMs);
    EXPECT_EQ(reconcile(t).status, BridgeTransferStatus::completed);

    for (const QString& hash : {QStringLiteral("0x") + QString(64, u'g'), QStringLiteral("0x") + QString(63, u'a'),
                                SolanaPda::encodeBase58(QByteArray(64, '\x01'))}) {
        BridgeTransferModel bad = record(QStringLiteral("LI.FI"));
        bad.sourceTxHash = hash;
        EXPECT_EQ(reconcile(bad), bad) << hash.toStdString();
    }
    BridgeTransferModel simulated = record(QStringLiteral("LI.FI"));
    simulated.isSimulated = true;
    EXPECT_EQ(reconcile(simulated), simulated);
    server.clearRequests();

    // A source the chain does not know (yet) is pending, also after being in transit.
    receipts.clear();
    const BridgeTransferModel pending = reconcile(record(QStringLiteral("LI.FI")));
    EXPECT_EQ(pending.status, BridgeTransferStatus::pending);
    EXPECT_EQ(pending.statusSource, QStringLiteral("Source tx pending confirmation"));
    EXPECT_EQ(statusRequests(QStringLiteral("/v1/status")), 0);
}

} // namespace
} // namespace corvane::test
