/*
 * Checks the way of a quote request from SwapQuoteService, which normalises it, converts equal
 * assets itself and shares or reuses answers, to the sources asked for its chain. EVM chains start
 * a race of several sources with an indicative fallback, a composite tries one source after
 * another, and a comparator picks the best offer of a list. Scripted sources record their
 * requests, which is how a test tells a reused answer from a fresh one. Delays run on a fake
 * clock: a test starts a task, moves the clock to where an answer is due and spins until the task
 * is done.
 */
#include "core/config/chain_rpc_registry.h"
#include "core/swap/swap_route_comparator.h"
#include "scripted_quote_source.h"
#include "swap_test_support.h"

#include <cmath>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Keeps the order of the quotes, since the checks compare order as well as names.
QStringList providersOf(const QList<SwapQuoteModel>& quotes)
{
    QStringList names;
    for (const SwapQuoteModel& q : quotes) names.append(q.provider);
    return names;
}

class SwapRoutingTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ClockTimer::setPollStepForTests(2ms);
        ChainRpcRegistry::resetInstanceForTests();
    }
    void TearDown() override
    {
        // SetUp resets the registry as well, but only for this fixture; without this line, entries
        // written by one test would stay for tests of other fixtures in the same process.
        ChainRpcRegistry::resetInstanceForTests();
        ClockTimer::setPollStepForTests(0ms);
        PlatformTest::TearDown();
    }

    /// Moves the fake clock by `ms` and lets what falls due run.
    void pass(qint64 ms)
    {
        clock->advance(ms);
        // Moving the clock does not run the event loop. Ten milliseconds of real time give timers
        // with a 2 ms step several polls, and a check that something has not happened yet means
        // nothing without this pause.
        spinFor(10ms);
    }

    // Spins until the task is done. A failed ASSERT returns from this helper only, so the caller
    // goes on even though the task has no result.
    template <typename T>
    void finish(const Started<T>& started)
    {
        ASSERT_TRUE(spinUntil([&] { return started.done(); }));
    }

    /// Eight sources, each answering one quote named after it unless replaced.
    struct Routing {
        std::shared_ptr<ScriptedQuoteSource> jupiter = ScriptedQuoteSource::answering({sampleQuote("Jupiter")});
        std::shared_ptr<ScriptedQuoteSource> zeroX = ScriptedQuoteSource::answering({sampleQuote("0x")});
        std::shared_ptr<ScriptedQuoteSource> oneInch = ScriptedQuoteSource::answering({sampleQuote("1inch")});
        std::shared_ptr<ScriptedQuoteSource> uniswap = ScriptedQuoteSource::answering({sampleQuote("Uniswap V2")});
        std::shared_ptr<ScriptedQuoteSource> anyChain = ScriptedQuoteSource::answering({sampleQuote("Any chain")});
        std::shared_ptr<ScriptedQuoteSource> sunSwap = ScriptedQuoteSource::answering({sampleQuote("SunSwap")});
        std::shared_ptr<ScriptedQuoteSource> aftermath = ScriptedQuoteSource::answering({sampleQuote("Aftermath")});
        std::shared_ptr<ScriptedQuoteSource> indicative = ScriptedQuoteSource::answering({sampleQuote("Indicative")});

        // Copies the pointers as they are now, so a source has to be replaced before this call. A
        // later replacement would be counted by asked() without being the one that is used.
        SwapQuoteSources sources() const
        {
            return {jupiter, zeroX, oneInch, uniswap, anyChain, sunSwap, aftermath, indicative};
        }
        QList<int> asked() const
        {
            QList<int> counts;
            // The order has to match sources() and the rows in EachChainFamilyGoesToItsSources.
            for (const auto& s : {jupiter, zeroX, oneInch, uniswap, anyChain, sunSwap, aftermath, indicative})
                counts.append(int(s->requests.size()));
            return counts;
        }
    };
};

