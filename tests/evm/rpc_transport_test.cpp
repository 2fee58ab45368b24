#include "rpc_test_fixture.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

TEST(RpcServiceUrls, KeepsTrimmedDistinctUrlsInOrderAndRefusesNone)
{
    const RpcService service(" https://a.example/rpc ", {"https://a.example/rpc", "", "  ", "https://b.example", "https://a.example/rpc"});
    EXPECT_EQ(service.rpcUrls(), (QStringList{"https://a.example/rpc", "https://b.example"}));
    EXPECT_EQ(service.activeRpcUrl(), "https://a.example/rpc");

    try {
        RpcService empty("  ", {"", " "});
        FAIL() << "constructed without a URL";
    } catch (const InvalidArgumentError& error) {
        EXPECT_EQ(error.message(), "At least one RPC URL is required");
    }
}

TEST(RpcServiceUrls, SanitisesToSchemeAndHost)
{
    EXPECT_EQ(RpcService::sanitiseRpcUrl("https://user:key@node.example:8545/v3/secret?apikey=1"), "https://node.example");
    EXPECT_EQ(RpcService::sanitiseRpcUrl("not a url"), "rpc_endpoint");
}

TEST(RpcRetryPolicy, DelaysStayWithinTheJitterBand)
{
    std::mt19937_64 random(7);
    const RpcRetryPolicy read = RpcRetryPolicy::read();
    const RpcRetryPolicy write = RpcRetryPolicy::write();
    for (int i = 0; i < 200; ++i) {
        const auto first = read.delayForAttempt(0, random).count();
        const auto second = read.delayForAttempt(1, random).count();
        EXPECT_TRUE(first >= 165 && first <= 275) << first;
        EXPECT_TRUE(second >= 330 && second <= 550) << second;
        const auto writeSecond = write.delayForAttempt(1, random).count();
        EXPECT_TRUE(writeSecond >= 720 && writeSecond <= 1080) << writeSecond;
        EXPECT_LE(read.delayForAttempt(40, random).count(), 3000);
        EXPECT_LE(read.delayForAttempt(70, random).count(), 3000);
    }
    EXPECT_EQ(read.delayForAttempt(-1, random).count(), 0);
}

class RpcTransportTest : public RpcTest {};

TEST_F(RpcTransportTest, ScoresFollowSuccessesAndFailures)
{
    auto service = client({"/a", "/b"});
    const QString a = service->rpcUrls()[0];
    EXPECT_EQ(service->overallHealthStatus(), RpcHealthStatus::healthy);
    EXPECT_EQ(toString(service->overallHealthStatus()), "RpcHealthStatus.healthy");
    for (const RpcEndpointHealth& health : service->endpointHealth()) EXPECT_EQ(health.score, 70);

    for (int i = 0; i < 15; ++i) service->recordSuccess(a);
    EXPECT_EQ(service->endpointHealth().front(), (RpcEndpointHealth{a, 100, false}));
    service->recordFailure(a, AppError(QString(300, u'x')));
    EXPECT_EQ(service->endpointHealth().front().score, 83);
    EXPECT_EQ(service->lastError(a), QString(220, u'x') + "...");
}

TEST_F(RpcTransportTest, ThirdConsecutiveFailureOpensTheCircuitForTwentySecondsWithJitter)
{
    int healthChanges = 0;
    auto service = client({"/a"}, {std::nullopt, [&healthChanges] { ++healthChanges; }});
    const QString a = service->rpcUrls()[0];
    service->recordFailure(a, SocketException("reset"));
    service->recordFailure(a, SocketException("reset"));
    EXPECT_EQ(degraded, QStringList{"http://127.0.0.1"});
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(service->overallHealthStatus(), RpcHealthStatus::degraded);
    service->recordFailure(a, SocketException("reset"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0], (QPair<QString, QString>{"SocketException", "http://127.0.0.1"}));
    EXPECT_EQ(healthChanges, 3);
    EXPECT_EQ(service->overallHealthStatus(), RpcHealthStatus::circuitOpen);

    clock->advance(13999);  // the shortest cool-down is 20 s - 30 %
    EXPECT_TRUE(service->endpointHealth().front().circuitOpen);
    clock->advance(12002);  // past the longest, 20 s + 30 %
    EXPECT_FALSE(service->endpointHealth().front().circuitOpen);
}

