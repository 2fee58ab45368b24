// Sends and reads against the real local node behind a proxy that loses answers after the
// node acted, or stands in for a rate-limited or lagging node: whatever is lost, one user
// action is at most one transaction on chain, and a payment the node holds is never
// reported as failed.
#include "core/rpc_service.h"
#include "local_evm_node.h"
#include "support/coro.h"
#include "support/fault_injecting_rpc_proxy.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// Account 0 of the node's deterministic wallet.
const char* kFundedKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
const QString kSendRawTransaction = "eth_sendRawTransaction";

// Each test works with two kinds of client. The inherited service is the plain reference for
// nonces, balances and receipts, while clients made by clientOf go through a proxy and meet the
// faults. Checks made through service are therefore not bent by the proxy's rules.
class EvmLocalNodeFaultTest : public LocalEvmNodeTest {
protected:
    static EvmPrivateKey fundedKey() { return EvmPrivateKey(SecretBytes(QByteArray::fromHex(kFundedKeyHex))); }

    /// A client of `urls` with the retry waits cut short.
    std::shared_ptr<RpcService> clientOf(const QString& primary, const QStringList& fallbacks = {})
    {
        // The expected chain id is fixed to that of the local node. The fallbacks are empty unless
        // a test passes them, so a fault on the primary then has no other endpoint to escape to.
        auto client = std::make_shared<RpcService>(primary, fallbacks, RpcService::Options{LocalEvmNode::chainId, {}});
        client->readRetryPolicy = {3, milliseconds(10), milliseconds(10), 0.0};
        client->writeRetryPolicy = {3, milliseconds(10), milliseconds(10), 0.0};
        // This bounds the wait for a broadcast whose answer never comes, so a hanging proxy costs
        // a test about a second and a half per lost answer.
        client->broadcastTimeout = milliseconds(1500);
        return client;
    }

    // Only the first field is filled; the two empty optionals leave the transfer with a plain gas
    // price. The price is read through service, so proxy rules do not affect it.
    EvmGasFees legacyFees() { return {await(service->getGasPriceReliably()), std::nullopt, std::nullopt}; }

    /// This local node mines a second copy of a nonce-0 transaction again under the same hash
    /// (a fault of the node: a real one refuses it for its nonce), so the copies these tests
    /// provoke must carry a later nonce.
    void useUpNonceZero()
    {
        const EvmPrivateKey key = fundedKey();
        // Any earlier transaction from this account has already used nonce 0, so the helper can be
        // called by several tests in any order and sends at most once.
        if (await(service->getPendingNonce(key.address())) > 0) return;
        const EvmBroadcastResult first =
            await(service->sendNativeTransaction(key, "0x1111111111111111111111111111111111111111", BigInt(1), legacyFees(), 21000));
        ASSERT_TRUE(first.isSent());
    }

    void expectMined(const QString& hash)
    {
        // The receipt is read once, without polling, so the transaction must already be mined when
        // this is called. The assertion below guards the dereference of an empty receipt.
        const auto receipt = await(service->getTransactionReceipt(hash));
        ASSERT_TRUE(receipt.has_value()) << hash.toStdString();
        EXPECT_EQ(receipt->succeeded, true);
    }
};

