// The send wizard's frame and asset step, driven through its widgets against loopback nodes.
#include "core/config/admin_config_model.h"
#include "core/tron/tron_wallet_service.h"
#include "core/vault_service.h"
#include "features/send/send_asset_step.h"
#include "features/send/send_step_header.h"
#include "features/send/unified_send_wizard_screen.h"
#include "platform/clock_timer.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/send_chain_stand_ins.h"
#include "support/send_wallet_fixture.h"
#include "support/unified_send_wizard_test_access.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "small_window_reach.h"
#include "ui_test_support.h"

#include <QCoro/QCoroTimer>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The well-known twelve-word BIP-39 test phrase, whose checksum is valid. seed() passes it and
// kEvmAddress to the wallet side by side; nothing here derives one from the other.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kEvmAddress = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";

// Each test runs the real wizard page inside an OverlayHost, above a plain root page. The usual
// order is to set up chains, call seed(), then open(), then waitLoaded(), and after that drive the
// widgets. The providers must outlive the page, because it is built on references to them.
class UnifiedSendWizardTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The tests move time by advancing a fake clock, so timers must look at it often. With a 2
        // ms step a short real wait is enough for an advance to be noticed. TearDown sets the step
        // back to 0, as it is static state shared with other tests.
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(2));
        chains.install();
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        // Bootstrapping has to end first, so that it cannot overlap with the wallet data that
        // seed() writes.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        adminConfig = std::make_unique<AdminConfigProvider>();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 900);
        host->show();
        // Keeps every snack bar message in order. The lambda captures the fixture, which is fine
        // because TearDown destroys the host while the fixture is still alive.
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        // With this root page below it the wizard sits at depth 2, so a test can tell a closed
        // wizard (depth 1) from one that only changed step.
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("root")));
    }
    void TearDown() override
    {
        // The host goes first, because its pages refer to adminConfig and wallet. The chains are
        // uninstalled only after everything that could query them is gone.
        host.reset();
        adminConfig.reset();
        wallet.reset();
        chains.uninstall();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        UiTest::TearDown();
    }

    /// A wallet on `chainId` holding `balance` there, with the phrase.
    void seed(qint64 chainId, const QString& balance, QList<TokenModel> tokens = {})
    {
        SendWalletSeed s;
        s.address = QString::fromLatin1(kEvmAddress);
        s.chainId = chainId;
        s.nativeBalance = balance;
        s.nativePrice = 2000;
        s.tokens = std::move(tokens);
        s.mnemonic = QString::fromLatin1(kPhrase);
        seedSendWallet(*wallet, s);
    }

    // Opens the wizard on top of the root page. The loader in the options is always replaced by
    // the one for the loopback nodes, so a caller can set any other option but not that one. The
    // first asset load starts here, so seed() must come before.
    UnifiedSendWizardScreen& open(UnifiedSendWizardScreen::Options options = {})
    {
        options.loader = chains.loaderOptions();
        auto* screen = new UnifiedSendWizardScreen(*wallet, *adminConfig, std::nullopt, options);
        // The builder hands over the one screen made above rather than a new one, so the route
        // takes over an existing widget. The wizard field is a QPointer and turns null once that
        // widget is deleted.
        host->navigator()->push(new WalletPageRoute([screen] { return screen; }, QStringLiteral("send")));
        wizard = screen;
        return *screen;
    }
    // An ASSERT in a helper returns from the helper only: a timeout marks the test as failed, but
    // the calling test goes on to its next line.
    void waitLoaded() { ASSERT_TRUE(spinUntil([&] { return !wizard->isLoadingAssets(); })); }

    // Looks up a descendant of the open wizard by object name and type. The result is null when
    // either does not match, so renaming an object in the wizard breaks the tests that use it.
    template <typename T>
    T* child(const char* name) const
    {
        return wizard->findChild<T*>(QString::fromLatin1(name));
    }
    // Sends real mouse events to the centre of the button instead of calling a slot, so a disabled
    // button ignores the click as it would for a user.
    void clickContinue() { QTest::mouseClick(child<WalletActionButtonShell>("sendContinueButton"), Qt::LeftButton); }
    void clickBack() { QTest::mouseClick(child<WalletActionButtonShell>("sendBackButton"), Qt::LeftButton); }
    // Notices are never cleared during a test, so this may return a message from an earlier action
    // if the latest one showed none.
    QString lastNotice() const { return notices.isEmpty() ? QString() : notices.last(); }

    SendChainStandIns chains;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<AdminConfigProvider> adminConfig;
    std::unique_ptr<OverlayHost> host;
    QPointer<UnifiedSendWizardScreen> wizard;
    QStringList notices;
};

