// Refresh passes and polling of wallet state. The loads of a pass run through the options'
// hook, so each test decides what "balances" does: a loopback request the server answers late
// or not at all, or a failure with a chosen text.
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "core/chains.h"
#include "platform/http_client.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/wallet_provider_refresh_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "utils/errors.h"

#include <QHash>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::LocalHttpServer;
using test::ScriptedResponse;
using test::spinFor;
using test::spinUntil;

const QString kAddress = QStringLiteral("0x5A0b54D5dc17e0AadC383d2db43B0a0D3E029c4c");
// These labels must equal the ones the wallet passes to its load hook, since loads are matched by
// plain string comparison. With a stale label the checks that expect a count of zero would still
// pass, so a rename has to be made on both sides.
const QString kBalances = QStringLiteral("balances");
const QString kNfts = QStringLiteral("nfts");
const QString kHistory = QStringLiteral("transaction history");
const QString kApprovals = QStringLiteral("token approvals");

// Outcome of one tracked refresh request. The balance count stays at -1 until the runner ends, so
// a request that never finished cannot be mistaken for one that ended with zero balance requests.
struct Completion {
    bool done = false;
    std::exception_ptr error;
    qsizetype balanceRequestsAtEnd = -1;
};

class WalletProviderRefreshTest : public test::PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        // The handler reads balancesAnswer when a request arrives, not when the route is set up. A
        // test can therefore change the answer between two passes without registering the route
        // again.
        server.route("GET", QStringLiteral("/balances"), [this](const test::RecordedRequest&) { return balancesAnswer; });
    }
    void TearDown() override
    {
        tracked.clear();
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        PlatformTest::TearDown();
    }

    void makeWallet(WalletProvider::Options options = {})
    {
        // The hook has to be in the options before the wallet is constructed, because the
        // bootstrap starts with the object. It replaces any hook the caller supplied, so every
        // wallet built here reports its loads to runLoad.
        options.guardedLoadHook = [this](QString label, std::function<QCoro::Task<void>()> load) {
            return runLoad(std::move(label), std::move(load));
        };
        wallet = std::make_unique<WalletProvider>(std::move(options));
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
        access().unlockAs(kAddress);
    }
    // Builds a new accessor around the current wallet on each call. The tests replace the wallet
    // between cases, so an accessor kept from before would refer to a destroyed object.
    WalletProviderRefreshTestAccess access() { return {*wallet}; }

    // Stands in for every load of a pass: "balances" asks the loopback server and fails the
    // way the answer says; a label in `failures` then fails with that error; a label in
    // `passThrough` runs the wallet's own load.
    QCoro::Task<void> runLoad(QString label, std::function<QCoro::Task<void>()> load)
    {
        // Recorded before the first suspension point, so a load still waiting for its answer is
        // already counted.
        loads.append(label);
        if (label == kBalances) {
            // Taken before the request goes out, so it shows the state the wallet displays while
            // the pass runs, one entry per balance load.
            statesDuringBalances.append(wallet->dataState());
            QCoro::Task<HttpResponse> request =
                HttpClient::instance().get(server.url(QStringLiteral("/balances")), {}, balancesTimeout);
            const HttpResponse response = co_await std::move(request);
            // A time-out is checked first so that it keeps its own exception type instead of being
            // reported as a general lack of an answer. A reply with an error status comes last and
            // becomes an AppError carrying the body as its text.
            if (response.failure == HttpFailure::timeout) throw TimeoutException(QStringLiteral("Balance request timed out"));
            if (!response.answered()) throw SocketException(response.errorText);
            if (!response.ok()) throw AppError(QString::fromUtf8(response.body));
        }
        // This comes after the balance request, so a scripted "balances" failure still reaches the
        // server and is counted there.
        if (const auto failure = failures.constFind(label); failure != failures.cend()) std::rethrow_exception(*failure);
        if (const auto failure = lateFailures.constFind(label); failure != lateFailures.cend()) {
            // The pointer is copied out before the pause because a test may clear or change
            // lateFailures in the meantime, which would leave the iterator dangling.
            const std::exception_ptr error = *failure;
            QCoro::Task<> pause = QCoro::sleepFor(40ms);
            co_await std::move(pause);
            ++lateFailuresThrown;
            std::rethrow_exception(error);
        }
        if (passThrough.contains(label)) {
            QCoro::Task<void> run = load();
            co_await std::move(run);
        }
    }

    qsizetype balanceRequests() const { return server.requestsTo(QStringLiteral("/balances")).size(); }
    qsizetype count(const QString& label) const { return loads.count(label); }

    // Keeps the request running and notes when it ended and how many balance loads had run.
    Completion& track(QCoro::Task<void> task)
    {
        auto completion = std::make_unique<Completion>();
        Completion* raw = completion.get();
        // The lambda captures nothing and gets its pointers as parameters. The closure is a
        // temporary that is gone after this statement, while the coroutine may still be suspended;
        // parameters live in the coroutine frame, captures would not.
        runners.push_back([](QCoro::Task<void> inner, Completion* c, WalletProviderRefreshTest* self) -> QCoro::Task<void> {
            try {
                co_await std::move(inner);
            } catch (...) {
                // Keeps the failure for the test to inspect and lets the runner go on, so `done`
                // is also set for a request that threw and allDone cannot hang on it.
                c->error = std::current_exception();
            }
            c->balanceRequestsAtEnd = self->balanceRequests();
            c->done = true;
        }(std::move(task), raw, this));
        tracked.push_back(std::move(completion));
        return *raw;
    }
    // True for an empty list as well, so it only says something after at least one call to track.
    bool allDone() const
    {
        return std::all_of(tracked.begin(), tracked.end(), [](const auto& c) { return c->done; });
    }

    LocalHttpServer server;
    ScriptedResponse balancesAnswer = ScriptedResponse::json("{}");
    // Far above the 150 ms delays used to hold a pass open, so a slow answer is not taken for a
    // time-out unless a test lowers this value.
    std::chrono::milliseconds balancesTimeout = 5000ms;
    QHash<QString, std::exception_ptr> failures;
    QHash<QString, std::exception_ptr> lateFailures;
    int lateFailuresThrown = 0;
    QSet<QString> passThrough;
    QStringList loads;
    QList<WalletDataState> statesDuringBalances;
    std::unique_ptr<WalletProvider> wallet;
    // Owns the wrapper coroutines started by track. They write through raw pointers into
    // `tracked`, so a case should clear that list only once its runners have finished.
    std::vector<QCoro::Task<void>> runners;
    std::vector<std::unique_ptr<Completion>> tracked;
};

