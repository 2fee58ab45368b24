// The send wizard's confirmation: who is asked to authenticate, and what a send that cannot
// build its preview does.
#include "core/observability/app_zone.h"
#include "features/send/unified_send_wizard_screen.h"
#include "platform/clock_timer.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/send_chain_stand_ins.h"
#include "support/send_wallet_fixture.h"
#include "support/unified_send_wizard_test_access.h"
#include "support/wallet_provider_prices_test_access.h"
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

const QString kTronRecipient = QStringLiteral("TLa2f6VPqDgRE67v1736s7bJ8Ray5wYjU7");

// Leaves the wizard with TRX chosen and the recipient and amount filled in, so a case only has to
// set a preview and press the confirm button.
class SendWizardConfirmTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The poll step is set through a static call and outlives this fixture, so TearDown() has
        // to put it back to zero.
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(2));
        // A TRX is 1,000,000 sun, so the wallet holds 50 TRX: enough for the 1.5 of most cases and
        // too little for the 999 of the last one.
        chains.sun = 50'000'000;
        chains.install();
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        adminConfig = std::make_unique<AdminConfigProvider>();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 900);
        host->show();
        // Collects the snack bar texts in order. The lambda writes to a fixture member, which is
        // fine because the host is destroyed in TearDown(), before the fixture itself.
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("root")));
        SendWalletSeed seed;
        seed.address = QStringLiteral("0x2c7536E3605D9C16a7a3D7b1898e529396a65c23");
        seed.chainId = 42161;
        seed.nativeBalance = QStringLiteral("1.5");
        seed.nativePrice = 2000;
        seed.mnemonic = QStringLiteral(
            "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
        seedSendWallet(*wallet, seed);
        UnifiedSendWizardScreen::Options options;
        options.loader = chains.loaderOptions();
        // The screen is created here and the route's builder merely hands it over, so the test has
        // a pointer to it. The loader options lead its chain reads to the loopback nodes.
        auto* screen = new UnifiedSendWizardScreen(*wallet, *adminConfig, std::nullopt, options);
        host->navigator()->push(new WalletPageRoute([screen] { return screen; }, QStringLiteral("send")));
        wizard = screen;
        ASSERT_TRUE(spinUntil([&] { return !wizard->isLoadingAssets(); }));
        UnifiedSendWizardScreenTestAccess access{*wizard};
        // TRX: a send that is allowed goes to the loopback node, which takes nothing.
        await(access.chooseAsset(QStringLiteral("tron")));
        ASSERT_EQ(wizard->selectedAsset().id, QStringLiteral("tron"));
        wizard->findChild<QLineEdit*>("sendRecipientField")->setText(kTronRecipient);
        wizard->findChild<QLineEdit*>("sendAmountField")->setText(QStringLiteral("1.5"));
        // Counts ended sends, whether they were refused, failed or went through. With the wizard
        // as context the connection ends together with the screen.
        QObject::connect(wizard, &UnifiedSendWizardScreen::sendFinished, wizard, [this] { ++finished; });
    }
    void TearDown() override
    {
        // The order matters: the screen inside the host refers to the wallet and the admin config,
        // so the host goes first, and the network settles while both still exist. The nodes are
        // uninstalled only after that.
        host.reset();
        settleNetwork();
        adminConfig.reset();
        keepUntilExit(wallet);
        chains.uninstall();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        UiTest::TearDown();
    }

    /// A TRX preview of 1.5 whose amount and fee are worth the given values.
    static SendPreview valued(double amountValue, const QString& amountCurrency, double feeValue,
                              const QString& feeCurrency)
    {
        // The coin figures stay at 1.5 + 1.1 = 2.6 TRX for every call, so cases differ only in the
        // values and currencies. An empty currency with a value of 0 expresses a missing price.
        SendPreview preview;
        preview.recipient = kTronRecipient;
        preview.networkLabel = QStringLiteral("Tron");
        preview.assetSymbol = preview.feeSymbol = QStringLiteral("TRX");
        preview.amount = 1.5;
        preview.fee = 1.1;
        preview.total = 2.6;
        preview.amountUsd = amountValue;
        preview.feeUsd = feeValue;
        preview.amountCurrency = amountCurrency;
        preview.feeCurrency = feeCurrency;
        return preview;
    }

    /// Confirm Send on the Preview step, until the send ends.
    void confirm()
    {
        // The counter is never reset, and one test may confirm several times, so the end of this
        // send is seen as a rise above the count taken before the click.
        const int before = finished;
        auto* button = wizard->findChild<QWidget*>("sendConfirmButton");
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return finished > before; }, std::chrono::milliseconds(10000)));
    }

    /// Requests to the Tron node other than the balance and resource reads of the load and
    /// the fees: those of a transfer.
    int transferRequests() const
    {
        int count = 0;
        for (const RecordedRequest& r : chains.nodes.requestsTo(QStringLiteral("/tron/wallet/*"))) {
            // Each comparison adds 0 or 1. The paths are compared whole, so a request counts
            // unless it is exactly one of the two account reads.
            count += r.path != QLatin1String("/tron/wallet/getaccount") &&
                     r.path != QLatin1String("/tron/wallet/getaccountresource");
        }
        return count;
    }

    SendChainStandIns chains;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<AdminConfigProvider> adminConfig;
    std::unique_ptr<OverlayHost> host;
    // Not owned by the fixture; it turns null by itself when the screen is destroyed with the
    // host.
    QPointer<UnifiedSendWizardScreen> wizard;
    QStringList notices;
    int finished = 0;
};

