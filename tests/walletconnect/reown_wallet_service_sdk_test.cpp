// The WalletConnect service over our own client against the real dApp SDK through the local
// relay: a proposal approved or declined, the approved accounts, the stored snapshot and
// grant, and a restart that keeps the first sighting.
#include "wc_peers.h"
#include "wc_service_fixture.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The same key builds the proposal and picks the approved namespace out of the settled session.
const QString kNamespaceKey = QStringLiteral("eip155");

// Chain 1337 stands before chain 1 here. The approved accounts are expected in this order, so
// swapping the two would break the account check in the first test.
QJsonObject dappNamespaces()
{
    // eth_sign has to stay in the list: the first test expects it to be marked as high risk, to be
    // granted, and still to be refused when it is used.
    return {{kNamespaceKey,
             QJsonObject{{QStringLiteral("chains"), QJsonArray{QStringLiteral("eip155:1337"), QStringLiteral("eip155:1")}},
                         {QStringLiteral("methods"), QJsonArray{QStringLiteral("eth_sendTransaction"), QStringLiteral("personal_sign"),
                                                                QStringLiteral("eth_sign")}},
                         {QStringLiteral("events"), QJsonArray{QStringLiteral("chainChanged"), QStringLiteral("accountsChanged")}}}}};
}

// Wallet and dApp meet through one relay that the whole suite shares, while the stores, the dApp
// peer and the service are new for each test. SetUp brings up the dApp first, then a service on
// the same relay address. The fixture owns the stores, not the service, so stopService() followed
// by startService() acts as an app restart: a new service object finds what the old one left
// behind.
class ServiceSdkTest : public ::testing::Test {
protected:
    // A relay that does not start is only noted here. SetUp reads the text and decides whether the
    // test is skipped or fails.
    static void SetUpTestSuite()
    {
        relay = new WcRelayPeer;
        startError = relay->start();
    }
    static void TearDownTestSuite()
    {
        delete relay;
        relay = nullptr;
    }
    void SetUp() override
    {
        PreferencesStore::install(preferences);
        // The lifecycle state is shared by the whole process. An approval that arrives while the
        // app is hidden is queued and not asked, so a state left by another test would make
        // propose() wait in vain.
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        // The error text is static and the dApp is started only while it is empty. After one
        // failure, of the relay or of a dApp, the later tests of the suite end here without
        // another try.
        if (startError.isEmpty()) startError = dapp.start();
        if (!startError.isEmpty()) {
            // Both macros return from SetUp, so the service is not made. gtest still runs TearDown
            // after that, which is why stopService() accepts a null service.
            if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_WC_PEERS")) FAIL() << startError.toStdString();
            GTEST_SKIP() << startError.toStdString();
        }
        dapp.call(QStringLiteral("client.init"), {{QStringLiteral("projectId"), QStringLiteral("test-project")},
                                                  {QStringLiteral("relayUrl"), relay->url()}},
                  60000);
        startService();
    }
    void TearDown() override
    {
        // The service is shut down while its preferences store is still installed, so its last
        // work does not meet a missing store.
        stopService();
        PreferencesStore::install(nullptr);
    }

    // Needs a running relay. It can be called again after stopService(), and then works on the
    // same two stores.
    void startService()
    {
        WalletConnectServiceSettings settings;
        settings.relay.relayUrl = relay->url();
        settings.stores = SignClientStores{secure, preferences};
        service = std::make_unique<ReownWalletService>(wallet, settings);
        await(service->init(QStringLiteral("test-project")));
        // A failed ASSERT leaves this helper only, not the test that called it. A test that
        // restarts the service would run on without an approval handler.
        ASSERT_TRUE(service->isStarted());
        // The handler belongs to the service object, so it is set again for each new one. Without
        // a handler a request is answered with no.
        service->globalApprovalHandler = approvals.handler();
    }
    void stopService()
    {
        if (!service) return;
        await(service->dispose());
        service.reset();
        // Gives work that the old service left in the event loop time to finish before another
        // service opens the same stores.
        spinFor(std::chrono::milliseconds(100));
    }

    // The dApp proposes; the wallet pairs and gets asked.
    void propose()
    {
        const QString uri = dapp.call(QStringLiteral("client.connect"), {{QStringLiteral("requiredNamespaces"), dappNamespaces()}}).toString();
        // The spaces around the URI check that pairing trims what a user may have pasted.
        await(service->pairUri(QStringLiteral(" ") + uri + QStringLiteral(" ")));
        // Waits for exactly one prompt in the list. A test that proposes twice has to clear
        // approvals.asked in between, or the second wait runs out at a size of two.
        ASSERT_TRUE(spinUntil([&] { return approvals.asked.size() == 1; }));
    }

    static inline WcRelayPeer* relay = nullptr;
    static inline QString startError;
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::shared_ptr<MemoryPreferencesStore> preferences = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<FakeWcWallet> wallet = std::make_shared<FakeWcWallet>();
    WcDappPeer dapp;
    ScriptedApprovals approvals;
    std::unique_ptr<ReownWalletService> service;
};

