// The WalletConnect state over a real wallet state and the scripted client: the debounced
// start, one initialisation at a time, the project id arriving later, the announcements of
// account and chain changes, the resume check and the domain matching.
#include "core/chain_registry.h"
#include "core/crypto/secret_bytes.h"
#include "state/wallet_connect_provider.h"
#include "state/wallet_provider.h"
#include "support/wallet_provider_test_access.h"
#include "support/latch.h"
#include "support/wallet_provider_transfers_test_access.h"
#include "wc_service_fixture.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Drives a WalletConnectProvider over a real WalletProvider, with hooks that count each project id
// read, service and client. init() reads the project id, has the factory build a service, and the
// service opens a fake client filled with initialSessions, to which the fixture keeps a raw
// pointer for checking events and disconnects. The project id, the sessions and the two gates are
// read during a start, so a test sets them before calling init(), and calls unlock() first because
// a start needs an address. A closed gate holds a start at a known point, so that another call can
// overtake it.
class ProviderTest : public WcServiceTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since the preferences and the clock used below come from it.
        WcServiceTest::SetUp();
        // The registry is a process-wide singleton; the reset drops what an earlier test left in
        // it.
        ChainRegistry::resetInstanceForTests();
        // Written before the wallet state is built, so that the chains already count as validated
        // at the test clock's present time.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        walletState = std::make_unique<WalletProvider>(withoutPassLoads());
        // The wallet state loads asynchronously. Changing its account or chain before it has
        // finished would race with that loading.
        ASSERT_TRUE(spinUntil([&] { return !walletState->isBootstrapping(); }));
        provider = std::make_unique<WalletConnectProvider>();
        provider->setProjectIdReader([this]() -> QCoro::Task<QString> {
            // Counted before the wait, so a test can tell that a start has reached this point
            // while it is still held.
            ++projectReads;
            // Copied before the wait: a start that is held goes on with the id it read, even if
            // the test changes projectId in the meantime.
            const QString id = projectId;
            if (readGate) {
                // The coroutine waits on a future taken from the latch and does not look at
                // readGate again, so a test may clear that member and let later starts pass while
                // this one still waits.
                QFuture<void> opened = readGate->opened();
                co_await std::move(opened);
            }
            co_return id;
        });
        provider->setServiceFactory([this](WalletProvider*) {
            ++servicesMade;
            auto made = std::make_unique<ReownWalletService>(
                wallet, WalletConnectServiceSettings{},
                [this](QString, WcMetadata) -> QCoro::Task<std::unique_ptr<WalletConnectClient>> {
                    // Like the project id count, this rises before the gate, which lets a test see
                    // that the opening has begun.
                    ++clientsMade;
                    auto fake = std::make_unique<FakeWalletConnectClient>();
                    fake->relayUp = true;
                    fake->sessions = initialSessions;
                    // The log is shared with the fixture, so shut-downs can still be read after
                    // the client itself is gone.
                    fake->shutDownLog = shutDowns;
                    // Set before the wait so that it points to the client created last. Set
                    // afterwards, an old start that resumes late would overwrite the next wallet's
                    // client. The pointer owns nothing and is valid only while that client lives.
                    client = fake.get();
                    if (openGate) {
                        // The relay answers late: the client exists, with the stores' sessions.
                        QFuture<void> opened = openGate->opened();
                        co_await std::move(opened);
                    }
                    co_return std::unique_ptr<WalletConnectClient>(std::move(fake));
                });
            return made;
        });
    }
    void TearDown() override
    {
        // The check is needed because SetUp() can stop at its assertion before a provider exists.
        if (provider) provider->dispose();
        provider.reset();
        drainEvents();
        // Goes after the provider, which was handed a raw pointer to it, and after the events
        // still queued have run.
        walletState.reset();
        spinFor(5ms);
        ChainRegistry::resetInstanceForTests();
        WcServiceTest::TearDown();
    }
    // Gives the wallet state the fake wallet's key and with it an address, without which init()
    // does nothing.
    void unlock()
    {
        WalletProviderTransfersTestAccess{*walletState}.unlockWith(FakeWcWallet::key());
    }
    // Counts on the current client only, so the number starts again from zero when a new client is
    // made; with no client yet it is zero.
    int eventsNamed(const QString& name) const
    {
        if (!client) return 0;
        return static_cast<int>(std::count_if(client->events.begin(), client->events.end(),
                                              [&](const FakeWalletConnectClient::Event& e) { return e.name == name; }));
    }

    std::unique_ptr<WalletProvider> walletState;
    std::unique_ptr<WalletConnectProvider> provider;
    QString projectId = QStringLiteral("project");
    int projectReads = 0;
    int servicesMade = 0;
    /// When set, the project id read or the client's opening waits until the test opens it.
    std::shared_ptr<Latch> readGate;
    std::shared_ptr<Latch> openGate;
    /// Every client's shut-downs, also of one the service never took up.
    std::shared_ptr<QList<int>> shutDowns = std::make_shared<QList<int>>();
};

