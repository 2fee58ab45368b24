// Runs against the real Secret Service that scripts/test.sh starts in a private D-Bus session.
#include "keychain_secure_store.h"
#include "support/coro.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

TEST(KeychainSecureStore, WritesReadsListsDeletesAndClears)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_KEYRING")) FAIL() << "no D-Bus session for the keyring";
        GTEST_SKIP() << "no D-Bus session; run through scripts/test.sh";
    }
    // A service of its own so a developer's real items are never touched.
    KeychainSecureStore store(QStringLiteral("com.corvane.tests.") + QUuid::createUuid().toString(QUuid::WithoutBraces));

    await(store.write(QStringLiteral("vault.mnemonic"), QStringLiteral("v2:AAAA")));
    await(store.write(QStringLiteral("wallet.api_key.etherscan"), QStringLiteral("k1")));
    await(store.write(QStringLiteral("wallet.api_key.etherscan"), QStringLiteral("k2")));  // overwrite

    EXPECT_EQ(await(store.read(QStringLiteral("vault.mnemonic"))), QStringLiteral("v2:AAAA"));
    EXPECT_EQ(await(store.read(QStringLiteral("wallet.api_key.etherscan"))), QStringLiteral("k2"));
    EXPECT_FALSE(await(store.read(QStringLiteral("absent"))).has_value());

    QStringList names = await(store.keys());
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("vault.mnemonic"), QStringLiteral("wallet.api_key.etherscan")}));
    EXPECT_EQ(await(store.readAll()).size(), 2);

    await(store.remove(QStringLiteral("vault.mnemonic")));
    await(store.remove(QStringLiteral("never.written")));
    EXPECT_FALSE(await(store.read(QStringLiteral("vault.mnemonic"))).has_value());
    EXPECT_EQ(await(store.keys()), QStringList{QStringLiteral("wallet.api_key.etherscan")});

    // A second store object on the same service sees the same items (the index is stored).
    KeychainSecureStore again(store.service());
    EXPECT_EQ(await(again.keys()), QStringList{QStringLiteral("wallet.api_key.etherscan")});

    await(store.clear());
    EXPECT_TRUE(await(store.keys()).isEmpty());
    EXPECT_FALSE(await(store.read(QStringLiteral("wallet.api_key.etherscan"))).has_value());
}

} // namespace
