// Our wallet client against the real dApp SDK through the local relay: pairing, proposal,
// settlement, requests, events, pings, extension and disconnects from either side.
#include "wc_peers.h"

#include "core/walletconnect/sign_client.h"
#include "core/walletconnect/wc_crypto.h"

#include <QJsonDocument>
#include "platform/clock.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Runs a SignClient over in-memory stores against a dApp peer, with one relay shared by the suite
// and a new peer, wallet and pair of stores for each test. Every test but the last starts with
// settle(), which carries a pairing link from the dApp to the wallet and a proposal back, then
// waits until both sides hold the session. The wallet's signals append to lists in the fixture,
// and the tests turn the event loop until an expected entry is there. A restart is played by
// destroying the wallet and calling makeWallet() again over the same stores.
const QString kAccount = QStringLiteral("eip155:1:0x9858EfFD232B4033E47d90003D41EC34EcaEda94");

// The approval is built from this same object, so what the wallet grants cannot drift from what
// the dApp asked for; the tests may only use methods and events listed here.
QJsonObject requestedNamespaces()
{
    return {{QStringLiteral("eip155"),
             QJsonObject{{QStringLiteral("chains"), QJsonArray{QStringLiteral("eip155:1")}},
                         {QStringLiteral("methods"), QJsonArray{QStringLiteral("personal_sign"), QStringLiteral("eth_chainId")}},
                         {QStringLiteral("events"), QJsonArray{QStringLiteral("chainChanged"), QStringLiteral("accountsChanged")}}}}};
}

QJsonObject approvedNamespaces()
{
    QJsonObject ns = requestedNamespaces().value(QStringLiteral("eip155")).toObject();
    // The only difference from the request: the account, written as namespace, chain and address,
    // so it has to name a chain from the list above.
    ns.insert(QStringLiteral("accounts"), QJsonArray{kAccount});
    return {{QStringLiteral("eip155"), ns}};
}

