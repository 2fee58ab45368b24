// The WalletConnect service's start, reconnect schedule, lifecycle reaction and approval
// gateway over the scripted fake client on the fake clock.
#include "wc_service_fixture.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// The coroutine keeps its own share of the result slot, so writing the answer stays valid even if
// the test has dropped its pointer by then.
QCoro::Task<void> collect(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> out)
{
    const bool value = co_await std::move(task);
    *out = value;
}

// Starts a request without waiting for it. An empty optional means that the answer is still open,
// which await() could not show because it returns only once there is one.
std::shared_ptr<std::optional<bool>> launch(QCoro::Task<bool> task)
{
    auto out = std::make_shared<std::optional<bool>>();
    // A QCoro task runs up to its first suspension when it is called, and goes on after the task
    // object is dropped. Discarding it therefore does not cancel the request.
    static_cast<void>(collect(std::move(task), out));
    return out;
}

// The text is the same unless a test passes another one, so two of these requests differ by their
// topic alone.
WalletConnectApprovalRequest signRequest(const QString& topic, const QString& message = QStringLiteral("Sign hello"))
{
    return {QStringLiteral("WalletConnect Sign Message"), message, QStringLiteral("personal_sign"), topic,
            QStringLiteral("Test dApp"), QStringLiteral("dapp.example")};
}

using ServiceStartTest = WcServiceTest;

TEST_F(ServiceStartTest, StartsOnceWithTheWalletIdentityAndRegistersEveryNetwork)
{
    makeService();
    // A missing or blank project id is not an error: init returns, no client is made and the
    // service stays stopped.
    await(service->init(std::nullopt));
    await(service->init(QStringLiteral("  ")));
    EXPECT_FALSE(service->isStarted());
    EXPECT_EQ(clientsMade, 0);
    EXPECT_THROW(await(service->pairUri(QStringLiteral("wc:abc@2"))), StateError);

    await(service->init(QStringLiteral("project")));
    // A second init on a running service changes nothing, which the count of one client below
    // confirms.
    await(service->init(QStringLiteral("project")));
    ASSERT_TRUE(service->isStarted());
    EXPECT_EQ(clientsMade, 1);
    EXPECT_EQ(madeWith.name, QStringLiteral("Corvane"));
    EXPECT_EQ(madeWith.description, QStringLiteral("EVM wallet with multi-chain support"));
    EXPECT_EQ(madeWith.redirectNative, QStringLiteral("corvaneevm://"));
    EXPECT_FALSE(madeWith.url.isEmpty());
    EXPECT_FALSE(madeWith.redirectUniversal.isEmpty());
    EXPECT_EQ(madeWith.icons.size(), 1);
    EXPECT_EQ(service->transportState(), WalletConnectTransportState::connected);
    EXPECT_TRUE(service->isHealthTimerActive());

    EXPECT_EQ(client->accounts, (QStringList{QStringLiteral("eip155:1:") + kWcAddress, QStringLiteral("eip155:10:") + kWcAddress,
                                             QStringLiteral("eip155:56:") + kWcAddress,
                                             QStringLiteral("eip155:1337:") + kWcAddress}));
    EXPECT_EQ(client->emitters.first(2), (QStringList{QStringLiteral("eip155:1|accountsChanged"),
                                                      QStringLiteral("eip155:1|chainChanged")}));
    // Four networks with two events each, accountsChanged and chainChanged, make eight.
    EXPECT_EQ(client->emitters.size(), 8);

    await(service->pairUri(QStringLiteral("  wc:abc@2?relay-protocol=irn&symKey=00 \n")));
    // Spaces and the line break around the URI are cut off before the client sees it.
    EXPECT_EQ(client->pairedUris, QStringList{QStringLiteral("wc:abc@2?relay-protocol=irn&symKey=00")});
}

TEST_F(ServiceStartTest, AFailedStartLeavesItStoppedAndRetryable)
{
    failStart = true;
    makeService();
    EXPECT_THROW(await(service->init(QStringLiteral("project"))), SocketException);
    EXPECT_FALSE(service->isStarted());
    // The same service object is used again, so a failed init must not leave it half started.
    failStart = false;
    await(service->init(QStringLiteral("project")));
    EXPECT_TRUE(service->isStarted());
}

TEST_F(ServiceStartTest, AnUnchangedTransportStateCallsNothing)
{
    start();
    changes = 0;
    Q_EMIT client->relayConnected();
    // Runs the loop first, because a change reported late would otherwise slip past the check.
    drainEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(service->transportState(), WalletConnectTransportState::connected);
}

