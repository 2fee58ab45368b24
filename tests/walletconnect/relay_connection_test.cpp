// The relay socket against the local relay: auth in the URL, publish and push between two
// clients, acknowledgement and de-duplication, fetch after a drop, time-outs and bounds.
#include "wc_peers.h"

#include "core/walletconnect/relay_connection.h"
#include "core/walletconnect/wc_crypto.h"
#include "platform/clock.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Each test builds its own clients, connects and subscribes them to a random topic, publishes, and
// then spins the event loop until the messages show up in an inbox. One local relay serves the
// whole suite, and commands to it change its behaviour for everyone, so a test that mutes it has
// to unmute it. A fresh random key per client gives each its own identity.
std::shared_ptr<const RelayAuth> freshAuth()
{
    return std::make_shared<const RelayAuth>(WcCrypto::generateSymKey());
}

// Starts the relay once for the suite. If it cannot start, each test is skipped or failed in SetUp
// rather than running against nothing.
class RelayConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        relay = new WcRelayPeer;
        // The error is only stored here. SetUp reports it, so that each test shows its own skip or
        // failure.
        startError = relay->start();
    }
    static void TearDownTestSuite()
    {
        delete relay;
        relay = nullptr;
    }
    void SetUp() override
    {
        if (!startError.isEmpty()) {
            // With the variable set, a missing relay is a failure and not a skip. FAIL returns
            // from SetUp, so the skip below is not reached.
            if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_WC_PEERS")) FAIL() << startError.toStdString();
            GTEST_SKIP() << startError.toStdString();
        }
    }

    std::unique_ptr<RelayConnection> makeConnection(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        // The settings are built anew for each call, so a test can shorten the time-out of one
        // client without affecting the others.
        WalletConnectRelaySettings settings;
        settings.relayUrl = relay->url();
        settings.projectId = QStringLiteral("test-project");
        settings.requestTimeout = timeout;
        return std::make_unique<RelayConnection>(settings, freshAuth());
    }

    struct Inbox {
        QList<RelayMessage> messages;
    };
    static std::shared_ptr<Inbox> listen(RelayConnection& connection)
    {
        // The slot holds its own reference to the inbox, so a message arriving after the test has
        // let go of its copy still has somewhere to go.
        auto inbox = std::make_shared<Inbox>();
        QObject::connect(&connection, &RelayConnection::messageReceived, [inbox](const RelayMessage& m) { inbox->messages.append(m); });
        return inbox;
    }

    static inline WcRelayPeer* relay = nullptr;
    // Empty means that the relay is running.
    static inline QString startError;
};

TEST_F(RelayConnectionTest, SocketUrlCarriesTheTokenAndClientFields)
{
    auto connection = makeConnection();
    // The URL is built for a given time in seconds and needs no open socket, so nothing connects
    // in this test.
    const QUrl url(connection->socketUrl(1700000000));
    const QUrlQuery query(url);
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), relay->url() + u'/');
    EXPECT_EQ(query.queryItemValue(QStringLiteral("projectId")), QStringLiteral("test-project"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("useOnCloseEvent")), QStringLiteral("true"));
    // The value contains a slash and may be percent-encoded in the URL, so it is compared fully
    // decoded.
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("ua"), QUrl::FullyDecoded).startsWith(QStringLiteral("wc-2/")));
    // Two dots separate the three parts of a JWT: header, payload and signature.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("auth")).count(u'.'), 2);
}

TEST_F(RelayConnectionTest, PublishedMessagesReachOtherSubscribersOnceAndAreAcknowledged)
{
    auto alice = makeConnection();
    auto bob = makeConnection();
    const auto bobInbox = listen(*bob);
    const auto aliceInbox = listen(*alice);
    // A topic from a random key is new to the shared relay, so no message of another test can be
    // waiting on it.
    const QString topic = WcCrypto::topicOf(WcCrypto::generateSymKey());
    // The relay counts acknowledgements over the whole suite, so only the difference is
    // meaningful. It must come to three: the repeated message is acknowledged as well, although it
    // is not handed out.
    const int acksBefore = relay->command(QStringLiteral("stats")).value(QStringLiteral("acks")).toInt();

    await(alice->connectRelay());
    await(bob->connectRelay());
    await(alice->subscribe(topic));
    await(bob->subscribe(topic));
    await(alice->publish(topic, QStringLiteral("first"), 300, 1108));
    await(alice->publish(topic, QStringLiteral("first"), 300, 1108));  // the same text again: a redelivery
    await(alice->publish(topic, QStringLiteral("second"), 300, 1109));

    ASSERT_TRUE(spinUntil([&] { return bobInbox->messages.size() >= 2; }));
    // Two messages are already there. The extra wait gives a wrongly delivered third one time to
    // arrive before the count is checked.
    spinFor(std::chrono::milliseconds(200));
    ASSERT_EQ(bobInbox->messages.size(), 2);
    EXPECT_EQ(bobInbox->messages[0].message, QStringLiteral("first"));
    EXPECT_EQ(bobInbox->messages[0].tag, 1108);
    EXPECT_EQ(bobInbox->messages[0].topic, topic);
    EXPECT_EQ(bobInbox->messages[1].message, QStringLiteral("second"));
    EXPECT_TRUE(aliceInbox->messages.isEmpty()) << "the publisher got its own message back";
    // Every push was acknowledged under its own (beyond 2^53) id.
    EXPECT_TRUE(spinUntil([&] { return relay->command(QStringLiteral("stats")).value(QStringLiteral("acks")).toInt() - acksBefore == 3; }));
}

