// The send flow's decimal texts: the amount field's filter and parser, the amount checks, the
// field's number forms and the custom gwei inputs.
#include "features/send/gas_speed_selector.h"
#include "features/send/send_amount_step.h"
#include "features/send/send_fee_estimates.h"
#include "features/send/send_input_policy.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Refusal and a real zero both come back as 0, which the amount check further down turns into its
// "greater than zero" message. Callers cannot tell the two apart.
TEST(SendInputPolicy, ACommaIsTheDecimalSeparatorAndNothingElseIsReinterpreted)
{
    struct Case {
        const char* text;
        double value;
    };
    // Text with both separators is refused instead of guessed at: "1,234.5" could be read as a
    // grouped number, and a wrong guess would change the amount sent. Digits outside ASCII, such
    // as U+0661, are refused as well.
    const Case cases[] = {
        {"0,5", 0.5},     {" 2,5 ", 2.5},  {"1.25", 1.25}, {".5", 0.5},    {"5.", 5},
        {"1,234.5", 0},   {"1.234,5", 0},  {"1e-3", 0},    {"-2", 0},      {"+2", 0},
        {"12a", 0},       {"", 0},         {".", 0},       {"0x10", 0},    {"\u0661", 0},
    };
    for (const Case& c : cases) {
        // The text is read as UTF-8 because one case holds a character that Latin-1 does not have.
        EXPECT_DOUBLE_EQ(parseLocalizedDecimalInput(QString::fromUtf8(c.text)), c.value) << c.text;
    }
    EXPECT_EQ(normalizeLocalizedDecimalInput(QStringLiteral("  0,5\t")), "0.5");
    // Longer than any amount: refused before it is read.
    EXPECT_DOUBLE_EQ(parseLocalizedDecimalInput(QString(81, u'1')), 0);
}

