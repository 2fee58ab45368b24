#include "rpc_test_fixture.h"

#include "core/evm/json_rpc_quantity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const QString kAddress = "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";
const QString kChecksummed = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
const QString kHash = "0x" + QString(64, u'a');

class RpcReadsTest : public RpcTest {};

TEST_F(RpcReadsTest, BalanceFallsBackToThePlainRequestAndFailsClearly)
{
    int calls = 0;
    node("/a", [&calls](const QString& method, const QJsonArray& params, const QJsonValue& id) {
        EXPECT_EQ(method, "eth_getBalance");
        EXPECT_EQ(params, (QJsonArray{kChecksummed, "latest"}));
        return ++calls <= 3 ? ScriptedResponse::json("{}", 502) : result(id, "0xde0b6b3a7640000");
    });
    auto service = client({"/a"});
    EXPECT_EQ(await(service->getBalance(kAddress)), BigInt("1000000000000000000"));
    EXPECT_EQ(calls, 4);

    server.clearRoutes();
    server.route("POST", "/a", ScriptedResponse::json("{}", 502));
    try {
        await(service->getBalance(kAddress));
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), "RPC error");
    }
    EXPECT_THROW(await(service->getBalance("0x1234")), InvalidArgumentError);
}

TEST_F(RpcReadsTest, HugeBalancesAreExact)
{
    node("/a", [](const QString&, const QJsonArray&, const QJsonValue& id) { return result(id, "0x" + QString(64, u'f')); });
    auto service = client({"/a"});
    EXPECT_EQ(await(service->getBalance(kAddress)), (BigInt(1) << 256) - 1);
}

TEST_F(RpcReadsTest, ReceiptIsNothingUntilTheNodeHasOne)
{
    bool mined = false;
    node("/a", [&mined](const QString& method, const QJsonArray&, const QJsonValue& id) {
        EXPECT_EQ(method, "eth_getTransactionReceipt");
        if (!mined) return result(id, QJsonValue::Null);
        return result(id, QJsonObject{{"status", "0x0"}, {"blockNumber", "0x1b4"}, {"gasUsed", "0x5208"}, {"contractAddress", QJsonValue::Null}});
    });
    auto service = client({"/a"});
    EXPECT_FALSE(await(service->getTransactionReceipt(kHash)).has_value());
    mined = true;
    const auto receipt = await(service->getTransactionReceipt(kHash));
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->succeeded, false);
    EXPECT_EQ(receipt->blockNumber, 436);
    EXPECT_EQ(receipt->gasUsed, BigInt(21000));
    EXPECT_FALSE(receipt->contractAddress.has_value());
}

TEST_F(RpcReadsTest, ContractPresence)
{
    node("/a", [](const QString&, const QJsonArray& params, const QJsonValue& id) {
        return result(id, params[0].toString() == kChecksummed ? "0x6080" : "0x");
    });
    auto service = client({"/a"});
    EXPECT_TRUE(await(service->isContractDeployed(kAddress)));
    EXPECT_FALSE(await(service->isContractDeployed("0x" + QString(40, u'1'))));
    const auto before = server.requests().size();
    EXPECT_FALSE(await(service->isContractDeployed("0xnot-an-address")));
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(RpcReadsTest, ChainIdAndItsFailureText)
{
    node("/ok", [](const QString&, const QJsonArray&, const QJsonValue& id) { return result(id, "0x89"); });
    server.route("POST", "/down", ScriptedResponse::json("{}", 500));
    EXPECT_EQ(await(client({"/ok"})->getChainId()), 137);

    const QList<QPair<std::optional<qint64>, QString>> cases{
        {137, "Unable to validate RPC chain ID for 137: HTTP 500"},
        {std::nullopt, "Unable to validate RPC chain ID for unknown: HTTP 500"},
    };
    for (const auto& [configured, expected] : cases) {
        auto service = client({"/down"}, {configured, {}});
        try {
            await(service->getChainId());
            ADD_FAILURE() << "no error";
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), expected);
        }
    }
}

