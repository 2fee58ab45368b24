// Stored session snapshots, method grants, the health check's expiry handling and the
// wallet-change events of the WalletConnect service.
#include "wc_service_fixture.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const QString kSnapshotsKey = WalletConnectSessionStore::kSnapshotsKey;
const QString kGrantsKey = WalletConnectSessionStore::kGrantsKey;

// Writes an array or an object as compact text. Any other kind of value would come out as an empty
// object, since toObject() gives one for it.
QString json(const QJsonValue& value)
{
    return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// The record is untidy in ways the loader has to handle: spaces around the name, a fractional time
// and no icon. The time 1234 also lies far from the clock's present, so a first sighting that was
// kept can be told from a new one.
QJsonObject storedSnapshot(const QString& topic, qint64 expiry, const QString& state = QStringLiteral("connected"))
{
    return {{QStringLiteral("topic"), topic},         {QStringLiteral("name"), QStringLiteral(" Test dApp ")},
            {QStringLiteral("url"), QStringLiteral("https://dapp.example")}, {QStringLiteral("expiry"), expiry},
            {QStringLiteral("connectedAtMs"), 1234.9}, {QStringLiteral("transportState"), state}};
}

// These tests put text into the preferences before the service is made, then compare two things:
// the snapshots the service reports and the text left under the key. The second shows whether
// loading wrote anything back.
class SnapshotStoreTest : public WcServiceTest {};

TEST_F(SnapshotStoreTest, LoadingSkipsWhatCannotServeAndKeepsTheRest)
{
    const qint64 later = nowSeconds() + 86400;
    // A number where the name should be text makes this one record unusable, while its topic and
    // expiry are still good.
    QJsonObject wrongType = storedSnapshot(QStringLiteral("broken"), later);
    wrongType.insert(QStringLiteral("name"), 42);
    // One stored list, the topics that should come out of it in order, and whether loading writes
    // the shortened list back.
    struct Case {
        const char* what;
        QJsonArray stored;
        QStringList topics;
        bool rewritten;
    } cases[] = {
        {"a past expiry is dropped and the list rewritten",
         {storedSnapshot(QStringLiteral("a"), later), storedSnapshot(QStringLiteral("old"), nowSeconds() - 1)},
         {QStringLiteral("a")}, true},
        {"an empty topic is dropped without a rewrite",
         {storedSnapshot(QStringLiteral(" "), later), storedSnapshot(QStringLiteral("a"), later)}, {QStringLiteral("a")}, false},
        {"a wrongly typed record beside two good ones keeps both",
         {storedSnapshot(QStringLiteral("a"), later), wrongType, storedSnapshot(QStringLiteral("b"), later, QStringLiteral("odd"))},
         {QStringLiteral("a"), QStringLiteral("b")}, false},
    };
    // Each round overwrites the stored text and makes a new service. The service of the last round
    // stays in place for the checks after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prefs->setString(kSnapshotsKey, json(c.stored));
        failStart = true;  // the snapshots load before the client starts, and stay as loaded
        makeService();
        // The start fails, yet the snapshots loaded before it can still be read from the service.
        EXPECT_ANY_THROW(await(service->init(QStringLiteral("project"))));
        QStringList topics;
        for (const WalletConnectSessionSnapshot& s : service->sessionSnapshots()) topics << s.topic;
        EXPECT_EQ(topics, c.topics);
        const QJsonArray after = QJsonDocument::fromJson(prefs->getString(kSnapshotsKey)->toUtf8()).array();
        // Equal content means that no shortened list was written. In the first case two records
        // went in and one is left, so the lists differ; in the other two the unusable record stays
        // in the store.
        EXPECT_EQ(after == c.stored, !c.rewritten);
        if (c.rewritten) {
            EXPECT_EQ(after.size(), c.topics.size());
        }
    }
    // Reads the last case of the table, whose second survivor was stored with the state "odd".
    // Reordering the cases would break these checks.
    const WalletConnectSessionSnapshot b = service->sessionSnapshots().at(1);
    // A state the loader does not know is read as connected, not as a reason to drop the record.
    EXPECT_EQ(b.transportState, WalletConnectTransportState::connected);
    EXPECT_EQ(b.iconUrl, std::nullopt);
    EXPECT_EQ(b.name, QStringLiteral("Test dApp"));
    // The fraction of 1234.9 is cut off, not rounded up to 1235.
    EXPECT_EQ(b.connectedAtMs, 1234);
}

