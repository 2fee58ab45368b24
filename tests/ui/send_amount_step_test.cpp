// The send wizard's amount step as drawn and driven: MAX per family, the fee lines and notes,
// the checks of the amount, and fee refreshes that arrive after the asset changed.
#include "features/send/send_amount_step.h"
#include "features/send/send_asset_step.h"
#include "features/send/unified_send_wizard_screen.h"
#include "platform/clock_timer.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/send_chain_stand_ins.h"
#include "support/send_wallet_fixture.h"
#include "support/unified_send_wizard_test_access.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kEvmAddress = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";

class SendAmountStepTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The step is a static setting that outlives the test, so TearDown puts it back to 0 for
        // the tests that follow.
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(2));
        chains.install();
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        // The wallet is seeded further down, once its start-up has ended, so that the two do not
        // run at the same time.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        adminConfig = std::make_unique<AdminConfigProvider>();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 1100);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        // An empty page lies under the wizard, so a test can pop the wizard between two cases and
        // open a fresh one on the same navigator.
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("root")));
        SendWalletSeed s;
        s.address = QString::fromLatin1(kEvmAddress);
        s.chainId = 1;
        s.nativeBalance = QStringLiteral("1");
        s.nativePrice = 2000;
        s.fiatCurrency = QStringLiteral("EUR");
        s.mnemonic = QString::fromLatin1(kPhrase);
        seedSendWallet(*wallet, s);
    }
    void TearDown() override
    {
        host.reset();
        adminConfig.reset();
        wallet.reset();
        chains.uninstall();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        UiTest::TearDown();
    }

    UnifiedSendWizardScreen& open()
    {
        UnifiedSendWizardScreen::Options options;
        options.loader = chains.loaderOptions();
        // A short limit, so that an EVM gas estimate that gets no answer gives way to the fallback
        // soon after the step is opened.
        options.gasTimeout = std::chrono::milliseconds(300);
        auto* screen = new UnifiedSendWizardScreen(*wallet, *adminConfig, std::nullopt, options);
        host->navigator()->push(new WalletPageRoute([screen] { return screen; }, QStringLiteral("send")));
        wizard = screen;
        // ASSERT cannot be used in a function that returns a value. A load that does not finish is
        // therefore reported here, and the test goes on.
        EXPECT_TRUE(spinUntil([&] { return !wizard->isLoadingAssets(); }));
        return *screen;
    }
    /// Chooses `id` on the asset step and moves to the amount step once its fees settled.
    void amountStepOf(const char* id)
    {
        auto* step = wizard->findChild<SendAssetStep*>();
        SendAssetRow* row = step->rowFor(QString::fromLatin1(id));
        ASSERT_NE(row, nullptr) << id;
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_EQ(wizard->selectedAsset().id, QString::fromLatin1(id));
        // The step is set through the test access, which skips the recipient and its checks. The
        // fees are awaited next because MAX and the notes depend on them, and the short spin after
        // that lets the step be laid out and painted.
        UnifiedSendWizardScreenTestAccess{*wizard}.setStep(2);
        ASSERT_TRUE(spinUntil([&] { return !UnifiedSendWizardScreenTestAccess{*wizard}.loadingFees(); }));
        spinFor(std::chrono::milliseconds(30));
    }
    QLineEdit* amountField() const { return wizard->findChild<QLineEdit*>("sendAmountField"); }
    QLabel* label(const char* name) const { return wizard->findChild<QLabel*>(QString::fromLatin1(name)); }
    void clickMax() { QTest::mouseClick(wizard->findChild<QWidget*>("sendMaxButton"), Qt::LeftButton); }
    void clickReview() { QTest::mouseClick(wizard->findChild<WalletActionButtonShell*>("sendContinueButton"), Qt::LeftButton); }
    QColor inkOf(const char* name)
    {
        // The colour is read from a picture of the host, inside the label's rectangle, so a test
        // sees what was really painted and not what a style asked for. The label has to be on
        // screen and already drawn.
        const QImage picture = host->grab().toImage();
        return strongestInk(picture, rectIn(label(name), host.get()));
    }

    SendChainStandIns chains;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<AdminConfigProvider> adminConfig;
    std::unique_ptr<OverlayHost> host;
    QPointer<UnifiedSendWizardScreen> wizard;
    QStringList notices;
};

