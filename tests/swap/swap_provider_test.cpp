/*
 * Drives one SwapProvider through quoting, retries, countdown, operator switches and execution,
 * with scripted quote sources and a fake clock in place of a network and real waiting. The fixture
 * installs a market source, sets the context and amount, starts getQuote and spins the event loop
 * until the task ends. Two listeners record what the provider announces: the seconds left at each
 * change signal and the notices posted to the notification centre. A task has to reach its wait
 * before the clock is moved, because a wait is measured from its own start.
 */
#include "core/notifications/notification_center_service.h"
#include "scripted_quote_source.h"
#include "state/swap_provider.h"
#include "swap_test_support.h"

#include <limits>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

const QString kNative = QStringLiteral("0xEeeeeEeeeEeEeeEeEeEeeEEEeeeeEeeeeeeeEEeE");
const QString kUsdc = QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48");

// A free coroutine keeps its parameters in its own frame, whereas the captures of a lambda
// coroutine stay in the closure, which may be gone when the body resumes. The shared counter lets
// a test read the number of sends after the provider has taken the broadcaster.
QCoro::Task<QString> sentHash(std::shared_ptr<int> sends)
{
    ++*sends;
    co_return QStringLiteral("0xabc1");
}

QCoro::Task<QString> probeWord(QString word) { co_return word; }

// Holds the provider under a fake clock and records its signals. The `changed` listener samples
// quoteSecondsRemaining at the moment of the signal, so the size of `seconds` counts notifications
// and its values show what a listener would have read.
class SwapProviderTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // With a poll step of 2 ms of real time, a spinFor of 10 ms leaves room for several polls
        // after the fake clock has moved.
        ClockTimer::setPollStepForTests(2ms);
        market = ScriptedQuoteSource::answering({sampleQuote("0x")});
        useMarket(market);
        QObject::connect(&swap, &SwapProvider::changed, [this] { seconds.append(swap.quoteSecondsRemaining()); });
        // The event stream outlives this fixture and the lambda captures `this`, so TearDown has
        // to break the connection before the fixture goes.
        QObject::connect(&NotificationCenterService::events(), &NotificationEventStream::notificationAdded,
                         [this](const AppNotificationModel& n) { notices.append(n); });
    }
    void TearDown() override
    {
        // Ends the countdown and the transaction watch while the fake clock and the recording
        // lists still exist.
        swap.dispose();
        // The null arguments match any signal and receiver, so this removes all connections from
        // the event stream, including ones made elsewhere in the process.
        QObject::disconnect(&NotificationCenterService::events(), nullptr, nullptr, nullptr);
        ClockTimer::setPollStepForTests(0ms);
        PlatformTest::TearDown();
    }

    // Replaces the source together with the service around it. A new service has no cached
    // answers, so a quote after this call does reach the given source. The second source, the
    // indicative one, answers nothing.
    void useMarket(std::shared_ptr<ScriptedQuoteSource> source)
    {
        market = std::move(source);
        swap.setQuoteService(std::make_shared<SwapQuoteService>(market, ScriptedQuoteSource::answering({})));
    }
    /// A request for `amount` ETH to USDC on chain 1.
    void prepare(double amount, std::optional<QString> fromAddress = std::nullopt)
    {
        // The symbols stay ETH and USDC whatever address is passed, so a balance message names ETH
        // even when kUsdc is the asset paid with.
        swap.setQuoteContext(1, std::move(fromAddress), 18, kEvmWallet, kUsdc, 6);
        swap.setAmount(amount);
        // 17 significant digits let a double survive the trip through text unchanged, so text and
        // number stand for the same amount.
        swap.setAmountText(QString::number(amount, 'g', 17));
    }
    // Runs one request to its end for a source that answers without delay. It does not move the
    // fake clock, so a delayed answer or a retry wait would keep it spinning until it fails. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    void quote()
    {
        const auto run = startTask(swap.getQuote());
        ASSERT_TRUE(spinUntil([&] { return run.done(); }));
    }
    // The lambdas are not coroutines themselves: they hand their captures by value to sentHash and
    // probeWord, whose frames then own them.
    void wireLive(std::shared_ptr<int> sends, QString probeAnswer = QStringLiteral("pending"))
    {
        SwapLiveExecution live;
        live.broadcaster = [sends](QString, QString, BigInt, std::optional<qint64>) { return sentHash(sends); };
        live.statusProbe = [probeAnswer](QString) { return probeWord(probeAnswer); };
        swap.configureLiveExecution(std::move(live));
    }
    // Adds a target and call data. The quote is taken by value, so the caller's sample stays
    // unchanged.
    static SwapQuoteModel withPayload(SwapQuoteModel q)
    {
        q.executionTo = QStringLiteral("0x0000000000001ff3684f28c67538d4d072c22734");
        q.executionDataHex = QStringLiteral("0x2213bc0b");
        return q;
    }

    // Declared first and therefore destroyed last, after the lists its listener writes to; the
    // dispose in TearDown ends its timers before that.
    SwapProvider swap;
    std::shared_ptr<ScriptedQuoteSource> market;
    QList<int> seconds;  ///< quoteSecondsRemaining at each notification
    QList<AppNotificationModel> notices;
};

