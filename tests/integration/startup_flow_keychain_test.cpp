// Start-up end to end on the real Secret Service that scripts/test.sh starts in a private
// D-Bus session: the wallet and the PIN's hash live in the keyring across restarts.
#include "keychain_secure_store.h"
#include "support/startup_flow_fixture.h"

#include <QUuid>

using namespace corvane;
using namespace corvane::test;

namespace {

class StartupFlowKeychainTest : public StartupFlowTest {
protected:
    void SetUp() override
    {
        StartupFlowTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_KEYRING")) FAIL() << "no D-Bus session for the keyring";
            GTEST_SKIP() << "no D-Bus session; run through scripts/test.sh";
        }
        // A service of its own so a developer's real items are never touched.
        keychain = std::make_shared<KeychainSecureStore>(QStringLiteral("com.corvane.tests.startup.") +
                                                         QUuid::createUuid().toString(QUuid::WithoutBraces));
        SecureStore::install(keychain);
    }
    void TearDown() override
    {
        stop();
        if (keychain) await(keychain->clear());
        StartupFlowTest::TearDown();
    }
    void settleStore() override
    {
        if (keychain) {
            EXPECT_TRUE(spinUntil([&] { return keychain->idle(); }, std::chrono::seconds(20)));
        }
    }
    void seedSecret(const QString& key, const QString& value) override { await(keychain->write(key, value)); }

    std::shared_ptr<KeychainSecureStore> keychain;
};

TEST_F(StartupFlowKeychainTest, AFreshProfileGoesThroughTheTourToTheChooserAndTheNextStartStraightThere)
{
    checkFreshProfileReachesTheChooser();
}

TEST_F(StartupFlowKeychainTest, AWalletCreatedThroughTheScreensIsFoundAfterARestartAndAStoredPinComesFirst)
{
    checkCreatedWalletIsFoundAfterARestart();
}

} // namespace