TEST_F(SendWizardConfirmTest, TransfersOf50UsdOrMoreOrOfUnknownValueAskTheDeviceOwner)
{
    const QString above = QStringLiteral("Authenticate to send a transfer above $50");
    const QString refused = QStringLiteral("Biometric authentication required to send funds");
    WalletProviderPricesTestAccess prices{*wallet};
    // Amount and fee are added before the comparison: 30 + 25 = 55 asks although neither part
    // reaches 50, and 40 + 9.99 = 49.99 does not. Where a price, the rate or the wallet's currency
    // does not fit, the value is unknown and the owner is asked, even for 1.1 EUR in all.
    const struct {
        const char* what;
        const char* fiat;
        std::optional<double> rate;
        SendPreview preview;
        bool asks;
        bool refused = false;
    } cases[] = {
        {"30 + 25 USD", "USD", std::nullopt, valued(30, "USD", 25, "USD"), true, true},
        {"49.99 USD in all", "USD", std::nullopt, valued(40, "USD", 9.99, "USD"), false},
        {"an unpriced coin", "USD", std::nullopt, valued(0, "", 0.5, "USD"), true},
        {"an unpriced fee", "USD", std::nullopt, valued(10, "USD", 0, ""), true},
        // 1 USD buys 1.25 EUR: 62.45 EUR is 49.96 USD, 62.50 EUR is 50 USD.
        {"62.45 EUR", "EUR", 1.25, valued(60, "EUR", 2.45, "EUR"), false},
        {"62.50 EUR", "EUR", 1.25, valued(60, "EUR", 2.5, "EUR"), true},
        {"EUR without a rate", "EUR", std::nullopt, valued(1, "EUR", 0.1, "EUR"), true},
        {"a currency other than the wallet's", "EUR", 1.25, valued(1, "GBP", 0.1, "GBP"), true},
    };
    for (const auto& c : cases) {
        prices.setFiatCurrency(QString::fromLatin1(c.fiat));
        if (c.rate) {
            prices.setUsdToFiatRate(QString::fromLatin1(c.fiat), *c.rate);
        } else {
            // The wallet is shared by all rows. Without this call the 1.25 of the row before would
            // still apply to "EUR without a rate", which would then be worth under a dollar and
            // not ask.
            prices.clearUsdToFiatRate();
        }
        UnifiedSendWizardScreenTestAccess{*wizard}.setPreview(c.preview);
        localAuth->reasons.clear();
        notices.clear();
        const int requestsBefore = transferRequests();
        // Refusals are few: wallet state locks prompts out after repeated ones.
        if (c.asks) {
            localAuth->queue(c.refused ? ScriptedLocalAuthentication::Answer::rejection
                                       : ScriptedLocalAuthentication::Answer::success);
        }
        confirm();
        // An ASSERT inside confirm() leaves only that function, so the loop has to be stopped
        // here.
        if (HasFatalFailure()) return;
        EXPECT_EQ(localAuth->reasons, c.asks ? QStringList{above} : QStringList()) << c.what;
        // A refused prompt and a refusing node both end without a hash on the same step. The count
        // of transfer requests is what tells them apart.
        if (c.refused) {
            EXPECT_EQ(notices, QStringList{refused}) << c.what;
            EXPECT_EQ(transferRequests(), requestsBefore) << c.what << ": nothing is sent";
        } else {
            EXPECT_GT(transferRequests(), requestsBefore) << c.what << ": the send went ahead";
            EXPECT_FALSE(notices.isEmpty()) << c.what << ": the loopback node refused it";
            EXPECT_FALSE(notices.contains(refused)) << c.what;
        }
        EXPECT_FALSE(wizard->sentHash().has_value()) << c.what;
        // The wizard stays on the Preview step after either kind of failure, which also lets the
        // next row press the same button.
        EXPECT_EQ(wizard->step(), 3) << c.what;
        EXPECT_FALSE(wizard->isAuthenticating()) << c.what;
        EXPECT_FALSE(wizard->isSending()) << c.what;
    }
}