// Both stored texts fail to parse, the first because it is cut off and the second because it is no
// JSON at all. Each is copied to a second key before a new value takes its place.
TEST_F(SnapshotStoreTest, UnreadableTextIsKeptAsideBeforeItIsReplaced)
{
    prefs->setString(kSnapshotsKey, QStringLiteral("[{\"topic\": "));
    prefs->setString(kGrantsKey, QStringLiteral("not json"));
    initialSessions = {wcSession(QStringLiteral("live"), nowSeconds() + 86400)};
    start();
    EXPECT_EQ(prefs->getString(kSnapshotsKey + QStringLiteral(".unreadable")), QStringLiteral("[{\"topic\": "));
    EXPECT_EQ(prefs->getString(kGrantsKey + QStringLiteral(".unreadable")), QStringLiteral("not json"));
    // The live session gets a fresh snapshot, so an unreadable store does not hide it.
    EXPECT_EQ(service->sessionSnapshots().size(), 1);
    // Starting makes no grant entry for a session that has none. The entry appears when the
    // methods of that topic are first asked for, as the lost grant below shows.
    EXPECT_EQ(prefs->getString(kGrantsKey), QStringLiteral("{}"));
}

TEST_F(SnapshotStoreTest, SnapshotsFollowTheLiveSessionsAndKeepTheirFirstSighting)
{
    const qint64 later = nowSeconds() + 86400;
    prefs->setString(kSnapshotsKey, json(QJsonArray{storedSnapshot(QStringLiteral("known"), later)}));
    // With a blank name the snapshot shows the dApp's URL instead, and a blank icon address counts
    // as no icon.
    WcSession nameless = wcSession(QStringLiteral("new"), later, QStringLiteral("  "));
    nameless.peer.icons = {QStringLiteral(" ")};
    initialSessions = {wcSession(QStringLiteral("known"), later), nameless};
    start();
    const QList<WalletConnectSessionSnapshot> snapshots = service->sessionSnapshots();
    ASSERT_EQ(snapshots.size(), 2);
    // The stored time wins for a known topic, while the missing icon is filled in from the live
    // session.
    EXPECT_EQ(snapshots[0].connectedAtMs, 1234);
    EXPECT_EQ(snapshots[0].iconUrl, std::optional<QString>(QStringLiteral("https://dapp.example/icon.png")));
    // The new session takes the present time. The exact match works because the fake clock moves
    // only when a test advances it.
    EXPECT_EQ(snapshots[1].connectedAtMs, clock->nowMs());
    EXPECT_EQ(snapshots[1].name, QStringLiteral("https://dapp.example"));
    EXPECT_EQ(snapshots[1].iconUrl, std::nullopt);

    // A transport change is written into every stored snapshot.
    client->relayUp = false;
    // The fake does not send the signal by itself when relayUp changes. The flag is set first, so
    // a service that looks at it on the signal sees the relay as down.
    Q_EMIT client->relayDisconnected();
    const QJsonArray stored = QJsonDocument::fromJson(prefs->getString(kSnapshotsKey)->toUtf8()).array();
    EXPECT_EQ(stored.at(1).toObject().value(QStringLiteral("transportState")).toString(), QStringLiteral("reconnecting"));

    // The session leaves the fake's list before the signal goes out, so that a service that reads
    // the list then does not find it again.
    client->sessions.removeFirst();
    Q_EMIT client->sessionDelete(QStringLiteral("known"));
    ASSERT_EQ(service->sessionSnapshots().size(), 1);
    EXPECT_EQ(service->sessionSnapshots()[0].topic, QStringLiteral("new"));
}