TEST_F(ProviderTest, StartsOnce700MsAfterTheLastChangeThatLeavesAnAddress)
{
    // No address: nothing is scheduled, and a direct start does nothing either.
    provider->scheduleInit(walletState.get());
    // Longer than the 700 ms delay, so a start that had been scheduled would have run by now.
    advance(1000);
    await(provider->init(walletState.get()));
    EXPECT_EQ(projectReads, 0);

    unlock();
    provider->scheduleInit(walletState.get());
    advance(200);
    provider->scheduleInit(walletState.get());
    advance(200);
    provider->scheduleInit(walletState.get());
    // The calls came at 0, 200 and 400 ms, and the time is now 1000. Had the first or second call
    // kept its own timer, it would have fired at 700 or 900.
    advance(600);
    EXPECT_EQ(projectReads, 0);
    // Now 1150 ms, just past the 1100 at which the last call falls due.
    advance(150);
    ASSERT_TRUE(spinUntil([&] { return provider->isReady(); }));
    EXPECT_EQ(projectReads, 1);
    EXPECT_EQ(clientsMade, 1);

    // A change without an address cancels a pending start.
    provider->scheduleInit(walletState.get());
    // The start scheduled just before is still pending when the address disappears; the next
    // scheduleInit() call has to cancel it as well as schedule nothing.
    WalletProviderTestAccess{*walletState}.setAddress(std::nullopt);
    provider->scheduleInit(walletState.get());
    advance(1000);
    EXPECT_EQ(projectReads, 1);
}

TEST_F(ProviderTest, TwoStartsAtOnceMakeOneClientAndTheProjectIdMayComeLater)
{
    unlock();
    projectId.clear();
    await(provider->init(walletState.get()));
    // Without a project id the service is made but opens no client, so the provider is not ready
    // and lists no sessions.
    EXPECT_EQ(servicesMade, 1);
    EXPECT_FALSE(provider->isReady());
    EXPECT_TRUE(provider->sessions().isEmpty());
    // A second try with the id still missing must neither fail nor open a client. The count at the
    // end shows that it reused the service too.
    await(provider->init(walletState.get()));
    EXPECT_EQ(clientsMade, 0);

    projectId = QStringLiteral("project");
    auto first = provider->init(walletState.get());
    // QCoro tasks begin running when they are called, not when they are awaited, so both starts
    // are under way before either is waited for.
    auto second = provider->init(walletState.get());
    await(std::move(first));
    await(std::move(second));
    EXPECT_TRUE(provider->isReady());
    // Still the service from the first attempt: the late project id only added the client it
    // lacked.
    EXPECT_EQ(servicesMade, 1);
    EXPECT_EQ(clientsMade, 1);
}