// An empty optional means the edit is refused, while an empty string is an accepted result;
// without that distinction the field could not be cleared.
TEST(SendInputPolicy, TheFieldFilterRefusesLettersSignsAndASecondSeparator)
{
    struct Case {
        const char* typed;
        std::optional<const char*> shown;
    };
    // Unfinished input such as "." and "5." must pass, since the user goes through it on the way
    // to a number. The parser judges the final value.
    const Case cases[] = {
        {"1.5", "1.5"}, {"1,5", "1.5"}, {" 2,5 ", "2.5"}, {"", ""}, {".", "."}, {"5.", "5."},
        {"1.5a", std::nullopt}, {"1.5.", std::nullopt}, {"1,5,", std::nullopt}, {"-1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Case& c : cases) {
        // The old text is "1", which no case expects as its result, so returning the old value in
        // place of a refusal would be noticed.
        const std::optional<QString> result = formatAmountEdit(QStringLiteral("1"), QString::fromLatin1(c.typed));
        if (c.shown) {
            // This has to be an assertion that ends the test, because the next line dereferences
            // the optional.
            ASSERT_TRUE(result.has_value()) << c.typed;
            EXPECT_EQ(*result, QString::fromLatin1(*c.shown)) << c.typed;
        } else {
            EXPECT_FALSE(result.has_value()) << c.typed;
        }
    }
}

TEST(SendInputPolicy, TypingIntoTheFieldKeepsTheOldValueOnARefusalAndPutsTheCursorAtTheEnd)
{
    QLineEdit edit;
    // QLineEdit does not take ownership of a validator, so the parent passed here is what deletes
    // it.
    edit.setValidator(new AmountEditValidator(&edit));
    // Keys arrive one at a time, so the validator also sees "0" and "0," and has to turn the comma
    // into a point midway.
    QTest::keyClicks(&edit, QStringLiteral("0,5"));
    EXPECT_EQ(edit.text(), "0.5");
    QTest::keyClicks(&edit, QStringLiteral("x-,."));
    EXPECT_EQ(edit.text(), "0.5") << "a letter, a minus and a second separator change nothing";
    edit.clear();
    // Inserting acts like a paste, where the whole text is checked at once. Five characters shrink
    // to three, so the cursor must move to 3 to stay inside the text.
    edit.insert(QStringLiteral(" 2,5 "));
    EXPECT_EQ(edit.text(), "2.5");
    EXPECT_EQ(edit.cursorPosition(), 3);
}

TEST(SendInputPolicy, TheChecksGiveTheFirstRefusalThatApplies)
{
    struct Case {
        const char* symbol;
        double amount, spendable, minimum;
        std::optional<const char*> message;
    };
    // The order is zero, then minimum, then balance: an amount of 0 is also below the BTC minimum
    // but gets the first message. Both limits are inclusive, so exactly the minimum and exactly
    // the spendable balance pass. Messages print six decimals, so 0.9979 appears as 0.997900.
    const Case cases[] = {
        {"BTC", 0, 1, 0.00000546, "Enter an amount greater than zero."},
        {"BTC", 0.000005, 1, 0.00000546, "Minimum amount for BTC is 0.000005."},
        {"BTC", 0.00000546, 1, 0.00000546, std::nullopt},
        {"SUI", 0.00005, 1, 0.0001, "Minimum amount for SUI is 0.000100."},
        {"ETH", 2, 0.9979, 0.000001, "Amount exceeds spendable balance (0.997900 ETH) after fees."},
        {"ETH", 0.9979, 0.9979, 0.000001, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QString> message =
            validateSendAmountInput(QString::fromLatin1(c.symbol), c.amount, c.spendable, c.minimum);
        EXPECT_EQ(message, c.message ? std::optional<QString>(QString::fromLatin1(*c.message)) : std::nullopt)
            << c.symbol << ' ' << c.amount;
    }
}

TEST(SendInputPolicy, AmountFormsForTheField)
{
    // The first argument is the number of decimals, but at most six are shown: 0.1234567 rounds to
    // 0.123457, and 0.000000001 becomes "0". Trailing zeros are dropped only after the point, so
    // 100 stays "100".
    EXPECT_EQ(formatInputAmount(0, 100), "100");
    EXPECT_EQ(formatInputAmount(7, 0.1234567), "0.123457");
    EXPECT_EQ(formatInputAmount(9, 0.000000001), "0");
    EXPECT_EQ(formatInputAmount(18, 12.5), "12.5");
    EXPECT_EQ(formatInputAmount(5, 3), "3");
    // This form works on the integer itself and keeps all its digits, where the double form above
    // would lose them. One and a half at 18 decimals gives "1.5", and 7 keeps its leading zeros.
    EXPECT_EQ(formatAtomicToInput(BigInt("1500000000000000000"), 18), "1.5");
    EXPECT_EQ(formatAtomicToInput(BigInt(7), 18), "0.000000000000000007");
    EXPECT_EQ(formatAtomicToInput(BigInt(-25), 1), "-2.5");
    EXPECT_EQ(formatAtomicToInput(BigInt(42), 0), "42");
    // MAX never rounds up past what may be spent.
    EXPECT_EQ(maxInputText(BigInt(1234567), 6), "1.234567");
    // 8.994999999 is cut after eight decimals. Rounding would give 8.995, more than the balance
    // holds.
    EXPECT_EQ(maxInputText(BigInt(8994999999), 9), "8.99499999");
    EXPECT_EQ(maxInputText(BigInt(0), 9), "0");
}

TEST(SendInputPolicy, CustomGweiIsAPositivePlainDecimal)
{
    // The result is in wei, so 1.5 gwei is 1500000000. The comma follows the same rule as the
    // amount field.
    EXPECT_EQ(parseGweiInput(QStringLiteral("1,5")), BigInt(1500000000));
    EXPECT_EQ(parseGweiInput(QStringLiteral(" 30 ")), BigInt("30000000000"));
    // 0.4 wei rounds to 0, and a zero fee is refused like any other non-positive input; 0.5 wei
    // rounds up to 1 and is accepted.
    EXPECT_EQ(parseGweiInput(QStringLiteral("0.0000000004")), std::nullopt) << "rounds to 0 wei";
    EXPECT_EQ(parseGweiInput(QStringLiteral("0.0000000005")), BigInt(1)) << "rounds to the nearest wei";
    for (const char* refused : {"abc", "", "  ", "-2", "0", "1e3", "1,2,3", "0x10"}) {
        EXPECT_EQ(parseGweiInput(QString::fromLatin1(refused)), std::nullopt) << refused;
    }

    const BigInt base("20000000000");
    // The arguments are maximum fee, tip, base fee, gas limit and USD price. The cost uses the
    // full maximum fee: 21000 * 32 gwei = 0.000672, times 2000 = 1.344 USD.
    const GasCustomInput ok = customGasOption(QStringLiteral("32"), QStringLiteral("1,5"), base, 21000, 2000);
    ASSERT_TRUE(ok.option.has_value());
    EXPECT_EQ(ok.option->maxFeePerGas, BigInt("32000000000"));
    EXPECT_EQ(ok.option->maxPriorityFeePerGas, BigInt(1500000000));
    EXPECT_NEAR(ok.option->feeUsd, 21000 * 32e9 / 1e18 * 2000, 1e-9);
    EXPECT_FALSE(ok.warning.has_value());

    // The tip is paid out of the maximum fee, so 3 over 2 is an error and yields no option. The
    // message is attached to the tip field.
    const GasCustomInput tipAbove = customGasOption(QStringLiteral("2"), QStringLiteral("3"), base, 21000, 2000);
    EXPECT_FALSE(tipAbove.option.has_value());
    EXPECT_EQ(tipAbove.tipError, "Priority tip cannot exceed max fee");

    // Both fields are checked even when the first one fails, so the user sees both errors
    // together.
    const GasCustomInput blank = customGasOption(QString(), QStringLiteral("abc"), base, 21000, 2000);
    EXPECT_FALSE(blank.option.has_value());
    EXPECT_TRUE(blank.maxFeeError.has_value());
    EXPECT_TRUE(blank.tipError.has_value());

    // A maximum of 10 gwei under a base fee of 20 only warns: the option is still returned, and
    // callers must look at the warning separately.
    const GasCustomInput belowBase = customGasOption(QStringLiteral("10"), QStringLiteral("1"), base, 21000, 2000);
    ASSERT_TRUE(belowBase.option.has_value()) << "a low max fee may wait, but is the user's choice";
    EXPECT_TRUE(belowBase.warning.has_value());
}

TEST(SendFeeEstimateTables, FamiliesPriceTheirProfiles)
{
    using P = SendFeeProfile;
    // These functions take plain numbers, so the arithmetic behind the Bitcoin loader can be
    // checked without a node.
    const SendFeeEstimates btc = send_fees::bitcoinEstimates(5, 12, 20);
    EXPECT_DOUBLE_EQ(btc[P::eco].fee, 0.000007);
    EXPECT_DOUBLE_EQ(btc[P::market].fee, 0.0000168);
    EXPECT_DOUBLE_EQ(btc[P::fast].fee, 0.000028);
    EXPECT_EQ(btc[P::market].summary, "12 sat/vB");
    // The minimum rate applies to the fee alone; the summary still shows the rate that was passed
    // in.
    const SendFeeEstimates zero = send_fees::bitcoinEstimates(0, 0, 0);
    EXPECT_DOUBLE_EQ(zero[P::eco].fee, 0.0000014) << "at least 1 sat/vB: 140 sat";
    EXPECT_EQ(zero[P::eco].summary, "0 sat/vB");

    const SendFeeEstimates evm = send_fees::evmEstimates(0.001, QString(), QStringLiteral("eth"));
    // Eco and fast are 0.82 and 1.28 times the market fee, and the symbol is put in capitals.
    EXPECT_NEAR(evm[P::eco].fee, 0.00082, 1e-15);
    EXPECT_NEAR(evm[P::market].fee, 0.001, 1e-15);
    EXPECT_NEAR(evm[P::fast].fee, 0.00128, 1e-15);
    EXPECT_EQ(evm[P::market].symbol, "ETH");
    EXPECT_TRUE(evm[P::fast].canCancel);

    // The floor stays; an expensive fee is shown as it is, never below what will be paid.
    EXPECT_DOUBLE_EQ(send_fees::evmPreviewedFee(QJsonObject{{"estimatedFeeNative", 0.2}}), 0.2);
    // The preview has a floor of 0.00005 but no ceiling. It also accepts the number as text, and a
    // missing member gives 0.0008.
    EXPECT_DOUBLE_EQ(send_fees::evmPreviewedFee(QJsonObject{{"estimatedFeeNative", 0.00001}}), 0.00005);
    EXPECT_DOUBLE_EQ(send_fees::evmPreviewedFee(QJsonObject{{"estimatedFeeNative", "0.003"}}), 0.003);
    EXPECT_DOUBLE_EQ(send_fees::evmPreviewedFee(QJsonObject{}), 0.0008);

    EXPECT_EQ(send_fees::etaLabel(0), "unknown");
    EXPECT_EQ(send_fees::etaLabel(45), "45 sec");
    EXPECT_EQ(send_fees::etaLabel(60), "1 min");
    // Minutes are rounded up, so 61 seconds reads as 2 min and the wait is not understated.
    EXPECT_EQ(send_fees::etaLabel(61), "2 min");
}

TEST(SendFeeEstimateTables, FallbacksPerAsset)
{
    SendAsset btc{.id = "btc", .symbol = "BTC", .chainId = send_chain::bitcoin, .decimals = 8};
    EXPECT_DOUBLE_EQ(send_fees::legacyFallbackFee(btc, std::nullopt), 0.00008);
    // The optional amount is in satoshi: 1500 / 1e8 = 0.000015 BTC. Without it the fixed 0.00008
    // is used.
    EXPECT_DOUBLE_EQ(send_fees::legacyFallbackFee(btc, 1500), 0.000015);
    SendAsset spl{.id = "spl_m", .chainId = send_chain::solana, .splMint = "m", .splTokenAccount = "a"};
    // Token sends are priced in the coin of their chain, so the SPL asset gets a fee in SOL and
    // the TRC-20 asset one in TRX.
    EXPECT_DOUBLE_EQ(send_fees::legacyFallbackFee(spl, std::nullopt), 0.000005);
    SendAsset trc{.id = "trc20_c", .chainId = send_chain::tron, .trc20Address = "T"};
    EXPECT_DOUBLE_EQ(send_fees::legacyFallbackFee(trc, std::nullopt), 0.1);
    SendAsset eth{.id = "ethereum", .symbol = "ETH", .chainId = 1};
    EXPECT_DOUBLE_EQ(send_fees::legacyFallbackFee(eth, std::nullopt), 0);
    const SendFeeEstimate fallback = send_fees::fallbackEstimate(eth, SendFeeProfile::eco, 0, QStringLiteral("eth"));
    EXPECT_EQ(fallback.source, "Fallback estimate");
    EXPECT_EQ(fallback.symbol, "ETH");
    EXPECT_EQ(fallback.eta, "2-5 min");
    EXPECT_TRUE(fallback.canSpeedUp && fallback.canCancel);
    // The abilities follow the asset: a Bitcoin send can be sped up but not cancelled, while an
    // Ethereum send can be both.
    const SendFeeEstimate btcFallback = send_fees::fallbackEstimate(btc, SendFeeProfile::fast, 0.00008, QString());
    EXPECT_TRUE(btcFallback.canSpeedUp);
    EXPECT_FALSE(btcFallback.canCancel);
}

} // namespace
} // namespace corvane::test
