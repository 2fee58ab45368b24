// The vault against the real Secret Service that scripts/test.sh starts in a private D-Bus session.
#include "core/vault_service.h"
#include "keychain_secure_store.h"
#include "support/coro.h"
#include "support/platform_fixture.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class VaultKeychainTest : public PlatformTest {};

TEST_F(VaultKeychainTest, SecretsSurviveANewVaultObjectAndABackupRoundTrip)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_KEYRING")) FAIL() << "no D-Bus session for the keyring";
        GTEST_SKIP() << "no D-Bus session; run through scripts/test.sh";
    }
    // A service of its own so a developer's real items are never touched.
    auto store = std::make_shared<KeychainSecureStore>(QStringLiteral("com.corvane.tests.vault.") +
                                                      QUuid::createUuid().toString(QUuid::WithoutBraces));
    const SecretBytes mnemonic(QByteArrayView("abandon abandon abandon abandon abandon about"));
    const SecretBytes suiKey(QByteArrayView("c3VpIHNlZWQgb2YgMzIgYnl0ZXMgaGVyZSEhISEhISE="));
    {
        VaultService vault(store);
        await(vault.storeMnemonic(mnemonic));
        await(vault.storeSuiPrivateKey(suiKey));
        EXPECT_FALSE(vault.isUsingMemoryFallback());
    }

    VaultService reopened(store);
    EXPECT_TRUE(await(reopened.hasAnyWallet()));
    EXPECT_EQ(await(reopened.loadMnemonic()), mnemonic);
    EXPECT_EQ(await(reopened.loadSuiPrivateKey()), suiKey);
    EXPECT_FALSE(await(reopened.loadPrivateKey()).has_value());

    const QString blob = await(reopened.exportEncryptedBackupBlob(SecretBytes(QByteArrayView("keyring backup phrase"))));
    await(reopened.clearVault());
    EXPECT_FALSE(await(VaultService(store).hasAnyWallet()));
    EXPECT_TRUE(await(store->keys()).isEmpty());

    await(VaultService(store).importEncryptedBackupBlob(blob, SecretBytes(QByteArrayView("keyring backup phrase"))));
    VaultService restored(store);
    EXPECT_EQ(await(restored.loadMnemonic()), mnemonic);
    EXPECT_EQ(await(restored.loadSuiPrivateKey()), suiKey);

    await(restored.clearVault());
    EXPECT_TRUE(await(store->keys()).isEmpty());
}

} // namespace
