// Wallet creation, import and the replace question against the real Secret Service that
// scripts/test.sh starts in a private D-Bus session.
#include "core/vault_service.h"
#include "keychain_secure_store.h"
#include "ui/onboarding_test_support.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Drives the create and import screens with the vault on a real keyring, then reads the keyring
// back to see what was stored. SetUp replaces the store left by the base fixture with one under a
// random service name, and each test calls start() only after that and after any item it wants
// there beforehand. TearDown empties the service again.
const QString kAbandon =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");

class OnboardingKeychainTest : public OnboardingTest {
protected:
    void SetUp() override
    {
        OnboardingTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            // With the variable set a missing bus is a failure, so a run that must cover the
            // keyring cannot pass by skipping.
            if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_KEYRING")) FAIL() << "no D-Bus session for the keyring";
            GTEST_SKIP() << "no D-Bus session; run through scripts/test.sh";
        }
        // A service of its own so a developer's real items are never touched.
        keychain = std::make_shared<KeychainSecureStore>(QStringLiteral("com.corvane.tests.onboarding.") +
                                                         QUuid::createUuid().toString(QUuid::WithoutBraces));
        SecureStore::install(keychain);
    }
    void TearDown() override
    {
        host.reset();
        wallet.reset();
        // Cleared after the screens and the wallet are gone, so they cannot write items again. The
        // pointer is null when SetUp skipped.
        if (keychain) await(keychain->clear());
        OnboardingTest::TearDown();
    }
    /// Every item of the service, key and value.
    QMap<QString, QString> snapshot()
    {
        QMap<QString, QString> items;
        for (const QString& key : await(keychain->keys())) items.insert(key, await(keychain->read(key)).value_or(QString()));
        return items;
    }
    QString storedPhrase()
    {
        // Reads through a new VaultService, so the phrase comes from the keyring and not from
        // anything the wallet keeps in memory.
        const std::optional<SecretBytes> value = await(VaultService(keychain).loadMnemonic());
        return value ? QString::fromUtf8(value->view()) : QString();
    }

    std::shared_ptr<KeychainSecureStore> keychain;
};

TEST_F(OnboardingKeychainTest, ACreatedPhraseLandsInTheKeyringAndOnTheShell)
{
    start();
    CreateWalletScreen* screen = openCreate(24);
    const QString phrase = answerCorrectly(screen);
    ASSERT_TRUE(spinUntil([&] { return onAppShell(); }, 20s));
    EXPECT_EQ(phrase.split(u' ').size(), 24);
    EXPECT_EQ(storedPhrase(), phrase);
    EXPECT_TRUE(prefs->getBool(QStringLiteral("wallet.backup_confirmed")).value_or(false));
}

TEST_F(OnboardingKeychainTest, CancellingTheQuestionLeavesTheKeyringAsItWasAndReplacingImports)
{
    // Stored before start(), so the import below meets an existing phrase and has to ask about
    // replacing it.
    await(VaultService(keychain).storeMnemonic(SecretBytes(QByteArrayView(
        "myth like bonus scare over problem client lizard pioneer submit female collect"))));
    start();
    const QMap<QString, QString> before = snapshot();
    ASSERT_FALSE(before.isEmpty());
    ImportWalletScreen* screen = openImport();
    // Typed in upper case, while the phrase stored at the end must equal the lower-case one.
    screen->seedField()->setPlainText(kAbandon.toUpper());
    click(screen->submitButton());
    answerReplaceQuestion(false);
    // Nothing signals that a write did not happen, so a stray one gets 50 ms to show up before the
    // comparison.
    spinFor(50ms);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(onAppShell());

    // The declined question left the screen and its text in place, so a second click is enough.
    click(screen->submitButton());
    answerReplaceQuestion(true);
    ASSERT_TRUE(spinUntil([&] { return onAppShell(); }, 20s));
    EXPECT_EQ(storedPhrase(), kAbandon);
    EXPECT_EQ(wallet->address(), QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94"));
    // Unlike a created phrase, whose words were answered, an imported one does not count as backed
    // up; a missing preference also reads as false here.
    EXPECT_FALSE(prefs->getBool(QStringLiteral("wallet.backup_confirmed")).value_or(false));
}

} // namespace