TEST_F(SwapProviderTest, StartsWithItsDocumentedValues)
{
    EXPECT_EQ(swap.fromSymbol(), "ETH");
    EXPECT_EQ(swap.toSymbol(), "USDC");
    // Infinity stands for a balance that is not known yet, so a finite amount passes the check
    // against it.
    EXPECT_EQ(swap.fromBalance(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(swap.slippage(), 0.5);
    EXPECT_EQ(swap.estimatedOutput(), "0");
    EXPECT_EQ(swap.routeLabel(), "Best route");
    EXPECT_FALSE(swap.chainId().has_value());
    EXPECT_TRUE(swap.isQuoteChainSupported());
    EXPECT_TRUE(swap.liveQuotesRequested());
    EXPECT_FALSE(swap.liveExecutionRequested());
    EXPECT_FALSE(swap.isLiveExecutionEnabled());
    EXPECT_FALSE(swap.isQuoteStale());

    // " usdc " is trimmed and upper-cased, and swapDirection then puts WETH on the paying side.
    // These two calls account for the 2 notifications counted below.
    swap.setTokens(QStringLiteral(" usdc "), QStringLiteral("weth"));
    swap.swapDirection();
    EXPECT_EQ(swap.fromSymbol(), "WETH");
    EXPECT_EQ(swap.toSymbol(), "USDC");
    swap.setQuoteContext(1, QStringLiteral("  0xabc "), 18, QStringLiteral(" 0xdef"), std::nullopt, 6);
    EXPECT_EQ(swap.fromAddress(), QStringLiteral("0xabc"));
    EXPECT_EQ(swap.walletAddress(), QStringLiteral("0xdef"));
    EXPECT_FALSE(swap.toAddress().has_value());
    EXPECT_EQ(seconds.size(), 2);  // the context notifies nothing
}

// A native payment keeps 0.001 back for gas: 1.0005 - 0.001 leaves 0.9995, so an amount of 1 is
// refused although the balance covers it. Below the buffer the available figure stops at zero, as
// 0.0005 shows. A token has no buffer and may be spent completely, 1 out of 1. Infinity less the
// buffer is still infinity, so 1e6 passes.
TEST_F(SwapProviderTest, TheBalanceIsCheckedWithAGasBufferForTheNativeCoinOnly)
{
    struct Case {
        double balance;
        double amount;
        std::optional<QString> fromAddress;
        const char* error;  ///< nullptr: quotes were requested
    };
    const double unknown = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1.0005, 1, std::nullopt, "Insufficient balance. Available: 0.999500 ETH (gas buffer reserved)"},
        {1.0005, 1, kNative, "Insufficient balance. Available: 0.999500 ETH (gas buffer reserved)"},
        {1.0005, 1, QString(""), "Insufficient balance. Available: 0.999500 ETH (gas buffer reserved)"},
        {0.0005, 1, std::nullopt, "Insufficient balance. Available: 0.000000 ETH (gas buffer reserved)"},
        {0.5, 1, kUsdc, "Insufficient balance. Available: 0.500000 ETH"},
        {1, 1, kUsdc, nullptr},
        {1.0005, 1, kNative.toLower(), nullptr},  // only the sentinel as written counts as native
        {unknown, 1e6, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        useMarket(ScriptedQuoteSource::answering({sampleQuote("0x")}));
        prepare(c.amount, c.fromAddress);
        swap.setBalances(c.balance, 0);
        quote();
        EXPECT_EQ(swap.error().value_or(QString()), c.error ? QString(c.error) : QString()) << c.balance << " " << c.amount;
        // A refused amount must not reach the source. The count starts from zero in each case
        // because the source is new.
        EXPECT_EQ(market->requests.size(), c.error ? 0 : 1) << c.balance << " " << c.amount;
        EXPECT_FALSE(swap.isLoading());
    }

    // No amount skips the check; no pair of different assets is quoted for nothing.
    prepare(0);
    swap.setBalances(0, 0);
    quote();
    EXPECT_EQ(swap.error(), QStringLiteral("No quote available for selected pair"));
}

// The larger output, 101.1234567, is chosen and shown with six decimals as 101.123457. Its fee,
// impact and minimum are shown with it, while the losing offer stays in quotes().
TEST_F(SwapProviderTest, TheBestQuoteIsAppliedWithItsFigures)
{
    SwapQuoteModel low = sampleQuote("0x", 100);
    SwapQuoteModel high = sampleQuote("1inch", 101.1234567);
    high.networkFeeUsd = 2.5;
    high.priceImpactPct = 0.3;
    high.requiresApproval = true;  // the heuristic decides: ETH needs none
    high.isIndicative = true;
    useMarket(ScriptedQuoteSource::answering({low, high}));
    prepare(1);
    quote();
    ASSERT_TRUE(swap.selectedQuote().has_value());
    EXPECT_EQ(swap.selectedQuote()->provider, "1inch");
    EXPECT_EQ(swap.quotes().size(), 2);
    EXPECT_EQ(swap.estimatedOutput(), "101.123457");
    EXPECT_EQ(swap.networkFeeUsd(), 2.5);
    EXPECT_EQ(swap.priceImpactPct(), 0.3);
    EXPECT_EQ(swap.minReceived(), high.minReceived);
    EXPECT_FALSE(swap.requiresApproval());
    EXPECT_EQ(swap.providerLabel(), "1inch");
    EXPECT_EQ(swap.routeLabel(), "1inch route");
    EXPECT_EQ(swap.quoteNote(), "1inch note");
    EXPECT_TRUE(swap.isIndicativeQuote());
    // The fake clock has not moved since the request, so the sample's full 30 s are left and the
    // fetch time equals the present time.
    EXPECT_EQ(swap.quoteSecondsRemaining(), 30);
    EXPECT_EQ(swap.quoteFetchedAt(), clock->now());
    EXPECT_FALSE(swap.error().has_value());
    // The request carried the context.
    const SwapQuoteRequest& asked = market->requests.at(0);
    EXPECT_EQ(asked.chainId, 1);
    EXPECT_EQ(asked.walletAddress, kEvmWallet);
    EXPECT_EQ(asked.toAddress, kUsdc);
    EXPECT_EQ(asked.toDecimals, 6);
    EXPECT_EQ(asked.slippagePct, 0.5);

    // Stale after more than 20 whole seconds on the monotonic clock, whatever the wall says.
    clock->setWall(clock->nowMs() + 600'000);
    // 20,999 ms is 20 whole seconds, which is not more than 20; one millisecond later it is 21.
    // The wall clock is ten minutes ahead by now and would have made the quote stale if the age
    // came from it.
    clock->advance(20'999);
    EXPECT_FALSE(swap.isQuoteStale());
    clock->advance(1);
    EXPECT_TRUE(swap.isQuoteStale());

    // Clears the quote, its figures and the amount text, but keeps the numeric amount at 1.
    swap.resetQuoteState();
    EXPECT_FALSE(swap.selectedQuote().has_value());
    EXPECT_EQ(swap.estimatedOutput(), "0");
    EXPECT_EQ(swap.amountText(), QString());
    EXPECT_EQ(swap.amount(), 1);
    EXPECT_EQ(swap.routeLabel(), "Best route");
    EXPECT_FALSE(swap.isQuoteStale());

    // Off the supported chains nothing is asked.
    swap.setQuoteContext(1337, std::nullopt, 18, kEvmWallet, kUsdc, 6);
    EXPECT_FALSE(swap.isQuoteChainSupported());
    quote();
    EXPECT_EQ(swap.error(), QStringLiteral("Swaps are not supported on this network yet. Switch to a supported network to continue."));
    // Still the one request from the start of the test: the chain is refused before the service is
    // asked.
    EXPECT_EQ(market->requests.size(), 1);
}

// Both requests start at the same fake time, and the later one is due first, at 500 ms against
// 2000 ms. If the first answer were applied when it arrives, the price for an amount of 1 would
// stand beside an amount of 2.
TEST_F(SwapProviderTest, AnOlderRequestAnsweringLastChangesNothing)
{
    auto source = std::make_shared<ScriptedQuoteSource>();
    source->replies = {{{sampleQuote("Old")}, 2000}, {{sampleQuote("New")}, 500}};
    useMarket(source);
    prepare(1);
    const auto older = startTask(swap.getQuote());
    // The amount has to differ: the service joins an identical request that is under way, and the
    // second scripted reply would then not be used.
    prepare(2);
    const auto newer = startTask(swap.getQuote());
    clock->advance(500);
    ASSERT_TRUE(spinUntil([&] { return newer.done(); }));
    EXPECT_EQ(swap.providerLabel(), "New");
    const int notified = int(seconds.size());
    clock->advance(1500);
    ASSERT_TRUE(spinUntil([&] { return older.done(); }));
    EXPECT_EQ(swap.providerLabel(), "New");
    EXPECT_EQ(swap.quotes().at(0).provider, "New");
    // A dropped answer has to stay silent too, so listeners get no signal from it.
    EXPECT_EQ(seconds.size(), notified);
}

// The single scripted reply is repeated, so both attempts get a 502. The waits are 180 ms after
// the first failure and 360 ms after the second, and the error is shown when the second wait is
// over.
TEST_F(SwapProviderTest, TwoFailedAttemptsWaitAndThenShowTheLastFailure)
{
    auto source = std::make_shared<ScriptedQuoteSource>();
    source->replies = {{{}, 0, 502}};
    useMarket(source);
    prepare(1);
    const auto run = startTask(swap.getQuote());
    // The first failure has to be delivered before the clock moves; otherwise the 180 ms wait
    // would start later and the steps below would not meet its end.
    ASSERT_TRUE(spinUntil([&] { return source->answered() == 1; }));
    clock->advance(179);
    spinFor(10ms);
    EXPECT_EQ(source->requests.size(), 1);
    clock->advance(1);
    ASSERT_TRUE(spinUntil([&] { return source->answered() == 2; }));
    clock->advance(359);
    // One millisecond before the second wait ends, the loading flag is still set, although no
    // third attempt follows.
    spinFor(10ms);
    EXPECT_FALSE(run.done());
    EXPECT_TRUE(swap.isLoading());
    clock->advance(1);
    ASSERT_TRUE(spinUntil([&] { return run.done(); }));
    EXPECT_EQ(swap.error(), QStringLiteral("Swap provider is temporarily unavailable. Please try again shortly."));
    EXPECT_FALSE(swap.isLoading());
    EXPECT_EQ(source->requests.size(), 2);
}

TEST_F(SwapProviderTest, EachFailureShowsItsText)
{
    // Without waits both attempts finish on the event loop alone, which quote() needs because it
    // does not move the clock.
    swap.retryWaits = {0ms, 0ms};
    // The text for failures without a message of their own: a 404 and an error that has no HTTP
    // status both get it.
    const QString connection = "Couldn't fetch a quote. Check your connection and try again.";
    struct Case {
        ScriptedQuoteSource::Reply reply;
        QString error;
    };
    const Case cases[] = {
        {{{}, 0, 401}, "Swap provider rejected the request. Check your API keys in Settings."},
        {{{}, 0, 403}, "Swap provider rejected the request. Check your API keys in Settings."},
        {{{}, 0, 429}, "Swap pricing is temporarily rate-limited. Please try again in a minute."},
        {{{}, 0, 404}, connection},
        {{{}, 0, 500}, "Swap provider is temporarily unavailable. Please try again shortly."},
        {{{}, 0, 502}, "Swap provider is temporarily unavailable. Please try again shortly."},
        {{{}, 0, std::nullopt, QString("Request timed out")}, connection},
    };
    // A failure clears what the last good quote left.
    useMarket(ScriptedQuoteSource::answering({sampleQuote("0x")}));
    prepare(1);
    quote();
    ASSERT_TRUE(swap.selectedQuote().has_value());
    double amount = 1;
    for (const Case& c : cases) {
        useMarket(std::make_shared<ScriptedQuoteSource>(c.reply));
        prepare(amount += 1);
        quote();
        EXPECT_EQ(swap.error(), c.error);
        EXPECT_FALSE(swap.selectedQuote().has_value());
        EXPECT_EQ(swap.providerLabel(), QString());
        EXPECT_EQ(swap.estimatedOutput(), "0");
        // Each listed failure, the 401 and 404 included, is tried twice; none of them ends the
        // retry early.
        EXPECT_EQ(market->requests.size(), 2);
    }

    // One failure, then an answer: the quote is applied.
    auto recovering = std::make_shared<ScriptedQuoteSource>();
    // The second attempt gets the quote, and the failure of the first must leave no error behind.
    recovering->replies = {{{}, 0, 429}, {{sampleQuote("0x")}}};
    useMarket(recovering);
    prepare(amount += 1);
    quote();
    EXPECT_FALSE(swap.error().has_value());
    EXPECT_EQ(swap.providerLabel(), "0x");
}

TEST_F(SwapProviderTest, TheCountdownWakesListenersEveryFiveSecondsThenEverySecond)
{
    SwapQuoteModel forty = sampleQuote("0x");
    forty.expiresAt = clock->now().addSecs(40);
    // The answer takes 300 ms: 39.7 s are left when it is applied.
    useMarket(ScriptedQuoteSource::answering({forty}, 300));
    prepare(1);
    const auto run = startTask(swap.getQuote());
    clock->advance(300);
    ASSERT_TRUE(spinUntil([&] { return run.done(); }));
    EXPECT_EQ(swap.quoteSecondsRemaining(), 39);
    // Drops the signals from loading and applying, so that the list holds those of the countdown
    // only.
    seconds.clear();
    // Steps of one second from 39.7 s give 38.7, 37.7 and so on to 0.7, shown rounded down as 38
    // to 0. The getter has to follow each step, also between two notifications.
    for (int expected = 38; expected >= 0; --expected) {
        clock->advance(1000);
        ASSERT_TRUE(spinUntil([&] { return swap.quoteSecondsRemaining() == expected; })) << expected;
    }
    // 0.7 s are left: the display reads 0, but the quote has not reached its end.
    EXPECT_FALSE(swap.isQuoteExpired());
    clock->advance(1000);
    ASSERT_TRUE(spinUntil([&] { return swap.isQuoteExpired(); }));
    // Steps of five seconds from 39.7 s give 34.7, 29.7, 24.7 and 19.7. The next step is only 4 s
    // and lands on 15.7, and from there the steps are one second. The value 0 comes twice, at 0.7
    // s left and at the expiry.
    QList<int> expected{34, 29, 24, 19};
    for (int s = 15; s >= 0; --s) expected.append(s);
    expected.append(0);  // the expiry
    EXPECT_EQ(seconds, expected);
    clock->advance(5000);
    spinFor(20ms);
    EXPECT_EQ(seconds, expected);  // no timer is left
}

TEST_F(SwapProviderTest, ANewRequestStopsTheShownQuoteFromExpiringAndAFreshQuoteIsNotExpired)
{
    useMarket(ScriptedQuoteSource::answering({sampleQuote("0x")}));
    prepare(1);
    quote();
    EXPECT_EQ(swap.quoteSecondsRemaining(), 30);

    // The next answer takes 40 s; the shown quote's end passes meanwhile.
    SwapQuoteModel later = sampleQuote("1inch");
    // 70 s from now leaves 30 s when the answer arrives after 40 s.
    later.expiresAt = clock->now().addSecs(70);
    useMarket(ScriptedQuoteSource::answering({later}, 40'000));
    prepare(2);
    const auto run = startTask(swap.getQuote());
    clock->advance(31'000);
    // The shown quote ended one second ago, but its countdown stopped when the new request began,
    // so no expiry mark appears while the replacement loads.
    spinFor(20ms);
    EXPECT_FALSE(swap.isQuoteExpired());
    clock->advance(9'000);
    ASSERT_TRUE(spinUntil([&] { return run.done(); }));
    EXPECT_FALSE(swap.isQuoteExpired());
    EXPECT_EQ(swap.providerLabel(), "1inch");

    // A quote that is already past its end is marked at once, without timers.
    SwapQuoteModel stale = sampleQuote("Late");
    stale.expiresAt = clock->now().addSecs(-1);
    useMarket(ScriptedQuoteSource::answering({stale}));
    prepare(3);
    quote();
    EXPECT_TRUE(swap.isQuoteExpired());
    // The end lies one second back, and the remaining time stops at 0 instead of going to -1.
    EXPECT_EQ(swap.quoteSecondsRemaining(), 0);
    const qsizetype notified = seconds.size();
    clock->advance(3000);
    spinFor(20ms);
    EXPECT_EQ(seconds.size(), notified);
}

TEST_F(SwapProviderTest, TheOperatorsSwitchesNotifyOnChangeAndHoldForLaterWiring)
{
    const qsizetype start = seconds.size();
    // The first argument switches live execution, the second live quotes.
    swap.setRuntimePolicy(false, true);  // as it already is
    EXPECT_EQ(seconds.size(), start);
    swap.setRuntimePolicy(true, true);
    EXPECT_EQ(seconds.size(), start + 1);
    swap.setRuntimePolicy(true, true);
    EXPECT_EQ(seconds.size(), start + 1);
    // Both switches change in this call, yet listeners are woken once.
    swap.setRuntimePolicy(false, false);
    EXPECT_EQ(seconds.size(), start + 2);
    EXPECT_FALSE(swap.liveQuotesRequested());

    // Wiring live execution does not overrule the operator's "off".
    auto sends = std::make_shared<int>(0);
    wireLive(sends);
    EXPECT_FALSE(swap.liveExecutionRequested());
    EXPECT_FALSE(swap.isLiveExecutionEnabled());
    // The callbacks wired while the switch was off were kept, so turning it on is enough to enable
    // live execution.
    swap.setRuntimePolicy(true, false);
    EXPECT_TRUE(swap.isLiveExecutionEnabled());

    // Neither does a quote service made with the API keys.
    int made = 0;
    bool fail = true;
    // The co_return makes this lambda a coroutine, so the throw is stored in the task and comes
    // out where the task is awaited. `fail` is captured by reference, which lets the test change
    // the outcome between calls.
    swap.setQuoteServiceFactory([&]() -> QCoro::Task<std::shared_ptr<SwapQuoteService>> {
        ++made;
        if (fail) throw StorageError(QStringLiteral("keyring locked"));
        co_return std::make_shared<SwapQuoteService>(market, market);
    });
    EXPECT_EQ(failureOf([&] { await(swap.initWithApiKeys()); }), "keyring locked");
    // A failed start leaves the provider neither initialising nor initialised, so the next call
    // tries again.
    EXPECT_FALSE(swap.isInitializing());
    EXPECT_FALSE(swap.isInitialized());
    fail = false;
    await(swap.initWithApiKeys());
    EXPECT_TRUE(swap.isInitialized());
    // A new SwapQuoteService has live quotes switched on by itself, so the provider has to hold on
    // to the operator's "off".
    EXPECT_FALSE(swap.liveQuotesRequested());
    await(swap.initWithApiKeys());
    // One failed and one successful run of the factory; the third call finds the provider
    // initialised and does not run it.
    EXPECT_EQ(made, 2);
}

// Here no setRuntimePolicy call came first, and wiring alone requests live execution. The flag
// reads false before the wiring both here and after an operator's "off", so its value alone cannot
// tell the two cases apart.
TEST_F(SwapProviderTest, WiringWithoutAPolicyRequestsLiveExecution)
{
    auto sends = std::make_shared<int>(0);
    wireLive(sends);
    EXPECT_TRUE(swap.liveExecutionRequested());
    EXPECT_TRUE(swap.isLiveExecutionEnabled());
}

TEST_F(SwapProviderTest, ASimulatedSwapPostsNoNoticeAndALiveOneDoes)
{
    EXPECT_EQ(failureOf([&] { await(swap.executeSwap()); }), "No active quote");

    useMarket(ScriptedQuoteSource::answering({withPayload(sampleQuote("0x"))}));
    prepare(1);
    quote();
    // No callbacks are wired yet, so the swap is simulated even though the quote carries a
    // payload.
    const SwapExecutionResult simulated = await(swap.executeSwap());
    EXPECT_EQ(simulated.mode, SwapExecutionMode::simulated);
    QList<SwapExecutionStatusUpdate> twice{{simulated.txHash, SwapExecutionLifecycleStatus::simulated},
                                          {simulated.txHash, SwapExecutionLifecycleStatus::simulated}};
    EXPECT_EQ(swap.executionUpdates(), twice);
    // Gives a late notice time to arrive before its absence is checked.
    spinFor(20ms);
    EXPECT_TRUE(notices.isEmpty());

    auto sends = std::make_shared<int>(0);
    // Wiring applies to the quote already selected; no new request is needed.
    wireLive(sends, QStringLiteral("confirmed"));
    const SwapExecutionResult live = await(swap.executeSwap());
    EXPECT_EQ(live.txHash, "0xabc1");
    EXPECT_EQ(*sends, 1);
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices[0].title, "Swap submitted");
    EXPECT_EQ(notices[0].metadata.value("pair").toString(), "ETH/USDC");
    // The live run starts a new list: the two simulated entries are gone and two of its own have
    // taken their place.
    ASSERT_EQ(swap.executionUpdates().size(), 2);
    // The watch runs on the fake clock, and after 4 s the probe's "confirmed" adds the third
    // entry.
    clock->advance(4000);
    ASSERT_TRUE(spinUntil([&] { return swap.executionUpdates().size() == 3; }));
    EXPECT_EQ(swap.executionUpdates().last().status, SwapExecutionLifecycleStatus::confirmed);

    // An expired quote sends nothing and keeps what was followed.
    clock->advance(30'000);
    EXPECT_EQ(failureOf([&] { await(swap.executeSwap()); }), "Quote expired. Refresh before execution.");
    EXPECT_EQ(*sends, 1);
    EXPECT_EQ(swap.executionUpdates().size(), 3);
}

// Keeps the transactions themselves and not just a count, so that a test can check which one was
// sent.
QCoro::Task<QString> sentSignature(std::shared_ptr<QStringList> sent, QString serialized)
{
    sent->append(serialized);
    co_return QStringLiteral("5ig");
}

TEST_F(SwapProviderTest, AResetWhileAQuoteLoadsKeepsItsAnswerOut)
{
    useMarket(std::make_shared<ScriptedQuoteSource>(ScriptedQuoteSource::Reply{{sampleQuote("0x")}, 1000}));
    prepare(1);
    const auto run = startTask(swap.getQuote());
    // The request has to reach the source before the reset; only then is there a late answer to
    // keep out.
    ASSERT_TRUE(spinUntil([&] { return market->requests.size() == 1; }));
    // The network changed while "Loading…": the screen resets the quote state.
    swap.resetQuoteState();
    clock->advance(1000);
    // Waiting for answered() as well proves that the answer did arrive and was dropped.
    ASSERT_TRUE(spinUntil([&] { return run.done() && market->answered() == 1; }));
    EXPECT_FALSE(swap.selectedQuote().has_value());
    EXPECT_FALSE(swap.isLoading());
}

// The request is for chain 1 and the quote's transaction for chain 56. Using it would act on
// another network than the one asked about, so it is removed and the result reads like an empty
// answer.
TEST_F(SwapProviderTest, AQuoteForAnotherChainThanTheRequestIsDropped)
{
    SwapQuoteModel otherChain = withPayload(sampleQuote("0x"));
    otherChain.executionChainId = 56;
    useMarket(ScriptedQuoteSource::answering({otherChain}));
    prepare(1);
    quote();
    EXPECT_FALSE(swap.selectedQuote().has_value());
    EXPECT_EQ(swap.error(), QStringLiteral("No quote available for selected pair"));
}

TEST_F(SwapProviderTest, AReviewedSwapRunsItsOwnQuoteAndASimulationNeverBroadcasts)
{
    SwapQuoteModel selected = withPayload(sampleQuote("Jupiter"));
    // Leaves only the serialized form, so a live run has to use sendSerializedTransactionBase64
    // and not the broadcaster.
    selected.executionTo.reset();
    selected.executionDataHex.reset();
    selected.executionSerializedTransactionBase64 = QStringLiteral("U0VMRUNURUQ=");
    useMarket(ScriptedQuoteSource::answering({selected}));
    prepare(1);
    quote();
    auto sends = std::make_shared<int>(0);
    auto serialized = std::make_shared<QStringList>();
    SwapLiveExecution live;
    live.broadcaster = [sends](QString, QString, BigInt, std::optional<qint64>) { return sentHash(sends); };
    live.statusProbe = [](QString) { return probeWord(QStringLiteral("pending")); };
    live.sendSerializedTransactionBase64 = [serialized](QString tx) { return sentSignature(serialized, std::move(tx)); };
    swap.configureLiveExecution(std::move(live));

    // A review that said "Simulation" simulates, whatever the quote could do.
    const SwapExecutionResult simulated = await(swap.executeReviewedSwap(withPayload(sampleQuote("0x")), false));
    EXPECT_EQ(simulated.mode, SwapExecutionMode::simulated);
    EXPECT_EQ(*sends, 0);
    EXPECT_TRUE(serialized->isEmpty());

    // The reviewed transaction is signed, not the one selected since.
    SwapQuoteModel reviewed = selected;
    // The two quotes differ in this field alone, so the recorded text tells which of them was
    // used.
    reviewed.executionSerializedTransactionBase64 = QStringLiteral("UkVWSUVXRUQ=");
    const SwapExecutionResult sent = await(swap.executeReviewedSwap(reviewed, true));
    EXPECT_EQ(sent.mode, SwapExecutionMode::live);
    EXPECT_EQ(*serialized, QStringList{QStringLiteral("UkVWSUVXRUQ=")});
}

TEST_F(SwapProviderTest, DisposeStopsTheCountdownAndTheWatch)
{
    useMarket(ScriptedQuoteSource::answering({withPayload(sampleQuote("0x"))}));
    prepare(1);
    quote();
    auto sends = std::make_shared<int>(0);
    wireLive(sends, QStringLiteral("confirmed"));
    await(swap.executeSwap());
    // TearDown disposes again, so dispose has to bear a second call.
    swap.dispose();
    const qsizetype notified = seconds.size();
    // 31 s is past both the status probe, due 4 s after the send, and the quote's 30 s end.
    // Without dispose the countdown would have notified and "confirmed" would have added a third
    // update.
    clock->advance(31'000);
    spinFor(30ms);
    EXPECT_EQ(seconds.size(), notified);
    EXPECT_EQ(swap.executionUpdates().size(), 2);
}

} // namespace
