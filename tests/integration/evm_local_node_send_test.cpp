// Signs and broadcasts transfers from a known key of the local node's deterministic wallet,
// so the node itself checks the signatures, the encodings and the fee fields.
#include "core/encoding/hex_codec.h"
#include "core/rpc_service.h"
#include "local_evm_node.h"
#include "support/coro.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Account 0 of the node's deterministic wallet.
const char* kFundedKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
const QString kRecipient = "0x2222222222222222222222222222222222222222";

class EvmLocalNodeSendTest : public LocalEvmNodeTest {
protected:
    static EvmPrivateKey fundedKey() { return EvmPrivateKey(SecretBytes(QByteArray::fromHex(kFundedKeyHex))); }

    void expectMined(const QString& hash)
    {
        const auto receipt = await(service->getTransactionReceipt(hash));
        ASSERT_TRUE(receipt.has_value()) << hash.toStdString();
        EXPECT_EQ(receipt->succeeded, true);
        EXPECT_GT(receipt->blockNumber.value_or(0), 0);
        EXPECT_EQ(receipt->gasUsed, BigInt(21000));
    }

};

TEST_F(EvmLocalNodeSendTest, TypeTwoAndLegacyTransfersAreAcceptedAndMined)
{
    const EvmPrivateKey key = fundedKey();
    const QJsonValue accounts = await(service->rawRequest("eth_accounts"));
    ASSERT_EQ(accounts.toArray().at(0).toString().toLower(), key.address().toLower());
    const BigInt startNonce = await(service->getPendingNonce(key.address()));

    // EIP-1559 chain: fees from fee history, gas limit estimated by the node.
    EXPECT_TRUE(await(service->supportsEip1559Capability(true)));
    const GasFeeSuggestion fees = await(service->getGasFeeSuggestion(true));
    EXPECT_LE(fees.market.maxPriorityFee, fees.market.maxFee);
    const EvmGasFees typeTwo{std::nullopt, fees.market.maxFee, fees.market.maxPriorityFee};
    const QString first = await(service->sendNativeTransaction(key, kRecipient, BigInt(12345), typeTwo)).hash;
    expectMined(first);
    const auto readBack = await(service->getTransactionPayloadByHash(first));
    ASSERT_TRUE(readBack.has_value());
    EXPECT_EQ(readBack->maxFeePerGas, fees.market.maxFee);
    EXPECT_EQ(BigInt(readBack->nonce), startNonce);

    // A chain configured without EIP-1559: legacy gas price, EIP-155 signature.
    auto legacyChain = std::make_shared<RpcService>(node->url(), QStringList{}, RpcService::Options{LocalEvmNode::chainId, {}});
    const GasFeeSuggestion legacyFees = await(legacyChain->getGasFeeSuggestion(false));
    const EvmGasFees legacy{legacyFees.fallbackGasPrice, std::nullopt, std::nullopt};
    const QString second = await(legacyChain->sendNativeTransaction(key, kRecipient, BigInt(1), legacy, 21000)).hash;
    service = legacyChain;
    expectMined(second);
    const auto legacyBack = await(service->getTransactionPayloadByHash(second));
    ASSERT_TRUE(legacyBack.has_value());
    EXPECT_EQ(legacyBack->gasPrice, legacyFees.fallbackGasPrice);
    EXPECT_EQ(BigInt(legacyBack->nonce), startNonce + 1);
    EXPECT_EQ(legacyChain->lastIssuedNonce(), startNonce + 1);

    EXPECT_EQ(await(service->getBalance(kRecipient)), BigInt(12346));

    // The same signed bytes again are the same transaction, not a second payment.
    EvmTransactionRequest again;
    again.to = kRecipient;
    again.value = 1;
    again.gasLimit = 21000;
    again.gasPrice = legacyFees.fallbackGasPrice;
    const auto envelope = await(service->signTransactionBytes(LocalEvmNode::chainId, key, startNonce + 2, again));
    const EvmBroadcastResult third = await(service->sendRawSignedTransaction(envelope.raw));
    EXPECT_TRUE(third.isSent());
    EXPECT_EQ(await(service->getBalance(kRecipient)), BigInt(12347));
    // The node has mined it and refuses the copy for its nonce; the lookup by hash finds it.
    const EvmBroadcastResult repeated = await(service->sendRawSignedTransaction(envelope.raw));
    EXPECT_TRUE(repeated.isSent());
    EXPECT_EQ(repeated.hash, third.hash);
    EXPECT_EQ(await(service->getBalance(kRecipient)), BigInt(12347));
}

} // namespace
} // namespace corvane::test