class GrantTest : public WcServiceTest {};

// Three stored grants take three paths: a good one is kept, one without a session is dropped, and
// one of the wrong type becomes an empty list until somebody asks for it.
TEST_F(GrantTest, StaleGrantsArePrunedAndALostOneIsRebuilt)
{
    const qint64 later = nowSeconds() + 86400;
    prefs->setString(kGrantsKey, json(QJsonObject{{QStringLiteral("live"), QJsonArray{QStringLiteral("eth_chainId")}},
                                                  {QStringLiteral("gone"), QJsonArray{QStringLiteral("eth_chainId")}},
                                                  {QStringLiteral("lost"), 7}}));
    initialSessions = {wcSession(QStringLiteral("live"), later), wcSession(QStringLiteral("lost"), later)};
    start();
    const QJsonObject stored = QJsonDocument::fromJson(prefs->getString(kGrantsKey)->toUtf8()).object();
    EXPECT_EQ(stored.keys(), (QStringList{QStringLiteral("live"), QStringLiteral("lost")}));
    EXPECT_EQ(stored.value(QStringLiteral("lost")).toArray(), QJsonArray{});

    // The stored grant counts here, not the methods of the live session. Otherwise this would give
    // personal_sign, as it does for the lost one.
    EXPECT_EQ(service->approvedMethodsForTopic(QStringLiteral("live")), QSet<QString>{QStringLiteral("eth_chainId")});
    EXPECT_EQ(service->approvedMethodsForTopic(QStringLiteral("lost")), QSet<QString>{QStringLiteral("personal_sign")});
    // Asking for the methods was not a pure read: the rebuilt grant was also written to the store.
    const QJsonObject rebuilt = QJsonDocument::fromJson(prefs->getString(kGrantsKey)->toUtf8()).object();
    EXPECT_EQ(rebuilt.value(QStringLiteral("lost")).toArray(), QJsonArray{QStringLiteral("personal_sign")});
    EXPECT_TRUE(service->approvedMethodsForTopic(QStringLiteral("nobody")).isEmpty());
}

