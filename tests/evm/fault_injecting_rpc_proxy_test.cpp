// The proxy that the node tests put in front of the real node fails the way a network does.
#include "rpc_test_fixture.h"
#include "support/fault_injecting_rpc_proxy.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

class FaultInjectingRpcProxyTest : public RpcTest {};

TEST_F(FaultInjectingRpcProxyTest, LosesAnswersAfterTheNodeActedAndFakesBusyNodes)
{
    int upstreamCalls = 0;
    node("/node", [&upstreamCalls](const QString&, const QJsonArray&, const QJsonValue& id) {
        ++upstreamCalls;
        return result(id, "0x10");
    });
    FaultInjectingRpcProxy proxy(server.url("/node"));
    proxy.setRule([](const QString&, const QJsonObject& request, int previous) {
        switch (previous) {
        case 0: return ProxyAction::forwardThenDrop();
        case 1: return ProxyAction::forward();
        case 2: return ProxyAction::rpcError(request, -32005, "limit exceeded");
        case 3: return ProxyAction::http(429);
        case 4: return ProxyAction::forwardThenHang();
        default: return ProxyAction::drop();
        }
    });
    auto post = [&proxy] { return EvmJsonRpcClient::post(proxy.url(), "eth_blockNumber", {}, milliseconds(500)); };

    EXPECT_THROW(await(post()), SocketException);
    EXPECT_EQ(upstreamCalls, 1);  // the node acted; only the answer was lost
    EXPECT_EQ(await(post()).value("result"), QJsonValue("0x10"));
    const QJsonObject limited = await(post());
    EXPECT_EQ(limited.value("error").toObject().value("code").toInt(), -32005);
    try {
        await(post());
        ADD_FAILURE() << "no error";
    } catch (const RpcResponseError& error) {
        EXPECT_EQ(error.httpStatus(), 429);
    }
    EXPECT_THROW(await(post()), TimeoutException);
    EXPECT_EQ(upstreamCalls, 3);
    EXPECT_THROW(await(post()), SocketException);
    EXPECT_EQ(upstreamCalls, 3);
    EXPECT_EQ(proxy.received("eth_blockNumber"), 6);
    EXPECT_EQ(proxy.forwarded("eth_blockNumber"), 3);
}

} // namespace
} // namespace corvane::test