TEST_F(RpcReadsTest, TransactionReadBack)
{
    QJsonObject tx{{"from", kAddress}, {"to", kChecksummed}, {"value", "0x10"}, {"nonce", "0x7"}, {"gas", "0x5208"},
                   {"maxFeePerGas", "0x3b9aca00"}, {"input", "0x"}};
    node("/a", [&tx](const QString& method, const QJsonArray&, const QJsonValue& id) {
        EXPECT_EQ(method, "eth_getTransactionByHash");
        return result(id, tx);
    });
    auto service = client({"/a"});
    auto payload = await(service->getTransactionPayloadByHash(kHash));
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->value, BigInt(16));
    EXPECT_EQ(payload->nonce, 7);
    EXPECT_EQ(payload->gasLimit, 21000);
    EXPECT_EQ(payload->maxFeePerGas, BigInt(1000000000));
    EXPECT_FALSE(payload->gasPrice.has_value());
    EXPECT_FALSE(payload->input.has_value());

    tx.insert("input", "0xa9059cbb");
    payload = await(service->getTransactionPayloadByHash(kHash));
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->input, QByteArray::fromHex("a9059cbb"));

    tx.insert("to", QJsonValue::Null);  // a contract creation
    EXPECT_FALSE(await(service->getTransactionPayloadByHash(kHash)).has_value());
}

TEST_F(RpcReadsTest, SimulationReportsTheRevertWithTheNodesEstimate)
{
    QJsonArray estimateParams;
    node("/a", [&estimateParams](const QString& method, const QJsonArray& params, const QJsonValue& id) {
        if (method == "eth_estimateGas") {
            estimateParams = params;
            return result(id, "0xc350");
        }
        return error(id, {{"code", 3}, {"message", "execution reverted"}});
    });
    auto service = client({"/a"});
    EvmCallRequest call;
    call.from = kAddress;
    call.to = kAddress;
    call.value = BigInt(4096);
    call.data = QByteArray::fromHex("0a0B");
    const QJsonObject outcome = await(service->simulateTransaction(call));
    EXPECT_EQ(outcome.value("success"), false);
    EXPECT_EQ(outcome.value("error"), "execution reverted");
    EXPECT_EQ(outcome.value("estimatedGas"), "50000");
    EXPECT_EQ(outcome.value("returnData"), "0x");
    EXPECT_EQ(outcome.value("activeRpcUrl"), service->activeRpcUrl());
    EXPECT_FALSE(outcome.contains("unknown"));
    EXPECT_EQ(estimateParams[0].toObject(),
              (QJsonObject{{"from", kChecksummed}, {"to", kChecksummed}, {"value", "0x1000"}, {"data", "0x0a0b"}}));
    EXPECT_TRUE(service->endpointHealth().front().score > 70);  // the revert was an answer
}

TEST_F(RpcReadsTest, SimulationWithNoAnswerIsUnknownNotSuccess)
{
    server.route("POST", "/down", ScriptedResponse::json("{}", 500));
    auto service = client({"/down"});
    EvmCallRequest call;
    call.to = kAddress;
    const QJsonObject outcome = await(service->simulateTransaction(call));
    EXPECT_EQ(outcome.value("success"), false);
    EXPECT_EQ(outcome.value("unknown"), true);
    EXPECT_FALSE(outcome.value("error").toString().isEmpty());
    EXPECT_EQ(outcome.value("estimatedGas"), "21000");

    call.to = "0xbad";
    const QJsonObject refused = await(service->simulateTransaction(call));
    EXPECT_EQ(refused.value("success"), false);
    EXPECT_EQ(refused.value("error"), "Invalid EVM address");
}