TEST_F(SendAmountStepTest, SolanaMaxKeepsTheRentReserveAndSaysSo)
{
    struct Case {
        qint64 lamports;
        const char* field;
        const char* note;
        QRgb colour;
    };
    // 10'000'000 lamports are 0.01 SOL; less the reserve of 0.001 and the fallback fee of 0.000005
    // that leaves 0.008995. 500'000 lamports are 0.0005 SOL, less than reserve and fee together,
    // so MAX writes 0 instead of a negative amount and the note turns from a warning into an
    // error.
    const Case cases[] = {
        {10'000'000, "0.008995", "Reserving 0.001 SOL to keep your account open (Solana rent minimum).",
         WalletUiColors::warning},
        {500'000, "0", "Insufficient SOL \u2014 your balance cannot cover this send plus the minimum account reserve.",
         WalletUiColors::error},
    };
    for (const Case& c : cases) {
        chains.lamports = c.lamports;
        open();
        amountStepOf("solana");
        // The node answers no fee call: the wizard works with the fallback fee.
        EXPECT_EQ(wizard->feeError(), "Fee estimate unavailable \u2014 using safe default. ");
        EXPECT_TRUE(label("sendFeeErrorText")->isVisible());
        clickMax();
        EXPECT_EQ(amountField()->text(), QString::fromLatin1(c.field));
        ASSERT_TRUE(label("sendFeeNote")->isVisible());
        EXPECT_EQ(label("sendFeeNote")->text(), QString::fromUtf8(c.note));
        // The note's colour is painted on a later frame; wait for the ink, not for a time.
        EXPECT_TRUE(spinUntil([&] { return colourDistance(inkOf("sendFeeNote"), QColor::fromRgba(c.colour)) < 40; }))
            << c.field;
        if (c.lamports == 10'000'000) {
            EXPECT_EQ(label("sendAvailableLine")->text(),
                      "Available: 0.010000 SOL \u2022 Spendable: 0.008995 SOL");
            EXPECT_TRUE(label("sendMaxInfo")->isVisible());
            savePicture(*host, QStringLiteral("send_amount_sol_max_note"));
            // The amount that MAX wrote has to pass the wizard's own check, so the reserve and the
            // fee are counted the same way in both places.
            clickReview();
            spinFor(std::chrono::milliseconds(30));
            EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString() << ": MAX passes the check";
            // Editing drops the note.
            QTest::keyClick(amountField(), Qt::Key_Backspace);
            EXPECT_FALSE(label("sendFeeNote")->isVisible());
        } else {
            savePicture(*host, QStringLiteral("send_amount_sol_insufficient"));
        }
        // The wizard is closed so that the next case loads its own balance in a new one; the spin
        // lets the old page go first.
        host->navigator()->pop();
        spinFor(std::chrono::milliseconds(30));
    }
}

TEST_F(SendAmountStepTest, TokenMaxWritesTheWholeBalanceToTheUnitAndFinerTextIsRefused)
{
    const struct {
        const char* address;
        const char* symbol;
        int decimals;
        const char* raw;
        const char* max;
    } cases[] = {
        {"0x00000000000000000000000000000000000000a0", "ZERO", 0, "7", "7"},
        {"0x00000000000000000000000000000000000000a6", "SIX", 6, "4200001", "4.200001"},
        // A double rounded to 8 digits wrote 0.12345679: one unit more than held.
        {"0x00000000000000000000000000000000000000a9", "NINE", 9, "123456789", "0.123456789"},
        {"0x00000000000000000000000000000000000000b8", "EIGHTEEN", 18, "1234567890123456789", "1.234567890123456789"},
    };
    QList<TokenModel> tokens;
    for (const auto& c : cases) {
        tokens.append(TokenModel{.address = QString::fromLatin1(c.address), .symbol = QString::fromLatin1(c.symbol),
                                 .name = QString::fromLatin1(c.symbol), .decimals = c.decimals,
                                 .balance = parseBigIntDecimal(QString::fromLatin1(c.raw)).value()});
    }
    // Seeds the wallet again over the seed of SetUp, this time with the four tokens. The address,
    // the chain and the phrase are repeated because the seed is a complete new one.
    SendWalletSeed s;
    s.address = QString::fromLatin1(kEvmAddress);
    s.chainId = 1;
    s.nativeBalance = QStringLiteral("1");
    s.nativePrice = 2000;
    s.tokens = tokens;
    s.mnemonic = QString::fromLatin1(kPhrase);
    seedSendWallet(*wallet, s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        open();
        // The row's id is the prefix followed by the contract address in lower case, which the
        // table already uses. The temporary byte array lives until the call returns, so the
        // pointer stays valid inside the helper.
        amountStepOf((QStringLiteral("erc20_") + QString::fromLatin1(c.address)).toLatin1().constData());
        // An ASSERT that fails in the helper ends the helper alone. Without this line the loop
        // would go on with a wizard that is not on the amount step.
        if (HasFatalFailure()) return;
        UnifiedSendWizardScreenTestAccess access{*wizard};
        // One decimal place more than the token has: 0.1 for ZERO, where the run of zeros is
        // empty, and 0.0000001 for SIX. The text is set in one go and not typed, and the refusal
        // is read from the check itself, without pressing review.
        amountField()->setText(QStringLiteral("0.") + QString(c.decimals, u'0') + u'1');
        EXPECT_EQ(access.blockingMessage(), QStringLiteral("Too many decimal places for ") + c.symbol +
                                                QStringLiteral(" (at most ") + QString::number(c.decimals) +
                                                QStringLiteral(")."));
        amountField()->clear();
        clickMax();
        ASSERT_TRUE(spinUntil([&] { return !amountField()->text().isEmpty(); }));
        EXPECT_EQ(amountField()->text(), QString::fromLatin1(c.max));
        // The text has to turn back into the exact integer held. The 19 digits of EIGHTEEN are
        // more than a double can carry, so a step through floating point on the way would show up
        // here.
        EXPECT_EQ(wizard->atomicAmountForAsset(wizard->selectedAsset()), parseBigIntDecimal(QString::fromLatin1(c.raw)).value());
        EXPECT_EQ(access.blockingMessage(), std::nullopt) << "the review takes MAX";
        spinFor(std::chrono::milliseconds(30));
        host->navigator()->pop();
        spinFor(std::chrono::milliseconds(30));
    }
}

