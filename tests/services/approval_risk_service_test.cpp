#include "core/security/approval_risk_service.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

const BigInt kUnlimited = (BigInt(1) << 256) - 1;

TokenApprovalModel approval(const char* label, BigInt allowance, int decimals = 6)
{
    TokenApprovalModel model;
    model.token.address = QStringLiteral("0x00000000000000000000000000000000000000aa");
    model.token.symbol = QStringLiteral("SIX");
    model.token.decimals = decimals;
    model.spenderAddress = QStringLiteral("0x10ed43c718714eb63d5aa57b78b54704e256024e");
    model.spenderLabel = QLatin1String(label);
    model.allowance = std::move(allowance);
    return model;
}

BigInt tokens(long long whole, int decimals = 6)
{
    BigInt value(whole);
    for (int i = 0; i < decimals; ++i) value *= 10;
    return value;
}

TEST(ApprovalRiskServiceTest, TheFirstRuleThatAppliesRatesTheAllowance)
{
    const ApprovalRiskResult high{ApprovalRiskLevel::high, QStringLiteral("Unlimited allowance to unknown spender")};
    const ApprovalRiskResult trustedUnlimited{ApprovalRiskLevel::medium, QStringLiteral("Unlimited allowance (trusted protocol)")};
    const ApprovalRiskResult large{ApprovalRiskLevel::medium, QStringLiteral("Large allowance to unverified spender")};
    const ApprovalRiskResult limited{ApprovalRiskLevel::low, QStringLiteral("Limited allowance")};
    struct Case {
        const char* name;
        TokenApprovalModel approval;
        ApprovalRiskResult expected;
    };
    const Case cases[] = {
        {"unlimited, unknown router", approval("PancakeSwap V2 Router", kUnlimited), high},
        {"above 2^256 - 1 counts as unlimited", approval("Some Vault", kUnlimited + 1), high},
        {"unlimited, trusted router", approval("Uniswap V3 Router", kUnlimited), trustedUnlimited},
        {"the label test ignores case", approval("UNISWAP Universal Router", kUnlimited), trustedUnlimited},
        {"each trusted name", approval("CoW Swap settlement", kUnlimited), trustedUnlimited},
        {"1inch", approval("1inch Aggregation Router", kUnlimited), trustedUnlimited},
        {"aave", approval("Aave Pool", kUnlimited), trustedUnlimited},
        {"compound", approval("Compound cUSDC", kUnlimited), trustedUnlimited},
        {"paraswap", approval("ParaSwap Augustus", kUnlimited), trustedUnlimited},
        {"one below unlimited is limited", approval("PancakeSwap V2 Router", kUnlimited - 1), large},
        {"10,001 tokens to an unknown spender", approval("PancakeSwap V2 Router", tokens(10'001)), large},
        {"10,000 tokens exactly", approval("PancakeSwap V2 Router", tokens(10'000)), limited},
        {"10,000 tokens and one atomic unit", approval("PancakeSwap V2 Router", tokens(10'000) + 1), large},
        {"a trusted spender is never rated by size", approval("Uniswap V3 Router", tokens(5'000'000)), limited},
        {"18 decimals", approval("QuickSwap Router", tokens(10'001, 18), 18), large},
        {"a small grant", approval("QuickSwap Router", BigInt(1)), limited},
        {"an empty label is unknown", approval("", tokens(20'000)), large},
    };
    const ApprovalRiskService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service.evaluate(c.approval), c.expected);
    }
    EXPECT_EQ(approvalRiskLevelLabel(ApprovalRiskLevel::low), "LOW");
    EXPECT_EQ(approvalRiskLevelLabel(ApprovalRiskLevel::medium), "MEDIUM");
    EXPECT_EQ(approvalRiskLevelLabel(ApprovalRiskLevel::high), "HIGH");
}

} // namespace