struct BadAnswer {
    const char* name;
    ScriptedResponse response;
    const char* lastError;     // nullptr: any text
    const char* errorClass;
};

TEST_F(RpcTransportTest, AnswersThatAreNotJsonRpcAreEndpointFailures)
{
    ScriptedResponse html = ScriptedResponse::json("<!DOCTYPE html><html>busy</html>");
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    const QList<BadAnswer> cases{
        {"server error", ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})", 503), "HTTP 503", "RpcResponseException"},
        {"plain text with JSON", ScriptedResponse::text(R"({"jsonrpc":"2.0","result":"0x1"})"),
         "Unexpected RPC content type: text/plain", "RpcResponseException"},
        {"HTML page", html, "Non-JSON RPC response", "RpcResponseException"},
        {"malformed JSON", ScriptedResponse::json(R"({"jsonrpc":"2.0","result":)"), "Invalid RPC payload", "RpcResponseException"},
        {"JSON array", ScriptedResponse::json(R"([{"jsonrpc":"2.0","result":"0x1"}])"), "Invalid RPC payload", "RpcResponseException"},
        {"another request's id", ScriptedResponse::json(R"({"jsonrpc":"2.0","id":42,"result":"0x1"})"),
         "Mismatched RPC response id", "RpcResponseException"},
        {"dropped connection", dropped, nullptr, "SocketException"},
    };
    for (const BadAnswer& bad : cases) {
        SCOPED_TRACE(bad.name);
        server.clearRequests();
        degraded.clear();
        failed.clear();
        server.route("POST", "/bad", bad.response);
        auto service = client({"/bad"});

        const auto answer = await(service->rpcPostWithFailover("eth_blockNumber", {}));
        EXPECT_FALSE(answer.has_value());
        // Qt's network layer may resend once on a connection closed without an answer.
        EXPECT_GE(server.requests().size(), 3);
        if (!bad.response.dropConnection) {
            EXPECT_EQ(server.requests().size(), 3);
        }
        const auto lastError = service->lastError(service->activeRpcUrl());
        ASSERT_TRUE(lastError.has_value());
        if (bad.lastError) {
            EXPECT_EQ(*lastError, bad.lastError);
        }
        EXPECT_EQ(degraded.size(), 1);
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed[0].first, bad.errorClass);

        try {
            await(service->rawRequest("eth_blockNumber"));
            ADD_FAILURE() << "rawRequest succeeded";
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), "RPC request failed: eth_blockNumber");
        }
    }
}

TEST_F(RpcTransportTest, AnAnswerAfterTheTimeOutIsATimeout)
{
    ScriptedResponse slow = result(QJsonValue(), "0x1");
    slow.delayMs = 3000;
    server.route("POST", "/slow", slow);
    auto service = client({"/slow"});
    EXPECT_THROW(await(service->postJsonRpc("eth_blockNumber", {}, milliseconds(100))), TimeoutException);
}

TEST_F(RpcTransportTest, ANodeErrorAnswerIsAnAnswerNotAFailedEndpoint)
{
    node("/a", [](const QString&, const QJsonArray&, const QJsonValue& id) {
        return error(id, {{"code", 3}, {"message", " execution reverted "}});
    });
    node("/b", [](const QString&, const QJsonArray&, const QJsonValue& id) { return result(id, "0x1"); });
    auto service = client({"/a", "/b"});

    try {
        await(service->rawRequest("eth_call", {QJsonObject{}, "latest"}));
        ADD_FAILURE() << "no error";
    } catch (const RpcJsonRpcError& error) {
        EXPECT_EQ(error.message(), "execution reverted");
        EXPECT_EQ(error.error().toObject().value("code").toInt(), 3);
    }
    EXPECT_THROW(await(service->rpcPostWithFailover("eth_call", {})), RpcJsonRpcError);
    EXPECT_THROW(await(service->runWithFailover("eth_call", {})), RpcJsonRpcError);
    const auto accepted = await(service->rpcPostWithFailover("eth_call", {}, true));
    ASSERT_TRUE(accepted.has_value());
    EXPECT_TRUE(accepted->contains("error"));

    EXPECT_EQ(pathsHit(), (QStringList{"/a", "/a", "/a", "/a"}));
    EXPECT_TRUE(degraded.isEmpty());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(service->endpointHealth().front().score, 78);  // four successes
}