// ---- single flight -------------------------------------------------------------------------

TEST_F(WalletProviderRefreshTest, RequestsDuringAPassJoinItAndFullOnesQueueExactlyOneMorePass)
{
    struct Case {
        const char* name;
        QList<bool> quickRequestsDuringPass;  // each entry: quick?
        qsizetype passes;
    };
    // Requests made during the running pass do not add up. In the first case two full ones share a
    // single queued pass and the quick one adds none, giving 1 + 1 = 2 passes for four requests;
    // quick ones alone leave it at 1.
    const QList<Case> cases{
        {"two full and one quick", {false, false, true}, 2},
        {"quick ones only", {true, true}, 1},
        {"none", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeWallet();
        // The server and the recorded lists belong to the fixture and outlive each wallet, so they
        // are emptied per case. Completions left from the first case would hold a count of 2 and
        // fail the next case, which expects 1.
        server.clearRequests();
        loads.clear();
        tracked.clear();
        balancesAnswer = ScriptedResponse::json("{}");
        // Keeps the first pass open long enough for the other requests to arrive while it is in
        // flight.
        balancesAnswer.delayMs = 150;

        track(wallet->refreshWalletData(false));
        ASSERT_TRUE(spinUntil([&] { return balanceRequests() == 1; }));  // the first pass is held open
        ASSERT_TRUE(wallet->isRefreshInFlight());
        for (bool quick : c.quickRequestsDuringPass) track(wallet->refreshWalletData(quick));

        ASSERT_TRUE(spinUntil([&] { return allDone(); }));
        EXPECT_EQ(balanceRequests(), c.passes);
        for (const auto& completion : tracked) {
            EXPECT_FALSE(completion->error);
            // No caller is released before the queued pass has ended.
            EXPECT_EQ(completion->balanceRequestsAtEnd, c.passes);
        }
        // Every pass here is full: the first asks for it, and so does the queued one.
        EXPECT_EQ(count(kNfts), c.passes);
        EXPECT_EQ(count(kHistory), c.passes);
        EXPECT_EQ(count(kApprovals), c.passes);
        EXPECT_FALSE(wallet->isRefreshInFlight());
        EXPECT_FALSE(wallet->fullRefreshQueued());
        EXPECT_FALSE(wallet->isRefreshingData());
        EXPECT_EQ(wallet->dataState(), WalletDataState::loaded);
        // Destroys this wallet before the next one is built. Assigning over it in makeWallet would
        // construct the new wallet while the old one still existed.
        wallet.reset();
    }
}

TEST_F(WalletProviderRefreshTest, LockedOrWithoutAddressNothingRuns)
{
    makeWallet();
    access().setLocked(true);
    await(wallet->refreshWalletData(false));
    EXPECT_FALSE(wallet->isRefreshInFlight());
    wallet.reset();

    makeWallet();
    access().unlockAs(QString());
    WalletProviderTestAccess{*wallet}.setAddress(std::nullopt);
    await(wallet->refreshWalletData(false));
    // `loads` is not cleared between the two wallets, so this covers the locked request as well as
    // the one without an address. The state checks below concern the second wallet only.
    EXPECT_TRUE(loads.isEmpty());
    EXPECT_EQ(wallet->dataState(), WalletDataState::idle);
    EXPECT_FALSE(wallet->lastFullRefreshAt().has_value());
}

// ---- quick and full, on the monotonic clock -------------------------------------------------

TEST_F(WalletProviderRefreshTest, PollTicksAreQuickUntilTheLastFullPassIsOlderThanThreeHundredSeconds)
{
    WalletProvider::Options options;
    // The timer runs in real time and does not follow the test clock, so the period is cut to
    // milliseconds while the clock is moved by hand.
    options.pollInterval = 15ms;
    makeWallet(options);
    EXPECT_EQ(WalletProvider::Options{}.pollInterval, 60s);  // the product's period
    EXPECT_EQ(WalletProvider::Options{}.fullRefreshInterval, 300s);

    // A quick request with no full pass behind it is full.
    await(wallet->refreshWalletData(true));
    ASSERT_EQ(count(kNfts), 1);
    const qint64 fullAt = *wallet->lastFullRefreshAt();
    // Exact equality works because the test clock moves only when it is advanced.
    EXPECT_EQ(fullAt, clock->monotonicMs());

    struct Case {
        qint64 sinceFull;
        bool full;
    };
    // The limit itself still counts as quick: 300,000 ms is not full, 301,000 ms is. The ages must
    // rise, since the clock is advanced by the difference (299,000, then 1,000, then 1,000), and
    // the full case must come last because it moves the time of the last full pass.
    for (const Case& c : {Case{299'000, false}, Case{300'000, false}, Case{301'000, true}}) {
        SCOPED_TRACE(c.sinceFull);
        clock->advance(fullAt + c.sinceFull - clock->monotonicMs());
        loads.clear();
        access().startPolling();
        // Two ticks' passes, so the second one starts after the clock moved.
        ASSERT_TRUE(spinUntil([&] { return count(kBalances) >= 2 && !wallet->isRefreshInFlight(); }));
        access().pollTimer()->stop();
        // A tick may have started another pass just before the timer stopped, so it is allowed to
        // finish before the counts are read.
        spinUntil([&] { return !wallet->isRefreshInFlight(); });
        // Compared with zero because the number of ticks varies. In the 301-second case the first
        // pass is full and resets the age, so the ticks after it are quick again.
        EXPECT_EQ(count(kNfts) > 0, c.full);
        EXPECT_EQ(count(kHistory) > 0, c.full);
        EXPECT_EQ(count(kApprovals) > 0, c.full);
    }
    // Also shows that the quick passes of the first two cases left this time alone; otherwise the
    // third would not have been old enough.
    EXPECT_EQ(*wallet->lastFullRefreshAt(), fullAt + 301'000);
    // The wall clock going back changes nothing: intervals are read on the monotonic clock.
    clock->setWall(0);
    loads.clear();
    await(wallet->refreshWalletData(true));
    EXPECT_EQ(count(kNfts), 0);
}

TEST_F(WalletProviderRefreshTest, StartPollingReplacesTheArmedTimer)
{
    makeWallet();
    access().startPolling();
    QTimer* timer = access().pollTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->intervalAsDuration(), 60s);
    access().startPolling();
    // The timer is fetched again because the earlier pointer may no longer be the armed one after
    // a second start.
    EXPECT_TRUE(access().pollTimer()->isActive());
    wallet->dispose();
    EXPECT_FALSE(access().pollTimer()->isActive());
}

// ---- data states -----------------------------------------------------------------------------

TEST_F(WalletProviderRefreshTest, OfflinePassesLoadNothingAndComingBackWaitsForTheNextPass)
{
    makeWallet();
    wallet->setNetworkOffline(true);
    EXPECT_EQ(wallet->dataState(), WalletDataState::networkError);
    await(wallet->refreshWalletData(false));
    await(wallet->refreshWalletData(true));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(loads.isEmpty());
    EXPECT_EQ(wallet->dataState(), WalletDataState::networkError);
    // A full request made offline must not count as a full pass, or the quick requests after
    // reconnecting would skip the NFT, history and approval loads.
    EXPECT_FALSE(wallet->lastFullRefreshAt().has_value());

    wallet->setNetworkOffline(false);
    EXPECT_EQ(wallet->dataState(), WalletDataState::networkError);
    await(wallet->refreshWalletData(false));
    // Exactly one request, the one from the explicit refresh: going back online started no pass of
    // its own.
    EXPECT_EQ(balanceRequests(), 1);
    EXPECT_EQ(wallet->dataState(), WalletDataState::loaded);
}

TEST_F(WalletProviderRefreshTest, OnlyTheFirstPassShowsLoading)
{
    makeWallet();
    EXPECT_EQ(wallet->dataState(), WalletDataState::idle);
    await(wallet->refreshWalletData(false));
    EXPECT_EQ(wallet->dataState(), WalletDataState::loaded);

    failures.insert(kBalances, std::make_exception_ptr(AppError(QStringLiteral("Token list answer was malformed"))));
    await(wallet->refreshWalletData(false));
    EXPECT_EQ(wallet->dataState(), WalletDataState::partialError);

    failures.clear();
    await(wallet->refreshWalletData(false));
    EXPECT_EQ(wallet->dataState(), WalletDataState::loaded);
    // While each pass ran, the state was the previous pass's; only the first showed loading.
    EXPECT_EQ(statesDuringBalances, (QList<WalletDataState>{WalletDataState::loading, WalletDataState::loaded,
                                                            WalletDataState::partialError}));
}

TEST_F(WalletProviderRefreshTest, AFailedLoadEndsThePassWithNetworkErrorOnlyWhenItLooksLikeTheNetwork)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        WalletDataState state;
    };
    // Text is matched without regard to case, as the spellings of "connection" show, and "slow" is
    // recognised by its exception type. An error that reports a bad or refusing answer, such as
    // the 429, means the server was reached and gives partialError.
    const QList<Case> cases{
        {"socket", std::make_exception_ptr(SocketException(QStringLiteral("Connection reset by peer"))),
         WalletDataState::networkError},
        {"upper case", std::make_exception_ptr(AppError(QStringLiteral("CONNECTION refused"))), WalletDataState::networkError},
        {"mixed case", std::make_exception_ptr(std::runtime_error("ConNecTion closed")), WalletDataState::networkError},
        {"host lookup", std::make_exception_ptr(AppError(QStringLiteral("Failed host lookup: 'rpc.example'"))),
         WalletDataState::networkError},
        {"time-out type", std::make_exception_ptr(TimeoutException(QStringLiteral("slow"))), WalletDataState::networkError},
        {"tls", std::make_exception_ptr(FormatError(QStringLiteral("SSL HandShake failed"))), WalletDataState::networkError},
        {"other text", std::make_exception_ptr(AppError(QStringLiteral("Token list answer was malformed"))),
         WalletDataState::partialError},
        {"rate limit", std::make_exception_ptr(AppError(QStringLiteral("HTTP 429: Too Many Requests"))),
         WalletDataState::partialError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeWallet();
        // Replaces the whole table, so exactly one failure is active per case. The loopback
        // request itself succeeds first, and the scripted error is thrown after it.
        failures = {{kBalances, c.error}};
        await(wallet->refreshWalletData(false));
        EXPECT_EQ(wallet->dataState(), c.state);
        EXPECT_TRUE(wallet->refreshHadError());
        EXPECT_FALSE(wallet->isRefreshingData());
        wallet.reset();
    }
}

TEST_F(WalletProviderRefreshTest, ABalanceNodeThatNeverAnswersEndsThePassWithNetworkError)
{
    makeWallet();
    balancesAnswer.delayMs = 2000;
    // The answer would come after 2000 ms, so the client gives up at 100 ms and runLoad throws
    // TimeoutException, which the pass reports as a network error.
    balancesTimeout = 100ms;
    await(wallet->refreshWalletData(true));
    EXPECT_EQ(wallet->dataState(), WalletDataState::networkError);

    // A new response object also drops the 2000 ms delay, so the next answer fits within the 100
    // ms limit that is still in force.
    balancesAnswer = ScriptedResponse::json("{}");
    await(wallet->refreshWalletData(true));
    EXPECT_EQ(wallet->dataState(), WalletDataState::loaded);
}

TEST_F(WalletProviderRefreshTest, ABackgroundFailureCountsInThePassRunningWhenItArrives)
{
    makeWallet();
    // Each pass's history load fails 40 ms after it started: the first pass has ended by then
    // and the queued one is holding its balance load open.
    lateFailures.insert(kHistory, std::make_exception_ptr(AppError(QStringLiteral("Explorer answer was malformed"))));
    // The delay must stay well above the 40 ms pause. Roughly, the first pass ends at 150 ms, its
    // history load fails near 190 ms, the queued pass ends near 300 ms and its own history load
    // fails near 340 ms.
    balancesAnswer.delayMs = 150;
    Completion& first = track(wallet->refreshWalletData(false));
    // The second request has to be made while the first pass is in flight; otherwise it would
    // start a pass of its own instead of being queued.
    ASSERT_TRUE(spinUntil([&] { return balanceRequests() == 1; }));
    track(wallet->refreshWalletData(false));
    ASSERT_TRUE(spinUntil([&] { return allDone(); }));
    EXPECT_FALSE(first.error);
    // The first pass ended clean; the queued pass took the first pass's late failure.
    ASSERT_EQ(statesDuringBalances.size(), 2);
    // The state noted at the start of the queued pass is the one the first pass ended with.
    EXPECT_EQ(statesDuringBalances.at(1), WalletDataState::loaded);
    EXPECT_EQ(wallet->dataState(), WalletDataState::partialError);

    // The queued pass's own failure arrives with no pass running: it changes no state.
    ASSERT_TRUE(spinUntil([&] { return lateFailuresThrown == 2; }));
    // The counter goes up just before the exception is thrown, so the wallet gets a moment to
    // handle it before the state is checked.
    spinFor(5ms);
    EXPECT_EQ(wallet->dataState(), WalletDataState::partialError);
    lateFailures.clear();
    await(wallet->refreshWalletData(false));
    // A failure that arrived between passes is not carried over: the next pass ends as loaded.
    EXPECT_EQ(wallet->dataState(), WalletDataState::loaded);
}

// ---- token auto-discovery -------------------------------------------------------------------

TEST_F(WalletProviderRefreshTest, AutoDiscoveryRunsAfterAFullPassOnlyForANewChainOrWhenAsked)
{
    struct Case {
        const char* name;
        std::optional<qint64> lastDiscoveryChainId;
        bool requested;
        qint64 chainId;
        bool started;
    };
    // Discovery starts when the last discovered chain is missing or differs from the selected one
    // (56 against 1), or when it was asked for. The Solana case has no earlier discovery either,
    // yet starts nothing.
    const QList<Case> cases{
        {"same chain, not asked", 1, false, 1, false},
        {"never discovered", std::nullopt, false, 1, true},
        {"asked", 1, true, 1, true},
        {"other chain", 56, false, 1, true},
        {"non-EVM chain", std::nullopt, false, PseudoChainId::solana, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeWallet();
        loads.clear();
        access().selectChainInPlace(wallet->chainModelForChainId(c.chainId));
        access().setLastDiscoveryChainId(c.lastDiscoveryChainId);
        access().setTokenDiscoveryRequested(c.requested);
        await(wallet->refreshWalletData(false));
        // Discovery is launched after the pass, so it gets time to reach the hook. The cases that
        // expect none need the wait too, or they could pass by checking too early.
        spinFor(10ms);
        EXPECT_EQ(count(QStringLiteral("token discovery")), c.started ? 1 : 0);
        // The chain is recorded even when discovery does not start, as for Solana. The hook only
        // notes the label here and does not run the discovery load, so the value comes from the
        // pass itself.
        EXPECT_EQ(wallet->lastDiscoveryChainId(), c.chainId);
        EXPECT_FALSE(wallet->tokenDiscoveryRequested());
        wallet.reset();
    }
}

TEST_F(WalletProviderRefreshTest, AQuickPassNeverStartsDiscovery)
{
    makeWallet();
    // A full pass has to come first, because a quick request with none behind it would be treated
    // as full.
    await(wallet->refreshWalletData(false));
    access().setTokenDiscoveryRequested(true);
    // Removes what the full pass recorded; on a wallet that has never discovered tokens, that can
    // include a discovery of its own.
    loads.clear();
    await(wallet->refreshWalletData(true));
    EXPECT_EQ(count(QStringLiteral("token discovery")), 0);
    // The request is kept, not dropped, so a later full pass can still act on it.
    EXPECT_TRUE(wallet->tokenDiscoveryRequested());
}

} // namespace
} // namespace corvane
