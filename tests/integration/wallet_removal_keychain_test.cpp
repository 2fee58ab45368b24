// Removing the wallet from the Settings tab on the real Secret Service that scripts/test.sh
// starts in a private D-Bus session: the keyring and the preferences are emptied, the chooser
// is the only page, and the next start knows no wallet.
#include "keychain_secure_store.h"
#include "support/startup_flow_fixture.h"

#include "features/redesign/corvane_redesign_shell.h"
#include "features/redesign/settings_tab.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"

#include <QUuid>

using namespace corvane;
using namespace corvane::test;

namespace {

class WalletRemovalKeychainTest : public StartupFlowTest {
protected:
    void SetUp() override
    {
        StartupFlowTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_KEYRING")) FAIL() << "no D-Bus session for the keyring";
            GTEST_SKIP() << "no D-Bus session; run through scripts/test.sh";
        }
        // A service of its own so a developer's real items are never touched.
        keychain = std::make_shared<KeychainSecureStore>(QStringLiteral("com.corvane.tests.removal.") +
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

    QWidget* dialogButton(const QString& name) const
    {
        for (QWidget* w : window->findChildren<QWidget*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }

    std::shared_ptr<KeychainSecureStore> keychain;
};

TEST_F(WalletRemovalKeychainTest, RemovalEmptiesTheKeyringAndTheNextStartShowsOnboarding)
{
    prefs->setBool(QStringLiteral("onboarding.tour_seen_v1"), true);
    start();
    ASSERT_TRUE(runUntil([&] { return shown<OnboardScreen>() != nullptr; }));
    const QString address = createWalletThroughTheScreens();
    ASSERT_TRUE(address.startsWith(QStringLiteral("0x")));
    seedSecret(QStringLiteral("app_lock.pin_hash"), pinHash(QStringLiteral("123456")));
    prefs->setBool(QStringLiteral("app_lock.has_pin"), true);
    ASSERT_FALSE(await(keychain->keys()).isEmpty());

    CorvaneRedesignShell* shell = nullptr;
    ASSERT_TRUE(runUntil([&] { return (shell = window->findChild<CorvaneRedesignShell*>()) != nullptr; }));
    shell->changeTab(QStringLiteral("settings"));
    SettingsTab* tab = nullptr;
    ASSERT_TRUE(runUntil([&] { return (tab = shell->findChild<SettingsTab*>()) && tab->isVisible(); }));

    QWidget* remove = nullptr;
    ASSERT_TRUE(runUntil([&] { return (remove = dialogButton(QStringLiteral("settingsRemoveWallet"))) != nullptr; }));
    click(remove);
    QWidget* confirm = nullptr;
    ASSERT_TRUE(runUntil([&] { return (confirm = dialogButton(QStringLiteral("removeWalletConfirm"))) != nullptr; }));
    click(confirm);
    ASSERT_TRUE(runUntil([&] { return shown<OnboardScreen>() != nullptr; }));
    EXPECT_EQ(app->navigator().depth(), 1) << "the chooser is the only route";
    EXPECT_TRUE(await(keychain->keys()).isEmpty());
    EXPECT_EQ(await(keychain->read(QStringLiteral("app_lock.pin_hash"))), std::nullopt);
    EXPECT_FALSE(prefs->contains(QStringLiteral("app_lock.has_pin")));
    EXPECT_FALSE(prefs->contains(QStringLiteral("onboarding.tour_seen_v1")));
    EXPECT_FALSE(AppLockService::instance().hasPin());
    EXPECT_FALSE(AppLockService::instance().isLocked());

    // The next start finds no wallet: the tour (its flag went with the preferences), then the chooser.
    start();
    ASSERT_TRUE(runUntil([&] { return named(QStringLiteral("tourSkip")) != nullptr || shown<OnboardScreen>() != nullptr; }));
    EXPECT_EQ(shown<AppShell>(), nullptr);
    EXPECT_FALSE(graph->walletProvider().address().has_value());
}

} // namespace