TEST_F(UnifiedSendWizardTest, ContinueWaitsForTheFirstLoadAndAFailedLoadLeavesNoAssets)
{
    // A stored key that cannot be imported fails the load outside the token queries.
    await(VaultService().storeBitcoinPrivateKey(secretText(QStringLiteral("not a key"))));
    seed(1, "1");
    UnifiedSendWizardScreen& screen = open();
    EXPECT_TRUE(screen.isLoadingAssets());
    EXPECT_TRUE(child<QWidget>("sendLoadingCard")->isVisible());
    savePicture(*host, QStringLiteral("send_wizard_loading"));
    clickContinue();
    EXPECT_EQ(screen.step(), 0) << "Continue is off while the list loads";
    EXPECT_TRUE(notices.isEmpty());

    waitLoaded();
    EXPECT_TRUE(screen.assets().isEmpty());
    EXPECT_EQ(screen.previewError(), "Unable to load accounts. Please try again.");
    auto* step = wizard->findChild<SendAssetStep*>();
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->showsEmptyLine());
    // The load has ended by now, so this click reaches the wizard, and the message comes from the
    // empty list rather than from a running load.
    clickContinue();
    EXPECT_EQ(lastNotice(), "Assets are still loading. Please wait a moment.");
    EXPECT_EQ(screen.step(), 0);
}