TEST(RpcErrorMessage, PrefersMessageThenCode)
{
    const QList<QPair<QJsonValue, QString>> cases{
        {QJsonObject{{"code", -32000}, {"message", "  nonce too low "}}, "nonce too low"},
        {QJsonObject{{"code", -32000}}, "RPC error code -32000"},
        {QJsonObject{{"code", 3}, {"message", "   "}}, "RPC error code 3"},
        {QJsonObject{{"data", "0x"}}, R"({"data":"0x"})"},
        {QJsonValue("plain"), "plain"},
    };
    for (const auto& [error, expected] : cases) EXPECT_EQ(EvmJsonRpcClient::errorMessage(error), expected);
}

TEST_F(RpcTransportTest, FailoverOpensCircuitsMovesTrafficAndReadmitsTheEarliest)
{
    bool failA = true;
    bool failB = false;
    auto answerOrFail = [](const bool& fail) {
        return [&fail](const QString&, const QJsonArray&, const QJsonValue& id) {
            return fail ? ScriptedResponse::json("{}", 500) : result(id, "0x10");
        };
    };
    node("/a", answerOrFail(failA));
    node("/b", answerOrFail(failB));
    auto service = client({"/a", "/b"});
    const QString a = service->rpcUrls()[0];
    const QString b = service->rpcUrls()[1];

    // a fails twice (degraded), then b answers.
    EXPECT_EQ(await(service->rawRequest("eth_blockNumber")), QJsonValue("0x10"));
    EXPECT_EQ(pathsHit(), (QStringList{"/a", "/a", "/b"}));
    EXPECT_EQ(degraded.size(), 1);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(service->activeRpcUrl(), b);

    // b fails too; a's third failure opens its circuit, reported once.
    server.clearRequests();
    failB = true;
    EXPECT_FALSE(await(service->rpcPostWithFailover("eth_blockNumber", {})).has_value());
    EXPECT_EQ(pathsHit(), (QStringList{"/b", "/a", "/b"}));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].first, "RpcResponseException");

    // With a's circuit open, traffic stays on b.
    server.clearRequests();
    failB = false;
    clock->advance(13000);
    EXPECT_EQ(await(service->rawRequest("eth_blockNumber")), QJsonValue("0x10"));
    EXPECT_EQ(pathsHit(), QStringList{"/b"});

    // b opens as well, later than a.
    server.clearRequests();
    failB = true;
    EXPECT_FALSE(await(service->rpcPostWithFailover("eth_blockNumber", {})).has_value());
    EXPECT_EQ(pathsHit(), (QStringList{"/b", "/b", "/b"}));
    EXPECT_EQ(failed.size(), 2);
    EXPECT_EQ(service->overallHealthStatus(), RpcHealthStatus::circuitOpen);

    // Every circuit open: the request still goes out, to a, whose cool-down ends first.
    server.clearRequests();
    failA = false;
    EXPECT_EQ(await(service->rawRequest("eth_blockNumber")), QJsonValue("0x10"));
    EXPECT_EQ(pathsHit(), QStringList{"/a"});
    const QList<RpcEndpointHealth> health = service->endpointHealth();
    EXPECT_EQ(health[0].url, a);
    EXPECT_FALSE(health[0].circuitOpen);
    EXPECT_EQ(health[1].url, b);
    EXPECT_TRUE(health[1].circuitOpen);
    EXPECT_EQ(failed.size(), 2);
}

