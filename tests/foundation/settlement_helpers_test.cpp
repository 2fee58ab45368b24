#include "core/settlement/settlement_helpers.h"

#include <QJsonObject>
#include <QJsonValue>
#include <gtest/gtest.h>
#include <limits>

namespace corvane {
namespace {

using namespace settlement;

TEST(SettlementHelpers, DustThresholdAndHashShape)
{
    EXPECT_DOUBLE_EQ(balanceDustThreshold(QStringLiteral(" usdc ")), 0.05);
    EXPECT_DOUBLE_EQ(balanceDustThreshold(QStringLiteral("USDT")), 0.05);
    EXPECT_DOUBLE_EQ(balanceDustThreshold(QStringLiteral("Dai")), 0.05);
    EXPECT_DOUBLE_EQ(balanceDustThreshold(QStringLiteral("ETH")), 0.00001);
    EXPECT_DOUBLE_EQ(balanceDustThreshold(QString()), 0.00001);

    const QString hash = QStringLiteral("0x") + QString(64, u'a');
    EXPECT_TRUE(looksLikeTxHash(hash));
    EXPECT_TRUE(looksLikeTxHash(QStringLiteral("  ") + hash + QStringLiteral(" ")));
    EXPECT_FALSE(looksLikeTxHash(hash.left(65)));
    EXPECT_FALSE(looksLikeTxHash(QStringLiteral("0X") + QString(64, u'a')));
    EXPECT_FALSE(looksLikeTxHash(QString(66, u'a')));
}

TEST(SettlementHelpers, BalanceOfCallDataIsSelectorAndPaddedAddress)
{
    EXPECT_EQ(encodeBalanceOfCall(QStringLiteral("0xAbCdEf0123456789aBcDeF0123456789AbCdEf01")),
              QStringLiteral("0x70a08231000000000000000000000000abcdef0123456789abcdef0123456789abcdef01"));
    EXPECT_EQ(encodeBalanceOfCall(QStringLiteral("0x12")).size(), 10 + 64);
}

TEST(SettlementHelpers, NumbersFromNodesReadInTheirFormsAndOnlyThose)
{
    struct Case {
        const char* name;
        QJsonValue value;
        std::optional<BigInt> expected;
    };
    const Case cases[] = {
        {"hex", QStringLiteral("0x1bc16d674ec80000"), BigInt(2'000'000'000'000'000'000ULL)},
        {"hex with spaces", QStringLiteral(" 0x0 "), BigInt(0)},
        {"decimal", QStringLiteral("1500000"), BigInt(1'500'000)},
        {"number", QJsonValue(42), BigInt(42)},
        {"fraction", QJsonValue(1.5), std::nullopt},
        {"null", QJsonValue(QJsonValue::Null), std::nullopt},
        {"missing", QJsonValue(QJsonValue::Undefined), std::nullopt},
        {"empty", QStringLiteral("  "), std::nullopt},
        {"bare prefix", QStringLiteral("0x"), std::nullopt},
        {"double prefix", QStringLiteral("0x0x12"), std::nullopt},
        {"not a number", QStringLiteral("12abc"), std::nullopt},
        {"65 hex digits", QStringLiteral("0x1") + QString(64, u'0'), std::nullopt},
        {"object", QJsonObject{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseBigIntFlexible(c.value), c.expected);
    }
}

TEST(SettlementHelpers, BaseUnitsBecomeWholeUnitsRoundedOnce)
{
    EXPECT_DOUBLE_EQ(fromBaseUnits(BigInt(70'000'000), 6), 70.0);
    EXPECT_DOUBLE_EQ(fromBaseUnits(BigInt(1), 18), 1e-18);
    EXPECT_DOUBLE_EQ(fromBaseUnits(BigInt(123), 0), 123.0);
    // 0.1 ETH is the double nearest 0.1, not a neighbour from two roundings.
    EXPECT_EQ(fromBaseUnits(BigInt(100'000'000'000'000'000ULL), 18), 0.1);
    EXPECT_EQ(fromBaseUnits(BigInt(0), 6), 0.0);
    EXPECT_EQ(fromBaseUnits(BigInt(-5), 6), 0.0);
    // Beyond the largest double: not a balance.
    EXPECT_EQ(fromBaseUnits(pow10(400), 0), 0.0);
}

} // namespace
} // namespace corvane
