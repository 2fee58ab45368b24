// The sell page: amounts and balances, the drop-downs, the quote tiles and the bottom bar,
// the region dialog, the estimated-quote dialog, the launch of a provider page and the
// address a sale is made from.
#include "ui/ramp_screen_fixture.h"

#include "features/onramp/ramp_widgets.h"
#include "features/onramp/sell_crypto_screen.h"
#include "utils/decimal_amount.h"
#include "widgets/runtime_mode_banner.h"

#include <QComboBox>
#include <QLineEdit>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Drives the sell page with scripted quote adapters and compares what it draws with what the
// off-ramp state holds. A test seeds the wallet, scripts the answers, opens the page and types an
// amount. The bottom button then asks for quotes, launches a checkout or explains an estimate,
// depending on that state. A launch ends in a recorded URL and a notice, and it resets the state
// but not the amount field. This helper builds a scripted answer with fixed fees of 2 and 1, so a
// payout of 97 belongs to a gross amount of 100.
FiatQuoteModel sellQuote(const QString& provider, double payout, bool estimated = false)
{
    FiatQuoteModel q;
    q.provider = provider;
    q.fiatCurrency = QStringLiteral("USD");
    q.assetSymbol = QStringLiteral("ETH");
    q.chainId = 1;
    q.fiatAmount = payout;
    q.feeAmount = 2;
    q.networkFee = 1;
    q.paymentMethods = QStringLiteral("Bank transfer");
    q.checkoutUrl = QStringLiteral("https://sell.example/") + provider.toLower();
    q.isEstimated = estimated;
    return q;
}

class SellScreenTest : public RampScreenTest {
protected:
    void SetUp() override
    {
        RampScreenTest::SetUp();
        moonPay = std::make_shared<ScriptedSellAdapter>(true);
        transak = std::make_shared<ScriptedSellAdapter>(true);
    }
    SellCryptoScreen* open()
    {
        // An off-ramp state made earlier by the test is kept, which lets a test set an asset or a
        // currency before the page first reads it. Otherwise one is made here; the lambda copies
        // the pointers, so the service shares its adapters with the fixture and a test can still
        // change their answers after opening.
        if (!offRamp) {
            auto a = moonPay;
            auto b = transak;
            makeOffRamp([a, b]() -> QCoro::Task<FiatOffRampService> { co_return FiatOffRampService(FiatOffRampService::Adapters{a, b}, true); });
        }
        screen = show(new SellCryptoScreen(*wallet, *offRamp, *admin));
        settle();
        return screen;
    }
    void type(const QString& text)
    {
        // The field is emptied first because the keys are added to what it holds. They arrive one
        // at a time, so the page also handles the unfinished texts on the way to the final one.
        screen->amountEdit()->clear();
        QTest::keyClicks(screen->amountEdit(), text);
        settle();
    }
    QString bar() const { return screen->actionButton()->label(); }
    void getQuotes()
    {
        // The label is checked before the tap because the same button also launches a checkout or
        // opens a dialog in other states. A failed ASSERT leaves this helper but not the test that
        // called it.
        ASSERT_EQ(bar(), QStringLiteral("Get Quotes"));
        tap(screen->actionButton());
        ASSERT_TRUE(spinUntil([&] { return !offRamp->isLoading(); }));
        settle();
    }
    QList<QWidget*> tiles() const { return widgets(QStringLiteral("sellQuoteTile")); }

    std::shared_ptr<ScriptedSellAdapter> moonPay, transak;
    SellCryptoScreen* screen = nullptr;
};

