// The home view's stored choices and its fiat and age formats.
#include "features/redesign/home_format.h"
#include "utils/number_format.h"

#include "support/platform_fixture.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace corvane::test {
namespace {

// Runs the number, fiat, currency and age formatters over tables of input and expected text, then
// checks how chart ranges, sort orders and the stored home choices are read back. The formatter
// tests need no platform state: the age test passes its own "now" rather than reading a clock. The
// preference test runs on a fixture whose `prefs` store it can corrupt or make fail between a save
// and the next load.
TEST(HomeFormatTest, FixedDecimalsRoundTheExactValueWithTiesAwayFromZero)
{
    struct Case {
        double value;
        int digits;
        const char* expected;
    };
    // The rows cover a plain tie, values whose binary form lies just below one, a carry that adds
    // a digit (999.999 to 1000.00), and a tiny value that must come out as zero without an
    // exponent.
    const Case cases[] = {
        {0.125, 2, "0.13"},     // an exact tie
        {-0.125, 2, "-0.13"},
        {1.005, 2, "1.00"},     // really 1.00499999999999989...
        {2.675, 2, "2.67"},     // really 2.67499999999999982...
        {0.5, 0, "1"},
        {2.5, 0, "3"},
        {9.995, 2, "9.99"},     // really 9.99499999999999957...
        {999.999, 2, "1000.00"},
        {1e-7, 4, "0.0000"},
        {0.0, 2, "0.00"},
        {1e22, 2, "10000000000000000000000.00"},
        {5e-324, 2, "0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatFixedExact(c.value, c.digits), QString::fromLatin1(c.expected)) << c.value;
    }
    // The third argument turns on thousands separators. 0.125 is exact in binary, so this is a
    // true tie and the cents go up to .13.
    EXPECT_EQ(formatFixedExact(1234567.125, 2, true), QStringLiteral("1,234,567.13"));
    EXPECT_TRUE(formatFixedExact(std::numeric_limits<double>::infinity(), 2).isEmpty());
    // The largest double is about 1.8e308, so written out in full it has 309 digits, with no point
    // or exponent at 0 decimals.
    EXPECT_EQ(formatFixedExact(std::numeric_limits<double>::max(), 0).size(), 309);
}

TEST(HomeFormatTest, FiatAmounts)
{
    struct Case {
        double value;
        const char* full;
        const char* compact;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The compact form shortens millions and billions, and gives a non-zero amount below a cent
    // four decimals, so 0.004 stays readable while 0 remains 0.00. Its 999.999 row rounds to
    // 1000.00 without a comma, although 1234.5 gets one. NaN and infinity give dashes in both
    // forms.
    const Case cases[] = {
        {1234.5, "1,234.50", "1,234.50"},
        {0.004, "0.00", "0.0040"},
        {1234567890, "1,234,567,890.00", "1.23B"},
        {2500000, "2,500,000.00", "2.50M"},
        {-1500, "-1,500.00", "-1,500.00"},
        {999.999, "1,000.00", "1000.00"},
        {12.3, "12.30", "12.30"},
        {0.005, "0.01", "0.0050"},
        {-0.005, "-0.01", "-0.0050"},
        {0, "0.00", "0.00"},
        {nan, "--", "--"},
        {-std::numeric_limits<double>::infinity(), "--", "--"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HomeFormat::formatFiatFull(c.value), QString::fromUtf8(c.full)) << c.value;
        EXPECT_EQ(HomeFormat::formatFiatStatic(c.value), QString::fromUtf8(c.compact)) << c.value;
    }
}

TEST(HomeFormatTest, CurrencySymbols)
{
    // Codes are matched after trimming and without regard to case. One with no symbol here, such
    // as chf, becomes the upper-case code plus a space, and a blank code falls back to the dollar
    // sign.
    const std::pair<const char*, const char*> cases[] = {
        {"USD", "$"}, {" eur ", "€"}, {"GBP", "£"}, {"jpy", "¥"}, {"chf", "CHF "}, {"", "$"}, {"  ", "$"},
    };
    for (const auto& [code, symbol] : cases) {
        EXPECT_EQ(HomeFormat::fiatSymbol(QString::fromUtf8(code)), QString::fromUtf8(symbol)) << code;
    }
}

TEST(HomeFormatTest, AgeLabels)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    struct Case {
        qint64 agoMs;
        const char* shortLabel;
        const char* headerLabel;
    };
    // Both labels cut down to whole units: 330,000 ms is 5.5 minutes and reads 5m. The header
    // starts counting seconds at 30 s, while the short label waits for a full minute. Hours do not
    // turn into days, hence 50h.
    const Case cases[] = {
        {-5000, "just now", "Updated just now"},           // a time ahead
        {29'999, "just now", "Updated just now"},
        {30'000, "just now", "Updated 30s ago"},
        {45'000, "just now", "Updated 45s ago"},
        {59'999, "just now", "Updated 59s ago"},
        {60'000, "1m ago", "Updated 1m ago"},
        {330'000, "5m ago", "Updated 5m ago"},
        {3'599'999, "59m ago", "Updated 59m ago"},
        {3'600'000, "1h ago", "Updated 1h ago"},
        {61 * 60'000, "1h ago", "Updated 1h ago"},
        {50 * 3'600'000LL, "50h ago", "Updated 50h ago"},
    };
    for (const Case& c : cases) {
        const QDateTime time = now.addMSecs(-c.agoMs);
        EXPECT_EQ(HomeFormat::formatLastUpdated(time, now), QString::fromLatin1(c.shortLabel)) << c.agoMs;
        EXPECT_EQ(HomeFormat::lastUpdatedLabel(time, now), QString::fromLatin1(c.headerLabel)) << c.agoMs;
    }
}

TEST(HomeFormatTest, RangesAndSortOrdersParseByExactName)
{
    EXPECT_EQ(ChartRangeExt::tryParse(QStringLiteral("m3")), ChartRange::m3);
    EXPECT_EQ(ChartRangeExt::tryParse(QStringLiteral("all")), ChartRange::all);
    // No text, wrong case, blanks, a leading space and a null string all fail, so stored text is
    // neither trimmed nor case-folded.
    for (const std::optional<QString>& text :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("M3")), std::optional<QString>(QStringLiteral("   ")),
          std::optional<QString>(QStringLiteral(" m3")), std::optional<QString>(QString())}) {
        EXPECT_FALSE(ChartRangeExt::tryParse(text).has_value()) << (text ? text->toStdString() : "none");
    }
    EXPECT_EQ(chartRangeLabel(ChartRange::m3), QStringLiteral("3M"));
    EXPECT_EQ(chartRangeDays(ChartRange::all), 1825);
    EXPECT_EQ(parseAssetSortOrder(QStringLiteral("alpha")), AssetSortOrder::alpha);
    // Unlike a range, an unknown or absent sort order still yields a value, the default valueDesc.
    EXPECT_EQ(parseAssetSortOrder(QStringLiteral("price")), AssetSortOrder::valueDesc);
    EXPECT_EQ(parseAssetSortOrder(std::nullopt), AssetSortOrder::valueDesc);
}

class HomePrefsTest : public PlatformTest {};

TEST_F(HomePrefsTest, StoredChoicesLoadAndUnreadableOnesChangeNothing)
{
    auto loaded = HomePrefs::load();
    ASSERT_TRUE(loaded);
    // With nothing stored, the range stays absent so that a caller can tell "no choice" from a
    // choice, while the other two come back as defaults.
    EXPECT_FALSE(loaded->chartRange.has_value());
    EXPECT_EQ(loaded->sortOrder, AssetSortOrder::valueDesc);
    EXPECT_FALSE(loaded->balanceHidden);

    HomePrefs::saveChartRange(ChartRange::y1);
    HomePrefs::saveSortOrder(AssetSortOrder::chain);
    HomePrefs::saveBalanceHidden(true);
    loaded = HomePrefs::load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->chartRange, ChartRange::y1);
    EXPECT_EQ(loaded->sortOrder, AssetSortOrder::chain);
    EXPECT_TRUE(loaded->balanceHidden);

    // A value of the wrong type: nothing applies, not even the readable ones.
    prefs->setString(QString::fromLatin1(HomePrefs::balanceHiddenKey), QStringLiteral("yes"));
    EXPECT_FALSE(HomePrefs::load().has_value());

    // A failing write is swallowed and leaves the stored choice.
    prefs->setBool(QString::fromLatin1(HomePrefs::balanceHiddenKey), true);
    prefs->failWrites = true;
    HomePrefs::saveSortOrder(AssetSortOrder::alpha);
    prefs->failWrites = false;
    // The dereference relies on the hidden flag having been put back to a bool above; with the
    // string still stored, load would return nothing.
    EXPECT_EQ(HomePrefs::load()->sortOrder, AssetSortOrder::chain);
}

} // namespace
} // namespace corvane::test