TEST_F(ServiceSdkTest, AnApprovedProposalGivesTheAccountOnBothChainsAndSurvivesARestart)
{
    propose();
    // This is a reference into the list of prompts, so it is read before anything could add to or
    // clear that list.
    const WalletConnectApprovalRequest& asked = approvals.asked.front();
    EXPECT_EQ(asked.title, QStringLiteral("WalletConnect Session Request"));
    EXPECT_EQ(asked.dappHost, QStringLiteral("dapp.example"));
    // The SDK of this version sends what the dApp calls required as optional namespaces.
    EXPECT_TRUE(asked.message.startsWith(QStringLiteral("dApp: Test dApp\nURL: https://dapp.example\n"))) << asked.message.toStdString();
    // The proposal names 1337 before 1, but the message lists 1 first: the prompt has an order of
    // its own.
    EXPECT_TRUE(asked.message.contains(QStringLiteral("Required chains: none\nOptional chains: eip155:1, eip155:1337\n")))
        << asked.message.toStdString();
    EXPECT_TRUE(asked.message.contains(QStringLiteral("Sign:\n• eth_sign [HIGH RISK]\n• personal_sign [HIGH RISK]")));

    // The topic of the session the dApp receives is the key for the wallet-side checks that
    // follow.
    const QJsonObject session = dapp.call(QStringLiteral("client.approval"), {}, 30000).toObject();
    const QString topic = session.value(QStringLiteral("topic")).toString();
    ASSERT_FALSE(topic.isEmpty());
    const QJsonObject eip155 = session.value(QStringLiteral("namespaces")).toObject().value(kNamespaceKey).toObject();
    // One account per approved chain, in the order of the proposal and not in that of the prompt.
    EXPECT_EQ(eip155.value(QStringLiteral("accounts")).toArray(),
              (QJsonArray{QStringLiteral("eip155:1337:") + kWcAddress, QStringLiteral("eip155:1:") + kWcAddress}));
    const QJsonObject walletMeta = session.value(QStringLiteral("peer")).toObject().value(QStringLiteral("metadata")).toObject();
    EXPECT_EQ(walletMeta.value(QStringLiteral("name")).toString(), QStringLiteral("Corvane"));
    EXPECT_EQ(walletMeta.value(QStringLiteral("redirect")).toObject().value(QStringLiteral("native")).toString(),
              QStringLiteral("corvaneevm://"));

    // The dApp can have its session before the wallet side has stored a snapshot, so this waits
    // instead of reading at once.
    ASSERT_TRUE(spinUntil([&] { return service->sessionSnapshots().size() == 1; }));
    // A copy, because the service that made it is destroyed below and its first sighting is
    // compared with the one after the restart.
    const WalletConnectSessionSnapshot snapshot = service->sessionSnapshots().front();
    EXPECT_EQ(snapshot.topic, topic);
    EXPECT_EQ(snapshot.name, QStringLiteral("Test dApp"));
    EXPECT_EQ(snapshot.iconUrl, std::optional<QString>(QStringLiteral("https://dapp.example/icon.png")));
    EXPECT_EQ(snapshot.transportState, WalletConnectTransportState::connected);
    // The expiry is in seconds and the clock in milliseconds, hence the division. The bound asks
    // for more than six days, 518400 s, from now.
    EXPECT_GT(snapshot.expiry, Clock::instance().nowMs() / 1000 + 6 * 86400);
    EXPECT_EQ(service->approvedMethodsForTopic(topic),
              (QSet<QString>{QStringLiteral("eth_sendTransaction"), QStringLiteral("personal_sign"), QStringLiteral("eth_sign")}));

    // eth_sign stays granted in the namespaces, and is refused before anything is shown.
    try {
        dapp.call(QStringLiteral("client.request"),
                  {{QStringLiteral("topic"), topic},
                   {QStringLiteral("chainId"), QStringLiteral("eip155:1")},
                   {QStringLiteral("request"), QJsonObject{{QStringLiteral("method"), QStringLiteral("eth_sign")},
                                                           {QStringLiteral("params"), QJsonArray{kWcAddress, QStringLiteral("0x00")}}}}});
        ADD_FAILURE() << "eth_sign was answered";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("eth_sign is disabled"), std::string::npos) << error.what();
        // The one prompt is still that of the proposal, so the refusal came without asking the
        // user.
        EXPECT_EQ(approvals.asked.size(), 1);
    }

    stopService();
    startService();
    // The session is back without a new pairing, read from the stores that both service objects
    // share.
    ASSERT_EQ(service->getSessions().size(), 1);
    ASSERT_EQ(service->sessionSnapshots().size(), 1);
    // The restored session must not be taken for a new one, which would set the first sighting to
    // the time of the restart.
    EXPECT_EQ(service->sessionSnapshots().front().connectedAtMs, snapshot.connectedAtMs);
    EXPECT_EQ(service->approvedMethodsForTopic(topic).size(), 3);

    // A chain change reaches the dApp on each approved chain.
    await(service->emitChainChanged(1337));
    // The chain id travels as hex text: 1337 = 5 * 256 + 3 * 16 + 9, which is 0x539.
    const QJsonObject event = dapp.nextEvent(QStringLiteral("session_event")).toObject();
    EXPECT_EQ(event.value(QStringLiteral("params")).toObject().value(QStringLiteral("event")).toObject().value(QStringLiteral("data")).toString(),
              QStringLiteral("0x539"));

    await(service->disconnectSession(topic));
    EXPECT_EQ(dapp.nextEvent(QStringLiteral("session_delete")).toObject().value(QStringLiteral("topic")).toString(), topic);
    EXPECT_TRUE(service->sessionSnapshots().isEmpty());
}