TEST_F(SellScreenTest, AmountsAgainstTheBalanceDecideTheBar)
{
    seed(ethSeed(QStringLiteral("1.2345678"), {rampToken(QStringLiteral("USDC"), QString::fromLatin1(kTableUsdc), 6, 2'500'000)}));
    open();
    EXPECT_EQ(textOf(QStringLiteral("sellAvailable")), QStringLiteral("Available: 1.2345678 ETH"));
    EXPECT_TRUE(isShown(QStringLiteral("sellSimulationBanner")) == false);
    struct Case {
        const char* text;
        double amount;
        const char* bar;
        bool enabled;
    };
    // A text that is no plain decimal leaves the amount at 0, so 1e3 is not read as 1000 and 0,5
    // is not read as a half. With 1.2345678 held, 1.2345679 is refused for a single unit in the
    // seventh decimal.
    const Case cases[] = {
        {"abc", 0, "Enter amount to sell", false},  {"1e3", 0, "Enter amount to sell", false},
        {"0,5", 0, "Enter amount to sell", false},  {"5", 5, "Insufficient ETH balance", false},
        {"1.2345679", 1.2345679, "Insufficient ETH balance", false}, {"0.5", 0.5, "Get Quotes", true},
        {".25", 0.25, "Get Quotes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        type(QString::fromLatin1(c.text));
        EXPECT_EQ(offRamp->amount(), c.amount);
        EXPECT_EQ(bar(), QString::fromLatin1(c.bar));
        EXPECT_EQ(screen->actionButton()->isEnabled(), c.enabled);
    }
    shoot(QStringLiteral("sell_screen_insufficient"));

    // MAX writes the balance cut to 6 decimals, never rounded up past what is held.
    type(QStringLiteral("5"));
    tap(QStringLiteral("sellMax"));
    // Rounding 1.2345678 to six decimals would give 1.234568, more than the balance, and the bar
    // would then refuse the page's own MAX.
    EXPECT_EQ(screen->amountEdit()->text(), QStringLiteral("1.234567"));
    EXPECT_EQ(offRamp->amount(), 1.234567);
    EXPECT_EQ(bar(), QStringLiteral("Get Quotes"));
    EXPECT_TRUE(screen->actionButton()->isEnabled());

    // A token row, and an asset wallet state does not hold.
    screen->assetBox()->setCurrentIndex(2);
    Q_EMIT screen->assetBox()->activated(2);
    settle();
    EXPECT_EQ(textOf(QStringLiteral("sellAvailable")), QStringLiteral("Available: 2.5 USDC"));
    tap(QStringLiteral("sellMax"));
    EXPECT_EQ(screen->amountEdit()->text(), QStringLiteral("2.500000"));
    screen->assetBox()->setCurrentIndex(3);
    Q_EMIT screen->assetBox()->activated(3);
    settle();
    EXPECT_EQ(textOf(QStringLiteral("sellAvailable")), QStringLiteral("Available: 0 USDT"));
    type(QStringLiteral("0.01"));
    EXPECT_EQ(bar(), QStringLiteral("Insufficient USDT balance"));

    struct Cut {
        const char* text;
        int decimals;
        const char* shown;
    };
    // Digits are dropped, not rounded: 0.9999999999 would otherwise become 1.000000. Six places
    // are written whatever the asset's decimals are, so 7.25 at 2 decimals is padded to 7.250000,
    // and a text that is no number gives zero.
    for (const Cut& c : {Cut{"0.9999999999", 18, "0.999999"}, Cut{"12", 18, "12.000000"}, Cut{"2.5", 6, "2.500000"},
                         Cut{"7.25", 2, "7.250000"}, Cut{"junk", 18, "0.000000"}})
        EXPECT_EQ(SellCryptoScreen::cutToSixDecimals(QString::fromLatin1(c.text), c.decimals), QString::fromLatin1(c.shown)) << c.text;
}

TEST_F(SellScreenTest, DropDownsFallBackAndFiatIsWrittenWithItsSign)
{
    seed(ethSeed());
    // Made before open(), so the page meets an asset and a currency that its drop-downs do not
    // offer and has to show ETH and USD instead.
    makeOffRamp();
    offRamp->setAsset(QStringLiteral("DOGE"));
    offRamp->setFiatCurrency(QStringLiteral("CHF"));
    open();
    EXPECT_EQ(screen->assetBox()->currentText(), QStringLiteral("ETH"));
    EXPECT_EQ(screen->currencyBox()->currentText(), QStringLiteral("USD"));
    EXPECT_TRUE(isShown(QStringLiteral("sellSimulationBanner")));
    EXPECT_EQ(textOf(QStringLiteral("sellReceiveValue")), QStringLiteral("—"));

    struct Fiat {
        double amount;
        const char* code;
        const char* shown;
    };
    // A currency without a sign gets its code straight before the number. 0.125 is exact in binary
    // and so a true tie: the expected 0.13 demands rounding the half up, where rounding to even
    // would give 0.12.
    for (const Fiat& f : {Fiat{12.5, "EUR", "€12.50"}, Fiat{12.5, "CHF", "CHF12.50"}, Fiat{3, "USD", "$3.00"}, Fiat{0.125, "GBP", "£0.13"}})
        EXPECT_EQ(SellCryptoScreen::formatSellFiat(f.amount, QString::fromLatin1(f.code)), QString::fromUtf8(f.shown)) << f.code;
    FiatQuoteModel q = sellQuote(QStringLiteral("MoonPay"), 97);
    // A fee of 2 on the bare payout of 97 would read 2.1%, so 2.0% needs a base with fees added
    // back, such as 97 + 2 + 1 = 100. With all three amounts at zero the label must still be 0.0%
    // and not the result of dividing by zero.
    EXPECT_EQ(SellCryptoScreen::providerFeePercentLabel(q), QStringLiteral("2.0%"));
    q.fiatAmount = q.feeAmount = q.networkFee = 0;
    EXPECT_EQ(SellCryptoScreen::providerFeePercentLabel(q), QStringLiteral("0.0%"));
}

TEST_F(SellScreenTest, QuotesSelectionAndTheBar)
{
    seed(ethSeed());
    moonPay->answer = sellQuote(QStringLiteral("MoonPay"), 97);
    transak->answer = sellQuote(QStringLiteral("Transak"), 95);
    open();
    type(QStringLiteral("0.5"));
    getQuotes();
    ASSERT_EQ(tiles().size(), 2);
    EXPECT_EQ(moonPay->requests.last().amount, 0.5);
    EXPECT_EQ(bar(), QStringLiteral("Continue with MoonPay"));
    EXPECT_EQ(textOf(QStringLiteral("sellBestValue")), QStringLiteral("$97.00"));
    EXPECT_EQ(textOf(QStringLiteral("sellReceiveValue")), QStringLiteral("$97.00"));
    EXPECT_TRUE(drawn().contains(QStringLiteral("Provider fee: 2.0% • Network fee: ~$1.00 • Total fees: $3.00")));
    EXPECT_TRUE(drawn().contains(QStringLiteral("KYC required by provider")) || isShown(QStringLiteral("sellInfoChip")));
    shoot(QStringLiteral("sell_screen_quotes"));

    // A new amount keeps the list and drops the choice until a tile is tapped.
    type(QStringLiteral("0.4"));
    EXPECT_EQ(tiles().size(), 2);
    EXPECT_EQ(bar(), QStringLiteral("Select a provider"));
    EXPECT_FALSE(screen->actionButton()->isEnabled());
    EXPECT_FALSE(isShown(QStringLiteral("sellBestValue")));
    tap(tiles().value(1));
    EXPECT_EQ(bar(), QStringLiteral("Continue with Transak"));

    // A live launch opens the page, says so and resets the state; the field keeps its text.
    tap(screen->actionButton());
    // The launch runs asynchronously and ends by emptying the quotes, so an empty list is the sign
    // that the launcher and the notices can be read.
    ASSERT_TRUE(spinUntil([&] { return offRamp->quotes().isEmpty(); }));
    settle();
    ASSERT_EQ(urlLauncher->launched.size(), 1);
    EXPECT_EQ(urlLauncher->launched[0], QUrl(QStringLiteral("https://sell.example/transak")));
    EXPECT_EQ(notices.last(), QStringLiteral("Redirected to Transak. Return here to check status."));
    // The state's amount is back at zero while the field still shows 0.4, so the bar asks for an
    // amount. This is why the next sale types its amount again before it asks for quotes.
    EXPECT_EQ(bar(), QStringLiteral("Enter amount to sell"));
    EXPECT_EQ(screen->amountEdit()->text(), QStringLiteral("0.4"));
    EXPECT_TRUE(tiles().isEmpty());
    EXPECT_TRUE(haptics->played.contains(QStringLiteral("medium")));

    // A launch refused twice (a page the system will not open) says it could not.
    type(QStringLiteral("0.5"));
    getQuotes();
    urlLauncher->accept = false;
    // Refused attempts are recorded too, so the list is emptied to count this launch alone: one
    // tap gives two entries, the first try and its repeat.
    urlLauncher->launched.clear();
    tap(screen->actionButton());
    ASSERT_TRUE(spinUntil([&] { return offRamp->quotes().isEmpty(); }));
    EXPECT_EQ(urlLauncher->launched.size(), 2);
    EXPECT_EQ(notices.last(), QStringLiteral("Could not open MoonPay checkout."));

    // A link of another scheme never reaches the system.
    FiatQuoteModel odd = sellQuote(QStringLiteral("MoonPay"), 97);
    odd.checkoutUrl = QStringLiteral("javascript:alert(1)");
    moonPay->answer = odd;
    // Without an answer from Transak the odd link belongs to the one quote left. The launcher
    // accepts again, so an empty record means that the page did not ask it at all.
    transak->answer.reset();
    urlLauncher->accept = true;
    urlLauncher->launched.clear();
    type(QStringLiteral("0.5"));
    getQuotes();
    tap(screen->actionButton());
    ASSERT_TRUE(spinUntil([&] { return offRamp->quotes().isEmpty(); }));
    EXPECT_TRUE(urlLauncher->launched.isEmpty());
    EXPECT_EQ(notices.last(), QStringLiteral("Could not open MoonPay checkout."));
}

TEST_F(SellScreenTest, AnEstimatedBestQuoteBlocksCheckoutWithItsDialog)
{
    seed(ethSeed());
    moonPay->answer = sellQuote(QStringLiteral("MoonPay"), 97, true);
    open();
    type(QStringLiteral("0.5"));
    getQuotes();
    EXPECT_EQ(bar(), QStringLiteral("Provider unavailable"));
    // Amber does not mean disabled: the tap has to work because it opens the explanation. Closing
    // the dialog keeps the quote and its selection and launches nothing.
    EXPECT_TRUE(screen->actionButton()->isAmber());
    EXPECT_TRUE(isShown(QStringLiteral("sellTileEstimated")));
    tap(screen->actionButton());
    ASSERT_NE(topOverlayChild(QStringLiteral("sellEstimatedDialog")), nullptr);
    shoot(QStringLiteral("sell_screen_estimated_dialog"));
    tap(topOverlayChild(QStringLiteral("sellEstimatedOk")));
    EXPECT_EQ(offRamp->quotes().size(), 1);
    EXPECT_TRUE(offRamp->selectedQuote().has_value());
    EXPECT_TRUE(urlLauncher->launched.isEmpty());

    // An error with no quotes is told in its card.
    moonPay->answer.reset();
    type(QStringLiteral("0.6"));
    // A new amount alone would keep the old tiles, so the state is reset to have no quotes. That
    // clears the amount as well but not the field, so 0.6 is set on the state directly; otherwise
    // the bar would not offer Get Quotes.
    offRamp->reset();
    offRamp->setAmount(0.6);
    settle();
    getQuotes();
    EXPECT_TRUE(isShown(QStringLiteral("sellEmptyQuotes")));
    EXPECT_FALSE(textOf(QStringLiteral("sellEmptyQuotesText")).isEmpty());
    shoot(QStringLiteral("sell_screen_error"));
}

TEST_F(SellScreenTest, TheRegionDialogAppliesOnlyARealCode)
{
    seed(ethSeed());
    open();
    struct Step {
        const char* typed;
        bool apply;
        const char* region;
    };
    // The steps build on each other, as the region left by one is where the next starts. Applied
    // text is put in upper case, a cancelled fr changes nothing, empty and blank texts are ignored
    // even when applied, and gbx ends as GB.
    for (const Step& s : {Step{"de", true, "DE"}, Step{"fr", false, "DE"}, Step{"", true, "DE"}, Step{" ", true, "DE"},
                          Step{"gbx", true, "GB"}}) {
        SCOPED_TRACE(s.typed);
        tap(QStringLiteral("sellRegionChange"));
        auto* field = qobject_cast<QLineEdit*>(topOverlayChild(QStringLiteral("sellRegionField")));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("e.g. US, DE, GB"));
        field->clear();
        QTest::keyClicks(field, QString::fromLatin1(s.typed));
        if (std::string(s.typed) == "de") shoot(QStringLiteral("sell_screen_region_dialog"));
        tap(topOverlayChild(s.apply ? QStringLiteral("sellRegionApply") : QStringLiteral("sellRegionCancel")));
        ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
        settle();
        EXPECT_EQ(offRamp->regionCode(), QString::fromLatin1(s.region));
        EXPECT_EQ(textOf(QStringLiteral("sellRegion")), QStringLiteral("Region: ") + QString::fromLatin1(s.region));
    }
}

