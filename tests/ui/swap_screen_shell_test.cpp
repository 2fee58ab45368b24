// The running program's ways to the swap screen: the home shell's Swap action and Swap tab
// open the registered screen over the provider graph's swap state.
#include "ui/home_flow_fixture.h"

#include "features/redesign/shell_bottom_bar.h"
#include "features/swap/swap_screen.h"
#include "features/swap/swap_screen_registration.h"
#include "state/swap_provider.h"

#include <QLabel>

namespace corvane::test {
namespace {

const QString kAddress = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");

// Seeds a single-account, non-HD wallet whose backup is confirmed, on top of the home flow's
// provider graph, so that the tests can go straight to the swap entries.
class SwapShellTest : public HomeFlowTest {
protected:
    void SetUp() override
    {
        HomeFlowTest::SetUp();
        // The base SetUp has to run first, because the registration dereferences its graph.
        registerSwapScreens(ScreenRegistry::instance(), *graph);
        access().setAddress(kAddress);
        access().setHdWallet(false);
        access().setAccounts({kAddress});
        access().setBackupConfirmed(true);
    }
    bool draws(const QWidget* root, const QString& text) const
    {
        // A matching text is not enough: a label in a hidden page, or one with no size yet, does
        // not count as drawn.
        for (const QLabel* l : root->findChildren<QLabel*>())
            if (l->text() == text && l->isVisibleTo(host.get()) && l->width() > 0 && l->height() > 0) return true;
        return false;
    }
};

TEST_F(SwapShellTest, TheSwapActionAndTheSwapTabOpenTheSwapScreenOverTheGraphsSwapState)
{
    makeFlowShell();
    auto* swapState = graph->readAs<SwapProvider>(ProviderGraph::Slot::swap);
    ASSERT_NE(swapState, nullptr);

    click(find(QStringLiteral("action_Swap")));
    ASSERT_TRUE(spinUntil([&] { return topPage() == QStringLiteral("swapScreen"); }));
    auto* pushed = qobject_cast<SwapScreen*>(host->navigator()->currentRoute()->page());
    ASSERT_NE(pushed, nullptr);
    // Comparing pointers shows that the screen uses the graph's own instance and not a second swap
    // state with equal values.
    EXPECT_EQ(pushed->swapProvider(), swapState);
    ASSERT_TRUE(spinUntil([&] { return swapState->isInitialized(); }));
    ASSERT_TRUE(spinUntil([&] { return draws(pushed, QStringLiteral("Swap assets")); }));
    popTop();

    click(shell().bottomBar()->item(QStringLiteral("swap")));
    SwapScreen* inTab = nullptr;
    // The tab's screen is looked up again on each poll, and the lookup is kept in inTab for the
    // checks below.
    ASSERT_TRUE(spinUntil([&] { return (inTab = shell().tabSlot(2)->findChild<SwapScreen*>()) != nullptr; }));
    EXPECT_EQ(inTab->swapProvider(), swapState);
    ASSERT_TRUE(spinUntil([&] { return draws(inTab, QStringLiteral("Swap assets")); }));
}

} // namespace
} // namespace corvane::test
