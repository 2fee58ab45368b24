/*
 * Runs swap execution from quote to final status, with the wallet and the node replaced by
 * callbacks that write to a shared WalletSide. A quote goes through SwapExecutionService, which
 * refuses it when expired, sends its payload through the live source, or only simulates it. The
 * result is then handed to watchLifecycle, whose watch reports statuses as the fake clock moves
 * and the probe answers. A test must therefore script the WalletSide before it starts the watch,
 * and must both advance the clock and let the event loop run for a probe to happen.
 */
#include "core/swap/swap_execution_service.h"
#include "scripted_quote_source.h"
#include "swap_test_support.h"

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

/// What the wallet side was asked, and how it answers.
struct WalletSide {
    struct Broadcast {
        QString to;
        QString dataHex;
        BigInt valueWei;
        std::optional<qint64> gasLimit;
    };
    QList<Broadcast> broadcasts;
    QStringList serialized;
    QStringList probeWords;  ///< answered in turn; the last repeats
    bool probeFails = false;
    // Counts failed probes too. SwapExecutionTest::follow paces the clock by it, so it has to be 0
    // when a probed watch is started.
    int probes = 0;
    int lookups = 0;
    bool lookupFails = false;
};

// The answers are free coroutines that take the shared pointer by value: the coroutine frame then
// owns a reference, and the record outlives the source or callback that started it. A coroutine
// lambda would reach its captures through the lambda object, which may be gone by then.
QCoro::Task<QString> answerBroadcast(std::shared_ptr<WalletSide> side, WalletSide::Broadcast b)
{
    side->broadcasts.append(b);
    co_return QStringLiteral("0xfeed");
}

QCoro::Task<QString> answerSerialized(std::shared_ptr<WalletSide> side, QString tx)
{
    side->serialized.append(tx);
    co_return QStringLiteral("5igSolanaSignature");
}

QCoro::Task<QString> answerProbe(std::shared_ptr<WalletSide> side)
{
    // Counted before the throw, so an unreachable node still shows up as an attempt. With the
    // words pending, failed the indexes 0, 1, 2 give pending, failed, failed; an empty list gives
    // an empty word.
    const int index = side->probes++;
    if (side->probeFails) throw AppError(QStringLiteral("node unreachable"));
    co_return side->probeWords.value(index, side->probeWords.value(side->probeWords.size() - 1));
}

QCoro::Task<std::optional<QString>> answerLookup(std::shared_ptr<WalletSide> side)
{
    ++side->lookups;
    if (side->lookupFails) throw AppError(QStringLiteral("history unreadable"));
    co_return QStringLiteral("0xreplacement");
}

// Which optional callbacks liveSource fills in; one switched off is passed empty, as if the app
// had not configured it.
struct LiveWiring {
    bool probe = true;
    bool lookup = true;
    bool serializedSender = true;
};

std::shared_ptr<LiveSwapExecutionSource> liveSource(const std::shared_ptr<WalletSide>& side, LiveWiring wiring = {})
{
    // Stays empty unless wired. Each callback captures the shared pointer by copy, so the test
    // reads the same record the source writes to. The hash passed to probe and lookup is ignored,
    // since a WalletSide serves a single swap.
    LiveSwapExecutionSource::ProbeLifecycleStatus probe;
    if (wiring.probe) probe = [side](QString) { return answerProbe(side); };
    LiveSwapExecutionSource::LookupReplacementHash lookup;
    if (wiring.lookup) lookup = [side](QString) { return answerLookup(side); };
    LiveSwapExecutionSource::SendSerializedTransaction serialized;
    if (wiring.serializedSender) serialized = [side](QString tx) { return answerSerialized(side, std::move(tx)); };
    return std::make_shared<LiveSwapExecutionSource>(
        [side](QString to, QString data, BigInt value, std::optional<qint64> gas) {
            return answerBroadcast(side, {std::move(to), std::move(data), std::move(value), gas});
        },
        std::move(probe), std::move(lookup), std::move(serialized));
}

SwapQuoteModel calldataQuote()
{
    // Expires 30 s after the present fake time, so it has to be executed before the clock is moved
    // further than that.
    SwapQuoteModel q = sampleQuote(QStringLiteral("0x"));
    q.executionTo = QStringLiteral("0x0000000000001ff3684f28c67538d4d072c22734");
    q.executionDataHex = QStringLiteral("0x2213bc0b");
    q.executionValueWei = BigInt(1000);
    q.executionGasLimit = 210000;
    return q;
}

class SwapExecutionTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // Set through a static call, so it outlasts the fixture and TearDown has to reset it. The
        // short step lets timers notice a jump of the fake clock after a few real milliseconds.
        ClockTimer::setPollStepForTests(2ms);
    }
    void TearDown() override
    {
        ClockTimer::setPollStepForTests(0ms);
        PlatformTest::TearDown();
    }

    /// Follows `result` until the watch finishes, moving the clock 4 s at a time; gives the
    /// status names in order.
    QStringList follow(SwapExecutionService& service, const SwapExecutionResult& result, const WalletSide& side)
    {
        QStringList statuses;
        std::unique_ptr<SwapLifecycleWatch> watch = service.watchLifecycle(result);
        // Connected before start(), which emits the first status from inside the call; a later
        // connection would miss it.
        QObject::connect(watch.get(), &SwapLifecycleWatch::update, [&](const SwapExecutionStatusUpdate& u) {
            EXPECT_EQ(u.txHash, result.txHash);
            statuses.append(lifecycleStatusName(u.status));
        });
        int finished = 0;
        QObject::connect(watch.get(), &SwapLifecycleWatch::finished, [&] { ++finished; });
        watch->start();
        // 60 steps of 4 s make 240 s, more than the 180 s window of the watch, so a watch that
        // never ends fails the check below instead of hanging the test.
        for (int step = 1; step <= 60 && !finished; ++step) {
            clock->advance(4000);
            // Waits for this step's probe before the clock moves on. Without it several intervals
            // could pass while one probe is under way, and the probe counts would no longer be
            // exact.
            EXPECT_TRUE(spinUntil([&] { return side.probes >= step || finished; }));
        }
        // Must be emitted exactly once, also when the watch already ended in start() and the loop
        // never ran.
        EXPECT_EQ(finished, 1);
        return statuses;
    }
};