// A live session is needed for the service to try again at all. Without one, a lost relay leads
// straight to the disconnected state, as the last test of this group shows.
class ReconnectTest : public WcServiceTest {
protected:
    void SetUp() override
    {
        WcServiceTest::SetUp();
        initialSessions = {wcSession(QStringLiteral("live"), nowSeconds() + 7 * 86400)};
    }
    // Moves the clock to just before the attempt is due (nothing happens), then onto it.
    void expectAttemptAfter(qint64 delayMs, int attempt)
    {
        // The attempt number counts the relay connects of the whole test, not the steps of the
        // delay. After a reset the two differ: attempt 4 can come after 1000 ms.
        advance(delayMs - 1);
        EXPECT_EQ(client->relayConnects, attempt - 1) << "attempt " << attempt << " came early";
        clock->advance(1);
        EXPECT_TRUE(spinUntil([&] { return client->relayConnects == attempt; })) << "attempt " << attempt;
    }
};

TEST_F(ReconnectTest, FailuresAreRetried1To16SecondsApartThenStop)
{
    relayUpAtStart = false;
    start();
    EXPECT_EQ(service->transportState(), WalletConnectTransportState::reconnecting);
    // Far more failures than attempts, so none of the tries can succeed by chance of the count.
    client->failingConnects = 100;
    // Five attempts spread over 31 s in total, each delay twice the one before.
    const qint64 delays[] = {1000, 2000, 4000, 8000, 16000};
    for (int i = 0; i < 5; ++i) expectAttemptAfter(delays[i], i + 1);
    // The fifth connect has been counted, but its failure may still be on its way through the
    // loop, so the state gets a moment to settle.
    spinFor(milliseconds(15));
    EXPECT_EQ(service->transportState(), WalletConnectTransportState::disconnected);
    EXPECT_FALSE(service->isReconnectPending());

    // Neither a return to the foreground nor the state's own check starts a sixth.
    AppLifecycle::instance().setState(AppLifecycleState::hidden);
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    await(service->ensureTransportReady());
    Q_EMIT client->relayDisconnected();
    // 60 s is longer than the 30 s upper bound of the delay, so an attempt that had been scheduled
    // would have come due.
    advance(60000);
    EXPECT_EQ(client->relayConnects, 5);
    EXPECT_FALSE(service->isReconnectPending());
    EXPECT_EQ(service->transportState(), WalletConnectTransportState::disconnected);
}

TEST_F(ReconnectTest, AConnectInBetweenResetsTheDelay)
{
    start();
    // The first two attempts use up the failures, so the third connects.
    client->failingConnects = 2;
    client->relayUp = false;
    Q_EMIT client->relayDisconnected();
    EXPECT_EQ(service->transportState(), WalletConnectTransportState::reconnecting);
    expectAttemptAfter(1000, 1);
    expectAttemptAfter(2000, 2);
    expectAttemptAfter(4000, 3);  // this one connects
    EXPECT_TRUE(spinUntil([&] { return service->transportState() == WalletConnectTransportState::connected; }));
    // The counter returns to zero on a connect. This is what brings the next delay back to 1000
    // ms.
    EXPECT_EQ(service->reconnectAttempts(), 0);

    client->relayUp = false;
    client->failingConnects = 1;
    Q_EMIT client->relayDisconnected();
    // The fourth connect of the test is the first one after the new loss. Without the reset it
    // would come after 8000 ms.
    expectAttemptAfter(1000, 4);
}

TEST_F(ReconnectTest, ALossWhileInactiveWaitsForTheResume)
{
    start();
    AppLifecycle::instance().setState(AppLifecycleState::inactive);
    // Leaving the foreground stops the health timer as well as the reconnects.
    EXPECT_FALSE(service->isHealthTimerActive());
    client->relayUp = false;
    Q_EMIT client->relayDisconnected();
    // The state changes at once, but no attempt is scheduled while the app is inactive.
    EXPECT_EQ(service->transportState(), WalletConnectTransportState::reconnecting);
    advance(60000);
    EXPECT_EQ(client->relayConnects, 0);
    EXPECT_FALSE(service->isReconnectPending());

    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    EXPECT_TRUE(service->isReconnectPending());
    EXPECT_TRUE(service->isHealthTimerActive());
    // The delay counts from the resume. The 60 s spent inactive do not make the attempt due at
    // once.
    expectAttemptAfter(1000, 1);
    EXPECT_TRUE(spinUntil([&] { return service->transportState() == WalletConnectTransportState::connected; }));
}

