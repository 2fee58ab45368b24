#include "rpc_test_fixture.h"

#include "core/evm/evm_rpc_validator.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class EvmRpcValidatorTest : public RpcTest {
protected:
    /// A node for `chainId`; `failing` names a method it refuses.
    void chainNode(const QString& path, const QString& chainIdHex, const QString& failing = {})
    {
        node(path, [chainIdHex, failing](const QString& method, const QJsonArray&, const QJsonValue& id) {
            if (method == failing) return error(id, {{"code", -32601}, {"message", "method not found"}});
            if (method == "eth_chainId") return result(id, chainIdHex);
            if (method == "eth_feeHistory") return result(id, QJsonObject{{"baseFeePerGas", QJsonArray{"0x1"}}});
            return result(id, "0x");
        });
    }
    EvmRpcValidationResult validate(qint64 chainId, const QStringList& paths)
    {
        QStringList urls;
        for (const QString& path : paths) urls.append(path.startsWith('/') ? server.url(path).toString() : path);
        return await(EvmRpcValidator::validateRpcUrlsForChainId(chainId, urls));
    }
    QStringList methodsTo(const QString& path) const
    {
        QStringList methods;
        for (const RecordedRequest& request : server.requestsTo(path))
            methods.append(QJsonDocument::fromJson(request.body).object().value("method").toString());
        return methods;
    }
};

TEST_F(EvmRpcValidatorTest, NothingToProbe)
{
    const EvmRpcValidationResult outcome = validate(1, {"", "  ", "wss://node.example/ws", "not a url"});
    EXPECT_FALSE(outcome.isValid());
    EXPECT_EQ(outcome.error, "No valid RPC URLs provided");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(EvmRpcValidatorTest, KeepsMatchingNodesInOrderAndProbesFeeHistoryOnce)
{
    chainNode("/good1", "0xa");
    chainNode("/other", "0x1");
    chainNode("/nocall", "0xa", "eth_call");
    chainNode("/good2", "0xa", "eth_feeHistory");
    server.route("POST", "/html", ScriptedResponse::text("<!DOCTYPE html><html>Bad gateway</html>"));
    const QString good1 = server.url("/good1").toString();
    const EvmRpcValidationResult outcome =
        validate(10, {"/html", "/other", "/good1", " " + good1 + " ", "/nocall", "/good2"});
    ASSERT_TRUE(outcome.isValid());
    EXPECT_EQ(outcome.validUrls, (QStringList{good1, server.url("/good2").toString()}));
    EXPECT_TRUE(outcome.supportsEip1559);
    EXPECT_EQ(methodsTo("/other"), QStringList{"eth_chainId"});  // wrong chain: no core reads
    EXPECT_EQ(methodsTo("/nocall"), (QStringList{"eth_chainId", "eth_getBalance", "eth_call"}));
    EXPECT_EQ(methodsTo("/good1"), (QStringList{"eth_chainId", "eth_getBalance", "eth_call", "eth_feeHistory"}));
    EXPECT_EQ(methodsTo("/good2"), (QStringList{"eth_chainId", "eth_getBalance", "eth_call"}));
}

TEST_F(EvmRpcValidatorTest, NoGoodNodeNamesTheChain)
{
    chainNode("/other", "0x1");
    server.route("POST", "/down", ScriptedResponse::json("{}", 503));
    server.route("POST", "/garbage", ScriptedResponse::json("{\"jsonrpc\":\"2.0\",\"id\":1}"));
    const EvmRpcValidationResult outcome = validate(10, {"/other", "/down", "/garbage"});
    EXPECT_FALSE(outcome.isValid());
    EXPECT_TRUE(outcome.validUrls.isEmpty());
    EXPECT_FALSE(outcome.supportsEip1559);
    EXPECT_EQ(outcome.error, "RPC validation failed. Ensure the endpoint is reachable and matches chainId 10.");
}

} // namespace
} // namespace corvane::test