TEST_F(GrantTest, ARequestOfAGoneOrExpiredSessionIsCleanedUpInsteadOfAnswered)
{
    // An expiry equal to the present second already counts as expired; there is no last second of
    // grace.
    initialSessions = {wcSession(QStringLiteral("live"), nowSeconds() + 86400),
                       wcSession(QStringLiteral("expired"), nowSeconds())};
    start();
    // The cleaned flag is the expected return value, and disconnects lists what the client should
    // have been asked to end, with the reason code.
    struct Case {
        QString topic;
        bool cleaned;
        QList<QPair<QString, int>> disconnects;
    } cases[] = {
        {QStringLiteral("live"), false, {}},
        {QStringLiteral("gone"), true, {}},
        {QStringLiteral("expired"), true, {{QStringLiteral("expired"), 6001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic.toStdString());
        client->disconnected.clear();
        // A topic the client does not know is cleaned up without a disconnect, because there is no
        // session left to end. The expired one is ended with 6001.
        EXPECT_EQ(await(service->pruneExpiredSessionIfNeeded(c.topic)), c.cleaned);
        EXPECT_EQ(client->disconnected, c.disconnects);
    }
    EXPECT_EQ(service->sessionSnapshots().size(), 1);
}

// The health check runs every 300 s on the fake clock, so each advance(300000) stands for one
// check.
class HealthCheckTest : public WcServiceTest {};

TEST_F(HealthCheckTest, AnExpiringSessionIsAnnouncedOnceWithinTheHour)
{
    // First check 300 s after the start: 3601 s left; the next: 3301 s.
    initialSessions = {wcSession(QStringLiteral("soon"), nowSeconds() + 300 + 3601)};
    start();
    const QString title = QStringLiteral("WalletConnect session expires soon");
    advance(300000);
    drainEvents();
    // 3601 s is one second more than an hour, so the first check has to stay silent.
    EXPECT_EQ(securityNotices(title), 0);
    advance(300000);
    ASSERT_TRUE(spinUntil([&] { return securityNotices(title) == 1; }));
    // These two checks see 3001 s and 2701 s left. Both lie within the hour, so a second notice
    // would come from forgetting the first.
    advance(300000);
    advance(300000);
    EXPECT_EQ(securityNotices(title), 1);
    const QList<AppNotificationModel> events = await(NotificationCenterService().loadEvents());
    EXPECT_EQ(events.front().body, QStringLiteral("WalletConnect session with Test dApp expires soon"));
    EXPECT_EQ(events.front().metadata.value(QStringLiteral("topic")).toString(), QStringLiteral("soon"));
}

TEST_F(HealthCheckTest, AnExpiredSessionIsEndedEvenWhenTheClientRefuses)
{
    initialSessions = {wcSession(QStringLiteral("old"), nowSeconds() + 100), wcSession(QStringLiteral("ok"), nowSeconds() + 86400)};
    start();
    // Asking for the methods also stores a grant for this topic. Without this step its absence at
    // the end would prove nothing.
    ASSERT_EQ(service->approvedMethodsForTopic(QStringLiteral("old")).size(), 1);
    // Clears the changes counted during the start, so that the wait below ends on the check
    // itself.
    changes = 0;
    client->failNext(QStringLiteral("relay down"));
    advance(300000);
    ASSERT_TRUE(spinUntil([&] { return changes > 0; }));
    // The attempt was made with the code for expiry even though the client call failed, and the
    // grant is dropped regardless of that failure.
    EXPECT_EQ(client->disconnected, (QList<QPair<QString, int>>{{QStringLiteral("old"), 6001}}));
    const QJsonObject grants = QJsonDocument::fromJson(prefs->getString(kGrantsKey)->toUtf8()).object();
    EXPECT_FALSE(grants.contains(QStringLiteral("old")));

    // The next check ends it with the client.
    advance(300000);
    ASSERT_TRUE(spinUntil([&] { return service->sessionSnapshots().size() == 1; }));
    EXPECT_EQ(service->sessionSnapshots()[0].topic, QStringLiteral("ok"));
}

TEST_F(HealthCheckTest, TheCheckStandsStillInTheBackground)
{
    initialSessions = {wcSession(QStringLiteral("old"), nowSeconds() + 100)};
    start();
    AppLifecycle::instance().setState(AppLifecycleState::paused);
    // Three check periods pass while the app is paused, and an expired session is left alone in
    // all of them.
    advance(900000);
    EXPECT_TRUE(client->disconnected.isEmpty());
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
    advance(300000);
    EXPECT_TRUE(spinUntil([&] { return !client->disconnected.isEmpty(); }));
}

TEST_F(GrantTest, UserDisconnectEndsTheSessionAndForgetsItsGrantWhateverTheRelayDoes)
{
    initialSessions = {wcSession(QStringLiteral("s"), nowSeconds() + 86400), wcSession(QStringLiteral("t"), nowSeconds() + 86400)};
    start();
    // This read also stores the grant, which gives the disconnect something to forget.
    ASSERT_FALSE(service->approvedMethodsForTopic(QStringLiteral("s")).isEmpty());
    changes = 0;
    // The relay is down: the session still ends here, and the caller learns the dApp was not told.
    client->failNext(QStringLiteral("relay down"));
    try {
        await(service->disconnectSession(QStringLiteral("s")));
        ADD_FAILURE() << "an undelivered disconnect was reported as told";
    } catch (const WalletConnectPeerNotToldError& error) {
        EXPECT_EQ(error.message(), WalletConnectPeerNotToldError::kMessage);
    }
    // An end asked for by the user carries 6000, where an expiry carries 6001.
    EXPECT_EQ(client->disconnected.last(), (QPair<QString, int>{QStringLiteral("s"), 6000}));
    ASSERT_EQ(service->sessionSnapshots().size(), 1);
    EXPECT_EQ(service->sessionSnapshots().front().topic, QStringLiteral("t"));
    // The quotes belong to the search: a bare s would also match inside a method name such as
    // personal_sign.
    EXPECT_FALSE(prefs->getString(kGrantsKey)->contains(QStringLiteral("\"s\"")));
    // One change is reported for the disconnect, although the call itself threw.
    EXPECT_EQ(changes, 1);

    await(service->disconnectSession(QStringLiteral("t")));
    EXPECT_TRUE(service->sessionSnapshots().isEmpty());
    EXPECT_FALSE(prefs->getString(kGrantsKey)->contains(QStringLiteral("\"t\"")));
    EXPECT_EQ(changes, 2);
}

TEST_F(GrantTest, WalletRemovalEndsEverySessionForgetsItsRecordsAndStops)
{
    initialSessions = {wcSession(QStringLiteral("s"), nowSeconds() + 86400), wcSession(QStringLiteral("t"), nowSeconds() + 86400)};
    start();
    ASSERT_FALSE(service->approvedMethodsForTopic(QStringLiteral("s")).isEmpty());
    ASSERT_TRUE(prefs->contains(WalletConnectSessionStore::kSnapshotsKey));
    // The log is shared with the test so that it can be read no matter how long the client lives.
    auto log = std::make_shared<QList<int>>();
    client->shutDownLog = log;
    await(service->endForWalletRemoval());
    // Both sessions end through a single shutdown with one reason code, not through one disconnect
    // each.
    EXPECT_EQ(*log, QList<int>{6000});
    EXPECT_FALSE(service->isStarted());
    EXPECT_TRUE(service->getSessions().isEmpty());
    EXPECT_TRUE(service->sessionSnapshots().isEmpty());
    EXPECT_FALSE(prefs->contains(WalletConnectSessionStore::kSnapshotsKey));
    EXPECT_FALSE(prefs->contains(kGrantsKey));
    // The client object lives on, shut down, until its service is deleted.
    drainEvents();
    // Checked again after the event loop has run, since a late signal from the client could have
    // written the snapshots back.
    EXPECT_FALSE(prefs->contains(WalletConnectSessionStore::kSnapshotsKey));
}

class WalletEventTest : public WcServiceTest {};

TEST_F(WalletEventTest, EverySessionHearsOnEachOfItsChains)
{
    // Namespaces without chains: the accounts name the chains.
    const QJsonObject accountsOnly{{QStringLiteral("eip155"),
                                    QJsonObject{{QStringLiteral("accounts"), QJsonArray{QStringLiteral("eip155:10:") + kWcAddress,
                                                                                        QStringLiteral("bad")}}}}};
    // With neither chains nor accounts to go by, this session falls back to the network selected
    // in the wallet, which is 56 here.
    const QJsonObject nothing{{QStringLiteral("eip155"), QJsonObject{}}};
    initialSessions = {wcSession(QStringLiteral("a"), nowSeconds() + 86400, QStringLiteral("A"), accountsOnly),
                       wcSession(QStringLiteral("b"), nowSeconds() + 86400, QStringLiteral("B"), nothing)};
    wallet->selected = 56;
    start();
    // The first event is lost, and the three after it must still be sent.
    client->failNext(QStringLiteral("one lost"));
    await(service->emitChainChanged(10));
    await(service->emitAccountsChanged(kWcAddress));
    // Two events for two sessions with one chain each make four. The malformed account adds no
    // chain.
    ASSERT_EQ(client->events.size(), 4);
    EXPECT_EQ(client->events[0].chainId, QStringLiteral("eip155:10"));
    EXPECT_EQ(client->events[1].topic, QStringLiteral("b"));
    EXPECT_EQ(client->events[1].chainId, QStringLiteral("eip155:56"));
    // Session b is addressed on chain 56, but the data is the new chain: 10 is 0xa.
    EXPECT_EQ(client->events[1].data.toString(), QStringLiteral("0xa"));
    EXPECT_EQ(client->events[2].name, QStringLiteral("accountsChanged"));
    EXPECT_EQ(client->events[2].data.toArray(), QJsonArray{kWcAddress});
}

} // namespace
} // namespace corvane::test