TEST_F(SendWizardConfirmTest, TheAuthenticatingStateIsDrawnWhileThePromptIsOpen)
{
    UnifiedSendWizardScreenTestAccess{*wizard}.setPreview(valued(80, "USD", 1, "USD"));
    spinFor(std::chrono::milliseconds(20));
    const QImage idle = wizard->findChild<QWidget*>("sendConfirmButton")->grab().toImage();
    // The prompt stays unanswered until release(), which gives the test time to look at the
    // authenticating state. The value of 80 + 1 = 81 USD makes sure that there is a prompt.
    localAuth->hold = true;
    localAuth->queue(ScriptedLocalAuthentication::Answer::rejection);
    // confirm() cannot be used here, since it waits for the end of the send and the held prompt
    // keeps that from coming.
    QTest::mouseClick(wizard->findChild<QWidget*>("sendConfirmButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return wizard->isAuthenticating(); }));
    spinFor(std::chrono::milliseconds(20));
    auto* button = wizard->findChild<QWidget*>("sendConfirmButton");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled()) << "one prompt at a time";
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Authenticating\u2026"));
    EXPECT_NE(button->grab().toImage(), idle) << "the new label and the disabled look are drawn";
    savePicture(*host, QStringLiteral("send_confirm_authenticating"));
    localAuth->release();
    ASSERT_TRUE(spinUntil([&] { return finished == 1; }));
    EXPECT_FALSE(wizard->isAuthenticating());
    EXPECT_TRUE(wizard->findChild<QWidget*>("sendConfirmButton")->isEnabled());
}

TEST_F(SendWizardConfirmTest, ASendWhosePreviewCannotBeBuiltStopsWithThePreviewError)
{
    // 999 TRX is far above the 50 held.
    wizard->findChild<QLineEdit*>("sendAmountField")->setText(QStringLiteral("999"));
    UnifiedSendWizardScreenTestAccess access{*wizard};
    // With no preview present, send() has to build one itself and meets the balance check there.
    access.setPreview(std::nullopt);
    bool ended = false;
    // The access object and the flag's address are parameters, not captures: parameters live in
    // the coroutine's frame, while the closure is gone at the end of this statement. The wait
    // below keeps the flag alive until it is written.
    AppZone::spawn([](UnifiedSendWizardScreenTestAccess a, bool* e) -> QCoro::Task<void> {
        QCoro::Task<void> sending = a.send();
        co_await std::move(sending);
        *e = true;
    }(access, &ended));
    ASSERT_TRUE(spinUntil([&] { return ended; }, std::chrono::milliseconds(10000)));
    const QString error = QStringLiteral("Amount exceeds available balance after fees. Use MAX or reduce amount.");
    EXPECT_EQ(wizard->previewError(), error);
    // Comparing the whole list also pins that the error is announced once.
    EXPECT_EQ(notices, QStringList{error});
    EXPECT_EQ(localAuth->reasons, QStringList()) << "nobody is asked for a transfer that cannot be built";
    EXPECT_EQ(transferRequests(), 0);
    EXPECT_FALSE(wizard->sentHash().has_value());
    EXPECT_FALSE(wizard->isSending());
    // The Preview step shows the reason with its retry.
    auto* text = wizard->findChild<QLabel*>("previewErrorText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), error);
}

} // namespace
} // namespace corvane::test
