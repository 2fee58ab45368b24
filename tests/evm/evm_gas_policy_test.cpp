// Fee resolution, the gas safety margin, the fee bound, the chain check and the broadcast
// error messages, with the values the send flow and the wallet rely on.
#include "core/evm/evm_gas_policy_service.h"
#include "core/evm/evm_network_orchestrator.h"
#include "core/evm/evm_transaction_error_mapper.h"
#include "core/evm/evm_json_rpc_client.h"
#include "support/coro.h"
#include "support/evm_transfer_harness.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const BigInt kGwei{1'000'000'000LL};

GasFeeSuggestion suggestion()
{
    GasFeeSuggestion s;
    s.slow = {1 * kGwei, 20 * kGwei};
    s.market = {2 * kGwei, 30 * kGwei};
    s.fast = {3 * kGwei, 45 * kGwei};
    s.fallbackGasPrice = 25 * kGwei;
    s.baseFee = 14 * kGwei;
    return s;
}

const EvmGasPolicyService& policy() { return EvmGasPolicyService::instance(); }

TEST(EvmGasPolicyTest, Eip1559LevelsFollowTheSpeedAndCustomFallsBackToMarket)
{
    struct Case {
        const char* name;
        GasSpeed speed;
        std::optional<BigInt> customMaxFee, customTip;
        BigInt maxFee, tip;
    };
    const std::vector<Case> cases{
        {"slow", GasSpeed::slow, {}, {}, 20 * kGwei, 1 * kGwei},
        {"market", GasSpeed::market, {}, {}, 30 * kGwei, 2 * kGwei},
        {"fast", GasSpeed::fast, {}, {}, 45 * kGwei, 3 * kGwei},
        {"custom max fee only", GasSpeed::custom, 50 * kGwei, {}, 50 * kGwei, 2 * kGwei},
        {"custom tip only", GasSpeed::custom, {}, 4 * kGwei, 30 * kGwei, 4 * kGwei},
        {"custom tip above the cap is lowered to it", GasSpeed::custom, 10 * kGwei, 12 * kGwei, 10 * kGwei, 10 * kGwei},
        {"overrides ignored unless custom", GasSpeed::fast, 99 * kGwei, 9 * kGwei, 45 * kGwei, 3 * kGwei},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EvmGasParams params = policy().resolveGasParams(7 * kGwei, c.customMaxFee, c.customTip, c.speed, suggestion(), true);
        EXPECT_EQ(params.gasLimit, 210000);
        EXPECT_EQ(params.maxFeePerGas, c.maxFee);
        EXPECT_EQ(params.maxPriorityFeePerGas, c.tip);
        EXPECT_FALSE(params.gasPrice.has_value()) << "customGasPrice is ignored on EIP-1559 chains";
        EXPECT_TRUE(params.isEip1559());
    }
}

TEST(EvmGasPolicyTest, LegacyChainsPayTheChosenSpeed)
{
    struct Case {
        const char* name;
        GasSpeed speed;
        std::optional<BigInt> customGasPrice, customMaxFee;
        BigInt gasPrice;
    };
    const std::vector<Case> cases{
        {"slow", GasSpeed::slow, {}, {}, 20 * kGwei},
        {"market", GasSpeed::market, {}, {}, 30 * kGwei},
        {"fast is dearer than slow", GasSpeed::fast, {}, {}, 45 * kGwei},
        {"custom gas price", GasSpeed::custom, 11 * kGwei, 50 * kGwei, 11 * kGwei},
        {"custom fee given as a max fee", GasSpeed::custom, {}, 50 * kGwei, 50 * kGwei},
        {"custom without values", GasSpeed::custom, {}, {}, 30 * kGwei},
        {"custom price ignored unless custom", GasSpeed::slow, 11 * kGwei, {}, 20 * kGwei},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EvmGasParams params = policy().resolveGasParams(c.customGasPrice, c.customMaxFee, std::nullopt, c.speed, suggestion(), false);
        EXPECT_EQ(params.gasPrice, c.gasPrice);
        EXPECT_FALSE(params.isEip1559());
        EXPECT_EQ(params.gasLimit, 210000);
    }
}

TEST(EvmGasPolicyTest, SafetyMarginAndFeeBound)
{
    const std::vector<std::pair<BigInt, qint64>> margins{
        {21000, 25200}, {17000, 21000}, {17500, 21000}, {0, 21000}, {-5, 21000}, {100000, 120000},
        {2500000, 3000000}, {2600000, 3000000}, {BigInt("1000000000000000000000"), 3000000},
    };
    for (const auto& [estimate, limit] : margins) {
        EXPECT_EQ(policy().withSafetyMargin(estimate), limit) << toDecimalString(estimate).toStdString();
    }

    EvmGasParams bare;
    bare.gasLimit = 21000;
    EXPECT_EQ(policy().estimatedGasCostWei(bare), BigInt("42000000000000"));
    EvmGasParams legacy = bare;
    legacy.gasPrice = 10 * kGwei;
    EXPECT_EQ(policy().estimatedGasCostWei(legacy), 21000 * 10 * kGwei);
    EvmGasParams typeTwo = legacy;
    typeTwo.maxFeePerGas = 30 * kGwei;  // the cap bounds the fee, not the gas price
    typeTwo.maxPriorityFeePerGas = 2 * kGwei;
    EXPECT_EQ(policy().estimatedGasCostWei(typeTwo), 21000 * 30 * kGwei);

    // What the native send reserves: a 21,000 transfer at max fee F costs 25,200 × F.
    const EvmGasParams fees = policy().resolveGasParams({}, {}, {}, GasSpeed::market, suggestion(), true);
    EXPECT_EQ(policy().nativeSendFeeBoundWei(21000, fees), 25200 * 30 * kGwei);
    const EvmGasParams legacyFees = policy().resolveGasParams({}, {}, {}, GasSpeed::fast, suggestion(), false);
    EXPECT_EQ(policy().nativeSendFeeBoundWei(50000, legacyFees), 60000 * 45 * kGwei);
}