// The relay and startError are static and last for the whole suite. Everything else is a plain
// member, and since gtest builds a new fixture object per test, no session or stored key passes
// from one test to the next.
class SignClientSdkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        relay = new WcRelayPeer;
        // An empty string means started. The error is only kept here, and SetUp() turns it into a
        // skip or a failure for each test.
        startError = relay->start();
    }
    static void TearDownTestSuite()
    {
        delete relay;
        // Leaves no dangling static pointer, should the suite be set up again in the same process.
        relay = nullptr;
    }
    void SetUp() override
    {
        // Because startError is static, a dApp peer that fails to start once also settles the
        // later tests: they find the text already set and do not try again.
        if (startError.isEmpty()) startError = dapp.start();
        if (!startError.isEmpty()) {
            // With the variable set, missing peers fail the run instead of being skipped
            // unnoticed. Either macro returns from SetUp(), and gtest then leaves out the test
            // body, so no test sees a null wallet.
            if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_WC_PEERS")) FAIL() << startError.toStdString();
            GTEST_SKIP() << startError.toStdString();
        }
        // Must come before any other client call, and after the relay is up, since both sides are
        // given the relay's URL.
        dapp.call(QStringLiteral("client.init"), {{QStringLiteral("projectId"), QStringLiteral("test-project")},
                                                  {QStringLiteral("relayUrl"), relay->url()}},
                  60000);
        wallet = makeWallet();
    }

    // The installed clock is global to the process. Two tests put a FakeClock there, and without
    // this reset the next test would judge expiries by their shifted time.
    void TearDown() override { Clock::install(nullptr); }

    // Each call opens a client over the fixture's two stores, so a second call within a test sees
    // whatever the first client saved. Handlers for requests and expiry are left to the tests,
    // which must connect them again on a new client.
    std::unique_ptr<SignClient> makeWallet()
    {
        WalletConnectRelaySettings settings;
        settings.relayUrl = relay->url();
        settings.projectId = QStringLiteral("test-project");
        auto client = await(SignClient::open(settings, WcMetadata{QStringLiteral("Corvane"), QStringLiteral("wallet"),
                                                                  QStringLiteral("https://corvane.example"), {}},
                                             SignClientStores{secure, preferences}));
        // These lists belong to the fixture and not to the client, so entries collected from an
        // earlier client remain after a restart.
        QObject::connect(client.get(), &WalletConnectClient::sessionProposal,
                         [this](const WcSessionProposal& proposal) { proposals.append(proposal); });
        QObject::connect(client.get(), &WalletConnectClient::sessionConnect, [this](const WcSession& s) { connects.append(s.topic); });
        QObject::connect(client.get(), &WalletConnectClient::sessionDelete, [this](const QString& t) { deletes.append(t); });
        return client;
    }

    // Pairs, approves and waits until both sides hold the session; the dApp's session.
    QJsonObject settle()
    {
        // The dApp answers with the pairing link, the text a user would scan or paste.
        const QString uri = dapp.call(QStringLiteral("client.connect"), {{QStringLiteral("optionalNamespaces"), requestedNamespaces()}}).toString();
        await(wallet->pair(uri));
        // The proposal comes over the relay as a signal, possibly after pair() has returned, so
        // the loop has to turn until it is listed.
        EXPECT_TRUE(spinUntil([&] { return !proposals.isEmpty(); }));
        // ASSERT macros cannot be used in a function that returns a value. The empty object takes
        // their place: callers check it, or the empty topic read from it, and stop there.
        if (proposals.isEmpty()) return {};
        // Taking the entry out leaves the list empty, so that a later wait for a proposal is not
        // met by this old one.
        const WcSessionProposal proposal = proposals.takeFirst();
        EXPECT_EQ(proposal.proposer.name, QStringLiteral("Test dApp"));
        EXPECT_TRUE(proposal.optionalNamespaces.contains(QStringLiteral("eip155")));
        const WcSession ours = await(wallet->approveSession(proposal.id, approvedNamespaces(), {}));
        // Waits for the dApp's half of the handshake: the approval started by client.connect
        // completes once the settlement has reached it.
        const QJsonObject theirs = dapp.call(QStringLiteral("client.approval"), {}, 30000).toObject();
        // approveSession() returning is not taken as the end; the wallet's own sessionConnect
        // signal must also have named this topic.
        EXPECT_TRUE(spinUntil([&] { return connects.contains(ours.topic); }));
        // The topic comes from the key the two sides agree on, so equal topics show that both
        // arrived at the same key.
        EXPECT_EQ(theirs.value(QStringLiteral("topic")).toString(), ours.topic);
        return theirs;
    }

    static inline WcRelayPeer* relay = nullptr;
    static inline QString startError;
    // The fixture keeps its own share of both stores, which is why their contents outlive
    // wallet.reset().
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::shared_ptr<MemoryPreferencesStore> preferences = std::make_shared<MemoryPreferencesStore>();
    WcDappPeer dapp;
    std::unique_ptr<SignClient> wallet;
    QList<WcSessionProposal> proposals;
    QStringList connects;
    QStringList deletes;
};