TEST_F(UnifiedSendWizardTest, AZeroBalanceAssetCannotBeChosenNorContinued)
{
    seed(1, "0", {TokenModel{.address = "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", .symbol = "USDC",
                             .name = "USD Coin", .decimals = 6, .balance = BigInt(0)}});
    UnifiedSendWizardScreen& screen = open();
    waitLoaded();
    auto* step = wizard->findChild<SendAssetStep*>();
    ASSERT_EQ(screen.selectedAsset().id, "ethereum") << "an available native with 0 stays selected";
    // A token's id is "erc20_" followed by its contract address in lower case, so the mixed-case
    // 0xA0b8... seeded above is found as 0xa0b8...
    SendAssetRow* usdc = step->rowFor("erc20_0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
    ASSERT_NE(usdc, nullptr);
    EXPECT_EQ(usdc->balanceText(), "No balance");
    EXPECT_FALSE(usdc->isEnabled());
    QTest::mouseClick(usdc, Qt::LeftButton);
    EXPECT_EQ(screen.selectedAsset().id, "ethereum");
    clickContinue();
    EXPECT_EQ(lastNotice(), "Selected asset has no spendable balance.");
    EXPECT_EQ(screen.step(), 0);
}

TEST_F(UnifiedSendWizardTest, BackGoesOneStepBackOnEveryStepAndClosesOnlyTheFirst)
{
    seed(42161, "1.5");
    UnifiedSendWizardScreen& screen = open();
    waitLoaded();
    // The native asset has the id "ethereum" on chain 42161 too, just as it has on chain 1 in the
    // other tests.
    ASSERT_EQ(screen.selectedAsset().id, "ethereum");
    EXPECT_DOUBLE_EQ(screen.selectedAsset().balance, 1.5);
    EXPECT_FALSE(child<WalletActionButtonShell>("sendBackButton")->isEnabled());

    clickContinue();
    ASSERT_EQ(screen.step(), 1);
    clickContinue();
    EXPECT_EQ(lastNotice(), "Enter a recipient address first.");
    EXPECT_EQ(screen.step(), 1);
    QTest::keyClicks(child<QLineEdit>("sendRecipientField"), "0x000000000000000000000000000000000000dEaD");
    clickContinue();
    ASSERT_EQ(screen.step(), 2);
    EXPECT_EQ(child<WalletActionButtonShell>("sendContinueButton")->text(), "Review Transaction");
    clickContinue();
    EXPECT_EQ(screen.step(), 2) << "no preview was built: the wizard stays on Amount";

    // The step is set directly because the wizard does not go past Amount without a preview, and
    // none was built here.
    UnifiedSendWizardScreenTestAccess{screen}.setStep(3);
    EXPECT_TRUE(child<QWidget>("sendConfirmButton")->isVisible());
    // The mouse's Back button, Escape, the app bar and the bottom bar each go one step back.
    QTest::mouseClick(wizard->findChild<SendStepHeader*>(), Qt::BackButton);
    EXPECT_EQ(screen.step(), 2);
    // Returns true although the page stays: the wizard uses the request up by going from step 2 to
    // step 1.
    EXPECT_TRUE(host->popTop());
    EXPECT_EQ(screen.step(), 1);
    IconButton* barBack = nullptr;
    for (IconButton* b : wizard->findChildren<IconButton*>()) {
        // Hidden buttons with the same tooltip are passed over, as a click on them would not test
        // what the user sees.
        if (b->toolTip() == "Back" && b->isVisible()) barBack = b;
    }
    ASSERT_NE(barBack, nullptr);
    QTest::mouseClick(barBack, Qt::LeftButton);
    EXPECT_EQ(screen.step(), 0);
    // Going forward again shows that the steps still work after a full way back. The recipient
    // typed earlier is checked below and must have survived it.
    clickContinue();
    ASSERT_EQ(screen.step(), 1);
    clickBack();
    EXPECT_EQ(screen.step(), 0);
    EXPECT_EQ(host->navigator()->depth(), 2) << "the page stayed open on steps 1 to 3";
    EXPECT_EQ(child<QLineEdit>("sendRecipientField")->text(), "0x000000000000000000000000000000000000dEaD");

    EXPECT_TRUE(host->popTop());
    EXPECT_EQ(host->navigator()->depth(), 1) << "on the first step back closes the page";
}

TEST_F(UnifiedSendWizardTest, EveryControlOfEveryStepCanBeReachedInTheSmallestWindow)
{
    seed(42161, "1.5");
    // The window is made small before the wizard opens, so the page gets its first layout at that
    // size.
    host->resize(OverlayHost::minimumWindowSize);
    UnifiedSendWizardScreen& screen = open();
    waitLoaded();
    // A layout with a larger minimum size could push the window wider or taller, and the reach
    // checks below would then prove nothing about the smallest window.
    ASSERT_EQ(host->size(), OverlayHost::minimumWindowSize);
    // Pending layout work is processed first, so that the picture and the check see the current
    // step. It uses EXPECT, so one step with unreachable controls does not hide the results of the
    // later ones.
    auto expectReachable = [&](const char* step) {
        QCoreApplication::processEvents();
        savePicture(*host, QStringLiteral("send_wizard_small_") + QString::fromLatin1(step));
        const QStringList missing = unreachableControls(wizard, host.get());
        EXPECT_TRUE(missing.isEmpty()) << step << ":\n" << missing.join(u'\n').toStdString();
    };
    expectReachable("asset");
    clickContinue();
    ASSERT_EQ(screen.step(), 1);
    expectReachable("recipient");
    QTest::keyClicks(child<QLineEdit>("sendRecipientField"), "0x000000000000000000000000000000000000dEaD");
    clickContinue();
    ASSERT_EQ(screen.step(), 2);
    expectReachable("amount");
    UnifiedSendWizardScreenTestAccess{screen}.setStep(3);
    ASSERT_TRUE(child<QWidget>("sendConfirmButton")->isVisible());
    expectReachable("review");
}

TEST_F(UnifiedSendWizardTest, TheSendSwitchShowsTheUnavailablePageAndFollowsItBackOn)
{
    seed(42161, "1.5");
    UnifiedSendWizardScreen& screen = open();
    waitLoaded();
    // Both pages are looked up once and used through every switch below, so the wizard has to show
    // and hide them and not rebuild them.
    QWidget* wizardPage = child<QWidget>("sendWizardPage");
    QWidget* disabledPage = child<QWidget>("sendDisabledPage");
    ASSERT_TRUE(wizardPage->isVisible());

    // Each change is made on a new copy, since the object already applied is shared with the
    // provider. The copies build on each other: the second keeps sendEnabled false and flips only
    // maintenanceMode, and the third turns sending back on.
    auto config = std::make_shared<AdminConfigModel>(adminConfig->config());
    config->sendEnabled = false;
    adminConfig->applyConfig(config);
    EXPECT_TRUE(disabledPage->isVisible());
    EXPECT_FALSE(wizardPage->isVisible());
    savePicture(*host, QStringLiteral("send_wizard_disabled"));

    auto other = std::make_shared<AdminConfigModel>(*config);
    other->maintenanceMode = !other->maintenanceMode;
    adminConfig->applyConfig(other);
    EXPECT_TRUE(disabledPage->isVisible()) << "other settings leave the page as it is";

    auto on = std::make_shared<AdminConfigModel>(*other);
    on->sendEnabled = true;
    adminConfig->applyConfig(on);
    EXPECT_TRUE(wizardPage->isVisible());
    EXPECT_FALSE(screen.assets().isEmpty()) << "the wizard shows what its load reached, not a new load";
    EXPECT_FALSE(screen.isLoadingAssets());
}

TEST_F(UnifiedSendWizardTest, TheAssetStepListsSearchesAndChoosesRows)
{
    // One SOL is 1,000,000,000 lamports, so this is a balance of 3 SOL. It must be set before
    // open() starts the load.
    chains.lamports = 3'000'000'000;
    // With 6 decimals, 25,000,000 units are 25.000000 USDC, and at a price of 1.0 they are worth
    // $25.00. The tags in the name are there to show that labels print them as they are.
    seed(1, "0",
         {TokenModel{.address = "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", .symbol = "USDC",
                     .name = "<b>USD</b> Coin", .decimals = 6, .balance = BigInt(25'000'000), .priceUsd = 1.0}});
    // Replaces the provider made in SetUp. This is possible only before open(), because the wizard
    // keeps using the provider it was given.
    adminConfig = std::make_unique<AdminConfigProvider>();
    WalletProviderPricesTestAccess{*wallet}.setFiatCurrency(QStringLiteral("EUR"));
    UnifiedSendWizardScreen& screen = open();
    waitLoaded();
    auto* step = wizard->findChild<SendAssetStep*>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(screen.selectedAsset().id, "ethereum");

    SendAssetRow* usdc = step->rowFor("erc20_0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
    ASSERT_NE(usdc, nullptr);
    EXPECT_EQ(usdc->titleText(), "USDC \u2022 Ethereum (<b>USD</b> Coin)");
    EXPECT_EQ(usdc->balanceText(), "25.000000 USDC");
    EXPECT_EQ(usdc->valueText(), "$25.00") << "a token's USD value keeps the dollar sign";
    for (QLabel* label : usdc->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << "token names are never read as markup";
    }
    SendAssetRow* sol = step->rowFor("solana");
    EXPECT_EQ(sol->valueText(), "\u20AC0.00") << "natives are valued in the user's currency";

    QTest::mouseClick(usdc, Qt::LeftButton);
    EXPECT_EQ(screen.selectedAsset().id, usdc->asset().id);
    EXPECT_TRUE(usdc->isSelected());
    EXPECT_EQ(screen.step(), 0) << "choosing a row keeps the step";
    // The title badge may appear later than the selection itself, so the test waits for it instead
    // of checking at once.
    ASSERT_TRUE(spinUntil([&] { return wizard->findChild<ChainBadge*>("sendTitleBadge") != nullptr; }));
    EXPECT_EQ(wizard->findChild<ChainBadge*>("sendTitleBadge")->displayedText(), "USDC");

    for (const int width : {720, 1000, 1400}) {
        host->resize(width, 900);
        QCoreApplication::processEvents();
        EXPECT_EQ(clippingProblems(host.get()), QStringList()) << width;
    }
    // Back to the size set in SetUp, so the picture does not depend on the last width in the loop.
    host->resize(900, 900);
    savePicture(*host, QStringLiteral("send_wizard_asset_step"));

    QTest::keyClicks(step->searchEdit(), "sol");
    QStringList shown;
    for (SendAssetRow* row : step->rows()) shown.append(row->asset().id);
    EXPECT_EQ(shown, (QStringList{"solana"}));
    // Without clearing, the next keys would be added to the old search and give "solzzz".
    step->searchEdit()->clear();
    QTest::keyClicks(step->searchEdit(), "zzz");
    EXPECT_TRUE(step->showsEmptyLine());
    savePicture(*host, QStringLiteral("send_wizard_no_matching_assets"));
}

TEST_F(UnifiedSendWizardTest, ASlowFirstLoadEndingAfterASecondDoesNotWin)
{
    // Derives a well-formed address from a fixed key, to name the single token entry in the node's
    // answer.
    const QString held = TronWalletService::addressFromPrivateKey(QByteArray(32, '\x11'));
    chains.trc20 = QJsonArray{QJsonObject{{held, "1000000"}}};
    chains.trc20FirstDelayMs = 1500;
    seed(42161, "1.0");
    UnifiedSendWizardScreen& screen = open();
    // The first load is now waiting for its slow token list; the balance changes and the
    // user refreshes.
    ASSERT_TRUE(spinUntil([&] { return chains.nodes.requestsTo("/tron/v1/accounts/*").size() == 1; }));
    // The two loads can be told apart by the balance: 1.0 was seeded for the first, 2.0 is there
    // for the second. The change has to come while the first load is held up by its 1.5 s answer.
    WalletProviderTestAccess{*wallet}.setBalance(QStringLiteral("2.0"));
    QTest::mouseClick(wizard->findChild<QWidget*>("sendRefresh"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen.isLoadingAssets(); }));
    // The loading flag has dropped with the second load, while the first may still be waiting. The
    // flag therefore follows the newest load and not the number of loads running.
    EXPECT_DOUBLE_EQ(screen.selectedAsset().balance, 2.0);
    // The first load ends now; it changes nothing.
    ASSERT_TRUE(settleNetwork());
    // A late result from the first load would put 1.0 back here.
    EXPECT_DOUBLE_EQ(screen.selectedAsset().balance, 2.0);
    EXPECT_FALSE(screen.isLoadingAssets());
}

TEST_F(UnifiedSendWizardTest, TheTickRenewsFeesOnlyOnThePreviewStepAtMostEvery15Seconds)
{
    QList<bool> runs;
    bool hold = false;
    UnifiedSendWizardScreen::Options options;
    // Takes the place of the wizard's own fee refresh. Each call records its force argument and
    // then ends at once, or stays pending for as long as hold is true, which lets the test keep a
    // refresh running.
    options.refreshFees = [&runs, &hold](bool force) -> QCoro::Task<void> {
        runs.append(force);
        while (hold) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    };
    seed(42161, "1.5");
    UnifiedSendWizardScreen& screen = open(options);
    waitLoaded();
    UnifiedSendWizardScreenTestAccess access{screen};
    ASSERT_TRUE(spinUntil([&] { return access.hasFeesUpdatedAt(); }));
    // Opening the wizard already caused a refresh. Dropping it here leaves only the runs that the
    // ticks start.
    runs.clear();

    // Advances the fake clock in one jump, then runs the event loop for 30 ms of real time, which
    // covers several 2 ms polls.
    auto tick = [&](qint64 ms) {
        clock->advance(ms);
        spinFor(std::chrono::milliseconds(30));
    };
    access.setStep(2);
    tick(5000);
    tick(15000);
    EXPECT_TRUE(runs.isEmpty()) << "off the Preview step the tick only refreshes the view";

    access.setStep(3);
    // The last fees are at least 25 s old by now (5 + 15 + 5), so the first tick on this step
    // renews them.
    tick(5000);
    EXPECT_EQ(runs, (QList<bool>{true}));
    tick(5000);
    tick(5000);
    EXPECT_EQ(runs.size(), 1) << "fees are at most 15 s apart";
    // The two ticks before brought the age to 10 s, which is too young. This one makes it exactly
    // 15 s, and that is enough for a second run.
    tick(5000);
    EXPECT_EQ(runs.size(), 2);

    // The next refresh will not finish, so the 30 s that follow show that age alone does not start
    // another one beside it.
    hold = true;
    tick(15000);
    ASSERT_EQ(runs.size(), 3);
    ASSERT_TRUE(access.loadingFees());
    tick(15000);
    tick(15000);
    EXPECT_EQ(runs.size(), 3) << "never while a fee refresh runs";
    // The held coroutine reads this local variable by reference. It must be released and seen to
    // finish before the test returns, or it would read a variable that no longer exists.
    hold = false;
    ASSERT_TRUE(spinUntil([&] { return !access.loadingFees(); }));
}

TEST_F(UnifiedSendWizardTest, BeforeAnyFeeEstimateTheTickDoesNothing)
{
    seed(42161, "1.5");
    UnifiedSendWizardScreen& screen = open();  // no node answers: fees are never obtained
    waitLoaded();
    UnifiedSendWizardScreenTestAccess access{screen};
    ASSERT_TRUE(spinUntil([&] { return !access.loadingFees(); })) << "the first refresh fails and ends";
    access.setStep(3);
    // A full minute on the Preview step is four times the 15 s limit, yet no refresh starts, since
    // there is no earlier fee time to count from.
    clock->advance(60000);
    spinFor(std::chrono::milliseconds(30));
    EXPECT_FALSE(access.hasFeesUpdatedAt());
    EXPECT_FALSE(access.loadingFees());
}

TEST_F(UnifiedSendWizardTest, TheRegistryOpensTheWizardAndTheQrScreen)
{
    // The registry is one object for the whole process, so it is emptied before and after, to keep
    // screens from leaking between tests.
    ScreenRegistry::resetForTesting();
    ProviderGraph graph;
    registerLandedScreens(ScreenRegistry::instance(), graph);
    ScreenRegistry& registry = ScreenRegistry::instance();
    ASSERT_TRUE(registry.unifiedSendWizardScreen.isReady());
    ASSERT_TRUE(registry.qrScannerScreen.isReady());
    // The built widget has no parent here, so the test owns it and deletes it.
    std::unique_ptr<QWidget> qr(registry.qrScannerScreen.build());
    EXPECT_NE(qr->findChild<QLineEdit*>("qrValueField"), nullptr);
    // Runs while graph is still alive, so no registered builder outlasts the graph it was
    // registered with.
    ScreenRegistry::resetForTesting();
}

} // namespace
} // namespace corvane::test
