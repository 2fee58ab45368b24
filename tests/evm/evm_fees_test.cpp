#include "rpc_test_fixture.h"

#include "core/evm/json_rpc_quantity.h"
#include "core/encoding/hex_codec.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const BigInt kGwei{1'000'000'000LL};
const QString kFrom = "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";
const QString kToken = "0xfb6916095ca1df60bb79ce92ce3ea74c37c5d359";

QString gwei(double value) { return evm::toQuantityHex(BigInt(static_cast<long long>(value * 1e9))); }
BigInt gweiTenths(int tenths) { return kGwei * tenths / 10; }

class EvmFeesTest : public RpcTest {
protected:
    /// A node answering fee history with `history`, eth_gasPrice with `gasPrice`.
    void feeNode(QJsonValue history, QString gasPrice = "0x6fc23ac00")
    {
        node("/a", [this, history, gasPrice](const QString& method, const QJsonArray&, const QJsonValue& id) {
            methods.append(method);
            if (method == "eth_feeHistory") return result(id, history);
            if (method == "eth_gasPrice") return result(id, gasPrice);
            return error(id, {{"code", -32601}, {"message", "method not found"}});
        });
    }
    QStringList methods;
};

TEST_F(EvmFeesTest, FeeHistoryGivesPercentileLevels)
{
    struct Case {
        const char* name;
        QJsonArray baseFees;
        QJsonArray rewards;
        GasFeeLevel slow, market, fast;
        BigInt base;
    };
    const BigInt g = kGwei;
    const QList<Case> cases{
        {"example", {gwei(20), gwei(22)}, {QJsonArray{gwei(1), gwei(1), gwei(1)}, QJsonArray{gwei(1), gwei(2), gwei(5)}},
         {g, 45 * g}, {2 * g, 46 * g}, {5 * g, 71 * g}, 22 * g},
        {"zero tips take fallbacks", {gwei(10)}, {QJsonArray{"0x0", "0x0", "0x0"}},
         {gweiTenths(5), 20 * g + gweiTenths(5)}, {gweiTenths(15), 20 * g + gweiTenths(15)}, {3 * g, 33 * g}, 10 * g},
        {"one reward doubles", {gwei(10)}, {QJsonArray{gwei(2)}},
         {2 * g, 22 * g}, {4 * g, 24 * g}, {8 * g, 38 * g}, 10 * g},
        {"no base fees", {}, {QJsonArray{gwei(1), gwei(2), gwei(3)}},
         {g, 3 * g}, {2 * g, 4 * g}, {3 * g, 6 * g}, g},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        feeNode(QJsonObject{{"baseFeePerGas", c.baseFees}, {"reward", c.rewards}});
        auto service = client({"/a"});
        const GasFeeSuggestion suggestion = await(service->getGasFeeSuggestion(true));
        EXPECT_EQ(suggestion.slow, c.slow);
        EXPECT_EQ(suggestion.market, c.market);
        EXPECT_EQ(suggestion.fast, c.fast);
        EXPECT_EQ(suggestion.baseFee, c.base);
        EXPECT_EQ(suggestion.fallbackGasPrice, 30 * g);
        EXPECT_FALSE(suggestion.isFromCache);
    }
}

TEST_F(EvmFeesTest, GasPricePathWhenTheChainOrNodeLacksFeeHistory)
{
    feeNode(QJsonObject{{"baseFeePerGas", QJsonArray{gwei(20)}}}, gwei(10));
    auto legacyChain = client({"/a"});
    const GasFeeSuggestion suggestion = await(legacyChain->getGasFeeSuggestion(false));
    EXPECT_FALSE(methods.contains("eth_feeHistory"));
    EXPECT_EQ(suggestion.slow, (GasFeeLevel{kGwei, 10 * kGwei}));
    EXPECT_EQ(suggestion.market, (GasFeeLevel{gweiTenths(15), 10 * kGwei}));
    EXPECT_EQ(suggestion.fast, (GasFeeLevel{3 * kGwei, 20 * kGwei}));
    EXPECT_EQ(suggestion.baseFee, 10 * kGwei);

    // A node refusing fee history is remembered as a gas-price node: probed once only.
    server.clearRoutes();
    methods.clear();
    node("/a", [this](const QString& method, const QJsonArray&, const QJsonValue& id) {
        methods.append(method);
        if (method == "eth_gasPrice") return result(id, gwei(10));
        return error(id, {{"code", -32601}, {"message", "the method eth_feeHistory does not exist"}});
    });
    auto service = client({"/a"});
    EXPECT_EQ(await(service->getGasFeeSuggestion(true)), suggestion);
    EXPECT_EQ(await(service->getGasFeeSuggestion(true)), suggestion);
    EXPECT_EQ(methods.count("eth_feeHistory"), 1);
}

