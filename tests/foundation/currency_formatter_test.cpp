#include "utils/currency_formatter.h"
#include "utils/number_format.h"

#include <cmath>
#include "support/qt_printers.h"

#include <gtest/gtest.h>
#include <limits>

using namespace corvane;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct FiatCase {
    const char* code;
    double value;
    const char* expected;
};

class FormatFiat : public ::testing::TestWithParam<FiatCase> {};

TEST_P(FormatFiat, Formats)
{
    const auto& c = GetParam();
    EXPECT_EQ(formatFiat(QString::fromLatin1(c.code), c.value), QString::fromUtf8(c.expected)) << c.code << c.value;
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatFiat, ::testing::Values(
    FiatCase{"EUR", 1234.5, "€1,234.50"},
    FiatCase{"JPY", 1234.5, "¥1,235"},       // ties away from zero, no decimals
    FiatCase{"USD", -3.1, "-$3.10"},
    FiatCase{"usd", 0.004, "< $0.01"},
    FiatCase{"jpy", 0.004, "¥0"},            // zero-decimal currencies have no "< " form
    FiatCase{"XYZ", 10, "$10.00"},
    FiatCase{"EUR", 0.005, "< €0.01"},
    FiatCase{"USD", 0.01, "$0.01"},
    FiatCase{"USD", 0, "$0.00"},
    FiatCase{"USD", 0.125, "$0.13"},
    FiatCase{"USD", 1.005, "$1.01"},
    FiatCase{"USD", 999999.995, "$1,000,000.00"},
    FiatCase{"GBP", 1e9, "£1,000,000,000.00"},
    FiatCase{"SAR", 5, "\uFDFC5.00"},
    FiatCase{"AED", 5, "\u062F.\u06255.00"},
    FiatCase{"USD", kNaN, "\u2013"}
));

TEST(FiatSymbol, TableAndDefault)
{
    EXPECT_EQ(fiatSymbol(QStringLiteral("chf")), QStringLiteral("Fr"));
    EXPECT_EQ(fiatSymbol(QStringLiteral("PEN")), QStringLiteral("S/."));
    EXPECT_EQ(fiatSymbol(QStringLiteral("TWD")), QStringLiteral("NT$"));
    EXPECT_EQ(fiatSymbol(QStringLiteral("USD")), QStringLiteral("$"));
    EXPECT_EQ(fiatSymbol(QString()), QStringLiteral("$"));
}

struct TextCase {
    double value;
    const char* expected;
};

class FormatUsd : public ::testing::TestWithParam<TextCase> {};
TEST_P(FormatUsd, Formats) { EXPECT_EQ(formatUSD(GetParam().value), QString::fromUtf8(GetParam().expected)); }
INSTANTIATE_TEST_SUITE_P(Cases, FormatUsd, ::testing::Values(
    TextCase{kNaN, "\u2013"}, TextCase{kInf, "\u2013"}, TextCase{0, "$0.00"}, TextCase{0.0005, "<$0.001"},
    TextCase{-0.0005, "<$0.001"}, TextCase{0.005, "$0.0050"}, TextCase{-0.005, "$-0.0050"},
    TextCase{1234.56, "$1,234.56"}, TextCase{-12, "-$12.00"}, TextCase{0.01, "$0.01"}));

class FormatPercent : public ::testing::TestWithParam<TextCase> {};
TEST_P(FormatPercent, Formats) { EXPECT_EQ(formatPercent(GetParam().value), QString::fromUtf8(GetParam().expected)); }
INSTANTIATE_TEST_SUITE_P(Cases, FormatPercent, ::testing::Values(
    TextCase{1.234, "+1.23%"}, TextCase{-0.5, "-0.50%"}, TextCase{0, "+0.00%"}, TextCase{-0.0, "+0.00%"},
    TextCase{0.125, "+0.13%"}, TextCase{kNaN, "\u2014"}, TextCase{-kInf, "\u2014"}));

TEST(FormatFiatDisplay, HiddenEstimatedAndMissing)
{
    const QString bullets = QString::fromUtf8("••••");
    EXPECT_EQ(formatFiatDisplay(QStringLiteral("USD"), false, std::nullopt), bullets);
    EXPECT_EQ(formatFiatDisplay(QStringLiteral("USD"), false, 12.4, true), bullets);
    EXPECT_EQ(formatFiatDisplay(QStringLiteral("USD"), true, std::nullopt, true), QString::fromUtf8("\u2013"));
    EXPECT_EQ(formatFiatDisplay(QStringLiteral("USD"), true, 12.4, true), QStringLiteral("~$12.40"));
    EXPECT_EQ(formatFiatDisplay(QStringLiteral("EUR"), true, 0.004, true), QString::fromUtf8("~ < €0.01"));
    EXPECT_EQ(formatFiatDisplay(QStringLiteral("USD"), true, 12.4), QStringLiteral("$12.40"));
    EXPECT_EQ(formatFiatOrDash(std::nullopt, QStringLiteral("USD")), QString::fromUtf8("\u2013"));
}

TEST(FormatFixed, RoundsTiesAwayFromZeroOnShortestForm)
{
    EXPECT_EQ(formatFixed(0.125, 2), QStringLiteral("0.13"));
    EXPECT_EQ(formatFixed(-0.125, 2), QStringLiteral("-0.13"));
    EXPECT_EQ(formatFixed(2.5, 0), QStringLiteral("3"));
    EXPECT_EQ(formatFixed(9.995, 2), QStringLiteral("10.00"));
    EXPECT_EQ(formatFixed(1e-7, 4), QStringLiteral("0.0000"));
    EXPECT_EQ(formatFixed(123456789012.0, 1), QStringLiteral("123456789012.0"));
    EXPECT_EQ(formatFixedMagnitude(1234567.891, 2, true), QStringLiteral("1,234,567.89"));
}

} // namespace