TEST_F(SendAmountStepTest, TheStepShowsTheChecksOfTheAmountAtEveryWidth)
{
    chains.btcFundedSats = 150'000;
    open();
    amountStepOf("btc");
    // A typed comma becomes a point. 0.000005 BTC is 500 satoshi, which is refused, while the 546
    // satoshi typed further down are accepted, so the limit lies above the first and no higher
    // than the second.
    QTest::keyClicks(amountField(), QStringLiteral("0,000005"));
    EXPECT_EQ(amountField()->text(), "0.000005");
    EXPECT_TRUE(label("sendBelowMinimumLine")->isVisible());
    EXPECT_EQ(label("sendBelowMinimumLine")->text(), "Amount is below minimum transferable size (0.000005 BTC).");
    clickReview();
    spinFor(std::chrono::milliseconds(30));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), "Minimum amount for BTC is 0.000005.");
    // The same state is measured at a narrow, a middle and a wide window: the warning line ends
    // within the host, and the three fee chips stand side by side in the order eco, market, fast
    // without overlapping.
    for (int width : {360, 640, 1100}) {
        host->resize(width, 1100);
        spinFor(std::chrono::milliseconds(40));
        EXPECT_TRUE(rectIn(label("sendBelowMinimumLine"), host.get()).right() <= host->width()) << width;
        const QColor ink = inkOf("sendBelowMinimumLine");
        EXPECT_LT(colourDistance(ink, QColor::fromRgba(WalletUiColors::error)), 40) << width;
        const QRect chips[] = {rectIn(wizard->findChild<QWidget*>("sendFeeChip_eco"), host.get()),
                               rectIn(wizard->findChild<QWidget*>("sendFeeChip_market"), host.get()),
                               rectIn(wizard->findChild<QWidget*>("sendFeeChip_fast"), host.get())};
        EXPECT_LT(chips[0].right(), chips[1].left()) << width;
        EXPECT_LT(chips[1].right(), chips[2].left()) << width;
        EXPECT_LE(chips[2].right(), host->width()) << width;
    }
    host->resize(640, 1100);
    spinFor(std::chrono::milliseconds(40));
    savePicture(*host, QStringLiteral("send_amount_btc_below_minimum"));

    // Selecting the text first makes the typed keys replace it; otherwise they would be added to
    // the old amount.
    amountField()->selectAll();
    QTest::keyClicks(amountField(), QStringLiteral("0.00000546"));
    EXPECT_FALSE(label("sendBelowMinimumLine")->isVisible());
    notices.clear();
    clickReview();
    spinFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();

    amountField()->selectAll();
    QTest::keyClicks(amountField(), QStringLiteral("5"));
    EXPECT_TRUE(label("sendExceedsLine")->isVisible());
    EXPECT_TRUE(label("sendEstimatedValue")->text().startsWith(QStringLiteral("Estimated value: ")));
}

