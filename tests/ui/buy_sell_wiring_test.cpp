// The buy and sell pages as the program wires them: registered with the provider graph the
// way the program's entry registers every landed screen, reached from the settings hub's
// "Buy Crypto" row, and "Sell" putting the sell page in the buy page's place.
#include "features/onramp/buy_crypto_screen.h"
#include "features/onramp/ramp_widgets.h"
#include "features/onramp/sell_crypto_screen.h"
#include "features/settings/settings_screen.h"
#include "screens/screen_registry.h"
#include "state/offramp_provider.h"
#include "state/onramp_provider.h"
#include "support/drawn_layout_check.h"
#include "ui/home_shell_fixture.h"
#include "ui_kit/navigation/wallet_page_route.h"

#include <QTest>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Drives the settings hub, the buy page and the sell page as one navigation path inside a real
// OverlayHost. The pages come from ScreenRegistry, filled against the fixture's provider graph, so
// the registered builders and route names are what gets exercised. Clicks go to widgets found by
// object name, and each page change is awaited with spinUntil before later steps read the
// navigator.
class BuySellWiringTest : public HomeShellTest {};

TEST_F(BuySellWiringTest, TheHubsBuyRowOpensTheBuyPageAndSellReplacesIt)
{
    // The registry is a shared instance, so it is emptied before being filled with builders tied
    // to this test's graph.
    ScreenRegistry::resetForTesting();
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    ScreenRegistry& registry = ScreenRegistry::instance();
    ASSERT_TRUE(registry.buyCryptoScreen.isRegistered());
    ASSERT_TRUE(registry.sellCryptoScreen.isRegistered());
    host = std::make_unique<OverlayHost>();
    host->setAnimationsEnabled(false);
    host->navigator()->setAnimationsEnabled(false);
    host->resize(900, 1000);
    host->show();
    host->navigator()->push(new WalletPageRoute(registry.settingsScreen.pageBuilder(), registry.settingsScreen.name()));
    ASSERT_TRUE(spinUntil([&] { return host->findChild<SettingsScreen*>() != nullptr; }));
    spinFor(10ms);

    QWidget* buyRow = nullptr;
    // The hub's rows share one object name; the accessible name tells them apart.
    for (QWidget* w : host->findChildren<QWidget*>(QStringLiteral("settingsRow")))
        if (w->accessibleName() == QStringLiteral("Buy Crypto") && w->isVisible()) buyRow = w;
    ASSERT_NE(buyRow, nullptr);
    QTest::mouseClick(buyRow, Qt::LeftButton, {}, buyRow->rect().center());
    ASSERT_TRUE(spinUntil([&] {
        auto* buy = host->findChild<BuyCryptoScreen*>();
        return buy && buy->isVisible() && host->navigator()->routes().back()->name() == QStringLiteral("BuyCryptoScreen");
    }));
    // A QPointer, because the replacement below may delete this page; it then reads as null
    // instead of dangling.
    QPointer<BuyCryptoScreen> buy = host->findChild<BuyCryptoScreen*>();
    // The graph's own on-ramp state feeds it.
    ASSERT_TRUE(spinUntil([&] { return graph->readAs<OnRampProvider>(ProviderGraph::Slot::onRamp)->isInitialized(); }));
    spinFor(10ms);
    EXPECT_TRUE(buy->compareButton()->isVisible());
    EXPECT_EQ(drawnLayoutProblems(host.get()), QStringList());
    // Taken with the buy page on top: a replacement leaves this count unchanged, while a plain
    // push would make it one higher.
    const int depth = host->navigator()->depth();

    QWidget* sell = buy->findChild<QWidget*>(QStringLiteral("buySellAction"));
    ASSERT_NE(sell, nullptr);
    ASSERT_TRUE(sell->isVisible());
    QTest::mouseClick(sell, Qt::LeftButton, {}, sell->rect().center());
    ASSERT_TRUE(spinUntil([&] {
        auto* page = host->findChild<SellCryptoScreen*>();
        // The old page may be deleted or merely hidden by now, so null is tested before
        // isVisible() is called.
        return page && page->isVisible() && (buy.isNull() || !buy->isVisible());
    }));
    EXPECT_EQ(host->navigator()->depth(), depth);
    EXPECT_EQ(host->navigator()->routes().back()->name(), QStringLiteral("SellCryptoScreen"));
    EXPECT_EQ(drawnLayoutProblems(host.get()), QStringList());
    // Going back skips the buy page.
    host->navigator()->pop();
    ASSERT_TRUE(spinUntil([&] { return host->navigator()->routes().back()->name() == QStringLiteral("SettingsScreen"); }));
}

} // namespace
} // namespace corvane::test
