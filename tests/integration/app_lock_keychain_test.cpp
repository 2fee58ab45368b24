// The application PIN lock against the real Secret Service that scripts/test.sh starts in a
// private D-Bus session.
#include "keychain_secure_store.h"
#include "support/app_lock_driver.h"
#include "ui/ui_test_support.h"

#include "platform/clock_timer.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

const QString kPin = QStringLiteral("123456");
// The same key names the PIN hash in the preferences and in the keychain.
const QString kHashKey = QStringLiteral("app_lock.pin_hash");

// Runs once for each place the PIN hash may start in: true puts it in the preferences, false in
// the keychain.
class AppLockKeychainTest : public UiTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            // Where the keyring is required, a missing session fails the test instead of skipping
            // it.
            if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_KEYRING")) FAIL() << "no D-Bus session for the keyring";
            GTEST_SKIP() << "no D-Bus session; run through scripts/test.sh";
        }
        // A service of its own so a developer's real items are never touched.
        keychain = std::make_shared<KeychainSecureStore>(QStringLiteral("com.corvane.tests.") +
                                                         QUuid::createUuid().toString(QUuid::WithoutBraces));
        SecureStore::install(keychain);
        AppLockService::resetInstanceForTests();
        ClockTimer::setPollStepForTests(5ms);
    }
    void TearDown() override
    {
        window.reset();
        // TearDown also runs after a skipped SetUp, when no keychain has been made.
        if (keychain) await(keychain->clear());
        AppLockService::resetInstanceForTests();
        ClockTimer::setPollStepForTests(0ms);
        UiTest::TearDown();
    }
    // Stands for a restart of the program: window and service are made anew, while preferences and
    // keychain keep their contents. The window goes first, and the reference from an earlier call
    // is dead afterwards, so callers must take the new one.
    LockedWindow& restart()
    {
        window.reset();
        AppLockService::resetInstanceForTests();
        window = std::make_unique<LockedWindow>();
        return *window;
    }

    std::shared_ptr<KeychainSecureStore> keychain;
    std::unique_ptr<LockedWindow> window;
};

TEST_P(AppLockKeychainTest, LocksOutAcrossARestartAndOpensWithTheRightPin)
{
    const bool inOldPreferencesPlace = GetParam();
    prefs->setBool(QStringLiteral("app_lock.has_pin"), true);
    if (inOldPreferencesPlace) {
        prefs->setString(kHashKey, pinHash(kPin));
    } else {
        await(keychain->write(kHashKey, pinHash(kPin)));
        // With the hash already in the keychain, the flag marks the move as done; the other case
        // leaves it unset so that the start has to do the move.
        prefs->setBool(QStringLiteral("app_lock.secure_migrated_v1"), true);
    }

    LockedWindow* w = &restart();
    ASSERT_TRUE(w->screen());
    // From here both cases must look the same: hash in the keychain, none in the preferences, flag
    // set.
    EXPECT_EQ(await(keychain->read(kHashKey)), pinHash(kPin));
    EXPECT_FALSE(prefs->contains(kHashKey));
    EXPECT_EQ(prefs->getBool(QStringLiteral("app_lock.secure_migrated_v1")), true);

    // Enters 654320 to 654324, all wrong. The check before each entry shows that four failures do
    // not lock; the fifth does.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(w->screen()->isLockedOut()) << i;
        w->enterPin(QStringLiteral("65432") + QString::number(i));
    }
    EXPECT_TRUE(w->texts().contains(QStringLiteral("Too many attempts")));
    EXPECT_TRUE(w->texts().contains(QStringLiteral("Wait 30s before trying again")));
    EXPECT_TRUE(w->keysDead());

    // The wait runs on across the restart: 30 s less 12 s leaves 18 s, neither started over nor
    // forgotten.
    clock->advance(12'000);
    w = &restart();
    ASSERT_TRUE(w->screen());
    EXPECT_TRUE(w->texts().contains(QStringLiteral("Wait 18s before trying again"))) << w->texts().join(u'|').toStdString();
    EXPECT_TRUE(w->keysDead());

    // 18 s less 17 s leaves 1 s, and the next step uses up that last second.
    clock->advance(17'000);
    EXPECT_TRUE(spinUntil([&] { return w->texts().contains(QStringLiteral("Wait 1s before trying again")); }));
    clock->advance(1'000);
    ASSERT_TRUE(spinUntil([&] { return !w->screen()->isLockedOut(); }));
    // Four more failures stay below the limit of five, so the failures from before the lockout no
    // longer count.
    for (int i = 0; i < 4; ++i) w->enterPin(QStringLiteral("000000"));
    EXPECT_FALSE(w->screen()->isLockedOut());
    w->enterPin(kPin);
    EXPECT_TRUE(spinUntil([&] { return !w->screen(); }));
    EXPECT_FALSE(AppLockService::instance().isLocked());
    // The right PIN also removes the stored count of failures.
    EXPECT_FALSE(prefs->contains(QStringLiteral("app_lock.failed_attempts")));
}

INSTANTIATE_TEST_SUITE_P(SeededPlaces, AppLockKeychainTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("OldPreferencesPlace") : std::string("SecureStore");
                         });

} // namespace