// Identity is decided by address: a missing address and the sentinel both mean the native coin,
// and one contract matches itself in either letter case. The amount of 0 separates the outcomes,
// since a direct conversion returns its quote even then.
TEST_F(SwapRoutingTest, TheSameAssetIsConvertedDirectlyAndNothingElseIs)
{
    const QString usdc = QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48");
    struct Case {
        const char* name;
        QString from;
        std::optional<QString> fromAddress;
        QString to;
        std::optional<QString> toAddress;
        bool direct;
    };
    const Case cases[] = {
        {"blanks and case, both native", " eth ", std::nullopt, "ETH", std::nullopt, true},
        {"native sentinel and no address", "ETH", QString("0xEeeeeEeeeEeEeeEeEeEeeEEEeeeeEeeeeeeeEEeE"), "eth", QString(""), true},
        {"one contract in two cases", "USDC", usdc, "usdc", usdc.toLower(), true},
        // A symbol is no identity: two tokens of one name are two assets.
        {"same symbol, other contracts", "USDC", usdc, "USDC", QString("0x1111111111111111111111111111111111111111"), false},
        {"same symbol, native and a contract", "ETH", std::nullopt, "ETH", usdc, false},
    };
    for (const Case& c : cases) {
        auto market = ScriptedQuoteSource::answering({sampleQuote("Market")});
        SwapQuoteService service(market, ScriptedQuoteSource::answering({}));
        SwapQuoteRequest r = swapRequest(1, c.from, c.to, QStringLiteral("0"));
        r.fromAddress = c.fromAddress;
        r.toAddress = c.toAddress;
        const QList<SwapQuoteModel> quotes = await(service.loadQuotes(r));
        if (!c.direct) {
            // Not the same asset, and amount 0 asks no source.
            EXPECT_TRUE(quotes.isEmpty()) << c.name;
            EXPECT_TRUE(market->requests.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(quotes.size(), 1) << c.name;
        const SwapQuoteModel& q = quotes[0];
        EXPECT_EQ(q.provider, "Direct conversion");
        EXPECT_EQ(q.route, "No route required");
        EXPECT_EQ(q.note, "No-op conversion (same asset)");
        // The quote carries the normalised symbol, so " eth " comes back as ETH.
        EXPECT_EQ(q.fromSymbol, c.from.trimmed().toUpper());
        EXPECT_TRUE(q.isIndicative);
        // Nothing is traded, so there is no approval to ask for and no transaction to send.
        EXPECT_FALSE(q.requiresApproval);
        EXPECT_FALSE(q.hasExecutionPayload());
        EXPECT_EQ(q.expiresAt, clock->now().addSecs(30));
        EXPECT_TRUE(market->requests.isEmpty()) << c.name;
    }

    SwapQuoteService service(ScriptedQuoteSource::answering({}), ScriptedQuoteSource::answering({}));
    // A symbol that is blank after trimming is an error for the caller, not an empty list.
    SwapQuoteRequest blank = swapRequest(1, QStringLiteral("  "), QStringLiteral("USDC"), QStringLiteral("1"));
    EXPECT_EQ(failureOf([&] { await(service.loadQuotes(blank)); }), "Token symbols are required");
}

TEST_F(SwapRoutingTest, IdenticalRequestsUnderWayShareOneSourceRequest)
{
    auto market = ScriptedQuoteSource::answering({sampleQuote("Market"), sampleQuote("Other", 99)}, 500);
    SwapQuoteService service(market, ScriptedQuoteSource::answering({}));
    const SwapQuoteRequest r = swapRequest(1, QStringLiteral("eth"), QStringLiteral("usdc"), QStringLiteral("1.5"));
    const auto first = startTask(service.loadQuotes(r));
    // Arrives while the first call waits 500 ms for its answer, so it joins that request. A
    // request of its own would cost the source a second call and could give the two callers
    // different prices.
    const auto second = startTask(service.loadQuotes(r));
    pass(500);
    finish(first);
    finish(second);
    EXPECT_EQ(market->requests.size(), 1);
    // The symbols reach the source normalised.
    EXPECT_EQ(market->requests[0].fromSymbol, "ETH");
    EXPECT_EQ(market->requests[0].toSymbol, "USDC");
    EXPECT_EQ(providersOf(first.value()), QStringList({"Market", "Other"}));
    EXPECT_EQ(second.value(), first.value());
}

TEST_F(SwapRoutingTest, AnswersAreReusedForFiveSecondsOfTheSameRequestOnly)
{
    auto market = ScriptedQuoteSource::answering({sampleQuote("Market")});
    SwapQuoteService service(market, ScriptedQuoteSource::answering({}));
    const SwapQuoteRequest r = swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"));
    await(service.loadQuotes(r));
    clock->advance(4900);
    await(service.loadQuotes(r));
    EXPECT_EQ(market->requests.size(), 1);
    // A system-time change does not age an answer: the monotonic clock decides.
    clock->setWall(clock->nowMs() + 3'600'000);
    await(service.loadQuotes(r));
    EXPECT_EQ(market->requests.size(), 1);
    // 4900 + 100 ms is exactly 5000, and at that age an answer is no longer reused. The hour added
    // to the wall clock did not count.
    clock->advance(100);
    await(service.loadQuotes(r));
    EXPECT_EQ(market->requests.size(), 2);

    // Whatever a source would be asked differently is asked again.
    SwapQuoteRequest slippage = r;
    slippage.slippagePct = 1;
    SwapQuoteRequest wallet = r;
    wallet.walletAddress = kEvmWallet;
    SwapQuoteRequest decimals = r;
    decimals.toDecimals = 6;
    SwapQuoteRequest amount = r;
    // The same value as "1" but another text, and the key goes by the text.
    amount.amountText = QStringLiteral("1.0");
    for (const SwapQuoteRequest& other : {slippage, wallet, decimals, amount}) await(service.loadQuotes(other));
    // Two requests from before plus one for each of the four edits.
    EXPECT_EQ(market->requests.size(), 6);
}

TEST_F(SwapRoutingTest, TheCacheIsBoundedAndDropsAnswersItCanNoLongerReuse)
{
    auto market = ScriptedQuoteSource::answering({sampleQuote("Market")});
    SwapQuoteService service(market, ScriptedQuoteSource::answering({}));
    const auto request = [](int i) {
        // i + 1 keeps the amounts distinct and above zero; a request for 0 would ask no source.
        return swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QString::number(i + 1));
    };
    // The clock stands still, so no answer gets too old and only the size limit removes any: the
    // first 40, for requests 0 to 39.
    for (int i = 0; i < SwapQuoteService::kCacheCapacity + 40; ++i) await(service.loadQuotes(request(i)));
    EXPECT_EQ(service.cachedAnswerCount(), SwapQuoteService::kCacheCapacity);
    // The least recently fetched went; the newest is still reused.
    const qsizetype asked = market->requests.size();
    await(service.loadQuotes(request(SwapQuoteService::kCacheCapacity + 39)));
    EXPECT_EQ(market->requests.size(), asked);
    // Request 0 was among those removed, so it is fetched again, and storing it pushes out one
    // more.
    await(service.loadQuotes(request(0)));
    EXPECT_EQ(market->requests.size(), asked + 1);
    // Past their reuse time the answers, call data and all, are dropped at the next store.
    clock->advance(SwapQuoteService::kCacheTtlMs);
    // At an age of exactly kCacheTtlMs the stored answers are too old. Request 1 had been removed
    // already, so it is fetched, and storing it sweeps out the others: one entry is left.
    await(service.loadQuotes(request(1)));
    EXPECT_EQ(service.cachedAnswerCount(), 1);
}

// Requests with equal keys share an answer, so a field that changes what a source is asked has to
// be in the key. One left out would hand a caller a quote made for another wallet, chain or token.
// Spelling that makes no difference is normalised first and costs no extra request.
TEST_F(SwapRoutingTest, TheKeyHoldsEverythingASourceIsAsked)
{
    const SwapQuoteRequest base = swapRequest(std::nullopt, QStringLiteral("ETH"), QStringLiteral("USDC"),
                                              QStringLiteral("1.0000001"), kEvmWallet);
    EXPECT_TRUE(SwapQuoteService::requestKey(base).startsWith(QStringLiteral("0|ETH|")));

    struct Case {
        const char* name;
        std::function<void(SwapQuoteRequest&)> edit;
        bool shared;
    };
    // 1.0000001 and 1.0000004 are both 1.000000 at six places, so a key rounded that far would mix
    // them up. Without a text the key is made from the number, and 1.0000001 has to give the same
    // key as its text. toUpper also turns the wallet's prefix into 0X; the replace puts it back,
    // so only the digits differ in case.
    const Case cases[] = {
        {"symbol case and blanks", [](SwapQuoteRequest& r) { r.toSymbol = " usdc "; }, true},
        {"wallet checksum case", [](SwapQuoteRequest& r) { r.walletAddress = kEvmWallet.toUpper().replace("0X", "0x"); }, true},
        {"amount text blanks", [](SwapQuoteRequest& r) { r.amountText = " 1.0000001 "; }, true},
        {"amount below 6 places", [](SwapQuoteRequest& r) { r.amountText = "1.0000004"; }, false},
        {"no amount text: the amount", [](SwapQuoteRequest& r) { r.amountText.clear(); r.amount = 1.0000001; }, true},
        {"slippage", [](SwapQuoteRequest& r) { r.slippagePct = 0.6; }, false},
        {"wallet", [](SwapQuoteRequest& r) { r.walletAddress.reset(); }, false},
        {"chain", [](SwapQuoteRequest& r) { r.chainId = 1; }, false},
        {"from address", [](SwapQuoteRequest& r) { r.fromAddress = "0x1111111111111111111111111111111111111111"; }, false},
        {"to address", [](SwapQuoteRequest& r) { r.toAddress = "0x1111111111111111111111111111111111111111"; }, false},
        {"from decimals", [](SwapQuoteRequest& r) { r.fromDecimals = 18; }, false},
        {"to decimals", [](SwapQuoteRequest& r) { r.toDecimals = 6; }, false},
        // A base58 mint keeps its case: two mints may differ only there.
        {"mint case", [](SwapQuoteRequest& r) { r.toAddress = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"; }, false},
    };
    for (const Case& c : cases) {
        // A new copy for each row, so that edits do not add up.
        SwapQuoteRequest edited = base;
        c.edit(edited);
        EXPECT_EQ(SwapQuoteService::requestKey(edited) == SwapQuoteService::requestKey(base), c.shared) << c.name;
    }
    SwapQuoteRequest upperMint = base;
    upperMint.toAddress = QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
    // The table's mint row compares a mint with no address at all. This pair differs in letter
    // case alone and shows that a base58 text is not folded the way a hex wallet is.
    SwapQuoteRequest lowerMint = upperMint;
    lowerMint.toAddress = upperMint.toAddress->toLower();
    EXPECT_NE(SwapQuoteService::requestKey(upperMint), SwapQuoteService::requestKey(lowerMint));
}

TEST_F(SwapRoutingTest, AFailureIsPassedOnAndLeavesNothingBehind)
{
    auto market = std::make_shared<ScriptedQuoteSource>();
    market->replies = {{{}, 200, 503}, {{sampleQuote("Market")}}};
    SwapQuoteService service(market, ScriptedQuoteSource::answering({}));
    const SwapQuoteRequest r = swapRequest(1, QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("1"));
    const auto first = startTask(service.loadQuotes(r));
    // Joins the request under way and has to receive its failure as well, or it would wait for a
    // result that does not come.
    const auto joined = startTask(service.loadQuotes(r));
    pass(200);
    finish(first);
    finish(joined);
    EXPECT_EQ(first.failure(), "Scripted answered with HTTP status 503.");
    EXPECT_EQ(joined.failure(), first.failure());
    // The failure is neither cached nor left behind as a request under way, so the same request
    // asks the source again at once, although the clock has not moved since.
    EXPECT_EQ(providersOf(await(service.loadQuotes(r))), QStringList({"Market"}));
    // One failed request shared by two callers, and one that succeeded.
    EXPECT_EQ(market->requests.size(), 2);
}

TEST_F(SwapRoutingTest, WithoutLiveQuotesOnlyTheIndicativeSourceIsAsked)
{
    auto market = ScriptedQuoteSource::answering({sampleQuote("Market")});
    auto indicative = ScriptedQuoteSource::answering({sampleQuote("Indicative")});
    SwapQuoteService service(market, indicative);
    EXPECT_TRUE(service.liveQuotesEnabled());
    // Switches the service over to its second source; the market source is not tried first, as the
    // empty request list below shows.
    service.setLiveQuotesEnabled(false);
    const auto quotes = await(service.loadQuotes(swapRequest(1, "ETH", "USDC", "1")));
    EXPECT_EQ(providersOf(quotes), QStringList({"Indicative"}));
    EXPECT_TRUE(market->requests.isEmpty());
}

// A missing chain id is treated as EVM and starts the race, while an id of 0 goes to the
// indicative source, so the two must not be merged into one default. In the race all four counts
// are 1, because the sources are started together and not one after another.
TEST_F(SwapRoutingTest, EachChainFamilyGoesToItsSources)
{
    // Order of the counts: Jupiter, 0x, 1inch, Uniswap V2, any chain, SunSwap, Aftermath, indicative.
    struct Case {
        std::optional<qint64> chainId;
        QList<int> asked;
        const char* provider;
    };
    const Case cases[] = {
        {101, {1, 0, 0, 0, 0, 0, 0, 0}, "Jupiter"},
        {100002, {1, 0, 0, 0, 0, 0, 0, 0}, "Jupiter"},
        {728126428, {0, 0, 0, 0, 0, 1, 0, 0}, "SunSwap"},
        {784, {0, 0, 0, 0, 0, 0, 1, 0}, "Aftermath"},
        {100001, {0, 0, 0, 0, 0, 0, 0, 1}, "Indicative"},
        {0, {0, 0, 0, 0, 0, 0, 0, 1}, "Indicative"},
        {137, {0, 1, 1, 1, 1, 0, 0, 0}, "0x"},
        {std::nullopt, {0, 1, 1, 1, 1, 0, 0, 0}, "0x"},
    };
    for (const Case& c : cases) {
        Routing routing;
        ParallelChainAwareSwapQuoteSource source(routing.sources());
        const auto quotes = await(source.loadQuotes(swapRequest(c.chainId, "ETH", "USDC", "1")));
        EXPECT_EQ(routing.asked(), c.asked) << c.chainId.value_or(-1);
        // Without delays the four EVM sources are ready at the same fake time, and 0x, the first
        // in order, wins.
        EXPECT_EQ(providersOf(quotes), QStringList({c.provider})) << c.chainId.value_or(-1);
        for (const auto& s : {routing.zeroX, routing.jupiter, routing.indicative}) {
            // The id is passed on as it came: in the row without one it stays empty and no default
            // is filled in.
            for (const SwapQuoteRequest& asked : s->requests) EXPECT_EQ(asked.chainId, c.chainId);
        }
    }
}

TEST_F(SwapRoutingTest, TheFirstEvmSourceWithQuotesWinsTheRace)
{
    // 0x fails at once, Uniswap V2 answers at 1000 ms, 1inch at 2000 ms with the higher output of
    // 120, and the any-chain source returns nothing at 3000 ms.
    Routing routing;
    routing.zeroX = ScriptedQuoteSource::failing("0x is down");
    routing.oneInch = ScriptedQuoteSource::answering({sampleQuote("1inch", 120)}, 2000);
    routing.uniswap = ScriptedQuoteSource::answering({sampleQuote("Uniswap V2"), sampleQuote("Uniswap V2 two-hop", 98)}, 1000);
    routing.anyChain = ScriptedQuoteSource::answering({}, 3000);
    // Has to exist before the race starts, because 0x fails at once and its log line would be
    // missed.
    SwapLogCapture logs;
    ParallelChainAwareSwapQuoteSource source(routing.sources());
    const auto race = startTask(source.loadQuotes(swapRequest(1, "ETH", "USDC", "1")));
    pass(999);
    // The failure of 0x does not end the race while other sources are still open.
    EXPECT_FALSE(race.done());
    pass(1);
    finish(race);
    // The first to answer decides; the better offer that comes later is not compared.
    EXPECT_EQ(providersOf(race.value()), QStringList({"Uniswap V2", "Uniswap V2 two-hop"}));
    EXPECT_TRUE(logs.lines.filter("ParallelChainAwareSwapQuoteSource: provider attempt failed").size() == 1);
    // The slower ones were left running and land without effect.
    pass(2000);
    EXPECT_TRUE(spinUntil([&] { return routing.oneInch->answered() == 1 && routing.anyChain->answered() == 1; }));
    // The fallback is asked only after a lost race, not in advance.
    EXPECT_EQ(routing.indicative->requests.size(), 0);
}

TEST_F(SwapRoutingTest, WhenEveryEvmSourceFailsTheIndicativeSourceAnswersAndItsFailureGivesNothing)
{
    for (bool indicativeFails : {false, true}) {
        Routing routing;
        // The attempts end at 0, 100, 200 and 300 ms. The last one returns an empty list, which
        // counts as lost just like an error, and the fallback is asked only when the fourth
        // attempt has ended.
        routing.zeroX = ScriptedQuoteSource::failing("down", 100);
        routing.oneInch = ScriptedQuoteSource::answering({}, 300);
        routing.uniswap = ScriptedQuoteSource::failing("down");
        routing.anyChain = ScriptedQuoteSource::failing("down", 200);
        if (indicativeFails) routing.indicative = ScriptedQuoteSource::failing("Market reference unavailable");
        SwapLogCapture logs;
        ParallelChainAwareSwapQuoteSource source(routing.sources());
        const auto race = startTask(source.loadQuotes(swapRequest(1, "ETH", "USDC", "1")));
        pass(200);
        EXPECT_FALSE(race.done()) << "1inch has not answered yet";
        pass(100);
        finish(race);
        // A failing fallback gives an empty list and a log line, so the caller sees that there is
        // no quote and gets no exception.
        EXPECT_EQ(race.failure(), QString());
        EXPECT_EQ(providersOf(race.value()), indicativeFails ? QStringList() : QStringList({"Indicative"}));
        EXPECT_EQ(logs.lines.filter("CoinGecko indicative quote failed").size(), indicativeFails ? 1 : 0);
    }
}

TEST_F(SwapRoutingTest, ARaceCountsAnAttemptThatThrowsAtOnceAsFailed)
{
    // With no attempts nothing could ever complete the race, so it has to finish by itself.
    EXPECT_TRUE(await(ParallelChainAwareSwapQuoteSource::raceFirstNonEmpty({})).isEmpty());
    // The first lambda contains no co_ keyword and is a plain function, so its throw leaves the
    // call itself before a task exists. The race has to guard the call as well as the await, or
    // the attempts after it would not start.
    QList<ParallelChainAwareSwapQuoteSource::Attempt> attempts{
        []() -> QCoro::Task<QList<SwapQuoteModel>> { throw AppError("refused before it started"); },
        [] { return ScriptedQuoteSource::answering({})->loadQuotes({}); },
    };
    EXPECT_TRUE(await(ParallelChainAwareSwapQuoteSource::raceFirstNonEmpty(attempts)).isEmpty());
    auto answering = ScriptedQuoteSource::answering({sampleQuote("Late")}, 50);
    // The captured shared pointer keeps the source alive for the 50 ms until it answers. Both
    // attempts before it are lost by then, one by throwing and one by an empty list, and the race
    // still waits for this one.
    attempts.append([answering] { return answering->loadQuotes({}); });
    const auto race = startTask(ParallelChainAwareSwapQuoteSource::raceFirstNonEmpty(attempts));
    pass(50);
    finish(race);
    EXPECT_EQ(providersOf(race.value()), QStringList({"Late"}));
}

// The second source is asked lazily: not at all when the first has quotes, once after an empty
// list or a failure. When both fail, the caller sees the second failure and "primary down" is not
// passed on.
TEST_F(SwapRoutingTest, ACompositeFallsThroughOnNothingOrAFailureOfItsPrimary)
{
    struct Case {
        std::shared_ptr<ScriptedQuoteSource> primary;
        std::shared_ptr<ScriptedQuoteSource> secondary;
        QStringList providers;
        QString failure;
        int secondaryAsked;
    };
    const Case cases[] = {
        {ScriptedQuoteSource::answering({sampleQuote("Primary")}), ScriptedQuoteSource::answering({sampleQuote("Secondary")}),
         {"Primary"}, {}, 0},
        {ScriptedQuoteSource::answering({}), ScriptedQuoteSource::answering({sampleQuote("Secondary")}), {"Secondary"}, {}, 1},
        {ScriptedQuoteSource::failing("primary down"), ScriptedQuoteSource::answering({sampleQuote("Secondary")}),
         {"Secondary"}, {}, 1},
        {ScriptedQuoteSource::failing("primary down"), ScriptedQuoteSource::failing("last one down"), {}, "last one down", 1},
    };
    for (const Case& c : cases) {
        CompositeSwapQuoteSource composite(c.primary, c.secondary);
        QStringList providers;
        // When loadQuotes throws, the assignment does not happen and `providers` stays empty, as
        // the last row expects.
        const QString failure = failureOf([&] { providers = providersOf(await(composite.loadQuotes(swapRequest(1, "ETH", "USDC", "1")))); });
        EXPECT_EQ(providers, c.providers);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(c.secondary->requests.size(), c.secondaryAsked);
    }
}

TEST_F(SwapRoutingTest, TheBestRouteIsTheHighestScoreAndTheEarliestOfATie)
{
    auto quote = [](const char* name, double out, double fee, double impact, bool approval) {
        SwapQuoteModel q = sampleQuote(name, out);
        q.networkFeeUsd = fee;
        q.priceImpactPct = impact;
        q.requiresApproval = approval;
        return q;
    };
    struct Case {
        const char* name;
        QList<SwapQuoteModel> quotes;
        const char* best;
    };
    // In the third row 100 with a fee of 50, an impact of 1 and an approval still beats 99 without
    // any of them, so these costs together weigh less than one unit of output. They decide where
    // the outputs are equal.
    const Case cases[] = {
        {"only the second needs approval", {quote("A", 100, 0, 0, false), quote("B", 100, 0, 0, true)}, "A"},
        {"equal scores keep their order", {quote("A", 100, 0, 0, true), quote("B", 100, 0, 0, true)}, "A"},
        {"output dominates", {quote("A", 99, 0, 0, false), quote("B", 100, 50, 1, true)}, "B"},
        {"a fee separates close offers", {quote("A", 100, 5, 0, false), quote("B", 100, 1, 0, false)}, "B"},
        {"impact separates close offers", {quote("A", 100, 0, 2, false), quote("B", 100, 0, 1, false)}, "B"},
        {"a figure that is no number ranks last", {quote("A", std::nan(""), 0, 0, false), quote("B", 1, 0, 0, true)}, "B"},
    };
    const SwapRouteComparator comparator;
    for (const Case& c : cases) {
        // A greater-than against NaN is false, so with the NaN offer first a plain comparison
        // would keep it. The score has to be checked for being a number, or B would lose in the
        // last row.
        const std::optional<SwapQuoteModel> best = comparator.pickBest(c.quotes);
        ASSERT_TRUE(best.has_value()) << c.name;
        EXPECT_EQ(best->provider, c.best) << c.name;
    }
    // An empty list has no best quote, so a caller has to check the result before reading it.
    EXPECT_FALSE(comparator.pickBest({}).has_value());
}

TEST_F(SwapRoutingTest, LiveSwapsAreSupportedOnKnownChainsAndOnesTheOperatorConfigured)
{
    for (qint64 id : std::initializer_list<qint64>{1, 10, 56, 250, 1284, 1313161554, 101, 103, 100002, 728126428,
                                                    2494104990, 100004, 784, 100003})
        EXPECT_TRUE(SwapQuoteService::isLiveSwapSupportedChain(id)) << id;
    // Has to run before the registry is filled below, because its entry makes 100001 supported.
    for (qint64 id : std::initializer_list<qint64>{0, 100001, 1337, 5}) EXPECT_FALSE(SwapQuoteService::isLiveSwapSupportedChain(id)) << id;
    // 100001 gets an endpoint and counts as supported from then on. 1337 gets only blanks, which
    // do not count as an endpoint, so having an entry is not enough.
    ChainRpcRegistry::instance().updateEntries({{100001, ChainRpcRegistryEntry{QStringLiteral("https://rpc.example")}},
                                               {1337, ChainRpcRegistryEntry{QStringLiteral("  ")}}});
    EXPECT_TRUE(SwapQuoteService::isLiveSwapSupportedChain(100001));
    EXPECT_FALSE(SwapQuoteService::isLiveSwapSupportedChain(1337));
}

} // namespace