TEST_F(EvmLocalNodeFaultTest, ARetryAfterALostAnswerIsTheSameOneTransaction)
{
    useUpNonceZero();
    const EvmPrivateKey key = fundedKey();
    const QList<QPair<const char*, ProxyAction>> losses{
        {"connection dropped after the node answered", ProxyAction::forwardThenDrop()},
        {"answer never came", ProxyAction::forwardThenHang()},
    };
    int round = 0;
    for (const auto& [name, loss] : losses) {
        SCOPED_TRACE(name);
        // Round 0 pays 0x33…3 and round 1 pays 0x44…4. A recipient no other test here pays lets
        // the balance check use an exact amount; a reused one would carry over earlier payments.
        const QString recipient = QStringLiteral("0x%1").arg(QString(40, QChar(u'3' + round++)));
        FaultInjectingRpcProxy proxy(QUrl(node->url()));
        // Only the first broadcast loses its answer; later ones pass, so the retry hears from the
        // node. The init-capture copies the structured binding, which a plain capture cannot
        // portably do in C++17. A new proxy each round starts the count again.
        proxy.setRule([loss = loss](const QString& method, const QJsonObject&, int previous) {
            return method == kSendRawTransaction && previous == 0 ? loss : ProxyAction::forward();
        });
        auto viaProxy = clientOf(proxy.url());
        const BigInt nonce = await(service->getPendingNonce(key.address()));

        const EvmBroadcastResult outcome = await(viaProxy->sendNativeTransaction(key, recipient, BigInt(777), legacyFees(), 21000));
        EXPECT_TRUE(outcome.isSent());
        EXPECT_GE(proxy.forwarded(kSendRawTransaction), 2);  // the node saw the copy and refused it
        expectMined(outcome.hash);
        EXPECT_EQ(outcome.nonce, nonce);
        // A second payment would show here as 1554, and in the next check as a nonce two higher
        // instead of one.
        EXPECT_EQ(await(service->getBalance(recipient)), BigInt(777));
        EXPECT_EQ(await(service->getPendingNonce(key.address())), nonce + 1);
    }
}

TEST_F(EvmLocalNodeFaultTest, EveryAnswerLostIsMaybeSentWithTheHashTheNodeHolds)
{
    useUpNonceZero();
    const EvmPrivateKey key = fundedKey();
    const QString recipient = "0x5555555555555555555555555555555555555555";
    FaultInjectingRpcProxy proxy(QUrl(node->url()));
    // The rule ignores the count, so no broadcast is ever answered, while other methods such as
    // nonce reads still work.
    proxy.setRule([](const QString& method, const QJsonObject&, int) {
        return method == kSendRawTransaction ? ProxyAction::forwardThenDrop() : ProxyAction::forward();
    });
    auto viaProxy = clientOf(proxy.url());
    const BigInt nonce = await(service->getPendingNonce(key.address()));

    const EvmBroadcastResult outcome = await(viaProxy->sendNativeTransaction(key, recipient, BigInt(4242), legacyFees(), 21000));
    // The client has heard nothing about its broadcasts, so neither sent nor failed would be
    // honest. The outcome must still carry the hash, nonce and raw bytes, since the checks below
    // find and settle the payment with them.
    ASSERT_TRUE(outcome.isMaybeSent());
    EXPECT_GE(proxy.forwarded(kSendRawTransaction), 3);
    expectMined(outcome.hash);
    EXPECT_EQ(outcome.nonce, nonce);
    EXPECT_EQ(await(service->getBalance(recipient)), BigInt(4242));

    // Re-sending the recorded bytes settles it as sent and pays nothing more.
    const EvmBroadcastResult resent = await(service->sendRawSignedTransaction(outcome.raw));
    // These bytes are already mined, so sent means here that the payment is on chain, not that
    // this call put it there.
    EXPECT_TRUE(resent.isSent());
    EXPECT_EQ(resent.hash, outcome.hash);
    EXPECT_EQ(await(service->getBalance(recipient)), BigInt(4242));
    EXPECT_EQ(await(service->getPendingNonce(key.address())), nonce + 1);
}

TEST_F(EvmLocalNodeFaultTest, TwoSendsStartedTogetherAreMinedWithConsecutiveNonces)
{
    const EvmPrivateKey key = fundedKey();
    const QString recipient = "0x6666666666666666666666666666666666666666";
    const BigInt nonce = await(service->getPendingNonce(key.address()));
    // Fees are fetched once beforehand so that nothing is awaited between the two sends below.
    const EvmGasFees fees = legacyFees();

    auto first = service->sendNativeTransaction(key, recipient, BigInt(1), fees, 21000);
    // The second send is started before the first is awaited. Had both taken the same nonce, only
    // one could be mined. The values 1 and 2 differ, so the two are distinct transactions and the
    // total of 3 proves both arrived.
    auto second = service->sendNativeTransaction(key, recipient, BigInt(2), fees, 21000);
    const EvmBroadcastResult one = await(std::move(first));
    const EvmBroadcastResult two = await(std::move(second));
    ASSERT_TRUE(one.isSent());
    ASSERT_TRUE(two.isSent());
    expectMined(one.hash);
    expectMined(two.hash);
    const auto readOne = await(service->getTransactionPayloadByHash(one.hash));
    const auto readTwo = await(service->getTransactionPayloadByHash(two.hash));
    ASSERT_TRUE(readOne && readTwo);
    EXPECT_EQ(BigInt(readOne->nonce), nonce);
    EXPECT_EQ(BigInt(readTwo->nonce), nonce + 1);
    EXPECT_EQ(await(service->getBalance(recipient)), BigInt(3));
}

