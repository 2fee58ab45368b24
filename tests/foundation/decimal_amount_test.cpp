#include "utils/decimal_amount.h"
#include "utils/typed_amount.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

BigInt big(const char* digits) { return *parseBigIntDecimal(QString::fromLatin1(digits)); }

struct ParseCase {
    const char* text;
    int decimals;
    const char* expected;  // nullptr: refused
};

class ParseDecimal : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDecimal, ReadsPlainDecimalsAndRefusesEverythingElse)
{
    const auto& c = GetParam();
    const auto parsed = tryParseDecimalToAtomicUnits(QString::fromUtf8(c.text), c.decimals);
    if (c.expected == nullptr) {
        EXPECT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parseDecimalToAtomicUnits(QString::fromUtf8(c.text), c.decimals), 0) << c.text;
    } else {
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, big(c.expected)) << c.text;
        EXPECT_EQ(parseDecimalToAtomicUnits(QString::fromUtf8(c.text), c.decimals), big(c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseDecimal, ::testing::Values(
    ParseCase{"0.1", 18, "100000000000000000"},
    ParseCase{"1.23456789", 6, "1234567"},          // cut, not rounded
    ParseCase{"  12  ", 0, "12"},
    ParseCase{"12.99", 0, "12"},                    // no decimals: the whole part alone
    ParseCase{"12.5", -3, "12"},                    // negative decimals count as zero
    ParseCase{".5", 2, "50"},
    ParseCase{"5.", 2, "500"},
    ParseCase{"000123.4500", 4, "1234500"},
    ParseCase{"0", 18, "0"},
    ParseCase{"115792089237316195423570985008687907853269984665640564039457.584007913129639935", 18,
              "115792089237316195423570985008687907853269984665640564039457584007913129639935"},
    ParseCase{"-1", 18, nullptr},
    ParseCase{"", 18, nullptr},
    ParseCase{"   ", 18, nullptr},
    ParseCase{".", 18, nullptr},
    ParseCase{"1.2.3", 2, nullptr},
    ParseCase{"0,5", 18, nullptr},                  // never read as 5
    ParseCase{"1,234.5", 2, nullptr},
    ParseCase{"1e-3", 18, nullptr},                 // never read as 13
    ParseCase{"+5", 0, nullptr},
    ParseCase{"1 000", 0, nullptr},
    ParseCase{"0x10", 0, nullptr},
    ParseCase{"١٢", 0, nullptr}                     // non-ASCII digits
));

struct FormatCase {
    const char* value;
    int decimals;
    int maxFraction;
    bool group;
    int minFraction;
    const char* expected;
};

class FormatAtomic : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatAtomic, FormatsAtomicUnitsAsDecimalText)
{
    const auto& c = GetParam();
    EXPECT_EQ(formatAtomicUnits(big(c.value), c.decimals, c.maxFraction,
                                {.groupWhole = c.group, .minFractionDigits = c.minFraction}),
              QString::fromLatin1(c.expected))
        << c.value << " / " << c.decimals << " / " << c.maxFraction;
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatAtomic, ::testing::Values(
    FormatCase{"1234567890000000000000", 18, 4, true, 0, "1,234.5679"},
    FormatCase{"1500000", 6, 2, true, 0, "1.5"},
    FormatCase{"1500000", 6, 2, true, 2, "1.50"},
    FormatCase{"1005", 3, 2, true, 0, "1.01"},       // half up
    FormatCase{"1004", 3, 2, true, 0, "1"},
    FormatCase{"0", 18, 6, true, 0, "0"},
    FormatCase{"0", 6, 6, true, 2, "0.00"},
    FormatCase{"123456", 3, 10, true, 0, "123.456"},  // max above decimals acts as decimals
    FormatCase{"1234567", 0, 0, false, 0, "1234567"},
    FormatCase{"1234567", 0, 0, true, 0, "1,234,567"},
    FormatCase{"999", 0, 0, true, 0, "999"},
    FormatCase{"-1", 18, 4, true, 0, "-0"},          // rounds to zero, keeps the sign
    FormatCase{"-2500000", 6, 2, true, 0, "-2.5"},
    FormatCase{"999999", 6, 2, true, 0, "1"},        // rounding carries into the whole part
    FormatCase{"5", -2, 3, true, 0, "5"},
    FormatCase{"120", 2, 2, true, 5, "1.20"}          // min clamped to max
));

