/*
 * Tests the state behind a form for selling crypto: its inputs, the quotes it loads and which of
 * them is selected. Scripted adapters stand in for the sell providers and can hold an answer back
 * until a latch is opened, which lets a test choose the order in which overlapping loads finish.
 * Each state is given a coroutine that builds its quote service, and has to report itself
 * initialised before the test asks for quotes. The central rule is that a quote is shown only for
 * the form as it now stands, so a change or a reset also ends a load that is still running.
 */
#include "state/offramp_provider.h"

#include "support/coro.h"
#include "support/latch.h"
#include "support/platform_fixture.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace corvane::test {
namespace {

/// A sell provider that records what it was asked and answers a payout the test chose, when
/// the test releases it (at once unless `hold`).
class ScriptedSellAdapter : public FiatOffRampAdapter {
public:
    bool hold = false;
    QList<FiatSellQuoteRequest> requests;
    // One latch per held request, in the order the requests came, so a test can open them in any
    // order by index.
    QList<std::shared_ptr<Latch>> latches;
    // Left empty, the adapter answers with no quote.
    std::function<std::optional<FiatQuoteModel>(const FiatSellQuoteRequest&)> answer;

    bool hasApiKeyConfigured() const override { return false; }
    // The request is taken by value because it is used again after the suspension, when a
    // reference to the caller's object might no longer be valid.
    QCoro::Task<std::optional<FiatQuoteModel>> quote(FiatSellQuoteRequest request) override
    {
        requests.append(request);
        if (hold) {
            auto latch = std::make_shared<Latch>();
            // Added before the coroutine suspends, so the latch is already there for the test when
            // the call that started the load returns.
            latches.append(latch);
            QFuture<void> opened = latch->opened();
            co_await std::move(opened);
        }
        co_return answer ? answer(request) : std::nullopt;
    }
};

FiatQuoteModel payout(const QString& provider, double fiat)
{
    FiatQuoteModel q;
    q.provider = provider;
    q.fiatAmount = fiat;
    q.chainId = 1;
    return q;
}

class OffRampState : public PlatformTest {
protected:
    /// The state over the given adapters, their keyed service already in place.
    OffRampProvider& make(FiatOffRampService::Adapters adapters)
    {
        // Replaces any earlier state, so a reference returned by a previous call is no longer
        // valid after this.
        state = std::make_unique<OffRampProvider>([adapters]() -> QCoro::Task<FiatOffRampService> {
            co_return FiatOffRampService(adapters, false);
        });
        // The service arrives asynchronously, so the state is not ready straight after
        // construction. EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_TRUE(spinUntil([&] { return state->isInitialized(); }));
        return *state;
    }
    std::unique_ptr<OffRampProvider> state;
};

TEST_F(OffRampState, TheFormNormalisesItsInputsAndAnEmptyAmountAsksNobody)
{
    auto adapter = std::make_shared<ScriptedSellAdapter>();
    adapter->answer = [](const FiatSellQuoteRequest&) { return payout(QStringLiteral("MoonPay"), 90); };
    OffRampProvider& s = make({adapter});
    EXPECT_EQ(s.assetSymbol(), QStringLiteral("ETH"));
    EXPECT_EQ(s.fiatCurrency(), QStringLiteral("USD"));
    EXPECT_EQ(s.regionCode(), QStringLiteral("US"));

    // The amount is still 0, so the load ends with a message and no adapter is asked.
    await(s.loadQuotes());
    EXPECT_EQ(s.error(), QStringLiteral("Enter a valid amount to sell."));
    EXPECT_TRUE(adapter->requests.isEmpty());

    // Codes are given in lower case here and must reach the adapter in upper case.
    s.setRegion(QStringLiteral("gb"));
    s.setAsset(QStringLiteral("usdc"));
    s.setFiatCurrency(QStringLiteral("eur"));
    s.setAmount(2.5);
    s.setWalletAddress(QStringLiteral("0xabc"));
    await(s.loadQuotes());
    ASSERT_EQ(adapter->requests.size(), 1);
    EXPECT_EQ(adapter->requests[0].regionCode, QStringLiteral("GB"));
    EXPECT_EQ(adapter->requests[0].assetSymbol, QStringLiteral("USDC"));
    EXPECT_EQ(adapter->requests[0].fiatCurrency, QStringLiteral("EUR"));
    EXPECT_EQ(adapter->requests[0].walletAddress, QStringLiteral("0xabc"));
    EXPECT_EQ(adapter->requests[0].amount, 2.5);
    // The message from the first attempt is cleared by the load that succeeds.
    EXPECT_FALSE(s.error().has_value());
}

TEST_F(OffRampState, TheBestPayoutIsSelectedAndEachChangeDropsWhatItInvalidates)
{
    auto low = std::make_shared<ScriptedSellAdapter>();
    low->answer = [](const FiatSellQuoteRequest&) { return payout(QStringLiteral("Ramp Network"), 80); };
    auto high = std::make_shared<ScriptedSellAdapter>();
    high->answer = [](const FiatSellQuoteRequest&) { return payout(QStringLiteral("Transak"), 95); };
    OffRampProvider& s = make({low, high});
    s.setAmount(1);
    await(s.loadQuotes());
    ASSERT_EQ(s.quotes().size(), 2);
    EXPECT_EQ(s.selectedQuote()->provider, QStringLiteral("Transak"));

    // Quotes are sorted by payout, highest first: Transak with 95 is at 0 and Ramp Network with 80
    // at 1, although the adapters were given the other way round.
    s.selectQuote(s.quotes().at(1));
    EXPECT_EQ(s.selectedQuote()->provider, QStringLiteral("Ramp Network"));
    // The three changes differ in reach: a new region keeps the quotes and the selection, a new
    // amount drops the selection but keeps the list, and a new asset drops the list too.
    s.setRegion(QStringLiteral("de"));
    EXPECT_EQ(s.quotes().size(), 2);
    EXPECT_TRUE(s.selectedQuote().has_value());
    s.setAmount(2);
    EXPECT_EQ(s.quotes().size(), 2);
    EXPECT_FALSE(s.selectedQuote().has_value());
    s.setAsset(QStringLiteral("btc"));
    EXPECT_TRUE(s.quotes().isEmpty());

    await(s.loadQuotes());
    s.setWalletAddress(QStringLiteral("0xfeed"));
    // Reset clears the amount, quotes, selection and error but keeps the asset, region and wallet
    // address. The address is seen only in the next request, hence the extra load at the end.
    s.reset();
    EXPECT_EQ(s.amount(), 0);
    EXPECT_TRUE(s.quotes().isEmpty());
    EXPECT_FALSE(s.selectedQuote().has_value());
    EXPECT_FALSE(s.error().has_value());
    EXPECT_EQ(s.assetSymbol(), QStringLiteral("BTC"));
    EXPECT_EQ(s.regionCode(), QStringLiteral("DE"));
    s.setAmount(3);
    await(s.loadQuotes());
    EXPECT_EQ(high->requests.last().walletAddress, QStringLiteral("0xfeed"));
}

TEST_F(OffRampState, NoQuoteAndAFailureBecomeTheirTexts)
{
    // The real keyless providers: none sells in IR.
    state = std::make_unique<OffRampProvider>([]() -> QCoro::Task<FiatOffRampService> { co_return FiatOffRampService(); });
    ASSERT_TRUE(spinUntil([&] { return state->isInitialized(); }));
    state->setAsset(QStringLiteral("BTC"));
    state->setRegion(QStringLiteral("IR"));
    state->setAmount(0.1);
    await(state->loadQuotes());
    EXPECT_EQ(state->error(), QStringLiteral("No providers available for BTC \u2192 USD in your region."));
    EXPECT_TRUE(state->quotes().isEmpty());
    EXPECT_FALSE(state->isLoading());

    // A service that cannot be built leaves the keyless one: estimates still come.
    state = std::make_unique<OffRampProvider>([]() -> QCoro::Task<FiatOffRampService> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the exception would leave the call itself instead of arriving through the
        // awaited task.
        throw std::runtime_error("key store locked");
        co_return FiatOffRampService();
    });
    ASSERT_TRUE(spinUntil([&] { return state->isInitialized(); }));
    // A new state starts from the default form, so only the amount is needed to ask for quotes.
    state->setAmount(0.1);
    await(state->loadQuotes());
    EXPECT_FALSE(state->quotes().isEmpty());
    EXPECT_FALSE(state->hasLiveProviders());
}

