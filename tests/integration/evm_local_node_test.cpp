// Runs the EVM client against a real local node with a deployed ERC-20 (see
// data/minimal_erc20.py for the contract and how its bytecode was made).
#include "support/build_paths.h"
#include "core/encoding/hex_codec.h"
#include "core/rpc_service.h"
#include "local_evm_node.h"
#include "support/coro.h"

#include <QFile>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// One million whole tokens at 18 decimals, 10^24 base units. The token test expects exactly this
// in the deployer's account, and exactly 10 less after the transfer.
const BigInt kSupply = BigInt(1'000'000) * pow10(18);
const QString kRecipient = "0x1111111111111111111111111111111111111111";

class EvmLocalNodeTest : public LocalEvmNodeTest {
protected:
    QString account()
    {
        const QJsonValue accounts = await(service->rawRequest("eth_accounts"));
        return accounts.toArray().at(0).toString();
    }

    // The node signs with its own key for `from`, so no private key is needed here. The returned
    // hash does not show success; callers read the receipt for that.
    QString send(const QJsonObject& transaction)
    {
        const QJsonValue hash = await(service->rawRequest("eth_sendTransaction", {transaction}));
        return hash.toString();
    }

    // A transaction without "to" creates a contract, whose address is then read from the receipt.
    // On failure this marks the test failed but returns an empty string, so the caller has to stop
    // on an empty address itself.
    QString deployToken(const QString& from)
    {
        QFile file((corvane::test::testDataDir() + QStringLiteral("/minimal_erc20.hex")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QString code = QString::fromLatin1(file.readAll()).trimmed();
        const QString hash = send({{"from", from}, {"data", code}, {"gas", "0x100000"}});
        const auto receipt = await(service->getTransactionReceipt(hash));
        if (!receipt || !receipt->contractAddress) {
            ADD_FAILURE() << "no contract address";
            return {};
        }
        return *receipt->contractAddress;
    }

};

TEST_F(EvmLocalNodeTest, ChainReadsAgainstARealNode)
{
    EXPECT_EQ(await(service->getChainId()), LocalEvmNode::chainId);
    const QString from = account();
    EXPECT_GT(await(service->getBalance(from)), BigInt(0));
    EXPECT_EQ(await(service->getBalance(kRecipient)), BigInt(0));
    EXPECT_FALSE(await(service->isContractDeployed(from)));
    // 64 hex digits make a well-formed hash that belongs to no transaction, so this covers the
    // node's "not found" answer rather than a malformed request.
    EXPECT_FALSE(await(service->getTransactionReceipt("0x" + QString(64, u'e'))).has_value());
    const QJsonValue block = await(service->rawRequest("eth_blockNumber"));
    EXPECT_TRUE(block.toString().startsWith("0x"));
}

TEST_F(EvmLocalNodeTest, TokenReadsTransferAndSimulationOfADeployedErc20)
{
    const QString from = account();
    const QString token = deployToken(from);
    ASSERT_FALSE(token.isEmpty());
    EXPECT_TRUE(await(service->isContractDeployed(token)));

    // The false in these pairs says that the value came from the contract itself, not from a
    // fallback.
    EXPECT_EQ(await(service->getTokenDecimals(token)), (TolerantRead<int>{18, false}));
    EXPECT_EQ(await(service->getTokenSymbol(token)), (TolerantRead<QString>{"TST", false}));
    EXPECT_EQ(await(service->getTokenName(token)), (TolerantRead<QString>{"Test Token", false}));
    EXPECT_EQ(await(service->getTokenBalance(token, from)), (TolerantRead<BigInt>{kSupply, false}));
    // balanceOf of an account, not a contract, is no balance.
    EXPECT_TRUE(await(service->getTokenBalance(from, from)).fellBack);

    // The same bytes serve the dry run, the real transaction and the final comparison with the
    // input read back from the node.
    const QByteArray transfer = RpcService::encodeErc20TransferData(BigInt(10), kRecipient, token);
    EvmCallRequest call;
    call.from = from;
    call.to = token;
    call.data = transfer;
    const QJsonObject dryRun = await(service->simulateTransaction(call));
    EXPECT_EQ(dryRun.value("success"), true);
    EXPECT_GT(dryRun.value("estimatedGas").toString().toLongLong(), 21000);
    // An ERC-20 transfer returns a bool, which the ABI encodes as a 32-byte word: 63 zero digits
    // and a 1 for true.
    EXPECT_EQ(dryRun.value("returnData").toString(), "0x" + QString(63, u'0') + "1");

    // The recipient holds no tokens yet, so moving 10 from it must revert. This has to run before
    // the real transfer below, which gives it exactly 10 and would let the same call succeed.
    EvmCallRequest overdraft = call;
    overdraft.from = kRecipient;
    const QJsonObject refused = await(service->simulateTransaction(overdraft));
    EXPECT_EQ(refused.value("success"), false);
    EXPECT_TRUE(refused.value("error").toString().contains("revert")) << refused.value("error").toString().toStdString();

    const QString hash = send({{"from", from}, {"to", token}, {"data", HexCodec::encodePrefixed(transfer)}});
    const auto receipt = await(service->getTransactionReceipt(hash));
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->succeeded, true);
    EXPECT_GT(receipt->blockNumber.value_or(0), 0);
    EXPECT_EQ(await(service->getTokenBalance(token, kRecipient)), (TolerantRead<BigInt>{10, false}));
    EXPECT_EQ(await(service->getTokenBalance(token, from)).value, kSupply - 10);

    const auto readBack = await(service->getTransactionPayloadByHash(hash));
    ASSERT_TRUE(readBack.has_value());
    // Addresses are compared in lower case because the same address may be spelled with or without
    // checksum capitals.
    EXPECT_EQ(readBack->from.toLower(), from.toLower());
    EXPECT_EQ(readBack->to.toLower(), token.toLower());
    EXPECT_EQ(readBack->input, transfer);
}

} // namespace
} // namespace corvane::test