TEST_F(SendAmountStepTest, TheEvmStepShowsItsFeeErrorRowAndValueInTheUsersCurrency)
{
    // No node answers the chain: the gas estimate fails and the fallback shows.
    chains.weiHex = QStringLiteral("0xde0b6b3a7640000");  // 1 ETH
    open();
    amountStepOf("ethereum");
    ASSERT_TRUE(wizard->feeError().has_value());
    // The start of the text is compared here, which leaves room for a reason after it. The Solana
    // and Bitcoin tests above and below expect the whole text.
    EXPECT_TRUE(wizard->feeError()->startsWith(QStringLiteral("Gas estimate unavailable \u2014 using safe default. ")));
    EXPECT_TRUE(label("sendFeeErrorText")->isVisible());
    EXPECT_EQ(label("sendFeeSource")->text(), "Source: Fallback estimate \u2022 ETA: 30-90 sec");
    EXPECT_EQ(label("sendPostSendControls")->text(), "Post-send controls: speed-up & cancel");
    QTest::keyClicks(amountField(), QStringLiteral("0,5"));
    // 0.5 ETH at the seeded price of 2000 is 1000, written with the euro sign because the seed's
    // currency is EUR.
    EXPECT_EQ(label("sendEstimatedValue")->text(), QStringLiteral("Estimated value: \u20AC1000.00"));
    spinFor(std::chrono::milliseconds(30));
    const QColor ink = inkOf("sendFeeErrorText");
    EXPECT_LT(colourDistance(ink, QColor::fromRgba(WalletUiColors::error)), 40);
    savePicture(*host, QStringLiteral("send_amount_evm_fee_error"));

    // An EVM chip also picks the speed that will be sent.
    QTest::mouseClick(wizard->findChild<QWidget*>("sendFeeChip_fast"), Qt::LeftButton);
    EXPECT_EQ(wizard->feeProfile(), SendFeeProfile::fast);
    EXPECT_EQ(wizard->gasSpeed(), GasSpeedTier::fast);
    QTest::mouseClick(wizard->findChild<QWidget*>("sendFeeChip_eco"), Qt::LeftButton);
    // The eco chip stands for the slow tier, so the fee profile and the gas speed do not share
    // their names and both have to change with a click.
    EXPECT_EQ(wizard->gasSpeed(), GasSpeedTier::slow);
}

TEST_F(SendAmountStepTest, ARefreshThatEndsAfterTheAssetChangedWritesNothing)
{
    chains.btcFundedSats = 150'000;
    chains.lamports = 10'000'000;
    // The answer is held back for 900 ms, long enough to change the asset while the request is
    // still open. It is routed before the wizard opens so that the first Bitcoin request already
    // meets it.
    ScriptedResponse slow = ScriptedResponse::json(R"({"fastestFee":50,"halfHourFee":40,"hourFee":30})");
    slow.delayMs = 900;
    chains.nodes.route("GET", QStringLiteral("/btc/v1/fees/recommended"), slow);
    open();
    auto* step = wizard->findChild<SendAssetStep*>();
    QTest::mouseClick(step->rowFor(QStringLiteral("btc")), Qt::LeftButton);
    // The request must have reached the node before the asset changes. Otherwise no late answer
    // would exist and the checks below would pass without testing anything.
    ASSERT_TRUE(spinUntil([&] { return !chains.nodes.requestsTo("/btc/v1/fees/recommended").isEmpty(); }));
    QTest::mouseClick(step->rowFor(QStringLiteral("solana")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return wizard->feeError().has_value(); }));
    // The slow Bitcoin answer arrives.
    ASSERT_TRUE(settleNetwork());
    EXPECT_TRUE(wizard->feeEstimates().isEmpty()) << "the Bitcoin answer came after the asset changed";
    EXPECT_EQ(wizard->feeError(), "Fee estimate unavailable \u2014 using safe default. ");
    EXPECT_DOUBLE_EQ(wizard->selectedFeeEstimateFor(wizard->selectedAsset()).fee, 0.000005);

    // The asset chosen again takes its own answer.
    QTest::mouseClick(step->rowFor(QStringLiteral("btc")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !wizard->feeEstimates().isEmpty(); }));
    // The market profile takes the half-hour rate of the scripted answer, which is 40, so the same
    // reply that was ignored for Solana is used once Bitcoin is selected again.
    EXPECT_EQ(wizard->feeEstimates()[SendFeeProfile::market].feeRateSatPerVb, 40);
}

} // namespace
} // namespace corvane::test