TEST_F(OffRampState, OverlappingLoadsShowTheLastStartedAndAResetDropsARunningLoad)
{
    auto adapter = std::make_shared<ScriptedSellAdapter>();
    adapter->hold = true;
    adapter->answer = [](const FiatSellQuoteRequest& r) { return payout(QStringLiteral("MoonPay"), r.amount * 100); };
    OffRampProvider& s = make({adapter});

    s.setAmount(1);
    auto older = s.loadQuotes();
    s.setAmount(2);
    auto newer = s.loadQuotes();
    // Loads run up to their first suspension when called, so both requests are already waiting
    // although neither has been awaited.
    ASSERT_EQ(adapter->latches.size(), 2);
    // The newer load is answered first with 2 * 100 = 200. The older one then finishes with 1 *
    // 100 = 100 and must not replace it, so the start order counts and not the finish order.
    adapter->latches[1]->open();
    await(std::move(newer));
    adapter->latches[0]->open();
    await(std::move(older));
    ASSERT_EQ(s.quotes().size(), 1);
    EXPECT_EQ(s.quotes().first().fiatAmount, 200);
    EXPECT_EQ(s.selectedQuote()->fiatAmount, 200);
    EXPECT_FALSE(s.isLoading());

    auto running = s.loadQuotes();
    // The third request is still held when the form is reset; its late answer must neither fill
    // the list nor leave the loading flag set.
    s.reset();
    adapter->latches[2]->open();
    await(std::move(running));
    EXPECT_TRUE(s.quotes().isEmpty());
    EXPECT_FALSE(s.isLoading());
}