TEST_F(ServiceSdkTest, ADeclineReachesTheDappAs4001)
{
    // False is an immediate no. An empty value, as other tests use it, would leave the prompt
    // open.
    approvals.answerAtOnce = false;
    propose();
    try {
        dapp.call(QStringLiteral("client.approval"), {}, 30000);
        ADD_FAILURE() << "the dApp got a session";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("User rejected session proposal"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("4001"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(service->getSessions().isEmpty());
}

TEST_F(ServiceSdkTest, WalletRemovalEndsBothSessionsAndNothingIsWrittenBack)
{
    // Two sessions with the same dApp show that the removal reaches beyond the first one.
    QStringList topics;
    for (int i = 0; i < 2; ++i) {
        approvals.asked.clear();
        propose();
        topics << dapp.call(QStringLiteral("client.approval"), {}, 30000).toObject().value(QStringLiteral("topic")).toString();
    }
    ASSERT_TRUE(spinUntil([&] { return service->getSessions().size() == 2; }));
    // Records and keys must exist before the removal, or finding them absent afterwards would
    // prove nothing.
    ASSERT_TRUE(preferences->contains(SignClient::kRecordsKey));
    ASSERT_TRUE(await(secure->read(SignClient::kKeysItem)).has_value());

    await(service->endForWalletRemoval());
    QStringList ended;
    for (int i = 0; i < 2; ++i) ended << dapp.nextEvent(QStringLiteral("session_delete")).toObject().value(QStringLiteral("topic")).toString();
    // The two delete events may arrive in either order, so both lists are sorted before they are
    // compared.
    ended.sort();
    topics.sort();
    EXPECT_EQ(ended, topics);
    EXPECT_FALSE(service->isStarted());
    EXPECT_FALSE(preferences->contains(SignClient::kRecordsKey));
    EXPECT_FALSE(preferences->contains(WalletConnectSessionStore::kSnapshotsKey));
    EXPECT_FALSE(preferences->contains(WalletConnectSessionStore::kGrantsKey));
    EXPECT_FALSE(await(secure->read(SignClient::kKeysItem)).has_value());

    // The relay goes and comes back, and the dApp pings: still nothing is written back.
    relay->command(QStringLiteral("drop"));
    for (const QString& topic : topics) {
        // Whether the ping succeeds does not matter. It is traffic on an ended topic, and what
        // counts is the state of the stores afterwards.
        try {
            dapp.call(QStringLiteral("client.ping"), {{QStringLiteral("topic"), topic}}, 3000);
        } catch (const std::runtime_error&) {
            // The dApp has forgotten the session; the ping may not even leave it.
        }
    }
    // A write that must not happen gives no signal to wait for, so the loop runs for a while to
    // let a late one show itself.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(preferences->contains(SignClient::kRecordsKey));
    EXPECT_FALSE(await(secure->read(SignClient::kKeysItem)).has_value());
}

TEST_F(ServiceSdkTest, ADisconnectTheRelayRefusesEndsTheSessionHereAndSaysTheDappWasNotTold)
{
    propose();
    const QString topic = dapp.call(QStringLiteral("client.approval"), {}, 30000).toObject().value(QStringLiteral("topic")).toString();
    ASSERT_TRUE(spinUntil([&] { return service->getSessions().size() == 1; }));
    relay->command(QStringLiteral("refuse"), {{QStringLiteral("count"), 1}});
    // The error reports that the peer was not told. It does not undo the local end: session,
    // snapshot, keys and record are gone all the same.
    EXPECT_THROW(await(service->disconnectSession(topic)), WalletConnectPeerNotToldError);
    EXPECT_TRUE(service->getSessions().isEmpty());
    EXPECT_TRUE(service->sessionSnapshots().isEmpty());
    // An absent item reads as empty text. The check passes whether the whole item was removed or
    // just the part with this topic.
    const QString keys = await(secure->read(SignClient::kKeysItem)).value_or(QString());
    EXPECT_FALSE(keys.contains(topic));
    EXPECT_FALSE(preferences->getString(SignClient::kRecordsKey).value_or(QString()).contains(topic));
}

} // namespace
} // namespace corvane::test