TEST_F(ReconnectTest, WithoutSessionsALossIsPlainlyDisconnected)
{
    // SetUp has put a live session here, so it has to be removed before the start.
    initialSessions.clear();
    start();
    Q_EMIT client->relayDisconnected();
    EXPECT_EQ(service->transportState(), WalletConnectTransportState::disconnected);
    EXPECT_FALSE(service->isReconnectPending());
}

TEST(ReconnectDelayTest, DoublesWithinItsBounds)
{
    // The delay depends on the attempt number alone, so a service without a wallet that was never
    // started is enough.
    ReownWalletService service(nullptr);
    // The delay is 1000 ms doubled for each attempt after the first: attempt 5 gives 1000 * 16 =
    // 16000. Attempt 6 would give 32000 and is held at 30000, and attempt 40 stays there too.
    // Attempt 0 is treated like the first.
    const std::pair<int, qint64> cases[] = {{0, 1000}, {1, 1000}, {2, 2000}, {5, 16000}, {6, 30000}, {40, 30000}};
    for (const auto& [attempt, delay] : cases) EXPECT_EQ(service.reconnectDelay(attempt).count(), delay) << attempt;
}

// The scripted approvals are not connected to the service here. Each test chooses whether they act
// as the screen handler, the global one or not at all.
class ApprovalGatewayTest : public WcServiceTest {
protected:
    ScriptedApprovals approvals;
};

TEST_F(ApprovalGatewayTest, WithoutAHandlerEveryAnswerIsNo)
{
    start();
    auto answer = launch(service->requestApproval(signRequest(QStringLiteral("t1"))));
    // The answer is there without running the event loop, so a request that nobody can show does
    // not wait.
    ASSERT_TRUE(answer->has_value());
    EXPECT_FALSE(**answer);
}

TEST_F(ApprovalGatewayTest, TheScreenHandlerComesFirstAndFailuresMeanNo)
{
    start();
    ScriptedApprovals global;
    service->globalApprovalHandler = global.handler();
    service->approvalHandler = approvals.handler();
    EXPECT_TRUE(await(service->requestApproval(signRequest(QStringLiteral("t1")))));
    EXPECT_EQ(approvals.asked.size(), 1);
    EXPECT_TRUE(global.asked.isEmpty());
    EXPECT_EQ(approvals.asked[0].method, std::optional<QString>(QStringLiteral("personal_sign")));
    EXPECT_EQ(approvals.asked[0].topic, QStringLiteral("t1"));

    // A handler that fails counts as a no. The request is not passed on to the global handler,
    // whose count of one below comes from the last request alone.
    approvals.fail = true;
    EXPECT_FALSE(await(service->requestApproval(signRequest(QStringLiteral("t1")))));
    service->approvalHandler = {};
    EXPECT_TRUE(await(service->requestApproval(signRequest(QStringLiteral("t1")))));
    EXPECT_EQ(global.asked.size(), 1);
}

TEST_F(ApprovalGatewayTest, AnUnansweredApprovalIsNoAfter300Seconds)
{
    start();
    // An empty answerAtOnce keeps the prompt open until release() is called.
    approvals.answerAtOnce.reset();
    service->approvalHandler = approvals.handler();
    auto answer = launch(service->requestApproval(signRequest(QStringLiteral("t1"))));
    advance(299000);
    // At 299 s the request is still open; the one second added next reaches the limit of 300 s.
    EXPECT_FALSE(answer->has_value());
    clock->advance(1000);
    ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
    EXPECT_FALSE(**answer);
    approvals.release(true);  // too late: ignored
    drainEvents();
    EXPECT_FALSE(**answer);
}

TEST_F(ApprovalGatewayTest, HiddenSignaturesShareOneAnswerPerSessionAndTextAndKeepTheirMethod)
{
    start();
    service->globalApprovalHandler = approvals.handler();
    AppLifecycle::instance().setState(AppLifecycleState::hidden);
    changes = 0;
    auto first = launch(service->requestApproval(signRequest(QStringLiteral("topic-a"))));
    auto same = launch(service->requestApproval(signRequest(QStringLiteral("topic-a"))));
    auto otherDapp = launch(service->requestApproval(signRequest(QStringLiteral("topic-b"))));
    // The first two requests have the same topic and text and share one entry. The third has the
    // same text but another topic, and approving one dApp must not approve another.
    EXPECT_EQ(service->queuedApprovalCount(), 2);
    // A change is reported for each new entry, and joining an existing one reports none.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(spinUntil([&] { return securityNotices(ReownWalletService::kApprovalPendingTitle) == 2; }));
    EXPECT_TRUE(approvals.asked.isEmpty());

    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    // Three callers get their answer from two prompts, since the shared entry answers both of its
    // callers.
    ASSERT_TRUE(spinUntil([&] { return first->has_value() && same->has_value() && otherDapp->has_value(); }));
    EXPECT_TRUE(**first && **same && **otherDapp);
    ASSERT_EQ(approvals.asked.size(), 2);
    EXPECT_EQ(approvals.asked[0].topic, QStringLiteral("topic-a"));
    EXPECT_EQ(approvals.asked[1].topic, QStringLiteral("topic-b"));
    // The high-risk warning of the method still shows after the wait.
    EXPECT_EQ(approvals.asked[0].method, std::optional<QString>(QStringLiteral("personal_sign")));
    EXPECT_EQ(service->queuedApprovalCount(), 0);
}