TEST_F(OffRampState, AChangeOfAssetCurrencyOrAmountEndsTheRunningLoad)
{
    struct Case {
        const char* what;
        std::function<void(OffRampProvider&)> change;
    };
    const QList<Case> cases{
        {"asset", [](OffRampProvider& s) { s.setAsset(QStringLiteral("usdc")); }},
        {"currency", [](OffRampProvider& s) { s.setFiatCurrency(QStringLiteral("eur")); }},
        {"amount", [](OffRampProvider& s) { s.setAmount(5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto adapter = std::make_shared<ScriptedSellAdapter>();
        adapter->hold = true;
        adapter->answer = [](const FiatSellQuoteRequest& r) { return payout(QStringLiteral("MoonPay"), r.amount * 2500); };
        OffRampProvider& s = make({adapter});
        s.setAmount(1);
        auto running = s.loadQuotes();
        ASSERT_EQ(adapter->latches.size(), 1);
        // The change ends the load at once, while the adapter is still waiting, so isLoading is
        // already false before the latch opens.
        c.change(s);
        EXPECT_FALSE(s.isLoading()) << "the form can ask again at once";
        adapter->latches[0]->open();
        // The abandoned load is still run to its end, so it is not left suspended when the next
        // case replaces the state.
        await(std::move(running));
        EXPECT_TRUE(s.quotes().isEmpty()) << "the quote of 1 ETH never shows for the changed form";
        EXPECT_FALSE(s.selectedQuote().has_value());
        EXPECT_FALSE(s.isLoading());
    }

    // Setting what the form already holds is no change: the load stands.
    auto adapter = std::make_shared<ScriptedSellAdapter>();
    adapter->hold = true;
    adapter->answer = [](const FiatSellQuoteRequest& r) { return payout(QStringLiteral("MoonPay"), r.amount * 2500); };
    OffRampProvider& s = make({adapter});
    s.setAmount(1);
    auto running = s.loadQuotes();
    // Inputs are normalised before they are compared, so "eth" equals the current ETH and "usd"
    // the current USD. The load goes on and delivers 1 * 2500.
    s.setAsset(QStringLiteral("eth"));
    s.setFiatCurrency(QStringLiteral("usd"));
    s.setAmount(1);
    EXPECT_TRUE(s.isLoading());
    adapter->latches[0]->open();
    await(std::move(running));
    ASSERT_EQ(s.quotes().size(), 1);
    EXPECT_EQ(s.selectedQuote()->fiatAmount, 2500);
}

} // namespace
} // namespace corvane::test
