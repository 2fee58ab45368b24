#include "core/firebase/firebase_identity_service.h"
#include "core/firebase/user_presence_service.h"
#include "support/backend_fakes.h"
#include "support/coro.h"

#include <QPointer>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class IdentityAndPresence : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        openGate();
    }
    int presenceWrites() const { return int(log->count(QStringLiteral("docs.replace _presence/anon-uid-1"))); }
};

TEST_F(IdentityAndPresence, SignsInOnceAndAnswersNothingWhenAuthFails)
{
    auto& identity = FirebaseIdentityService::instance();
    EXPECT_EQ(await(identity.getUid()), QStringLiteral("anon-uid-1"));
    EXPECT_EQ(await(identity.getIdToken()), QStringLiteral("id-token-1"));
    EXPECT_EQ(*log, QStringList({QStringLiteral("auth.currentUser"), QStringLiteral("auth.signIn"),
                                 QStringLiteral("auth.currentUser"), QStringLiteral("auth.idToken anon-uid-1")}));

    auth->failToken = true;
    EXPECT_FALSE(await(identity.getIdToken()).has_value());

    auth->user.reset();
    auth->failSignIn = true;
    EXPECT_FALSE(await(identity.ensureSignedIn()).has_value());
    EXPECT_FALSE(await(identity.getIdToken()).has_value());
}

TEST_F(IdentityAndPresence, FirstRecordWritesWholeUserDocumentLaterOnesMerge)
{
    auto& presence = UserPresenceService::instance();
    await(presence.recordPresence({.walletCreated = true}));

    const QString path = QStringLiteral("users/anon-uid-1");
    EXPECT_EQ(log->last(), QStringLiteral("docs.replace ") + path);
    EXPECT_EQ(documents->fieldNames(path),
              QStringList({"uid", "created_at", "lastSeen", "platform", "wallet_created", "app_version",
                           "build_number", "device_model", "os_version"}));
    EXPECT_EQ(documents->field(path, "uid"), DocumentValue(QStringLiteral("anon-uid-1")));
    EXPECT_EQ(documents->field(path, "created_at"), DocumentValue(ServerTimestamp{}));
    EXPECT_EQ(documents->field(path, "platform"), DocumentValue(QStringLiteral("macos")));
    EXPECT_EQ(documents->field(path, "app_version"), DocumentValue(QStringLiteral("1.4.2")));
    EXPECT_EQ(documents->field(path, "build_number"), DocumentValue(QStringLiteral("42")));
    EXPECT_EQ(documents->field(path, "device_model"), DocumentValue(QStringLiteral("unknown")));
    EXPECT_EQ(prefs->getBool(QStringLiteral("presence_first_sync_done_v1")), true);

    await(presence.recordPresence({.walletImported = true}));
    EXPECT_EQ(log->last(), QStringLiteral("docs.merge ") + path);
    QStringList merged;
    for (const DocumentField& f : documents->writes.last().second) merged.append(f.name);
    EXPECT_EQ(merged, QStringList({"lastSeen", "platform", "wallet_imported", "app_version", "build_number",
                                   "device_model", "os_version"}))
        << "created_at and uid are written once per installation";
    EXPECT_EQ(documents->field(path, "wallet_created"), DocumentValue(true));
    EXPECT_EQ(documents->field(path, "wallet_imported"), DocumentValue(true));
}

TEST_F(IdentityAndPresence, UnreadablePackageInfoAndFailedWritesStayQuiet)
{
    packageInfo->info.reset();
    documents->failWrites = true;
    await(UserPresenceService::instance().recordPresence());
    EXPECT_FALSE(prefs->contains(QStringLiteral("presence_first_sync_done_v1")))
        << "a failed first write is retried whole next time";

    documents->failWrites = false;
    await(UserPresenceService::instance().recordPresence());
    EXPECT_EQ(documents->fieldNames(QStringLiteral("users/anon-uid-1")),
              QStringList({"uid", "created_at", "lastSeen", "platform"}));

    auth->user.reset();
    auth->failSignIn = true;
    const int writes = int(documents->writes.size());
    await(UserPresenceService::instance().recordPresence());
    await(UserPresenceService::instance().startPresenceHeartbeat());
    EXPECT_EQ(documents->writes.size(), writes) << "no user, no write";
}

TEST_F(IdentityAndPresence, HeartbeatIsReplacedNotDoubledAndStopWritesOffline)
{
    auto& presence = UserPresenceService::instance();
    await(presence.stopPresence());
    EXPECT_EQ(documents->field(QStringLiteral("_presence/anon-uid-1"), "online"), DocumentValue(false))
        << "stopping without a heartbeat still reports offline";

    await(presence.startPresenceHeartbeat());
    QPointer<const QTimer> first = presence.heartbeatTimer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->interval(), 30000);
    EXPECT_EQ(documents->fieldNames(QStringLiteral("_presence/anon-uid-1")),
              QStringList({"online", "last_ping", "platform"}));
    EXPECT_EQ(documents->field(QStringLiteral("_presence/anon-uid-1"), "online"), DocumentValue(true));

    await(presence.startPresenceHeartbeat());
    EXPECT_TRUE(first.isNull()) << "the first timer is gone";
    EXPECT_TRUE(presence.isHeartbeatRunning());

    await(presence.stopPresence());
    EXPECT_FALSE(presence.isHeartbeatRunning());
    EXPECT_EQ(documents->field(QStringLiteral("_presence/anon-uid-1"), "online"), DocumentValue(false));
}

TEST_F(IdentityAndPresence, HeartbeatTicksPingOnline)
{
    auto& presence = UserPresenceService::instance();
    presence.heartbeatInterval = std::chrono::milliseconds(5);
    await(presence.startPresenceHeartbeat());
    const int afterStart = presenceWrites();
    EXPECT_TRUE(spinUntil([&] { return presenceWrites() >= afterStart + 2; }));
    await(presence.stopPresence());
    EXPECT_FALSE(presence.isHeartbeatRunning());
}

} // namespace
