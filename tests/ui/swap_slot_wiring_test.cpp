// The swap state in graph slot 8 of the running program: made after the app configuration,
// fed its flags, and wired for live execution by the home shell.
#include "ui/home_shell_fixture.h"

#include "core/config/feature_flags_service.h"
#include "state/app_config_provider.h"
#include "state/swap_provider.h"

namespace corvane::test {
namespace {

QCoro::Task<QList<SwapQuoteModel>> answerWith(SwapQuoteModel quote) { co_return QList<SwapQuoteModel>{quote}; }

/// Answers one executable quote of 0x on chain 1.
class PayloadQuoteSource : public SwapQuoteSource {
public:
    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override
    {
        SwapQuoteModel q;
        q.provider = QStringLiteral("0x");
        q.fromSymbol = request.fromSymbol;
        q.toSymbol = request.toSymbol;
        q.amountIn = request.amount;
        q.amountOut = 2500;
        q.expiresAt = Clock::instance().now().addSecs(30);
        q.executionTo = QStringLiteral("0x0000000000001ff3684f28c67538d4d072c22734");
        q.executionDataHex = QStringLiteral("0x2213bc0b");
        q.executionChainId = 1;
        return answerWith(q);
    }
};

class SwapSlotWiringTest : public HomeShellTest {
protected:
    static QString overrideKey(AppFeatureFlag flag) { return AppConfigProvider::kOverridePrefix + featureFlagKey(flag); }
};

TEST_F(SwapSlotWiringTest, TheSwapStateFollowsTheFlagsAndTheShellWiresItOnce)
{
    prefs->setBool(overrideKey(AppFeatureFlag::swapLiveExecution), false);
    QList<ProviderGraph::Slot> created;
    QObject::connect(graph.get(), &ProviderGraph::providerCreated, [&](ProviderGraph::Slot s) { created.append(s); });

    auto* swap = graph->readAs<SwapProvider>(ProviderGraph::Slot::swap);
    ASSERT_NE(swap, nullptr);
    ASSERT_GE(created.indexOf(ProviderGraph::Slot::swap), 0);
    EXPECT_LT(created.indexOf(ProviderGraph::Slot::appConfig), created.indexOf(ProviderGraph::Slot::swap));
    AppConfigProvider& config = graph->appConfigProvider();
    // The update after the configuration's refresh lands on the next turn.
    ASSERT_TRUE(spinUntil([&] {
        return !config.isFeatureEnabled(AppFeatureFlag::swapLiveExecution) && !swap->liveExecutionRequested();
    }));
    EXPECT_TRUE(swap->liveQuotesRequested());

    WalletProviderTestAccess(*wallet).setAddress(QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7"));
    int notified = 0;
    QObject::connect(swap, &SwapProvider::changed, [&] { ++notified; });
    makeShell();
    settleStartup();
    EXPECT_TRUE(shell().swapLiveExecutionWired());
    // Wired once, and the operator's "off" still holds.
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(swap->isLiveExecutionEnabled());
    EXPECT_EQ(graph->readAs<SwapProvider>(ProviderGraph::Slot::swap), swap);

    // Switched on again, a quote with call data goes to the wallet's contract send, which
    // refuses it because no key is unlocked: a simulation would have succeeded.
    prefs->setBool(overrideKey(AppFeatureFlag::swapLiveExecution), true);
    auto refreshing = config.refresh();
    await(std::move(refreshing));
    ASSERT_TRUE(spinUntil([&] { return swap->isLiveExecutionEnabled(); }));
    swap->setQuoteService(std::make_shared<SwapQuoteService>(std::make_shared<PayloadQuoteSource>()));
    swap->setQuoteContext(1, std::nullopt, 18, wallet->address(), QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48"), 6);
    swap->setAmount(1);
    swap->setAmountText(QStringLiteral("1"));
    await(swap->getQuote());
    ASSERT_TRUE(swap->selectedQuote().has_value()) << swap->error().value_or(QString()).toStdString();
    QString failure;
    try {
        const SwapExecutionResult result = await(swap->executeSwap());
        ADD_FAILURE() << "executed as " << result.sourceLabel.toStdString();
    } catch (const AppError& error) {
        failure = error.message();
    }
    EXPECT_EQ(failure, "Wallet is locked");
    EXPECT_TRUE(swap->executionUpdates().isEmpty());
}

} // namespace
} // namespace corvane::test
