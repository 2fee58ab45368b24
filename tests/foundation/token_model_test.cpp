#include "models/token_approval_model.h"
#include "models/token_model.h"

#include "support/qt_printers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;

namespace {

BigInt big(const char* digits) { return *parseBigIntDecimal(QString::fromLatin1(digits)); }

TokenModel token(const char* symbol, const char* balance, int decimals = 18)
{
    return TokenModel{.address = QStringLiteral("0xabc"),
                      .symbol = QString::fromUtf8(symbol),
                      .name = QStringLiteral("Token"),
                      .decimals = decimals,
                      .balance = big(balance)};
}

TEST(TokenModel, StablecoinWithoutPriceCountsAtOneDollar)
{
    // Only the contract the check knows counts; "0xabc" stands for a curated contract here.
    TokenModel::setStablecoinContractCheck([](const QString& address, const QString&) { return address == "0xabc"; });
    const TokenModel usdc = token(" usdc ", "2500000", 6);
    EXPECT_TRUE(usdc.isStablecoinEstimate());
    EXPECT_DOUBLE_EQ(*usdc.balanceUsd(), 2.5);

    const TokenModel priced = usdc.copyWith({.priceUsd = 0.99});
    EXPECT_FALSE(priced.isStablecoinEstimate());
    EXPECT_DOUBLE_EQ(*priced.balanceUsd(), 2.5 * 0.99);

    EXPECT_EQ(token("USDC.e", "2500000", 6).balanceUsd(), std::nullopt);
    EXPECT_EQ(token("WETH", "1").balanceUsd(), std::nullopt);
    EXPECT_DOUBLE_EQ(token("WETH", "1").balanceUsdOrZero(), 0.0);

    for (const char* symbol : {"USDT", "DAI", "BUSD", "TUSD", "USDP", "FRAX", "LUSD", "GUSD", "SUSD", "USDD",
                               "FDUSD", "PYUSD"}) {
        EXPECT_TRUE(token(symbol, "0").isStablecoinEstimate()) << symbol;
    }

    // The symbol at another contract, or with no check installed, is no estimate.
    TokenModel elsewhere = token("USDC", "1");
    elsewhere.address = QStringLiteral("0xdef");
    EXPECT_FALSE(elsewhere.isStablecoinEstimate());
    TokenModel::setStablecoinContractCheck(nullptr);
    EXPECT_FALSE(usdc.isStablecoinEstimate());
    EXPECT_EQ(usdc.balanceUsd(), std::nullopt);
}

TEST(TokenModel, BalanceUsdIsAbsentWhenNotFinite)
{
    const TokenModel infinitePrice = token("X", "1000000000000000000").copyWith(
        {.priceUsd = std::numeric_limits<double>::infinity()});
    EXPECT_EQ(infinitePrice.balanceUsd(), std::nullopt);
    const TokenModel nanPrice = token("X", "1").copyWith({.priceUsd = std::nan("")});
    EXPECT_EQ(nanPrice.balanceUsd(), std::nullopt);
    // 10^400 whole tokens at 10^300 USD overflows the product.
    TokenModel huge = token("X", "1", 0);
    huge = huge.copyWith({.balance = pow10(400), .priceUsd = 1e300});
    EXPECT_EQ(huge.balanceUsd(), std::nullopt);
}

TEST(TokenModel, FormatBalanceDigitsDependOnWholeUnits)
{
    EXPECT_EQ(token("eth", "512345678901234567").formatBalance(), "0.512346");
    EXPECT_EQ(token("eth", "2512345678901234567").formatBalance(), "2.5123");
    EXPECT_EQ(token("eth", "2512345678901234567").formatBalance({.maxFractionDigits = 2}), "2.51");
    EXPECT_EQ(token("eth", "500000000000000000").formatBalance({.maxFractionDigits = 2}), "0.5");
    EXPECT_EQ(token("eth", "1234567000000000000000").formatBalance({.withSymbol = true}), "1,234.567 eth");
    EXPECT_EQ(token("eth", "2500000000000000000").formatBalance({.withSymbol = true, .uppercaseSymbol = true}),
              "2.5 ETH");
    EXPECT_TRUE(token("eth", "1000000000000000000").hasWholeUnit());
    EXPECT_FALSE(token("eth", "999999999999999999").hasWholeUnit());
}

TEST(TokenModel, DiscoveryMetadata)
{
    const TokenModel plain = token("X", "0");
    EXPECT_FALSE(plain.hasDiscoveryMetadata());
    EXPECT_TRUE(plain.copyWith({.isPumpFun = true}).hasDiscoveryMetadata());
    EXPECT_TRUE(plain.copyWith({.discoverySource = QStringLiteral("dex")}).hasDiscoveryMetadata());
    EXPECT_FALSE(plain.copyWith({.discoverySource = QStringLiteral("   ")}).hasDiscoveryMetadata());
    EXPECT_TRUE(plain.copyWith({.liquidityUsd = 0.0}).hasDiscoveryMetadata());
}

TEST(TokenModel, FromDiscoveredTokenAndCopyWith)
{
    const DiscoveredTokenModel found{.chainId = 100002,
                                     .address = QStringLiteral("Mint"),
                                     .symbol = QStringLiteral("PUMP"),
                                     .name = QStringLiteral("Pump"),
                                     .decimals = 6,
                                     .iconUrl = QStringLiteral("https://icon"),
                                     .priceUsd = 0.01,
                                     .priceChange24h = -3.5,
                                     .liquidityUsd = 1000.0,
                                     .discoverySource = QStringLiteral("launchpad"),
                                     .isPumpFun = true};
    const TokenModel held = TokenModel::fromDiscoveredToken(found);
    EXPECT_EQ(held.balance, 0);
    EXPECT_FALSE(held.isNative);
    EXPECT_EQ(held.address, "Mint");
    EXPECT_EQ(held.decimals, 6);
    EXPECT_EQ(held.iconUrl, found.iconUrl);
    EXPECT_EQ(held.priceChange24h, -3.5);
    EXPECT_EQ(held.discoverySource, found.discoverySource);
    EXPECT_TRUE(held.isPumpFun);

    const TokenModel changed = held.copyWith({.balance = BigInt(7), .isPumpFun = false});
    EXPECT_EQ(changed.balance, 7);
    EXPECT_FALSE(changed.isPumpFun);
    EXPECT_EQ(changed.priceUsd, 0.01);  // an unset change never clears a value
    EXPECT_EQ(changed.copyWith({.balance = BigInt(0), .isPumpFun = true}), held);
}

TEST(TokenModel, ToJsonKeysAndValues)
{
    TokenModel eth = token("ETH", "123456789012345678901234567890");
    eth.isNative = true;
    eth.priceChange24h = 1.5;
    const QJsonObject json = eth.toJson();
    EXPECT_EQ(json.keys().size(), 13);
    EXPECT_EQ(json.value("balance").toString(), "123456789012345678901234567890");
    EXPECT_TRUE(json.value("isNative").toBool());
    EXPECT_TRUE(json.value("priceUsd").isNull());
    EXPECT_EQ(json.value("priceChange24h").toDouble(), 1.5);
    EXPECT_TRUE(json.value("iconUrl").isNull());
    EXPECT_TRUE(json.value("liquidityUsd").isNull());
    EXPECT_TRUE(json.value("discoverySource").isNull());
    EXPECT_FALSE(json.value("isPumpFun").toBool());
    EXPECT_EQ(json.value("isEstimatedPrice"), QJsonValue(false));
    EXPECT_EQ(json.value("decimals").toInt(), 18);
    // Estimated or not, the stored flag stays false.
    EXPECT_EQ(token("USDC", "1", 6).toJson().value("isEstimatedPrice"), QJsonValue(false));
}

TEST(TokenApprovalModel, UnlimitedFromTheLargest256BitValue)
{
    const BigInt max = (BigInt(1) << 256) - 1;
    TokenApprovalModel approval{.token = token("USDC", "0", 6),
                                .spenderAddress = QStringLiteral("0xspender"),
                                .spenderLabel = QStringLiteral("Router"),
                                .allowance = max};
    EXPECT_TRUE(approval.isUnlimited());
    approval.allowance = max - 1;
    EXPECT_FALSE(approval.isUnlimited());
    approval.allowance = max + 1;
    EXPECT_TRUE(approval.isUnlimited());

    approval.allowance = big("1234567891234");
    EXPECT_EQ(approval.formatAllowance(), "1,234,567.891234");
    EXPECT_DOUBLE_EQ(approval.allowanceDecimal(), 1234567.891234);
    approval.allowance = big("1234567891234567");
    approval.token.decimals = 9;
    EXPECT_EQ(approval.formatAllowance(), "1,234,567.891235");
}

} // namespace