TEST_F(EvmFeesTest, TipsNeverExceedTheCapOnCheapChains)
{
    feeNode(QJsonValue::Null, gwei(0.1));
    auto service = client({"/a"});
    const GasFeeSuggestion suggestion = await(service->getGasFeeSuggestion(false));
    for (const GasFeeLevel& level : {suggestion.slow, suggestion.market, suggestion.fast})
        EXPECT_LE(level.maxPriorityFee, level.maxFee);
    EXPECT_EQ(suggestion.slow, (GasFeeLevel{gweiTenths(1), gweiTenths(1)}));
    EXPECT_EQ(suggestion.fast, (GasFeeLevel{gweiTenths(2), gweiTenths(2)}));
}

TEST_F(EvmFeesTest, UnusableGasPriceGivesTheDefault)
{
    feeNode(QJsonValue::Null, "0x0");
    EXPECT_EQ(await(client({"/a"})->getGasPriceReliably()), 30 * kGwei);
    server.clearRoutes();
    server.route("POST", "/a", ScriptedResponse::json("{}", 503));
    auto down = client({"/a"});
    EXPECT_EQ(await(down->getGasPriceReliably()), 30 * kGwei);
    // An invalid fee-history object also lands on the gas-price levels.
    EXPECT_EQ(await(down->getGasFeeSuggestion(true)).fast, (GasFeeLevel{3 * kGwei, 60 * kGwei}));
}

TEST_F(EvmFeesTest, FallbackGasByCallData)
{
    const QList<QPair<QByteArray, qint64>> cases{
        {{}, 21000},
        {QByteArray::fromHex("1234"), 350000},
        {QByteArray::fromHex("a9059cbb00"), 90000},
        {QByteArray::fromHex("095ea7b3"), 90000},
        {QByteArray::fromHex("23b872dd"), 180000},
        {QByteArray::fromHex("42842E0E"), 180000},
        {QByteArray::fromHex("f242432a"), 220000},
        {QByteArray::fromHex("deadbeef"), 350000},
    };
    for (const auto& [data, units] : cases) EXPECT_EQ(RpcService::fallbackEstimatedGas(data), units) << data.toHex().constData();
}

TEST_F(EvmFeesTest, EstimateUsesTheNodeThenTheTableWhenNoNodeAnswers)
{
    node("/a", [](const QString& method, const QJsonArray& params, const QJsonValue& id) {
        EXPECT_EQ(method, "eth_estimateGas");
        EXPECT_EQ(params.at(0).toObject().value("value").toString(), "0x64");
        return result(id, "0x5208");
    });
    EXPECT_EQ(await(client({"/a"})->estimateNativeTransferGas(kFrom, kToken, 100)), 21000);

    server.clearRoutes();
    server.clearRequests();
    server.route("POST", "/down*", ScriptedResponse::json("{}", 502));
    auto service = client({"/down1", "/down2"});
    EXPECT_EQ(await(service->estimateErc20TransferGas(5, kFrom, kFrom, kToken)), 90000);
    EXPECT_EQ(server.requests().size(), 6);  // three through the client, three raw
    EXPECT_THROW(await(service->estimateErc20TransferGas(5, kFrom, kFrom, "0x12")), InvalidArgumentError);
}

TEST_F(EvmFeesTest, RevertReachesTheCallerInsteadOfAFallbackLimit)
{
    node("/a", [](const QString&, const QJsonArray&, const QJsonValue& id) {
        return error(id, {{"code", 3}, {"message", "execution reverted: ERC20: transfer amount exceeds balance"}});
    });
    node("/b", [](const QString&, const QJsonArray&, const QJsonValue& id) { return result(id, "0x5208"); });
    auto service = client({"/a", "/b"});
    try {
        await(service->estimateErc20TransferGas(5, kFrom, kFrom, kToken));
        FAIL() << "no error";
    } catch (const RpcJsonRpcError& error) {
        EXPECT_TRUE(error.message().startsWith("execution reverted"));
    }
    // An answer, not an endpoint failure: no other node asked, health unharmed.
    EXPECT_EQ(pathsHit(), QStringList{"/a"});
    EXPECT_EQ(service->endpointHealth().front().score, 72);
}

} // namespace
} // namespace corvane::test