TEST_F(SellScreenTest, ABitcoinSaleNeverNamesTheEvmAccount)
{
    seed(ethSeed());
    moonPay->answer = sellQuote(QStringLiteral("MoonPay"), 97);
    open();
    // The account is written some time after opening. Waiting for it before the spy is made lets
    // the spy count the writes caused by the asset changes below.
    ASSERT_TRUE(spinUntil([&] { return !offRamp->walletAddress().isEmpty(); }));
    EXPECT_EQ(offRamp->walletAddress(), QString::fromLatin1(kRampAccount).toLower());

    QSignalSpy written(screen, &SellCryptoScreen::walletAddressWritten);
    screen->assetBox()->setCurrentIndex(1);
    Q_EMIT screen->assetBox()->activated(1);
    ASSERT_TRUE(spinUntil([&] { return written.count() == 1; }));
    EXPECT_EQ(offRamp->assetSymbol(), QStringLiteral("BTC"));
    // This wallet has no Bitcoin address of its own: the page names none.
    EXPECT_EQ(offRamp->walletAddress(), QString());
    type(QStringLiteral("0"));
    // The amount and the load go straight to the state, past the bar, since the point is the
    // address in the request and not whether the balance covers 0.1 BTC.
    offRamp->setAmount(0.1);
    await(offRamp->loadQuotes());
    ASSERT_FALSE(moonPay->requests.isEmpty());
    EXPECT_EQ(moonPay->requests.last().walletAddress, QString());

    screen->assetBox()->setCurrentIndex(0);
    Q_EMIT screen->assetBox()->activated(0);
    ASSERT_TRUE(spinUntil([&] { return written.count() == 2; }));
    EXPECT_EQ(offRamp->walletAddress(), QString::fromLatin1(kRampAccount).toLower());
}

TEST_F(SellScreenTest, TheOperatorSwitchLeavesOnlyTheTitle)
{
    seed(ethSeed());
    open();
    // The switch is turned off in a copy of the settings and applied while the page is open, so
    // the page has to react to a change and not just read the switch when it is built.
    auto config = std::make_shared<AdminConfigModel>(admin->config());
    config->sellEnabled = false;
    admin->applyConfig(config);
    settle();
    EXPECT_EQ(textOf(QStringLiteral("sellUnavailableText")),
              QStringLiteral("Sell is currently unavailable by operator policy. Please try again later."));
    EXPECT_FALSE(isShown(QStringLiteral("sellAction")));
    shoot(QStringLiteral("sell_screen_disabled"));
}

} // namespace
} // namespace corvane::test