TEST_F(SignClientSdkTest, PairsSettlesAndServesASession)
{
    // The relay is shared, so this count may include approvals from earlier tests. Only the growth
    // across settle() says anything: from 4 to 5, for example, gives 1.
    const int approvalsBefore = relay->command(QStringLiteral("stats")).value(QStringLiteral("approvals")).toInt();
    const QJsonObject session = settle();
    ASSERT_FALSE(session.isEmpty());
    // The proposal's answer and the settlement went out together, as one wc_approveSession.
    EXPECT_EQ(relay->command(QStringLiteral("stats")).value(QStringLiteral("approvals")).toInt() - approvalsBefore, 1);
    const QString topic = session.value(QStringLiteral("topic")).toString();
    const QJsonObject eip155 = session.value(QStringLiteral("namespaces")).toObject().value(QStringLiteral("eip155")).toObject();
    EXPECT_EQ(eip155.value(QStringLiteral("accounts")).toArray(), QJsonArray{kAccount});
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(eip155.value(QStringLiteral("methods")).toArray(), (QJsonArray{QStringLiteral("personal_sign"), QStringLiteral("eth_chainId")}));
    EXPECT_EQ(session.value(QStringLiteral("peer")).toObject().value(QStringLiteral("metadata")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Corvane"));
    // Fatal on failure, because the checks further down call front() on this list, which is
    // undefined when it is empty.
    ASSERT_EQ(wallet->getActiveSessions().size(), 1);

    // A request and our answer cross.
    QList<WcSessionRequest> requests;
    // The answer is sent from inside the signal, while the dApp's call below is still waiting for
    // it. A slot cannot wait for the returned task, so the task is dropped.
    QObject::connect(wallet.get(), &WalletConnectClient::sessionRequest, [&](const WcSessionRequest& r) {
        requests.append(r);
        static_cast<void>(wallet->respondSessionRequest(r.topic, r.id, QStringLiteral("0x1")));
    });
    const QJsonValue answer = dapp.call(QStringLiteral("client.request"),
                                        {{QStringLiteral("topic"), topic},
                                         {QStringLiteral("chainId"), QStringLiteral("eip155:1")},
                                         {QStringLiteral("request"), QJsonObject{{QStringLiteral("method"), QStringLiteral("eth_chainId")},
                                                                                 {QStringLiteral("params"), QJsonArray{}}}}});
    EXPECT_EQ(answer.toString(), QStringLiteral("0x1"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QStringLiteral("eth_chainId"));
    EXPECT_EQ(requests[0].chainId, QStringLiteral("eip155:1"));
    // Ids are carried as text. A double is exact only up to 2^53, or 9007199254740992, which has
    // sixteen digits; an id rounded on the way would no longer match the request the dApp is
    // waiting on.
    EXPECT_GT(requests[0].id.size(), 15) << "the SDK's ids lie beyond 2^53 and must come back exact";

    // An error answer reaches the dApp with its code.
    QObject::disconnect(wallet.get(), &WalletConnectClient::sessionRequest, nullptr, nullptr);
    // The first handler had to be disconnected before this one: with both in place the request
    // would be answered twice, and first with 0x1, as Qt calls slots in the order they were
    // connected.
    QObject::connect(wallet.get(), &WalletConnectClient::sessionRequest, [&](const WcSessionRequest& r) {
        static_cast<void>(wallet->respondSessionRequest(r.topic, r.id, {}, 4001, QStringLiteral("User rejected request")));
    });
    try {
        // kAccount.mid(9) cuts off the nine characters of "eip155:1:" and leaves the bare address
        // that personal_sign takes as its second parameter.
        dapp.call(QStringLiteral("client.request"),
                  {{QStringLiteral("topic"), topic},
                   {QStringLiteral("chainId"), QStringLiteral("eip155:1")},
                   {QStringLiteral("request"), QJsonObject{{QStringLiteral("method"), QStringLiteral("personal_sign")},
                                                           {QStringLiteral("params"), QJsonArray{QStringLiteral("0x68656c6c6f"), kAccount.mid(9)}}}}});
        ADD_FAILURE() << "the rejection did not arrive";
    } catch (const std::runtime_error& error) {
        // A failed dApp call surfaces as a runtime_error whose text holds both message and code,
        // so each is looked for on its own and the wording around them may change.
        EXPECT_NE(std::string(error.what()).find("User rejected request"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("4001"), std::string::npos) << error.what();
    }

    // Events, pings both ways and the extension.
    await(wallet->emitSessionEvent(topic, QStringLiteral("eip155:1"), QStringLiteral("chainChanged"), QStringLiteral("0x1")));
    // The event is fetched by name, and its payload sits two levels down, in params and then
    // event.
    const QJsonObject event = dapp.nextEvent(QStringLiteral("session_event")).toObject();
    EXPECT_EQ(event.value(QStringLiteral("params")).toObject().value(QStringLiteral("event")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("chainChanged"));
    // No handler for pings is connected anywhere in this fixture, so the wallet's client has to
    // answer by itself for this call to return.
    EXPECT_NO_THROW(dapp.call(QStringLiteral("client.ping"), {{QStringLiteral("topic"), topic}}));
    await(wallet->pingSession(topic));
    EXPECT_NO_THROW(dapp.nextEvent(QStringLiteral("session_ping")));
    const qint64 before = wallet->getActiveSessions().front().expiry;
    await(wallet->extendSession(topic));
    EXPECT_NO_THROW(dapp.nextEvent(QStringLiteral("session_extend")));
    // Not strictly greater: expiries count whole seconds, and settlement and extension may fall
    // within the same one, which leaves the value equal.
    EXPECT_GE(wallet->getActiveSessions().front().expiry, before);

    // Only the wallet, as the controller, extends: the dApp's own extend is refused and
    // changes nothing here.
    const qint64 extended = wallet->getActiveSessions().front().expiry;
    try {
        dapp.call(QStringLiteral("client.extend"), {{QStringLiteral("topic"), topic}});
        ADD_FAILURE() << "the dApp extended the session";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Unauthorized extend request"), std::string::npos) << error.what();
    }
    EXPECT_EQ(wallet->getActiveSessions().front().expiry, extended);

    // The dApp ends it.
    dapp.call(QStringLiteral("client.disconnect"), {{QStringLiteral("topic"), topic}});
    // The dApp's call may return before the wallet has read the message from the relay, so the
    // deletion is waited for. Checking the session list at once could still find the session.
    ASSERT_TRUE(spinUntil([&] { return deletes.contains(topic); }));
    EXPECT_TRUE(wallet->getActiveSessions().isEmpty());
}

TEST_F(SignClientSdkTest, WalletDisconnectReachesTheDapp)
{
    const QJsonObject session = settle();
    ASSERT_FALSE(session.isEmpty());
    const QString topic = session.value(QStringLiteral("topic")).toString();
    await(wallet->disconnectSession(topic, 6000, QStringLiteral("User disconnected")));
    // Checked before the dApp's event is fetched: the wallet's own list is already empty when
    // disconnectSession() completes.
    EXPECT_TRUE(wallet->getActiveSessions().isEmpty());
    const QJsonObject deleted = dapp.nextEvent(QStringLiteral("session_delete")).toObject();
    EXPECT_EQ(deleted.value(QStringLiteral("topic")).toString(), topic);
}

// The method and chain are among those approved in settle(), so the request passes the session's
// limits and tests using it fail only for their own reasons.
QJsonObject chainIdRequest(const QString& topic)
{
    return {{QStringLiteral("topic"), topic},
            {QStringLiteral("chainId"), QStringLiteral("eip155:1")},
            {QStringLiteral("request"), QJsonObject{{QStringLiteral("method"), QStringLiteral("eth_chainId")}, {QStringLiteral("params"), QJsonArray{}}}}};
}

// The client is also the connection's context object, so the connection ends with it and the
// captured pointer is not used afterwards. The result is copied, since the slot runs long after
// this function has returned.
void answerEveryRequest(SignClient& wallet, const QString& result)
{
    SignClient* client = &wallet;
    QObject::connect(client, &WalletConnectClient::sessionRequest, client,
                     [client, result](const WcSessionRequest& r) { static_cast<void>(client->respondSessionRequest(r.topic, r.id, result)); });
}

TEST_F(SignClientSdkTest, AfterARelayDropConnectFetchesTheWaitingRequest)
{
    const QString topic = settle().value(QStringLiteral("topic")).toString();
    // When settle() gives up it returns an empty object, whose missing topic reads as an empty
    // string and stops the test here.
    ASSERT_FALSE(topic.isEmpty());
    // Connected before the relay goes away, so that the handler is in place when the waiting
    // request arrives during the reconnection.
    answerEveryRequest(*wallet, QStringLiteral("0x1"));
    relay->command(QStringLiteral("drop"));
    // The wallet must have noticed the loss before the dApp asks. Otherwise the request might
    // still travel over the old connection, and the test would show nothing about fetching.
    ASSERT_TRUE(spinUntil([&] { return !wallet->isRelayConnected(); }));

    // Only starts the call and returns a handle for finish(). Waiting here would block, since the
    // answer cannot come until connectRelay() has run below.
    const int pending = dapp.begin(QStringLiteral("client.request"), chainIdRequest(topic));
    spinFor(std::chrono::milliseconds(500));  // the dApp's request now waits at the relay
    await(wallet->connectRelay());
    EXPECT_EQ(dapp.finish(pending, QStringLiteral("client.request"), 60000).toString(), QStringLiteral("0x1"));
}

TEST_F(SignClientSdkTest, ANewClientOverTheSameStoresServesTheSession)
{
    const QString topic = settle().value(QStringLiteral("topic")).toString();
    ASSERT_FALSE(topic.isEmpty());
    // The old client has to go first. In a plain assignment makeWallet() would run before the old
    // pointer is released, and two clients would share the stores for a while.
    wallet.reset();
    spinFor(std::chrono::milliseconds(100));

    wallet = makeWallet();
    // This client has paired with nobody and has not been told to connect yet, so the session can
    // only come from the stores.
    ASSERT_EQ(wallet->getActiveSessions().size(), 1);
    EXPECT_EQ(wallet->getActiveSessions().front().topic, topic);
    EXPECT_EQ(wallet->getActiveSessions().front().peer.name, QStringLiteral("Test dApp"));
    // No key material in the preferences.
    const QString records = preferences->getString(SignClient::kRecordsKey).value_or(QString());
    // Shows that the records were really read. Without it, the checks that they hold no key would
    // also pass on an empty string.
    EXPECT_TRUE(records.contains(topic));
    const QString keys = await(secure->read(SignClient::kKeysItem)).value_or(QString());
    ASSERT_FALSE(keys.isEmpty());
    const QJsonObject keyItem = QJsonDocument::fromJson(keys.toUtf8()).object();
    const QString sessionKey = keyItem.value(QStringLiteral("symKeys")).toObject().value(topic).toString();
    // 64 hex digits are the 32 bytes of a symmetric key. The length also rules out an empty result
    // from a missing entry.
    ASSERT_EQ(sessionKey.size(), 64);
    EXPECT_FALSE(records.contains(sessionKey));
    // Were the seed missing it would read as an empty string, which every string contains, so this
    // check fails then too.
    EXPECT_FALSE(records.contains(keyItem.value(QStringLiteral("relayAuthSeed")).toString()));

    answerEveryRequest(*wallet, QStringLiteral("0x1"));
    await(wallet->connectRelay());
    EXPECT_EQ(dapp.call(QStringLiteral("client.request"), chainIdRequest(topic), 60000).toString(), QStringLiteral("0x1"));
}

TEST_F(SignClientSdkTest, AnExpiredRequestGets8000AndATamperedEnvelopeIsDropped)
{
    const QString topic = settle().value(QStringLiteral("topic")).toString();
    ASSERT_FALSE(topic.isEmpty());
    int handedOut = 0;
    QObject::connect(wallet.get(), &WalletConnectClient::sessionRequest, [&](const WcSessionRequest&) { ++handedOut; });

    // Garbage and a well-formed envelope under another key, on the session's own topic.
    auto intruder = std::make_unique<RelayConnection>(WalletConnectRelaySettings{relay->url(), QStringLiteral("x")},
                                                      std::make_shared<const RelayAuth>(WcCrypto::generateSymKey()));
    // The second connection has a random identity of its own and knows the topic but not the
    // session key.
    await(intruder->connectRelay());
    // The content is a valid wc_sessionDelete. If the wallet acted on it, the session would vanish
    // and deletes would gain an entry.
    const QString forged = WcCrypto::encrypt(WcCrypto::generateSymKey(),
                                             R"({"id":1,"jsonrpc":"2.0","method":"wc_sessionDelete","params":{"code":6000,"message":"x"}})");
    await(intruder->publish(topic, forged, 300, 1112));
    // Four base64 characters carry three bytes, too few for even the nonce of an envelope.
    await(intruder->publish(topic, QStringLiteral("AAAA"), 300, 1112));
    // A dropped message gives no signal to wait for, so the test allows a fixed time and then
    // checks that nothing has changed.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(deletes.isEmpty());
    EXPECT_EQ(wallet->getActiveSessions().size(), 1);

    // The wallet's clock runs ten minutes ahead of the dApp's five-minute request expiry.
    Clock::install(std::make_shared<FakeClock>(QDateTime::currentMSecsSinceEpoch() + 10 * 60 * 1000));
    try {
        QJsonObject request = chainIdRequest(topic);
        // In seconds. The dApp stamps the request with now + 300, while the wallet reads now + 600
        // and so finds it 300 seconds late.
        request.insert(QStringLiteral("expiry"), 300);
        dapp.call(QStringLiteral("client.request"), request);
        ADD_FAILURE() << "the expired request was answered";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Request expired"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("8000"), std::string::npos) << error.what();
    }
    // The client itself refused the request; the application's handler was not called, so a user
    // would not be asked about something already expired.
    EXPECT_EQ(handedOut, 0);
}

TEST_F(SignClientSdkTest, ARequestIdIsHandedOutOnceAlsoAfterARestart)
{
    const QString topic = settle().value(QStringLiteral("topic")).toString();
    ASSERT_FALSE(topic.isEmpty());
    QStringList handedOut;
    // Takes the client as a parameter because it is needed twice, for the first client and for the
    // one made after the restart. Both record into the same list.
    const auto watch = [&](SignClient& client) {
        QObject::connect(&client, &WalletConnectClient::sessionRequest, &client, [&handedOut, &client](const WcSessionRequest& r) {
            handedOut << r.id;
            static_cast<void>(client.respondSessionRequest(r.topic, r.id, QStringLiteral("0x1")));
        });
    };
    watch(*wallet);
    EXPECT_EQ(dapp.call(QStringLiteral("client.request"), chainIdRequest(topic), 60000).toString(), QStringLiteral("0x1"));
    ASSERT_EQ(handedOut.size(), 1);
    const QString id = handedOut.front();

    // Whoever holds the session key seals the same request again: a fresh envelope, the same id.
    const QJsonObject keyItem = QJsonDocument::fromJson(await(secure->read(SignClient::kKeysItem)).value_or(QString()).toUtf8()).object();
    const SecretBytes key(QByteArray::fromHex(keyItem.value(QStringLiteral("symKeys")).toObject().value(topic).toString().toLatin1()));
    // Confirms that the hex text decoded to a whole key; a missing entry would give zero bytes.
    ASSERT_EQ(key.size(), 32);
    // The id goes in without quotes, as a JSON number with all its digits. The body asks for
    // personal_sign where the first request asked for eth_chainId, so the id is all the two have
    // in common.
    const QByteArray replay = QStringLiteral(R"({"id":%1,"jsonrpc":"2.0","method":"wc_sessionRequest","params":{"chainId":"eip155:1",)"
                                             R"("request":{"method":"personal_sign","params":["0x68690a","%2"]}}})")
                                  .arg(id, kAccount.section(u':', 2))
                                  .toUtf8();
    auto intruder = std::make_unique<RelayConnection>(WalletConnectRelaySettings{relay->url(), QStringLiteral("x")},
                                                      std::make_shared<const RelayAuth>(WcCrypto::generateSymKey()));
    await(intruder->connectRelay());
    const auto replayAndThenAsk = [&] {
        await(intruder->publish(topic, WcCrypto::encrypt(key, replay), 300, 1108));
        // The relay keeps the topic's order: once the next request is answered, the replay was read.
        EXPECT_EQ(dapp.call(QStringLiteral("client.request"), chainIdRequest(topic), 60000).toString(), QStringLiteral("0x1"));
    };
    replayAndThenAsk();
    // The first request and the follow-up make two; a replay handed out would make three.
    ASSERT_EQ(handedOut.size(), 2);
    EXPECT_NE(handedOut.at(1), id);

    wallet.reset();
    spinFor(std::chrono::milliseconds(100));
    // The new client knows only what the stores hold, so refusing the id again requires that it
    // was saved.
    wallet = makeWallet();
    watch(*wallet);
    await(wallet->connectRelay());
    // Emptied after the reconnection, so that the count below covers the replay and its follow-up
    // alone. The copy in id is unaffected.
    handedOut.clear();
    replayAndThenAsk();
    ASSERT_EQ(handedOut.size(), 1);
    EXPECT_NE(handedOut.front(), id);
}

TEST_F(SignClientSdkTest, SessionsAndIdlePairingsExpire)
{
    const QString topic = settle().value(QStringLiteral("topic")).toString();
    ASSERT_FALSE(topic.isEmpty());
    QStringList expired;
    QObject::connect(wallet.get(), &WalletConnectClient::sessionExpire, [&](const QString& t) { expired << t; });
    // A second link that no proposal ever uses.
    const QString idle = dapp.call(QStringLiteral("client.connect"), {{QStringLiteral("optionalNamespaces"), requestedNamespaces()}}).toString();
    await(wallet->pair(idle));
    // The link starts with "wc:", three characters, followed by the topic as 64 hex digits.
    const QString idleTopic = idle.mid(3, 64);
    // Without this the later check that the topic is gone could pass merely because it was never
    // stored.
    ASSERT_TRUE(preferences->getString(SignClient::kRecordsKey).value_or(QString()).contains(idleTopic));

    // Starts at the real time, because the expiries stored so far were computed from it.
    auto clock = std::make_shared<FakeClock>(QDateTime::currentMSecsSinceEpoch());
    Clock::install(clock);
    clock->advance(6 * 60 * 1000);
    // Called directly, so the outcome does not depend on when a timer would next fire.
    wallet->checkExpiries();
    EXPECT_FALSE(preferences->getString(SignClient::kRecordsKey).value_or(QString()).contains(idleTopic)) << "idle pairing kept";
    EXPECT_EQ(wallet->getActiveSessions().size(), 1) << "the session's own pairing is active for 30 days";
    EXPECT_TRUE(expired.isEmpty());

    // Added to the six minutes already passed, this puts the clock six minutes beyond a full
    // session lifetime.
    clock->advance(SignClient::kSessionLifetimeSeconds * 1000);
    wallet->checkExpiries();
    // Comparing the whole list also shows that the signal came exactly once.
    EXPECT_EQ(expired, QStringList{topic});
    EXPECT_TRUE(wallet->getActiveSessions().isEmpty());
    // The key item is rewritten by its serial writer on a later turn of the loop.
    EXPECT_TRUE(spinUntil([&] { return !await(secure->read(SignClient::kKeysItem)).value_or(QString()).contains(topic); },
                          std::chrono::milliseconds(5000)))
        << "the expired session's key stayed";
}

TEST_F(SignClientSdkTest, APairingLinkIsUsedOnce)
{
    const QString uri = dapp.call(QStringLiteral("client.connect"), {{QStringLiteral("optionalNamespaces"), requestedNamespaces()}}).toString();
    await(wallet->pair(uri));
    try {
        // The link is remembered from the first call. No proposal has been answered by then, so
        // using it is enough to spend it.
        await(wallet->pair(uri));
        ADD_FAILURE() << "paired twice";
    } catch (const AppError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("already"))) << error.message().toStdString();
    }
}

} // namespace
} // namespace corvane::test
