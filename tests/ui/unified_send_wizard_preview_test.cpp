// The send wizard's Preview step: its failure texts, its error card and the explorer links.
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
#include "ui_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(FriendlyPreviewError, TheFirstMatchingRuleGivesTheMessage)
{
    const QString network = QStringLiteral("Network error \u2014 check your internet connection and retry.");
    const QString account = QStringLiteral("Wallet account unavailable. Please re-open the app and try again.");
    const struct {
        const char* text;
        QString message;
    } cases[] = {
        {"Exception: Minimum amount for ETH is 0.000001.",
         QStringLiteral("Amount is below the minimum for this network. Please increase it.")},
        {"Exception: Amount exceeds spendable balance (1.000000 ETH) after fees.",
         QStringLiteral("Amount exceeds available balance after fees. Use MAX or reduce amount.")},
        {"Exception: Bitcoin account is not available", account},
        {"StateError: Key not available", account},
        {"Exception: Insufficient SOL for fee and rent. Need 0.00204828 SOL, have 0.00100000 SOL, short 0.00104828 SOL.",
         QStringLiteral("Insufficient SOL for fee and rent. Need 0.00204828 SOL, have 0.00100000 SOL, short 0.00104828 SOL.")},
        {"ArgumentError: Unsupported network", QStringLiteral("This network is not supported for sending yet.")},
        {"SocketException: refused", network},
        {"Exception: Unknown network 5", network},
        {"TimeoutException: timeout after 8 s", network},
        {"Exception: Connection reset", network},
        // The tests are case-sensitive: "Network" alone is not a network failure.
        {"Exception: Network busy", QStringLiteral("Preview unavailable \u2014 please try again.")},
        {"StateError: The chain has no RPC endpoint", QStringLiteral("Preview unavailable \u2014 please try again.")},
    };
    for (const auto& c : cases) EXPECT_EQ(friendlyPreviewError(QString::fromUtf8(c.text)), c.message) << c.text;
}

class SendWizardPreviewTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(2));
        chains.install();
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        adminConfig = std::make_unique<AdminConfigProvider>();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 900);
        host->show();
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
        auto* screen = new UnifiedSendWizardScreen(*wallet, *adminConfig, std::nullopt, options);
        host->navigator()->push(new WalletPageRoute([screen] { return screen; }, QStringLiteral("send")));
        wizard = screen;
        ASSERT_TRUE(spinUntil([&] { return !wizard->isLoadingAssets(); }));
    }
    void TearDown() override
    {
        host.reset();
        settleNetwork();
        adminConfig.reset();
        keepUntilExit(wallet);
        chains.uninstall();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        UiTest::TearDown();
    }

    SendChainStandIns chains;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<AdminConfigProvider> adminConfig;
    std::unique_ptr<OverlayHost> host;
    QPointer<UnifiedSendWizardScreen> wizard;
};

TEST_F(SendWizardPreviewTest, AmountRulesAreCheckedAgainAndTheErrorCardOffersARetry)
{
    UnifiedSendWizardScreenTestAccess access{*wizard};
    access.setStep(2);
    auto* field = wizard->findChild<QLineEdit*>("sendAmountField");
    const struct {
        const char* amount;
        const char* message;
    } cases[] = {
        {"", "Amount is below the minimum for this network. Please increase it."},
        {"5", "Amount exceeds available balance after fees. Use MAX or reduce amount."},
    };
    for (const auto& c : cases) {
        field->setText(QString::fromLatin1(c.amount));
        // A fee chip on the Amount step builds the preview.
        QTest::mouseClick(wizard->findChild<QWidget*>("sendFeeChip_fast"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return wizard->previewError().has_value() && !wizard->isBuildingPreview(); }));
        EXPECT_EQ(wizard->previewError(), QString::fromUtf8(c.message)) << c.amount;
        EXPECT_FALSE(wizard->builtPreview().has_value());
    }
    // On the Preview step the card shows the text and "Retry preview" at every width.
    access.setStep(3);
    wizard->findChild<QLineEdit*>("sendAmountField");
    QTest::mouseClick(wizard->findChild<QWidget*>("sendFeeChip_fast"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return wizard->previewError().has_value() && !wizard->isBuildingPreview(); }));
    for (int width : {720, 900, 1280}) {
        host->resize(width, 900);
        QTest::qWait(10);
        auto* card = wizard->findChild<QWidget*>("previewErrorCard");
        auto* text = wizard->findChild<QLabel*>("previewErrorText");
        auto* retry = wizard->findChild<QWidget*>("previewRetryButton");
        ASSERT_TRUE(card && text && retry);
        EXPECT_TRUE(card->isVisible()) << width;
        EXPECT_EQ(text->text(), wizard->previewError().value_or(QString()));
        const QRect inside = QRect(QPoint(0, 0), host->size());
        EXPECT_TRUE(inside.contains(QRect(retry->mapTo(host.get(), QPoint(0, 0)), retry->size()))) << width;
        const QImage picture = savePicture(*host, QStringLiteral("send_preview_error_%1").arg(width));
        // The card's tint is drawn: a pixel inside it is not the page's background.
        const QPoint at = card->mapTo(host.get(), QPoint(4, card->height() / 4));
        EXPECT_NE(picture.pixelColor(at * picture.devicePixelRatio()).rgb(), QColor(0xFF070B14).rgb()) << width;
    }
    EXPECT_FALSE(wizard->findChild<QWidget*>("sendConfirmButton")->isEnabled() &&
                 wizard->builtPreview().has_value());
}

TEST_F(SendWizardPreviewTest, ExplorerLinksDropATrailingSlashAndNeedABase)
{
    SendAsset solana;
    solana.id = QStringLiteral("solana");
    solana.chainId = send_chain::solana;
    const std::optional<QString> link = wizard->explorerTxUrl(solana, QStringLiteral(" 5sig "));
    if (link) {
        EXPECT_TRUE(link->endsWith(QStringLiteral("/tx/5sig"))) << link->toStdString();
        EXPECT_FALSE(link->contains(QStringLiteral("//tx"))) << link->toStdString();
    }
    EXPECT_EQ(wizard->explorerTxUrl(solana, QStringLiteral("  ")), std::nullopt);
    SendAsset unknown;
    unknown.id = QStringLiteral("ethereum");
    unknown.chainId = 987654321;
    EXPECT_EQ(wizard->explorerTxUrl(unknown, QStringLiteral("0xabc")), std::nullopt) << "an unknown chain has no page";
}

} // namespace
} // namespace corvane::test
