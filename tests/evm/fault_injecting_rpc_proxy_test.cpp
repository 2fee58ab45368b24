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
    ProxyAction next;
    bool asError = false;
    proxy.setRule([&](const QString&, const QJsonObject& request, int) {
        return asError ? ProxyAction::rpcError(request, -32005, "limit exceeded") : next;
    });
    // Generous on a busy machine: only the hanging case below waits for its time-out.
    auto post = [&proxy](milliseconds timeout = milliseconds(10'000)) {
        return EvmJsonRpcClient::post(proxy.url(), "eth_blockNumber", {}, timeout);
    };

    // Qt repeats a request whose connection closed before any answer once by itself, so
    // the node may act on a lost request more than once.
    next = ProxyAction::forwardThenDrop();
    EXPECT_THROW(await(post()), SocketException);
    EXPECT_GE(upstreamCalls, 1);
    EXPECT_EQ(proxy.forwarded("eth_blockNumber"), upstreamCalls);

    upstreamCalls = 0;
    next = ProxyAction::forward();
    EXPECT_EQ(await(post()).value("result"), QJsonValue("0x10"));
    EXPECT_EQ(upstreamCalls, 1);

    upstreamCalls = 0;
    asError = true;
    EXPECT_EQ(await(post()).value("error").toObject().value("code").toInt(), -32005);
    asError = false;
    next = ProxyAction::http(429);
    try {
        await(post());
        ADD_FAILURE() << "no error";
    } catch (const RpcResponseError& error) {
        EXPECT_EQ(error.httpStatus(), 429);
    }
    next = ProxyAction::drop();
    EXPECT_THROW(await(post()), SocketException);
    EXPECT_EQ(upstreamCalls, 0);

    next = ProxyAction::forwardThenHang();
    EXPECT_THROW(await(post(milliseconds(500))), TimeoutException);
    EXPECT_EQ(upstreamCalls, 1);
}

} // namespace
} // namespace corvane::test
