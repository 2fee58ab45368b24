#include "core/firebase/fcm_service.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "utils/errors.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kEnabled = QStringLiteral("push.notifications.enabled");
const QString kTopics = QStringLiteral("push.device_topics.v1");
const QString kDocId = QStringLiteral("push.device_token.doc_id");
const QString kState = QStringLiteral("push.registration_state.v1");

class PushGate : public BackendTest {
protected:
    void storeStaleRegistration()
    {
        prefs->setStringList(kTopics, {QStringLiteral("prices"), QStringLiteral("chain_1")});
        prefs->setString(kDocId, QStringLiteral("doc-7"));
        prefs->setString(kState, QStringLiteral("{\"registered\":true}"));
    }
    void expectRegistrationCleared()
    {
        EXPECT_FALSE(prefs->contains(kTopics));
        EXPECT_FALSE(prefs->contains(kDocId));
        EXPECT_FALSE(prefs->contains(kState));
    }
};

TEST_F(PushGate, InitializeRecordsUnsupportedPlatform)
{
    await(FcmService::instance().initialize());
    EXPECT_EQ(prefs->getString(QStringLiteral("push.diagnostic.initialize_status")), QStringLiteral("unsupported_platform"));
    const QDateTime updated =
        QDateTime::fromString(prefs->getString(QStringLiteral("push.diagnostic.updated_at")).value_or(QString()), Qt::ISODateWithMs);
    EXPECT_EQ(updated.timeSpec(), Qt::UTC);
    EXPECT_EQ(updated.toMSecsSinceEpoch(), clock->nowMs());
    EXPECT_FALSE(FcmService::instance().isPushEnabled());
}

TEST_F(PushGate, OverlappingInitializeCallsShareOneRun)
{
    auto& push = FcmService::instance();
    auto first = push.initialize();
    auto second = push.initialize();
    await(std::move(first));
    await(std::move(second));
    const int writesOfOneRun = 4;  // two diagnostics, each with its time
    EXPECT_EQ(prefs->writeCount, writesOfOneRun);

    await(push.initialize());
    EXPECT_EQ(prefs->writeCount, 2 * writesOfOneRun) << "a call after the run has ended starts a new one";
}

TEST_F(PushGate, PushCannotBeSwitchedOn)
{
    prefs->setBool(kEnabled, true);  // left over from a build that had push
    EXPECT_TRUE(FcmService::instance().isPushEnabled());
    await(FcmService::instance().setPushEnabled(true));
    EXPECT_FALSE(FcmService::instance().isPushEnabled());
    EXPECT_EQ(prefs->getBool(kEnabled), false);
}

TEST_F(PushGate, SwitchingOffWithGateShutClearsKeysTouchingNothing)
{
    storeStaleRegistration();
    await(FcmService::instance().setPushEnabled(false));
    expectRegistrationCleared();
    EXPECT_EQ(prefs->getBool(kEnabled), false);
    EXPECT_TRUE(log->isEmpty());
}

TEST_F(PushGate, SwitchingOffWithGateOpenUndoesTheRemoteRegistrationInOrder)
{
    openGate();
    storeStaleRegistration();
    documents->documents.insert(QStringLiteral("device_tokens/doc-7"), {});
    await(FcmService::instance().setPushEnabled(false));

    EXPECT_EQ(*log, QStringList({"messaging.unsubscribe prices", "messaging.unsubscribe chain_1", "auth.currentUser",
                                 "auth.signIn", "docs.delete device_tokens/doc-7", "messaging.deleteToken"}));
    EXPECT_FALSE(documents->documents.contains(QStringLiteral("device_tokens/doc-7")));
    expectRegistrationCleared();
}

TEST_F(PushGate, FailingCleanUpStillClearsTheKeys)
{
    openGate();
    storeStaleRegistration();
    messaging->failUnsubscribe = true;
    documents->failWrites = true;
    await(FcmService::instance().setPushEnabled(false));
    expectRegistrationCleared();
    EXPECT_TRUE(log->contains(QStringLiteral("docs.delete device_tokens/doc-7")));
}

TEST_F(PushGate, StorageFailureOfTheSwitchReachesTheCaller)
{
    prefs->failWrites = true;
    EXPECT_THROW(await(FcmService::instance().setPushEnabled(false)), StorageError);
    await(FcmService::instance().initialize());  // diagnostics never fail the caller
}

} // namespace