TEST_F(SwapExecutionTest, AnExpiredQuoteIsRefusedBeforeAnythingIsSent)
{
    auto side = std::make_shared<WalletSide>();
    SwapExecutionService service = SwapExecutionService::withLiveSource(liveSource(side));
    SwapQuoteModel quote = calldataQuote();
    quote.expiresAt = clock->now().addSecs(-1);
    // Started without waiting, so that done() right after it proves the refusal needs no event
    // loop and no callback.
    Started<SwapExecutionResult> run = startTask(service.executeSwap(quote));
    ASSERT_TRUE(run.done());
    EXPECT_EQ(run.failure(), "Quote expired. Refresh before execution.");

    // With the monotonic end given, a system-time change neither expires nor revives a quote.
    quote.expiresAt = clock->now().addSecs(30);
    // The wall clock first jumps an hour ahead, which puts expiresAt in the past while the 30 s
    // are still running: the swap goes through. Then it drops two hours, which puts expiresAt in
    // the future again, but 30001 ms have passed: refused, by a single millisecond.
    const qint64 end = clock->monotonicMs() + 30'000;
    clock->setWall(clock->nowMs() + 3'600'000);
    EXPECT_EQ(await(service.executeSwap(quote, end)).txHash, "0xfeed");
    clock->setWall(clock->nowMs() - 7'200'000);
    clock->advance(30'001);
    EXPECT_EQ(failureOf([&] { await(service.executeSwap(quote, end)); }), "Quote expired. Refresh before execution.");
    // The one broadcast belongs to the accepted call; neither refusal reached the wallet.
    EXPECT_EQ(side->broadcasts.size(), 1);
}

TEST_F(SwapExecutionTest, ALiveQuoteIsSentByItsPayloadAndAPayloadlessOneIsOnlyEstimated)
{
    auto side = std::make_shared<WalletSide>();
    SwapExecutionService service = SwapExecutionService::withLiveSource(liveSource(side));
    EXPECT_TRUE(service.isLiveBroadcastEnabled());

    const SwapExecutionResult broadcast = await(service.executeSwap(calldataQuote()));
    ASSERT_EQ(side->broadcasts.size(), 1);
    EXPECT_EQ(side->broadcasts[0].to, "0x0000000000001ff3684f28c67538d4d072c22734");
    EXPECT_EQ(side->broadcasts[0].dataHex, "0x2213bc0b");
    EXPECT_EQ(side->broadcasts[0].valueWei, BigInt(1000));
    EXPECT_EQ(side->broadcasts[0].gasLimit, 210000);
    // The label begins with the provider's name, which here happens to be 0x and is not a hex
    // prefix.
    EXPECT_EQ(broadcast, (SwapExecutionResult{"0xfeed", SwapExecutionMode::live, "0x (live broadcast)", "Broadcast to network",
                                              SwapExecutionLifecycleStatus::pending, true, true}));

    // A serialized transaction wins over call data.
    SwapQuoteModel both = calldataQuote();
    both.provider = QStringLiteral("Jupiter");
    // The blanks around the text must be trimmed before sending, as the AQAB recorded below shows.
    both.executionSerializedTransactionBase64 = QStringLiteral(" AQAB ");
    const SwapExecutionResult signature = await(service.executeSwap(both));
    EXPECT_EQ(side->serialized, QStringList({"AQAB"}));
    EXPECT_EQ(side->broadcasts.size(), 1);
    EXPECT_EQ(signature, (SwapExecutionResult{"5igSolanaSignature", SwapExecutionMode::live, "Jupiter (serialized transaction)",
                                              "Broadcast to network", SwapExecutionLifecycleStatus::pending, false, false}));

    // No payload: estimated, nothing called.
    const SwapExecutionResult estimated = await(service.executeSwap(sampleQuote("1inch")));
    EXPECT_EQ(estimated.mode, SwapExecutionMode::simulated);
    EXPECT_EQ(estimated.sourceLabel, "1inch (no execution payload)");
    EXPECT_EQ(estimated.statusLabel, "Estimated only");
    EXPECT_EQ(estimated.lifecycleStatus, SwapExecutionLifecycleStatus::simulated);
    EXPECT_TRUE(estimated.txHash.startsWith("0xsim"));
    // One broadcast and one serialized transaction from the steps above; the estimate added
    // nothing, although the service is live.
    EXPECT_EQ(side->broadcasts.size() + side->serialized.size(), 2);
}

TEST_F(SwapExecutionTest, TheLiveSourceRefusesWhatItCannotSend)
{
    auto side = std::make_shared<WalletSide>();
    auto source = liveSource(side, {.serializedSender = false});
    SwapQuoteModel solana = sampleQuote("Jupiter");
    solana.executionSerializedTransactionBase64 = QStringLiteral("AQAB");
    EXPECT_EQ(failureOf([&] { await(source->executeSwap(solana)); }),
              "No serialized transaction broadcaster configured for this swap.");
    // Asked of the source directly. The service turns a quote without payload into an estimate, so
    // this error would not be seen through it.
    EXPECT_EQ(failureOf([&] { await(source->executeSwap(sampleQuote("0x"))); }),
              "No execution payload in quote. The provider did not return transaction calldata. Use simulation mode or "
              "refresh the quote.");
    // A missing broadcaster does not stop construction; it is reported when a swap with call data
    // is executed.
    LiveSwapExecutionSource withoutBroadcaster({});
    EXPECT_EQ(failureOf([&] { await(withoutBroadcaster.executeSwap(calldataQuote())); }),
              "No calldata broadcaster configured for this swap.");
    EXPECT_TRUE(side->broadcasts.isEmpty());
}

TEST_F(SwapExecutionTest, WithoutLiveExecutionRequestedEverythingIsSimulated)
{
    auto side = std::make_shared<WalletSide>();
    SwapExecutionService plain;
    EXPECT_FALSE(plain.isLiveBroadcastEnabled());
    EXPECT_FALSE(plain.liveExecutionRequested());
    EXPECT_TRUE(plain.supportsLifecycleTracking());
    SwapExecutionService service = SwapExecutionService::withLiveSource(liveSource(side));
    // The live source stays in place, but with the request withdrawn the service must behave like
    // the one that never had a source.
    service.setLiveExecutionRequested(false);
    EXPECT_FALSE(service.isLiveBroadcastEnabled());
    for (SwapExecutionService* s : {&plain, &service}) {
        const SwapExecutionResult result = await(s->executeSwap(calldataQuote()));
        EXPECT_EQ(result.sourceLabel, "Simulation engine");
        EXPECT_EQ(result.mode, SwapExecutionMode::simulated);
        // 0xsim has 5 characters and 64 hex digits follow, which makes 69.
        EXPECT_EQ(result.txHash.size(), 69);
        EXPECT_TRUE(result.txHash.startsWith("0xsim"));
        // A simulated result ends its watch after one status, without a probe.
        EXPECT_EQ(follow(*s, result, *side), QStringList({"simulated"}));
    }
    EXPECT_TRUE(side->broadcasts.isEmpty());
    // The hash is the fake time in microseconds, padded with zeros, so two calls at the same
    // instant give the same one. The comparison holds because the clock stands still between them.
    EXPECT_EQ(newSimulatedSwapHash(), "0xsim" + QString::number(clock->nowUs(), 16).rightJustified(64, '0'));
}

TEST_F(SwapExecutionTest, ALiveSwapIsFollowedUntilItsOutcome)
{
    struct Case {
        const char* name;
        QStringList words;
        QStringList statuses;
        int probes;
        int lookups;
    };
    // The leading pending comes from the start of the watch, not from a probe: the replaced case
    // shows it after a single probe. In the first case the three words are read in turn, the first
    // two add no status, and CONFIRMED matches regardless of case.
    const Case cases[] = {
        {"blanks and case of pending say nothing", {" Pending ", "", "CONFIRMED"}, {"pending", "confirmed"}, 3, 0},
        {"an unknown word is passed over", {"dropped", "dropped", "confirmed"}, {"pending", "confirmed"}, 3, 0},
        {"failed", {"pending", "failed"}, {"pending", "failed"}, 2, 0},
        {"replaced looks the replacement up", {"replaced"}, {"pending", "replaced"}, 1, 1},
    };
    for (const Case& c : cases) {
        // A new record for each case, because follow expects the probe count to begin at 0.
        auto side = std::make_shared<WalletSide>();
        side->probeWords = c.words;
        // The lookup throws, yet replaced must still be reported and the watch must still finish.
        side->lookupFails = true;  // ignored
        SwapExecutionService service = SwapExecutionService::withLiveSource(liveSource(side));
        const SwapExecutionResult result = await(service.executeSwap(calldataQuote()));
        EXPECT_EQ(follow(service, result, *side), c.statuses) << c.name;
        EXPECT_EQ(side->probes, c.probes) << c.name;
        EXPECT_EQ(side->lookups, c.lookups) << c.name;
    }
}

TEST_F(SwapExecutionTest, AProbeThatAlwaysFailsEndsTheWatchAfterItsWindow)
{
    auto side = std::make_shared<WalletSide>();
    side->probeFails = true;
    SwapExecutionService service = SwapExecutionService::withLiveSource(liveSource(side));
    const SwapExecutionResult result = await(service.executeSwap(calldataQuote()));
    const qint64 start = clock->monotonicMs();
    // A failing probe is swallowed and tried again; it never turns into a failed status, since an
    // unreachable node says nothing about the swap.
    EXPECT_EQ(follow(service, result, *side), QStringList({"pending"}));
    // Asked every 4 s while under 180 s had passed: at 4, 8, ... 180 s.
    EXPECT_EQ(side->probes, 45);
    // The watch ends with the probe at 180 s and does not wait for another interval.
    EXPECT_EQ(clock->monotonicMs() - start, 180'000);

    // Without a probe callback there is nothing to ask, so the watch reports pending and finishes.
    auto unprobed = std::make_shared<WalletSide>();
    SwapExecutionService quiet = SwapExecutionService::withLiveSource(liveSource(unprobed, {.probe = false}));
    EXPECT_EQ(follow(quiet, await(quiet.executeSwap(calldataQuote())), *unprobed), QStringList({"pending"}));
    EXPECT_EQ(unprobed->probes, 0);
}

TEST_F(SwapExecutionTest, DeletingAWatchCancelsIt)
{
    auto side = std::make_shared<WalletSide>();
    side->probeWords = {"confirmed"};
    SwapExecutionService service = SwapExecutionService::withLiveSource(liveSource(side));
    const SwapExecutionResult result = await(service.executeSwap(calldataQuote()));
    int updates = 0;
    {
        // Owned by this block, so the watch is deleted right after start(), before its first probe
        // is due.
        std::unique_ptr<SwapLifecycleWatch> watch = service.watchLifecycle(result);
        QObject::connect(watch.get(), &SwapLifecycleWatch::update, [&] { ++updates; });
        watch->start();
    }
    // 8 s cover two probe intervals, and the spin gives a timer left behind the real time to fire.
    clock->advance(8000);
    spinFor(20ms);
    // The single update was emitted inside start(), before the deletion.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(side->probes, 0);

    // A subscriber that cancels from its first update gets nothing more.
    std::unique_ptr<SwapLifecycleWatch> watch = service.watchLifecycle(result);
    int finished = 0;
    // Deletes the watch from inside its own signal, while start() is still running, so start()
    // must not touch the object after emitting.
    QObject::connect(watch.get(), &SwapLifecycleWatch::update, [&] { ++updates; watch.reset(); });
    QObject::connect(watch.get(), &SwapLifecycleWatch::finished, [&] { ++finished; });
    watch->start();
    clock->advance(8000);
    spinFor(20ms);
    // One update from the first watch and one from this one. A cancelled watch does not emit
    // finished either, so a subscriber cannot wait for it after cancelling.
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(finished, 0);
}

} // namespace