TEST_F(ProviderTest, AnAccountAndANetworkSwitchEachReachTheDappOnce)
{
    unlock();
    // A session has to exist from the start, or there would be no dApp to tell and the counts
    // would stay at zero.
    initialSessions = {wcSession(QStringLiteral("t1"), nowSeconds() + 86400)};
    await(provider->init(walletState.get()));
    ASSERT_TRUE(provider->isReady());
    EXPECT_EQ(eventsNamed(QStringLiteral("accountsChanged")), 1);
    EXPECT_EQ(eventsNamed(QStringLiteral("chainChanged")), 1);
    // Nothing has changed since the last start, so nothing is announced again.
    await(provider->init(walletState.get()));
    EXPECT_EQ(eventsNamed(QStringLiteral("accountsChanged")), 1);
    EXPECT_EQ(eventsNamed(QStringLiteral("chainChanged")), 1);

    WalletProviderTestAccess{*walletState}.setCurrentChain(walletState->chainModelForChainId(10));
    await(provider->init(walletState.get()));
    // The second call checks that the new chain was remembered as announced: the count goes from 1
    // to 2, not 3.
    await(provider->init(walletState.get()));
    EXPECT_EQ(eventsNamed(QStringLiteral("chainChanged")), 2);
    // Chain ids are announced as hex text, so 10 becomes 0xa.
    EXPECT_EQ(client->events.last().data, QJsonValue(QStringLiteral("0xa")));
    EXPECT_EQ(eventsNamed(QStringLiteral("accountsChanged")), 1);

    // Another private key means another address; the chain stays as it was.
    WalletProviderTransfersTestAccess{*walletState}.switchAccountTo(EvmPrivateKey(SecretBytes(QByteArray(32, '\x07'))));
    await(provider->init(walletState.get()));
    EXPECT_EQ(eventsNamed(QStringLiteral("accountsChanged")), 2);
}

TEST_F(ProviderTest, ResumingEndsTheExpiredSessionAndKeepsTheLiveOne)
{
    unlock();
    initialSessions = {wcSession(QStringLiteral("live"), nowSeconds() + 86400),
                       wcSession(QStringLiteral("old"), nowSeconds() + 10)};
    await(provider->init(walletState.get()));
    ASSERT_TRUE(provider->isReady());
    // 20 seconds pass: the old session, with 10 to live, is 10 seconds over, while the live one
    // has 86380 left.
    clock->advance(20000);
    int changes = 0;
    QObject::connect(provider.get(), &WalletConnectProvider::changed, [&] { ++changes; });
    // Pausing first makes the next line a real change of state, which is what sets off the check.
    AppLifecycle::instance().setState(AppLifecycleState::paused);
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    ASSERT_TRUE(spinUntil([&] { return !client->disconnected.isEmpty(); }));
    // Both the topic and the code are compared, and a single entry shows that the live session was
    // left alone.
    EXPECT_EQ(client->disconnected, (QList<QPair<QString, int>>{{QStringLiteral("old"), 6001}}));
    // How often the provider reports a change on resuming is left open; it must do so at least
    // once.
    EXPECT_GE(changes, 1);
}

TEST_F(ProviderTest, SessionForDomainMatchesTheHostItsParentsAndChildrenWithinOneRegistrableDomain)
{
    EXPECT_EQ(WalletConnectProvider::normalizeDomain(QStringLiteral(" HTTPS://WWW.App.Example:8443/path?q=1 ")),
              QStringLiteral("app.example"));
    EXPECT_EQ(WalletConnectProvider::normalizeDomain(QStringLiteral("  ")), QString());
    EXPECT_EQ(WalletConnectProvider::normalizeDomain(QStringLiteral("example.com/x")), QStringLiteral("example.com"));
    // Each row pairs a session's URL with a domain being visited. notexample.com ends in
    // example.com but not at a dot, so it is a different site. github.io is itself a public
    // suffix, which makes alice.github.io and bob.github.io separate sites, while
    // app.alice.github.io still belongs to alice.
    struct Case {
        const char* sessionUrl;
        const char* domain;
        bool matches;
    } cases[] = {
        {"https://example.com", "https://www.example.com/swap", true},
        {"https://example.com", "app.example.com", true},
        {"https://app.example.com", "example.com", true},
        {"https://example.com:8080", "EXAMPLE.com", true},
        {"https://notexample.com", "example.com", false},
        {"https://example.com", "notexample.com", false},
        {"", "example.com", false},
        // A public suffix is no site: it covers nothing, not even itself.
        {"https://com", "example.com", false},
        {"https://com", "com", false},
        {"https://example.com", "com", false},
        {"https://co.uk", "shop.co.uk", false},
        {"https://shop.co.uk", "pay.shop.co.uk", true},
        {"https://github.io", "alice.github.io", false},
        {"https://alice.github.io", "bob.github.io", false},
        {"https://alice.github.io", "app.alice.github.io", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionUrl + std::string(" / ") + c.domain);
        // Only the visited domain is normalised by the caller; the session's URL goes in as the
        // dApp gave it.
        EXPECT_EQ(WalletConnectProvider::sessionMatchesDomain(QString::fromLatin1(c.sessionUrl),
                                                              WalletConnectProvider::normalizeDomain(QString::fromLatin1(c.domain))),
                  c.matches);
    }

    unlock();
    initialSessions = {wcSession(QStringLiteral("t1"), nowSeconds() + 86400)};
    // Before the first start there are no sessions to search, and the lookup gives an empty result
    // instead of failing.
    EXPECT_FALSE(provider->sessionForDomain(QStringLiteral("dapp.example")));
    await(provider->init(walletState.get()));
    ASSERT_TRUE(provider->sessionForDomain(QStringLiteral("https://www.dapp.example/page")));
    EXPECT_EQ(provider->sessionForDomain(QStringLiteral("https://www.dapp.example/page"))->topic, QStringLiteral("t1"));
    EXPECT_FALSE(provider->sessionForDomain(QString()));
}