TEST(EvmGasPolicyTest, GasSpeedOrderAndNames)
{
    EXPECT_EQ(static_cast<int>(GasSpeed::slow), 0);
    EXPECT_EQ(static_cast<int>(GasSpeed::market), 1);
    EXPECT_EQ(static_cast<int>(GasSpeed::fast), 2);
    EXPECT_EQ(static_cast<int>(GasSpeed::custom), 3);
    EXPECT_EQ(toString(GasSpeed::market), "GasSpeed.market");
    EXPECT_EQ(gasSpeedName(GasSpeed::custom), "custom");
    EXPECT_EQ(gasSpeedFromName("GasSpeed.fast"), GasSpeed::fast);
    EXPECT_EQ(gasSpeedFromName("slow"), GasSpeed::slow);
    EXPECT_FALSE(gasSpeedFromName("standard").has_value());
}

QCoro::Task<qint64> reports(qint64 id) { co_return id; }
QCoro::Task<qint64> probeFails()
{
    throw AppError("Unable to validate RPC chain ID for 1: connection refused at https://rpc.example/key");
    co_return 0;
}

TEST(EvmNetworkOrchestratorTest, RefusesAnotherChainAndAnUnreadableOne)
{
    const EvmNetworkOrchestrator& check = EvmNetworkOrchestrator::instance();
    EXPECT_EQ(failureOf(check.ensureRpcChainMatchesSelection(137, [] { return reports(137); })), "");
    EXPECT_EQ(failureOf(check.ensureRpcChainMatchesSelection(1, [] { return reports(137); })),
              "Wrong network: RPC reports chainId 137, expected 1");
    // The probe's own text (it may quote an endpoint) is not passed on.
    EXPECT_EQ(failureOf(check.ensureRpcChainMatchesSelection(1, [] { return probeFails(); })),
              "Unable to validate RPC network before signing. Please retry on a healthy endpoint.");
    EXPECT_EQ(failureOf(check.ensureRpcChainMatchesSelection(1, {})),
              "Unable to validate RPC network before signing. Please retry on a healthy endpoint.");
}

TEST(EvmTransactionErrorMapperTest, FirstMatchingPhraseGivesTheMessage)
{
    const std::vector<std::pair<QString, QString>> rows{
        {"insufficient funds for gas * price + value", "Insufficient funds"},
        {"MetaMask Tx Signature: User denied transaction signature.", "Transaction was rejected"},
        {"request rejected", "Transaction was rejected"},
        {"replacement transaction underpriced", "Replacement transaction underpriced"},
        {"max fee per gas less than block base fee: address 0x1", "Max fee is below current base fee"},
        {"intrinsic gas too low", "Gas limit too low"},
        {"execution reverted: out of gas", "Gas limit too low"},
        {"gas required exceeds allowance", "Transaction failed due to gas settings"},
        {"nonce too low", "Nonce conflict. Please retry"},
        {"Wrong network: RPC reports chainId 137, expected 1", "Wrong network selected"},
        {"network is unreachable", "Network error. Please switch RPC or retry"},
        {"RPC error", "Network error. Please switch RPC or retry"},
        {"execution reverted: ERC20: transfer amount exceeds balance", "Transaction reverted by contract"},
        {"VM Exception while processing transaction: revert nope", "Transaction reverted by contract"},
        {"Something Odd happened", "Transaction failed: Something Odd happened"},
    };
    for (const auto& [text, message] : rows) {
        EXPECT_EQ(EvmTransactionErrorMapper::mapText(text), message) << text.toStdString();
    }
    EXPECT_EQ(EvmTransactionErrorMapper::map(RpcJsonRpcError("already known?", QJsonValue())),
              "Transaction failed: already known?");
    EXPECT_EQ(EvmTransactionErrorMapper::map(std::make_exception_ptr(std::runtime_error("boom"))), "Transaction failed: boom");
}

TEST(EvmTransactionErrorMapperTest, UnmatchedTextIsScrubbedOfKeys)
{
    const QString key = QString(64, u'a');
    const QString text = "Bad answer from https://eth.example.com/v3/" + key + " for 0x" + QString(64, u'b');
    const QString message = EvmTransactionErrorMapper::mapText(text);
    EXPECT_TRUE(message.startsWith("Transaction failed: Bad answer from https://eth.example.com/v3/"));
    EXPECT_FALSE(message.contains(key)) << message.toStdString();
    EXPECT_FALSE(message.contains(QString(64, u'b')));
    EXPECT_TRUE(message.contains("[REDACTED]"));
}

} // namespace
} // namespace corvane::test