TEST_F(EvmLocalNodeFaultTest, ARateLimitedOrLaggingPrimaryFailsOverToAHealthyFallback)
{
    const EvmPrivateKey key = fundedKey();
    // Each fault is a function of the request because the RPC error answers are built from it; the
    // HTTP answer ignores it.
    const QList<QPair<const char*, std::function<ProxyAction(const QJsonObject&)>>> faults{
        {"-32005", [](const QJsonObject& request) { return ProxyAction::rpcError(request, -32005, "limit exceeded"); }},
        {"HTTP 429", [](const QJsonObject&) { return ProxyAction::http(429, "Too Many Requests", "text/plain"); }},
        {"header not found", [](const QJsonObject& request) { return ProxyAction::rpcError(request, -32000, "header not found"); }},
    };
    int round = 0;
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        const QString recipient = QStringLiteral("0x%1").arg(QString(40, QChar(u'7' + round++)));
        FaultInjectingRpcProxy limited(QUrl(node->url()));
        // The rule applies to every method, so the primary never passes anything to the node and
        // each success below must come through the fallback.
        limited.setRule([fault = fault](const QString&, const QJsonObject& request, int) { return fault(request); });

        auto reads = clientOf(limited.url(), {node->url()});
        EXPECT_EQ(await(reads->getChainId()), LocalEvmNode::chainId);
        // A new client for each read has no record of the primary's earlier failure, so each kind
        // of read has to fail over by itself.
        reads = clientOf(limited.url(), {node->url()});
        EXPECT_GT(await(reads->getBalance(key.address())), BigInt(0));
        reads = clientOf(limited.url(), {node->url()});
        EXPECT_TRUE(await(reads->rawRequest("eth_blockNumber")).isString());
        reads = clientOf(limited.url(), {node->url()});
        const BigInt nonce = await(reads->getPendingNonce(key.address()));
        EXPECT_EQ(nonce, await(service->getPendingNonce(key.address())));

        // Signed elsewhere, so that the broadcast is the first request of this client.
        EvmTransactionRequest request;
        request.to = recipient;
        request.value = 9;
        request.gasLimit = 21000;
        // Price and signature both come through service, which keeps the writes client unused
        // until the broadcast.
        request.gasPrice = legacyFees().gasPrice;
        const auto envelope = await(service->signTransactionBytes(LocalEvmNode::chainId, key, std::nullopt, request));
        auto writes = clientOf(limited.url(), {node->url()});
        const EvmBroadcastResult outcome = await(writes->sendRawSignedTransaction(envelope.raw));
        EXPECT_TRUE(outcome.isSent());
        const auto receipt = await(writes->getTransactionReceipt(outcome.hash));
        ASSERT_TRUE(receipt.has_value());
        EXPECT_EQ(await(service->getBalance(recipient)), BigInt(9));

        EXPECT_EQ(limited.forwarded(kSendRawTransaction), 0);
        // Without this check the test would also pass if the client went straight to the fallback.
        // Together with zero forwarded, it shows the primary was asked and the fallback delivered
        // the transaction.
        EXPECT_GT(limited.received(kSendRawTransaction), 0);
        EXPECT_TRUE(writes->lastError(limited.url()).has_value());
        // The entry is taken by position, not looked up by URL, so this check depends on the order
        // in which endpointHealth lists the endpoints.
        EXPECT_LT(writes->endpointHealth().back().score, 70);
    }
}

} // namespace
} // namespace corvane::test
