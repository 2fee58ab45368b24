/*
 * Pins the small rules of the swap code: how amount text turns into integer base units, when a
 * token needs an approval, when a quote is executable or expired, and what applying a fee
 * configuration logs. The quote tests move the fixture's fake clock. The fee test sends
 * configurations through the provider, then reads the captured log and the process-wide fee
 * holder.
 */
#include "core/config/admin_config_model.h"
#include "core/swap/token_allowance_service.h"
#include "state/admin_config_provider.h"
#include "swap_test_support.h"

using namespace corvane;
using namespace corvane::test;

namespace {

TEST(SwapAmountText, ScientificNotationExpandsToPlainDecimalKeepingItsSign)
{
    // The decimal point moves by the exponent: 1.5e-7 becomes 0.00000015 and 1.2345e2 becomes
    // 123.45. The row with outer spaces also covers trimming, a capital E and an explicit plus.
    const std::pair<const char*, const char*> cases[] = {
        {"1.5e-7", "0.00000015"}, {"2.5e3", "2500"}, {"1.2345e2", "123.45"}, {" 1E+21 ", "1000000000000000000000"},
        {"1e-07", "0.0000001"},   {"5e0", "5"},      {"-1e3", "-1000"},      {"12.5", "12.5"},
        // Not a decimal mantissa with an integer exponent: handed back for the caller to refuse.
        {"1,2e3", "1,2e3"},       {"1e3.5", "1e3.5"}, {"1e99999", "1e99999"}, {"e5", "e5"},
    };
    for (const auto& [text, expanded] : cases) {
        EXPECT_EQ(expandScientificNotation(QString::fromLatin1(text)), QString::fromLatin1(expanded)) << text;
    }
}

TEST(SwapAmountText, DecimalTextToBaseUnitsTruncatesAndRefusesOtherForms)
{
    struct Case {
        const char* text;
        int decimals;
        const char* units;
    };
    const Case cases[] = {
        {"1.5", 6, "1500000"},
        {"0.1234567", 6, "123456"},
        {"1e-7", 6, "0"},
        {"2", 18, "2000000000000000000"},
        {"0.000001", 6, "1"},
        {"0.0000009", 6, "0"},
        {"12.5", 0, "12"},
        {"1.5e-7", 9, "150"},
        {"2.5e3", 6, "2500000000"},
        {"1e-07", 7, "1"},
        {"-5", 2, "-500"},
        // The sign of a mantissa stays: a negative amount is refused by every source.
        {"-1e3", 0, "-1000"},
        // Grouping and decimal commas are no numbers here, never read as other digits.
        {"1,234.5", 2, "0"},
        {"0,5", 6, "0"},
        {"12abc", 6, "0"},
        {"1.2.3", 6, "0"},
        {"", 6, "0"},
        {"nan", 6, "0"},
        // Beyond what 256 bits hold.
        {"1e80", 0, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toDecimalString(decimalStringToBaseUnits(QString::fromLatin1(c.text), c.decimals)),
                  QString::fromLatin1(c.units))
            << c.text << " @ " << c.decimals;
    }
}

TEST(SwapAmountText, AnAmountWithoutTextIsConvertedFromItsShortestForm)
{
    // `amountText` is still empty here, so the double is used: 1e-7 at 9 decimals is 100 units.
    SwapQuoteRequest request;
    request.amount = 1e-7;
    EXPECT_EQ(decimalStringToBaseUnits(swapAmountText(request), 9), BigInt(100));
    request.amount = 1e21;
    EXPECT_EQ(decimalStringToBaseUnits(swapAmountText(request), 0), pow10(21));
    // `amount` still holds 1e21, so the result shows that the typed text wins, with its outer
    // spaces removed.
    request.amountText = QStringLiteral(" 0.5 ");
    EXPECT_EQ(swapAmountText(request), QStringLiteral("0.5"));
}

// The static table looks at the symbol alone, ignoring case and outer spaces, while the service
// also weighs the amount. They differ on POL: the table says yes, the service says no for 5 POL.
TEST(SwapApproval, StaticApprovalTables)
{
    EXPECT_TRUE(requiresApprovalForSymbol(QStringLiteral("usdc")));
    EXPECT_FALSE(requiresApprovalForSymbol(QStringLiteral("  eth ")));
    EXPECT_FALSE(requiresApprovalForSymbol(QStringLiteral("TRX")));
    EXPECT_TRUE(requiresApprovalForSymbol(QStringLiteral("POL")));

    const TokenAllowanceService service;
    struct Case {
        const char* symbol;
        double amount;
        bool required;
    };
    const Case cases[] = {{"USDC", 0, false}, {"POL", 5, false},  {"USDC", 5, true}, {" matic ", 1, false},
                          {"SOL", 1, true},   {"USDC", -1, false}, {"USDC", std::nan(""), false}};
    for (const Case& c : cases) {
        EXPECT_EQ(await(service.isApprovalRequired(QString::fromLatin1(c.symbol), c.amount)), c.required)
            << c.symbol << " " << c.amount;
    }
}

class SwapQuoteModelTest : public PlatformTest {};

// A target address alone is not enough, nor is call data that is set but empty. A serialized
// Solana transaction counts without either of them.
TEST_F(SwapQuoteModelTest, PayloadNeedsTargetAndDataOrASolanaTransaction)
{
    SwapQuoteModel quote;
    EXPECT_FALSE(quote.hasExecutionPayload());
    quote.executionTo = QStringLiteral("0x0000000000001ff3684f28c67538d4d072c22734");
    quote.executionDataHex = QString();
    EXPECT_FALSE(quote.hasExecutionPayload());
    quote.executionDataHex = QStringLiteral("0x12");
    EXPECT_TRUE(quote.hasExecutionPayload());

    SwapQuoteModel solana;
    solana.executionSerializedTransactionBase64 = QString();
    EXPECT_FALSE(solana.hasExecutionPayload());
    solana.executionSerializedTransactionBase64 = QStringLiteral("AQAB");
    EXPECT_TRUE(solana.hasExecutionPayload());
    EXPECT_EQ(solana.executionValueWei, BigInt(0));
}

TEST_F(SwapQuoteModelTest, AQuoteExpiresTheMicrosecondAfterItsEnd)
{
    SwapQuoteModel quote;
    // The end instant itself still counts as valid; expiry needs a strictly later time.
    quote.expiresAt = clock->now();
    EXPECT_FALSE(quote.isExpired());
    clock->advanceUs(1);
    EXPECT_TRUE(quote.isExpired());

    // The clock now stands one microsecond past a whole millisecond, but a QDateTime keeps
    // milliseconds only, so the new end drops that microsecond. After 29,999 + 1 ms the clock is
    // therefore 1 µs beyond the end.
    quote.expiresAt = clock->now().addMSecs(30'000);
    clock->advance(29'999);
    EXPECT_FALSE(quote.isExpired());
    clock->advance(1);
    EXPECT_TRUE(quote.isExpired());  // a millisecond boundary plus the microsecond above
}

class SwapFeeDiagnosticsTest : public PlatformTest {
protected:
    void TearDown() override
    {
        // The holder is shared by the whole process, so a fee left in it would reach later tests.
        SwapFeeConfigHolder::resetForTests();
        PlatformTest::TearDown();
    }

    static void apply(AdminConfigProvider& provider, bool enabled, int bps, const QString& wallet, int bridgeBps)
    {
        AdminConfigModel model;
        model.feeEnabled = enabled;
        model.feeBps = bps;
        model.feeWalletAddress = wallet;
        model.bridgeFeeBps = bridgeBps;
        provider.applyConfig(std::make_shared<const AdminConfigModel>(model));
    }
};

TEST_F(SwapFeeDiagnosticsTest, AnUnusableFeeWalletIsReportedAndTheConfigurationStillApplies)
{
    SwapLogCapture log;
    AdminConfigProvider provider;
    // The bridge fee is held to 0..10000 basis points: 12000 is logged as 10000, and -5 further
    // down as 0.
    apply(provider, true, 25, kZeroAddress, 12000);

    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_EQ(log.lines[0],
              QStringLiteral("[AdminConfigProvider] FEE MISCONFIGURATION: fee_bps=25 but fee_wallet_address is invalid. "
                             "Swap execution will be blocked until the admin sets a valid wallet address."));
    EXPECT_EQ(log.lines[1], QStringLiteral("[AdminConfigProvider] SwapFeeConfigHolder updated → SwapFeeConfig(enabled=true, "
                                           "feeBps=25, wallet=") + kZeroAddress + QStringLiteral(") (bridgeFeeBps=10000)"));
    EXPECT_TRUE(SwapFeeConfigHolder::config().enabled());
    EXPECT_FALSE(SwapFeeConfigHolder::config().isActive());

    // A usable wallet, either family, and a fee of 0 give the update line alone.
    log.lines.clear();
    apply(provider, true, 30, kSolanaFeeWallet, -5);
    apply(provider, false, 0, QStringLiteral("placeholder"), 0);
    // One line per call: the second wallet is unusable too, but with the fee at 0 it raises no
    // misconfiguration line.
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_EQ(log.lines[0], QStringLiteral("[AdminConfigProvider] SwapFeeConfigHolder updated → SwapFeeConfig(enabled=true, "
                                           "feeBps=30, wallet=") + kSolanaFeeWallet + QStringLiteral(") (bridgeFeeBps=0)"));
    EXPECT_TRUE(log.lines[1].contains(QStringLiteral("SwapFeeConfig(enabled=false, feeBps=0")));
}

} // namespace