TEST(RpcTemporaryNodeError, RateLimitsAndLaggingNodesAreNotAnswers)
{
    const QList<QPair<QJsonObject, bool>> cases{
        {{{"code", -32005}, {"message", "limit exceeded"}}, true},
        {{{"code", -32005}}, true},
        {{{"code", -32000}, {"message", "daily request count exceeded, request rate limited"}}, true},
        {{{"code", -32000}, {"message", "Too Many Requests"}}, true},
        {{{"code", 429}, {"message", "slow down"}}, true},
        {{{"code", -32000}, {"message", "header not found"}}, true},
        {{{"code", -32000}, {"message", "missing trie node 7e5a (path ) <nil>"}}, true},
        {{{"code", -32603}, {"message", "request timed out"}}, true},
        {{{"code", 3}, {"message", "execution reverted"}}, false},
        {{{"code", 3}, {"message", "execution reverted: auction timeout"}}, false},
        {{{"code", -32000}, {"message", "nonce too low"}}, false},
        {{{"code", -32000}, {"message", "insufficient funds for gas * price + value"}}, false},
        {{{"code", -32601}, {"message", "the method eth_foo does not exist"}}, false},
    };
    for (const auto& [error, temporary] : cases)
        EXPECT_EQ(EvmJsonRpcClient::isTemporaryNodeError(error), temporary) << EvmJsonRpcClient::errorMessage(error).toStdString();
}

TEST_F(RpcTransportTest, RateLimitedOrLaggingPrimaryFailsOverForEveryRead)
{
    const QString address = "0x3535353535353535353535353535353535353535";
    const QString hash = "0x" + QString(64, u'a');
    node("/good", [&](const QString& method, const QJsonArray&, const QJsonValue& id) {
        if (method == "eth_getBalance") return result(id, "0x5");
        if (method == "eth_getTransactionCount") return result(id, "0x7");
        if (method == "eth_chainId") return result(id, "0x1");
        if (method == "eth_estimateGas") return result(id, "0x5208");
        if (method == "eth_getTransactionReceipt") return result(id, QJsonObject{{"status", "0x1"}, {"blockNumber", "0x9"}});
        if (method == "eth_getTransactionByHash") return result(id, QJsonObject{{"from", address}, {"to", address}});
        return result(id, "0x10");
    });
    const QList<QPair<const char*, ScriptedResponse>> faults{
        {"-32005", error(QJsonValue(), {{"code", -32005}, {"message", "limit exceeded"}})},
        {"rate limit text", error(QJsonValue(), {{"code", -32000}, {"message", "rate limit reached"}})},
        {"HTTP 429", ScriptedResponse::json(R"({"error":"too many requests"})", 429)},
        {"header not found", error(QJsonValue(), {{"code", -32000}, {"message", "header not found"}})},
        {"missing trie node", error(QJsonValue(), {{"code", -32000}, {"message", "missing trie node abc"}})},
    };
    using Read = std::function<QString(RpcService&)>;
    const QList<QPair<const char*, Read>> reads{
        {"raw request", [](RpcService& s) { return await(s.rawRequest("eth_blockNumber")).toString(); }},
        {"balance", [&](RpcService& s) { return toDecimalString(await(s.getBalance(address))); }},
        {"nonce", [&](RpcService& s) { return toDecimalString(await(s.getPendingNonce(address))); }},
        {"chain id", [](RpcService& s) { return QString::number(await(s.getChainId())); }},
        {"estimate", [&](RpcService& s) {
             EvmCallRequest call;
             call.from = address;
             call.to = address;
             return QString::number(await(s.estimateGas(call)));
         }},
        {"receipt", [&](RpcService& s) { return QString::number(await(s.getTransactionReceipt(hash))->blockNumber.value_or(0)); }},
        {"read-back", [&](RpcService& s) { return await(s.getTransactionPayloadByHash(hash))->from; }},
    };
    const QStringList expected{"0x10", "5", "7", "1", "21000", "9", address};
    for (const auto& [faultName, fault] : faults) {
        server.route("POST", "/limited", fault);
        for (qsizetype i = 0; i < reads.size(); ++i) {
            SCOPED_TRACE(std::string(faultName) + ", " + reads[i].first);
            auto service = client({"/limited", "/good"});
            EXPECT_EQ(reads[i].second(*service), expected[i]);
            EXPECT_EQ(service->activeRpcUrl(), service->rpcUrls()[1]);
            EXPECT_TRUE(service->lastError(service->rpcUrls()[0]).has_value());
            EXPECT_LT(service->endpointHealth().back().score, 70);
        }
    }
}

} // namespace
} // namespace corvane::test