TEST(AtomicUnits, WholeUnitThreshold)
{
    const BigInt one = pow10(18);
    EXPECT_FALSE(atomicUnitsHasWholeUnit(one - 1, 18));
    EXPECT_TRUE(atomicUnitsHasWholeUnit(one, 18));
    EXPECT_TRUE(atomicUnitsHasWholeUnit(-one, 18));
    EXPECT_FALSE(atomicUnitsHasWholeUnit(0, 18));
    EXPECT_TRUE(atomicUnitsHasWholeUnit(1, 0));
    EXPECT_TRUE(atomicUnitsHasWholeUnit(1, -4));
}

TEST(AtomicUnits, ApproximationKeepsMagnitude)
{
    EXPECT_DOUBLE_EQ(approximateAtomicUnits(0, 18), 0.0);
    EXPECT_DOUBLE_EQ(approximateAtomicUnits(5, 18), 5e-18);
    EXPECT_DOUBLE_EQ(approximateAtomicUnits(big("1500000"), 6), 1.5);
    EXPECT_DOUBLE_EQ(approximateAtomicUnits(big("-1500000"), 6), -1.5);
    // 40 digits: 15 significant digits kept, magnitude 10^39 / 10^18.
    EXPECT_DOUBLE_EQ(approximateAtomicUnits(big("1234567890123456789012345678901234567890"), 18),
                     1.23456789012345e21);
    EXPECT_DOUBLE_EQ(approximateAtomicUnits(pow10(400), 0), std::numeric_limits<double>::max());
    EXPECT_DOUBLE_EQ(approximateAtomicUnits(-pow10(400), 0), -std::numeric_limits<double>::max());
}

} // namespace

namespace {

struct TypedCase {
    const char* text;
    int decimals;
    std::optional<const char*> atomic;  // the atomic units, or a refusal
    const char* refusal;
};

class ParseTyped : public ::testing::TestWithParam<TypedCase> {};

// What the user typed is sent exactly, or refused by its own sentence: never cut, never 0.
TEST_P(ParseTyped, ReadsTheAmountTypedOrSaysWhyNot)
{
    const TypedCase& c = GetParam();
    const BigInt max = (BigInt(1) << 63) - 1;
    const corvane::TypedAmount typed = corvane::parseTypedAmount(QString::fromUtf8(c.text), c.decimals, QStringLiteral("TRX"), max);
    if (c.atomic) {
        ASSERT_TRUE(typed.ok()) << typed.refusal.toStdString();
        EXPECT_EQ(typed.atomic, corvane::parseBigIntDecimal(QString::fromLatin1(*c.atomic)));
        EXPECT_TRUE(typed.refusal.isEmpty());
    } else {
        EXPECT_FALSE(typed.ok());
        EXPECT_EQ(typed.refusal, QString::fromUtf8(c.refusal));
    }
}

const std::string kHundredNines(100, '9');

INSTANTIATE_TEST_SUITE_P(
    Amounts, ParseTyped,
    ::testing::Values(TypedCase{"1.123456", 6, "1123456", ""}, TypedCase{" 0.000001 ", 6, "1", ""},
                      TypedCase{"1.1234567", 6, std::nullopt, "Too many decimal places for TRX (at most 6)."},
                      TypedCase{"0.0000001", 6, std::nullopt, "Too many decimal places for TRX (at most 6)."},
                      TypedCase{"1.5", 0, std::nullopt, "Too many decimal places for TRX (at most 0)."},
                      TypedCase{"1.000000", 6, "1000000", ""}, TypedCase{"5.", 6, "5000000", ""},
                      TypedCase{"9223372036854.775807", 6, "9223372036854775807", ""},
                      TypedCase{"9223372036854.775808", 6, std::nullopt, "Amount is too large for one transfer"},
                      TypedCase{kHundredNines.c_str(), 6, std::nullopt, "Amount is too large for one transfer"},
                      TypedCase{"0", 6, std::nullopt, "Amount must be greater than 0"},
                      TypedCase{"0.000000", 6, std::nullopt, "Amount must be greater than 0"},
                      TypedCase{"", 6, std::nullopt, "Enter a valid amount."},
                      TypedCase{"1e-3", 6, std::nullopt, "Enter a valid amount."},
                      TypedCase{"0,5", 6, std::nullopt, "Enter a valid amount."},
                      TypedCase{"-1", 6, std::nullopt, "Enter a valid amount."},
                      TypedCase{".", 6, std::nullopt, "Enter a valid amount."}));

} // namespace