TEST_F(ProviderTest, ApprovalsGoToThePresenterAndWithoutOneAreANo)
{
    unlock();
    initialSessions = {wcSession(QStringLiteral("t1"), nowSeconds() + 86400)};
    await(provider->init(walletState.get()));
    ASSERT_TRUE(provider->service());
    WalletConnectApprovalRequest request;
    request.title = QStringLiteral("WalletConnect Sign Message");
    request.message = QString(1000, u'x');
    // With nobody to show the question, the answer is a refusal, so nothing can be approved
    // unseen.
    EXPECT_FALSE(await(provider->service()->requestApproval(request)));

    QList<WalletConnectApprovalRequest> shown;
    provider->setApprovalPresenter([&](WalletConnectApprovalRequest asked) -> QCoro::Task<bool> {
        shown << asked;
        co_return true;
    });
    EXPECT_TRUE(await(provider->service()->requestApproval(request)));
    ASSERT_EQ(shown.size(), 1);
    // The long message arrives uncut, so whoever shows it has the full text the user is agreeing
    // to.
    EXPECT_EQ(shown.front().message.size(), 1000);

    // A screen's handler takes over, and hands back when removed.
    ScriptedApprovals screen;
    // The screen refuses while the presenter would accept, so the answer alone tells which of them
    // was asked.
    screen.answerAtOnce = false;
    provider->setApprovalHandler(screen.handler());
    EXPECT_FALSE(await(provider->service()->requestApproval(request)));
    provider->setApprovalHandler({});
    EXPECT_TRUE(await(provider->service()->requestApproval(request)));
    // Two calls for the presenter and one for the screen: no request was shown in both places.
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(screen.asked.size(), 1);
}

TEST_F(ProviderTest, DisconnectAllGoesOnPastADappThatCannotBeToldAndSaysSo)
{
    unlock();
    initialSessions = {wcSession(QStringLiteral("a"), nowSeconds() + 86400), wcSession(QStringLiteral("b"), nowSeconds() + 86400),
                       wcSession(QStringLiteral("c"), nowSeconds() + 86400)};
    await(provider->init(walletState.get()));
    ASSERT_EQ(provider->sessions().size(), 3);
    // Only one of the three disconnects fails, which is where the "1 of 3" in the message comes
    // from.
    client->failNext(QStringLiteral("relay down"));
    try {
        await(provider->disconnectAll());
        ADD_FAILURE() << "an undelivered disconnect was not reported";
    } catch (const WalletConnectPeerNotToldError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Disconnected here, but 1 of 3 dApps could not be told. They may still show the "
                                                  "wallet as connected."));
    }
    // The fake lists the failed attempt too, so three entries show that the loop went on after the
    // error.
    EXPECT_EQ(client->disconnected.size(), 3);
    // The undelivered session is dropped here as well; the error reports it but does not keep it.
    EXPECT_TRUE(provider->sessions().isEmpty());
    EXPECT_TRUE(provider->sessionSnapshots().isEmpty());
}

