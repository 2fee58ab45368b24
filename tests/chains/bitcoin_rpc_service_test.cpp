#include "core/bitcoin/btc_address_balance.h"
#include "core/bitcoin/btc_rpc_service.h"
#include "core/chain_registry.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "utils/errors.h"

#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kTxid = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90");

class BitcoinRpcServiceTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        NonEvmRetryExecutor::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
    }
    void TearDown() override
    {
        NonEvmRetryExecutor::setPauseForTests(nullptr);
        ChainRegistry::resetInstanceForTests();
        PlatformTest::TearDown();
    }

    QString base(const LocalHttpServer& server, const QString& suffix = QString()) const
    {
        return server.url().toString() + suffix;
    }

    template <typename T>
    QString failureOf(QCoro::Task<T>&& task)
    {
        try {
            await(std::move(task));
        } catch (const AppError& e) {
            return e.message();
        }
        return QStringLiteral("<no failure>");
    }

    LocalHttpServer server;
};

TEST_F(BitcoinRpcServiceTest, EndpointListDropsBlanksAndRepeats)
{
    struct Case {
        QString primary;
        QStringList fallbacks;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"https://a", {"https://a"}, {"https://a"}},
        {"https://a", {"  ", "https://b", "https://a", "https://b"}, {"https://a", "https://b"}},
        {"", {"https://b"}, {"https://b"}},
        // Untrimmed comparison: the blank-padded copy is a second entry.
        {"https://a", {" https://a"}, {"https://a", " https://a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(BtcRpcService(c.primary, c.fallbacks).baseUrls(), c.expected) << c.primary.toStdString();
}

TEST_F(BitcoinRpcServiceTest, RequestPathsJoinTheBaseWithOneSlashAndKeepItsPrefix)
{
    server.route("GET", "/api/address/bc1qx", ScriptedResponse::json(R"({"chain_stats":{}})"));
    BtcRpcService rpc(base(server, "/api///"), {});
    EXPECT_EQ(rpc.requestUrl("/tx/1").toString(), base(server, "/api/tx/1"));
    const QJsonObject summary = await(rpc.getAddressSummary("bc1qx"));
    EXPECT_TRUE(summary.contains("chain_stats"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).path, "/api/address/bc1qx");
}

TEST_F(BitcoinRpcServiceTest, FailedAttemptsRotateThroughTheEndpoints)
{
    LocalHttpServer other;
    // Time-outs rather than dropped connections: the network stack retries a dropped GET on
    // its own, which would blur the count of attempts per endpoint.
    ScriptedResponse slow = ScriptedResponse::json("[]");
    slow.delayMs = 1000;
    server.route("GET", "*", slow);
    other.route("GET", "*", slow);
    BtcRpcService rpc(base(server), {base(other)}, std::chrono::milliseconds(100));

    const QString message = failureOf(rpc.getUtxos("bc1qx"));
    EXPECT_EQ(message, "Bitcoin /address/bc1qx/utxo timed out. Please retry.");
    EXPECT_EQ(server.requests().size(), 2);  // attempts 1 and 3
    EXPECT_EQ(other.requests().size(), 1);   // attempt 2

    // A rotation lasts for the client: the next request starts where the last one ended.
    server.clearRoutes();
    other.clearRoutes();
    other.route("GET", "/address/bc1qx/utxo", ScriptedResponse::json("[]"));
    server.route("GET", "*", slow);
    EXPECT_TRUE(await(rpc.getUtxos("bc1qx")).isEmpty());
}

TEST_F(BitcoinRpcServiceTest, AnHttpStatusEndsTheAttemptsWithTheMappedText)
{
    server.route("GET", "*", ScriptedResponse::json(R"({"error":"x"})", 500));
    BtcRpcService rpc(base(server), {});
    EXPECT_EQ(failureOf(rpc.getTransaction(kTxid)), "Bitcoin request failed during /tx/" + kTxid + ".");
    EXPECT_EQ(server.requests().size(), 1);

    server.clearRoutes();
    server.route("GET", "*", ScriptedResponse::json("{}", 429));
    EXPECT_EQ(failureOf(rpc.getTransaction(kTxid)), "Bitcoin RPC rate-limited. Switching endpoint may help.");
}

TEST_F(BitcoinRpcServiceTest, AnswersOfTheWrongShape)
{
    BtcRpcService rpc(base(server), {});
    // An empty 2xx body reads as an empty object: zero balances, no outputs.
    server.route("GET", "/address/a", ScriptedResponse::text(""));
    server.route("GET", "/address/a/utxo", ScriptedResponse::text("  "));
    EXPECT_TRUE(await(rpc.getAddressSummary("a")).isEmpty());
    EXPECT_TRUE(await(rpc.getUtxos("a")).isEmpty());

    server.clearRoutes();
    server.route("GET", "/address/a", ScriptedResponse::json("[1]"));
    server.route("GET", "/address/a/txs", ScriptedResponse::json("{\"a\":1}"));
    server.route("GET", "/tx/t", ScriptedResponse::json("42"));
    server.route("GET", "/v1/fees/recommended", ScriptedResponse::json("\"fast\""));
    EXPECT_EQ(failureOf(rpc.getAddressSummary("a")), "Invalid address summary response");
    EXPECT_TRUE(await(rpc.getAddressTransactions("a", 40)).isEmpty());
    EXPECT_EQ(failureOf(rpc.getTransaction("t")), "Invalid transaction response for t");
    EXPECT_EQ(failureOf(rpc.getRecommendedFees()), "Invalid fees response");

    server.clearRoutes();
    server.route("GET", "/address/a", ScriptedResponse::text("<html>busy</html>"));
    EXPECT_EQ(failureOf(rpc.getAddressSummary("a")), "Invalid data for /address/a on Bitcoin.");
}

TEST_F(BitcoinRpcServiceTest, TransactionsAreCutToTheLimit)
{
    QByteArray list = "[";
    for (int i = 0; i < 25; ++i) list += (i ? "," : "") + QByteArray("{\"txid\":\"t") + QByteArray::number(i) + "\"}";
    list += "]";
    server.route("GET", "/address/a/txs", ScriptedResponse::json(list));
    BtcRpcService rpc(base(server), {});
    EXPECT_EQ(await(rpc.getAddressTransactions("a", 40)).size(), 25);
    const QJsonArray cut = await(rpc.getAddressTransactions("a", 3));
    ASSERT_EQ(cut.size(), 3);
    EXPECT_EQ(cut.at(2).toObject().value("txid").toString(), "t2");
}

TEST_F(BitcoinRpcServiceTest, BroadcastPostsTheHexAndAcceptsOnlyATxid)
{
    struct Case {
        QByteArray body;
        int status;
        QString expected;  // txid, or the failure text
    };
    const QList<Case> cases = {
        {kTxid.toUtf8() + "\n", 200, kTxid},
        {kTxid.toUpper().toUtf8(), 200, kTxid},
        {"", 200, "Invalid data for broadcast on Bitcoin."},
        // Long enough to pass a length test, yet no transaction id.
        {"<html><body>Service temporarily unavailable</body></html>", 200, "Invalid data for broadcast on Bitcoin."},
        {"sendrawtransaction RPC error: bad-txns-inputs-missingorspent", 400,
         "Bitcoin request failed during broadcast."},
    };
    for (const Case& c : cases) {
        server.clearRoutes();
        server.clearRequests();
        server.route("POST", "/tx", ScriptedResponse::text(c.body, c.status));
        BtcRpcService rpc(base(server), {});
        QString outcome;
        try {
            outcome = await(rpc.broadcastRawTransaction("0200abcd"));
        } catch (const AppError& e) {
            outcome = e.message();
        }
        EXPECT_EQ(outcome, c.expected) << c.body.constData();
        ASSERT_FALSE(server.requests().isEmpty());
        EXPECT_EQ(server.requests().at(0).body, "0200abcd");
        EXPECT_EQ(server.requests().at(0).header("Content-Type"), "text/plain");
    }
}

TEST_F(BitcoinRpcServiceTest, ARepeatTheNodeAlreadyHasIsSuccess)
{
    LocalHttpServer other;
    ScriptedResponse drop;
    drop.dropConnection = true;
    server.route("POST", "/tx", drop);
    other.route("POST", "/tx", ScriptedResponse::text("sendrawtransaction RPC error: {\"code\":-27,\"message\":\"Transaction already in block chain\"}", 400));

    BtcRpcService rpc(base(server), {base(other)});
    EXPECT_EQ(await(rpc.broadcastRawTransaction("0200abcd", kTxid)), kTxid);
    EXPECT_EQ(other.requests().at(0).body, "0200abcd");

    // Without the id the refusal cannot be matched to this transaction: the attempts go on
    // and the last one's error is reported.
    BtcRpcService blind(base(server), {base(other)});
    EXPECT_EQ(failureOf(blind.broadcastRawTransaction("0200abcd")), "Bitcoin network error during broadcast.");
}

TEST_F(BitcoinRpcServiceTest, ATimeoutIsReportedAsOne)
{
    ScriptedResponse slow = ScriptedResponse::json("{}");
    slow.delayMs = 2000;
    server.route("GET", "*", slow);
    BtcRpcService rpc(base(server), {}, std::chrono::milliseconds(100));
    EXPECT_EQ(failureOf(rpc.getRecommendedFees()), "Bitcoin /v1/fees/recommended timed out. Please retry.");
}

TEST_F(BitcoinRpcServiceTest, BlankPrimaryWithoutFallbacksFailsThroughTheMapper)
{
    BtcRpcService rpc("", {});
    const QString message = failureOf(rpc.getUtxos("a"));
    EXPECT_TRUE(message.startsWith("Bitcoin ")) << message.toStdString();
}

TEST_F(BitcoinRpcServiceTest, WithFallbacksTakesTheRegistryFallbacks)
{
    const QString primary = ChainRegistry::instance().rpcUrl(ChainFamily::bitcoin);
    const BtcRpcService rpc = BtcRpcService::withFallbacks(primary);
    const QStringList urls = rpc.baseUrls();
    ASSERT_FALSE(urls.isEmpty());
    EXPECT_EQ(urls.first(), primary);
    EXPECT_EQ(urls.mid(1), ChainRegistry::instance().rpcFallbackUrls(ChainFamily::bitcoin, primary));
}

} // namespace

namespace {

TEST_F(BitcoinRpcServiceTest, AddressBalanceFromTheSummary)
{
    server.route("GET", "/address/a", ScriptedResponse::json(
        R"({"chain_stats":{"funded_txo_sum":150000,"spent_txo_sum":50000},"mempool_stats":{"spent_txo_sum":20000}})"));
    server.route("GET", "/address/empty", ScriptedResponse::text(""));
    server.route("GET", "/address/bad", ScriptedResponse::json(R"({"chain_stats":{"funded_txo_sum":"lots"}})"));
    BtcRpcService rpc(base(server), {});
    EXPECT_EQ(await(BtcAddressBalance::load(rpc, "a")), (BtcAddressBalance{100000, -20000}));
    EXPECT_EQ(await(BtcAddressBalance::load(rpc, "empty")), (BtcAddressBalance{0, 0}));
    EXPECT_EQ(failureOf(BtcAddressBalance::load(rpc, "bad")), "Invalid address summary response");
}

} // namespace
