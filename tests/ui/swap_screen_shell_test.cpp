// The running program's ways to the swap screen: the home shell's Swap action and Swap tab
// open the registered screen over the provider graph's swap state.
#include "ui/home_flow_fixture.h"

#include "features/redesign/shell_bottom_bar.h"
#include "features/swap/swap_screen.h"
#include "features/swap/swap_screen_registration.h"
#include "state/swap_provider.h"
#include "swap/scripted_quote_source.h"
#include "ui_kit/components/wallet_action_button.h"

#include <QLineEdit>

#include <QLabel>

namespace corvane::test {
namespace {

const QString kAddress = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");

class SwapShellTest : public HomeFlowTest {
protected:
    void SetUp() override
    {
        HomeFlowTest::SetUp();
        registerSwapScreens(ScreenRegistry::instance(), *graph);
        access().setAddress(kAddress);
        access().setHdWallet(false);
        access().setAccounts({kAddress});
        access().setBackupConfirmed(true);
    }
    bool draws(const QWidget* root, const QString& text) const
    {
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
    EXPECT_EQ(pushed->swapProvider(), swapState);
    ASSERT_TRUE(spinUntil([&] { return swapState->isInitialized(); }));
    ASSERT_TRUE(spinUntil([&] { return draws(pushed, QStringLiteral("Swap assets")); }));
    popTop();

    click(shell().bottomBar()->item(QStringLiteral("swap")));
    SwapScreen* inTab = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (inTab = shell().tabSlot(2)->findChild<SwapScreen*>()) != nullptr; }));
    EXPECT_EQ(inTab->swapProvider(), swapState);
    ASSERT_TRUE(spinUntil([&] { return draws(inTab, QStringLiteral("Swap assets")); }));
}

TEST_F(SwapShellTest, AConfirmedSwapEndsOnTheShellsActivityTab)
{
    makeFlowShell();
    auto* swapState = graph->readAs<SwapProvider>(ProviderGraph::Slot::swap);
    ASSERT_NE(swapState, nullptr);
    // Quotes without a transaction: the swap runs as a simulation.
    auto source = ScriptedQuoteSource::answering({sampleQuote(QStringLiteral("0x"), 100)});
    swapState->setQuoteServiceFactory([source]() -> QCoro::Task<std::shared_ptr<SwapQuoteService>> {
        co_return std::make_shared<SwapQuoteService>(source, ScriptedQuoteSource::answering({}));
    });
    swapState->setQuoteService(std::make_shared<SwapQuoteService>(source, ScriptedQuoteSource::answering({})));
    swapState->retryWaits = {std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

    click(find(QStringLiteral("action_Swap")));
    ASSERT_TRUE(spinUntil([&] { return topPage() == QStringLiteral("swapScreen"); }));
    auto* pushed = qobject_cast<SwapScreen*>(host->navigator()->currentRoute()->page());
    ASSERT_NE(pushed, nullptr);
    ASSERT_TRUE(spinUntil([&] { return swapState->isInitialized(); }));
    access().setBalance(QStringLiteral("5"));
    Q_EMIT graph->walletProvider().changed();
    swapState->setTokens(QStringLiteral("ETH"), QStringLiteral("USDC"));
    pushed->findChild<QLineEdit*>(QStringLiteral("swapAmount"))->setText(QStringLiteral("1"));
    auto* getQuote = pushed->findChild<WalletActionButtonShell*>(QStringLiteral("swapGetQuote"));
    ASSERT_TRUE(spinUntil([&] { return getQuote->isEnabled(); }));
    click(getQuote);
    ASSERT_TRUE(spinUntil([&] { return swapState->selectedQuote().has_value() && !pushed->isRequestingQuote(); }));
    auto* review = pushed->findChild<WalletActionButtonShell*>(QStringLiteral("swapReview"));
    ASSERT_TRUE(spinUntil([&] { return review->isEnabled(); }));
    click(review);
    ASSERT_TRUE(spinUntil([&] { return pushed->reviewSheet() != nullptr; }));
    click(find(QStringLiteral("swapReviewConfirm")));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("swapSuccessDone")) != nullptr; }));
    click(find(QStringLiteral("swapSuccessDone")));
    ASSERT_TRUE(spinUntil([&] { return shell().activeTab() == QStringLiteral("activity"); }));
    EXPECT_NE(topPage(), QStringLiteral("swapScreen"));
}

} // namespace
} // namespace corvane::test