TEST_F(ProviderTest, WalletRemovalEndsTheServiceAndTheNextWalletStartsAClientOfItsOwn)
{
    unlock();
    initialSessions = {wcSession(QStringLiteral("a"), nowSeconds() + 86400)};
    await(provider->init(walletState.get()));
    ASSERT_TRUE(provider->isReady());
    // A log of its own for this client. It is also held by the test, as the client may be gone by
    // the time it is read.
    auto log = std::make_shared<QList<int>>();
    client->shutDownLog = log;
    await(provider->endForWalletRemoval());
    // One shut-down with 6000, the code for a user's own disconnect.
    EXPECT_EQ(*log, QList<int>{6000});
    EXPECT_FALSE(provider->isReady());
    EXPECT_TRUE(provider->sessions().isEmpty());
    drainEvents();

    // A wallet set up afterwards: a new service and client, and no old dApp hears of it.
    initialSessions.clear();
    await(provider->init(walletState.get()));
    EXPECT_TRUE(provider->isReady());
    // One before the removal and one after, so the ended service was not taken up again.
    EXPECT_EQ(servicesMade, 2);
    EXPECT_EQ(clientsMade, 2);
    EXPECT_TRUE(client->events.isEmpty());
}

// A removal while a start is still under way: wherever the start waits, the removed wallet
// gets no client that stays, and the next wallet's start is not swallowed by the old one.
TEST_F(ProviderTest, ARemovalDuringAStartLeavesNoClientOfTheRemovedWalletAndTheNextWalletStartsItsOwn)
{
    unlock();
    enum class WaitsAt { projectId, relay };
    for (const WaitsAt waitsAt : {WaitsAt::projectId, WaitsAt::relay}) {
        SCOPED_TRACE(waitsAt == WaitsAt::projectId ? "waits for the project id" : "waits for the relay");
        // Each round starts from no service.
        await(provider->endForWalletRemoval());
        drainEvents();
        // The counters run on through both rounds, so each round compares against its own starting
        // values.
        const int servicesBefore = servicesMade;
        const int clientsBefore = clientsMade;
        const int readsBefore = projectReads;
        // Ending the previous round's service may have logged a shut-down, which must not count in
        // this round.
        shutDowns->clear();
        initialSessions = {wcSession(QStringLiteral("old"), nowSeconds() + 86400)};
        auto gate = std::make_shared<Latch>();
        (waitsAt == WaitsAt::projectId ? readGate : openGate) = gate;
        auto starting = provider->init(walletState.get());
        // Waits until the start is truly held at the chosen point. Removing the wallet earlier
        // would test a start that had not got that far.
        ASSERT_TRUE(spinUntil([&] {
            return waitsAt == WaitsAt::projectId ? projectReads == readsBefore + 1 : clientsMade == clientsBefore + 1;
        }));

        await(provider->endForWalletRemoval());
        // The next wallet asks to start while the old start still waits.
        readGate.reset();
        openGate.reset();
        initialSessions.clear();
        // Called while the old start is still held, so it must not be taken for a duplicate and
        // joined to it.
        auto next = provider->init(walletState.get());
        // The old start resumes only now, after the removal and after the next start was
        // requested, and has to find that it is no longer wanted.
        gate->open();
        await(std::move(starting));
        await(std::move(next));

        // A client that opened for the removed wallet ended its sessions and forgot them.
        EXPECT_EQ(*shutDowns, waitsAt == WaitsAt::relay ? QList<int>{6000} : QList<int>{});
        ASSERT_TRUE(provider->isReady());
        EXPECT_FALSE(provider->isInitializing());
        // A start held at the project id has not reached the factory, so only the next wallet's
        // service is made. One held at the relay already has its service and client, and the next
        // wallet's come on top.
        EXPECT_EQ(servicesMade - servicesBefore, waitsAt == WaitsAt::projectId ? 1 : 2);
        EXPECT_EQ(clientsMade - clientsBefore, waitsAt == WaitsAt::projectId ? 1 : 2);
        EXPECT_TRUE(provider->sessions().isEmpty());
        // These look at the next wallet's client. The old session existed only in the other one,
        // so nothing may have been sent from here.
        EXPECT_TRUE(client->disconnected.isEmpty());
        EXPECT_TRUE(client->events.isEmpty()) << "an old dApp heard of the next wallet";
    }
}

TEST_F(ProviderTest, PairingBeforeAnyStartFails)
{
    try {
        // The error names the absent service, so the call fails for want of a start and not
        // because of the link.
        await(provider->pairUri(QStringLiteral("wc:abc@2?relay-protocol=irn&symKey=00")));
        ADD_FAILURE() << "paired without a service";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("WalletConnect not initialised"));
    }
}

} // namespace
} // namespace corvane::test