TEST(JsonRpcQuantity, ReadsNumbersAndHexAndRefusesTheRest)
{
    const QList<QPair<QJsonValue, BigInt>> good{
        {"0xff", 255}, {"0XFF", 255}, {255, 255}, {255.9, 255}, {"", 0}, {"   ", 0}, {"0x", 0}, {"10", 10}, {" 0x10 ", 16},
        {"0x" + QString(64, u'f'), (BigInt(1) << 256) - 1},
        {"115792089237316195423570985008687907853269984665640564039457584007913129639936", BigInt(1) << 256},
    };
    for (const auto& [value, expected] : good) EXPECT_EQ(parseJsonRpcQuantity(value), expected) << value.toVariant().toString().toStdString();

    const QList<QJsonValue> bad{"abc", "0xg1", "-1", "+5", "1e3", "1 000", "0,5", -1, true, QJsonValue::Null, QJsonObject{}};
    for (const QJsonValue& value : bad) EXPECT_THROW(parseJsonRpcQuantity(value), FormatError) << value.toVariant().toString().toStdString();

    EXPECT_EQ(parseJsonRpcQuantity(BigInt(7)), BigInt(7));
    EXPECT_FALSE(etherAmountFromJsonRpcQuantity(QJsonValue()).has_value());
    EXPECT_FALSE(etherAmountFromJsonRpcQuantity(" ").has_value());
    EXPECT_EQ(etherAmountFromJsonRpcQuantity("0x2386f26fc10000"), BigInt("10000000000000000"));
}

TEST(JsonRpcQuantity, NumbersBeyondTwoToThe53AreReadFromTheirDigits)
{
    // Raw JSON keeps every digit; Qt's double would have made this 10^21.
    EXPECT_EQ(parseJsonRpcQuantityJson("1000000000000000000001"), BigInt("1000000000000000000001"));
    EXPECT_EQ(parseJsonRpcQuantityJson(" \"0x3635c9adc5dea00001\" "), BigInt("1000000000000000000001"));
    EXPECT_EQ(parseJsonRpcQuantityJson("2.014e18"), BigInt("2014000000000000000"));
    EXPECT_EQ(parseJsonRpcQuantityJson("255.9"), BigInt(255));
    EXPECT_EQ(parseJsonRpcQuantityJson("\"\""), BigInt(0));
    for (const char* bad : {"-1", "null", "true", "[1]", "{}", "1 2", "\"1e3\"", "01", "", "1e80", "\"0x0x1\""}) {
        EXPECT_THROW(parseJsonRpcQuantityJson(bad), FormatError) << bad;
    }

    // Qt keeps whole 64-bit numbers exactly; a double at or past 2^53 has lost its digits.
    const QJsonValue exact = QJsonDocument::fromJson("[9007199254740993]").array().at(0);
    EXPECT_EQ(parseJsonRpcQuantity(exact), BigInt("9007199254740993"));
    EXPECT_EQ(parseJsonRpcQuantity(QJsonValue(9007199254740991.0)), BigInt("9007199254740991"));
    const QJsonValue rounded = QJsonDocument::fromJson("[1000000000000000000001]").array().at(0);
    EXPECT_THROW(parseJsonRpcQuantity(rounded), FormatError);
    EXPECT_THROW(parseJsonRpcQuantity(QJsonValue(1e21)), FormatError);
}

TEST(JsonRpcQuantity, WritesQuantitiesWithoutLeadingZeros)
{
    EXPECT_EQ(evm::toQuantityHex(0), "0x0");
    EXPECT_EQ(evm::toQuantityHex(4096), "0x1000");
    EXPECT_THROW(evm::toQuantityHex(-1), InvalidArgumentError);
    EXPECT_EQ(evm::parseHexInt(QJsonValue("0x" + QString(17, u'f'))), std::nullopt);
    EXPECT_EQ(evm::decodeHexData(u" 0x "), std::nullopt);
    EXPECT_EQ(evm::decodeHexData(u"0xabc"), std::nullopt);
}

} // namespace
} // namespace corvane::test