TEST_F(RelayConnectionTest, AfterADropConnectSubscribesAgainAndFetchesWhatWaited)
{
    auto alice = makeConnection();
    auto bob = makeConnection();
    const auto bobInbox = listen(*bob);
    int bobDisconnects = 0;
    int bobConnects = 0;
    QObject::connect(bob.get(), &RelayConnection::disconnected, [&] { ++bobDisconnects; });
    QObject::connect(bob.get(), &RelayConnection::connected, [&] { ++bobConnects; });
    const QString topic = WcCrypto::topicOf(WcCrypto::generateSymKey());
    await(bob->subscribe(topic));  // before connecting: subscribed on connect
    await(bob->connectRelay());
    EXPECT_EQ(bobConnects, 1);

    relay->command(QStringLiteral("drop"));
    // Waits for the signal and the state together, since the publish below relies on the client
    // knowing that its socket is gone.
    ASSERT_TRUE(spinUntil([&] { return bobDisconnects == 1 && !bob->isConnected(); }));
    // Publishing while disconnected throws, so the caller learns that the message did not go out.
    EXPECT_THROW(await(bob->publish(topic, QStringLiteral("x"), 300, 0)), SocketException);

    // Alice connects only after the drop, so her socket is not affected by it and her message
    // finds Bob away.
    await(alice->connectRelay());
    await(alice->publish(topic, QStringLiteral("while you were away"), 300, 1110));
    spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(bobInbox->messages.isEmpty());

    // No second subscribe call is made: the connection remembers the topic from before and renews
    // it by itself.
    await(bob->connectRelay());
    ASSERT_TRUE(spinUntil([&] { return !bobInbox->messages.isEmpty(); }));
    spinFor(std::chrono::milliseconds(100));
    ASSERT_EQ(bobInbox->messages.size(), 1) << "pushed and fetched, but handed out once";
    EXPECT_EQ(bobInbox->messages[0].message, QStringLiteral("while you were away"));
    EXPECT_EQ(bobConnects, 2);

    // And live pushes flow again on the new socket.
    await(alice->publish(topic, QStringLiteral("live"), 300, 1110));
    EXPECT_TRUE(spinUntil([&] { return bobInbox->messages.size() == 2; }));
}

TEST_F(RelayConnectionTest, AStalledRelayTimesRequestsOutAndAnErrorAnswerFails)
{
    // A short limit keeps the wait for the stalled answer to about 300 ms.
    auto alice = makeConnection(std::chrono::milliseconds(300));
    await(alice->connectRelay());
    const QString topic = WcCrypto::topicOf(WcCrypto::generateSymKey());

    relay->command(QStringLiteral("mute"));
    // A try block rather than EXPECT_THROW, because the message is checked too: it names the
    // request that got no answer. ADD_FAILURE does not leave the test, so the relay is unmuted
    // even when no time-out comes.
    try {
        await(alice->publish(topic, QStringLiteral("x"), 300, 0));
        ADD_FAILURE() << "no time-out";
    } catch (const TimeoutException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("irn_publish timeout"));
    }
    relay->command(QStringLiteral("unmute"));

    // One request is answered with an error and the next succeeds, which shows that an error
    // answer fails its own call and leaves the connection usable.
    relay->command(QStringLiteral("refuse"), {{QStringLiteral("count"), 1}});
    EXPECT_THROW(await(alice->publish(topic, QStringLiteral("x"), 300, 0)), SocketException);
    EXPECT_NO_THROW(await(alice->publish(topic, QStringLiteral("x"), 300, 0)));
}

TEST_F(RelayConnectionTest, OversizedMessagesAreDroppedAndTheConnectionStays)
{
    auto alice = makeConnection();
    auto bob = makeConnection();
    const auto bobInbox = listen(*bob);
    const QString topic = WcCrypto::topicOf(WcCrypto::generateSymKey());
    await(alice->connectRelay());
    await(bob->connectRelay());
    await(bob->subscribe(topic));

    // Plain ASCII letters take one byte each in UTF-8, so the character count equals the byte
    // count: one byte over the message limit here, ten over the frame limit next.
    await(alice->publish(topic, QString(RelayConnection::kMaxMessageBytes + 1, u'a'), 300, 0));
    await(alice->publish(topic, QString(RelayConnection::kMaxFrameBytes + 10, u'b'), 300, 0));
    // Sent last as a marker. Once it has arrived, the two large ones sent before it have had their
    // turn.
    await(alice->publish(topic, QStringLiteral("small"), 300, 0));
    ASSERT_TRUE(spinUntil([&] { return !bobInbox->messages.isEmpty(); }));
    spinFor(std::chrono::milliseconds(200));
    ASSERT_EQ(bobInbox->messages.size(), 1);
    EXPECT_EQ(bobInbox->messages[0].message, QStringLiteral("small"));
    EXPECT_TRUE(bob->isConnected());
}

TEST_F(RelayConnectionTest, RelayRefusesAnExpiredToken)
{
    // A token issued two days ago has expired; the relay refuses the upgrade.
    auto clock = std::make_shared<FakeClock>(QDateTime::currentMSecsSinceEpoch() - 2LL * 24 * 3600 * 1000);
    // The clock is replaced for the whole program. It has to be put back before the second
    // attempt, and before any later test builds a token.
    Clock::install(clock);
    auto connection = makeConnection();
    EXPECT_THROW(await(connection->connectRelay()), SocketException);
    Clock::install(nullptr);
    EXPECT_FALSE(connection->isConnected());
    // The same connection succeeds once the real time is back, so its token is made at each
    // connect and not kept from construction.
    EXPECT_NO_THROW(await(connection->connectRelay()));
    EXPECT_TRUE(connection->isConnected());
}

} // namespace
} // namespace corvane::test