// Sharing an answer is right for equal signatures but not for payments: one yes would send the
// money twice. Each of these requests therefore keeps its own entry, even where title, text and
// topic match.
TEST_F(ApprovalGatewayTest, HiddenIdenticalTransactionsAreAskedAndAnsweredOneByOne)
{
    start();
    approvals.answerAtOnce.reset();
    service->globalApprovalHandler = approvals.handler();
    AppLifecycle::instance().setState(AppLifecycleState::hidden);
    // Two sends and two gas warnings that read the same: each is a payment of its own.
    const auto transaction = [](const QString& title) {
        return WalletConnectApprovalRequest{title, QStringLiteral("To: 0xdead\nValue: 0x1"), std::nullopt, QStringLiteral("topic-a"),
                                            QStringLiteral("Test dApp"), QStringLiteral("dapp.example")};
    };
    auto send1 = launch(service->requestApproval(transaction(QStringLiteral("WalletConnect Transaction"))));
    auto send2 = launch(service->requestApproval(transaction(QStringLiteral("WalletConnect Transaction"))));
    auto sign1 = launch(service->requestApproval(transaction(QStringLiteral("WalletConnect Sign Transaction"))));
    auto sign2 = launch(service->requestApproval(transaction(QStringLiteral("WalletConnect Sign Transaction"))));
    EXPECT_EQ(service->queuedApprovalCount(), 4);

    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    const std::shared_ptr<std::optional<bool>> answers[] = {send1, send2, sign1, sign2};
    // The answers are mixed on purpose of the check: if two requests shared one, or if the order
    // were lost, at least one of the four would not match.
    const bool given[] = {true, false, false, true};
    for (int i = 0; i < 4; ++i) {
        // An exact count means that the next prompt appears only after the one before it was
        // answered.
        ASSERT_TRUE(spinUntil([&] { return approvals.asked.size() == i + 1; })) << "prompt " << i;
        EXPECT_FALSE(answers[i]->has_value());
        approvals.release(given[i]);
        ASSERT_TRUE(spinUntil([&] { return answers[i]->has_value(); }));
        EXPECT_EQ(**answers[i], given[i]) << "prompt " << i;
    }
    EXPECT_EQ(service->queuedApprovalCount(), 0);
}

TEST_F(ApprovalGatewayTest, AQueuedApprovalLapsesAfter300SecondsAndIsNotShownLater)
{
    start();
    service->globalApprovalHandler = approvals.handler();
    AppLifecycle::instance().setState(AppLifecycleState::hidden);
    auto answer = launch(service->requestApproval(signRequest(QStringLiteral("t1"))));
    // Set after the request was queued, so that the single change counted below is that of the
    // lapse.
    changes = 0;
    advance(299000);
    EXPECT_FALSE(answer->has_value());
    clock->advance(1000);
    ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
    EXPECT_FALSE(**answer);
    EXPECT_EQ(service->queuedApprovalCount(), 0);
    EXPECT_EQ(changes, 1);
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    drainEvents();
    // Returning to the foreground must not bring up a prompt whose caller already has its no.
    EXPECT_TRUE(approvals.asked.isEmpty());
}

TEST_F(ApprovalGatewayTest, DisposeAnswersQueuedApprovalsNo)
{
    start();
    service->globalApprovalHandler = approvals.handler();
    AppLifecycle::instance().setState(AppLifecycleState::hidden);
    auto answer = launch(service->requestApproval(signRequest(QStringLiteral("t1"))));
    // Disposing has to answer what is still queued, or the callers would wait for a prompt that
    // can no longer come.
    await(service->dispose());
    ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
    EXPECT_FALSE(**answer);
    EXPECT_FALSE(service->isStarted());
    EXPECT_TRUE(service->getSessions().isEmpty());
}

} // namespace
} // namespace corvane::test
