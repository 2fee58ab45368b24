// Runs against the real Secret Service that scripts/test.sh starts in a private D-Bus session.
#include "keychain_secure_store.h"
#include "support/coro.h"

#include "core/vault_service.h"
#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QUuid>
#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

using namespace corvane;
using namespace corvane::test;

namespace {

#define REQUIRE_KEYRING()                                                                                     \
    do {                                                                                                      \
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {                                        \
            if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_KEYRING")) FAIL() << "no D-Bus session for the keyring"; \
            GTEST_SKIP() << "no D-Bus session; run through scripts/test.sh";                                  \
        }                                                                                                     \
    } while (false)

// A service of its own so a developer's real items are never touched.
QString testService() { return QStringLiteral("com.corvane.tests.") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Items written or read past the store, as another program (or an older version of this
// one that updated its index after the item) would.
QCoro::Task<void> writeBehindTheStore(QString service, QString key, QString value)
{
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(value);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() != QKeychain::NoError) throw StorageError(QStringLiteral("raw write failed"));
}

QCoro::Task<std::optional<QString>> readBehindTheStore(QString service, QString key)
{
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job.error() != QKeychain::NoError) throw StorageError(QStringLiteral("raw read failed"));
    co_return job.textData();
}

TEST(KeychainSecureStore, WritesReadsListsDeletesAndClears)
{
    REQUIRE_KEYRING();
    KeychainSecureStore store(testService());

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

TEST(KeychainSecureStore, AnItemMissingFromTheIndexIsStillRemovedByClear)
{
    REQUIRE_KEYRING();
    KeychainSecureStore store(testService());
    await(store.write(QStringLiteral("wallet.api_key.etherscan"), QStringLiteral("k1")));
    // The item landed but its index entry did not (the index update failed after it).
    await(writeBehindTheStore(store.service(), VaultService::kMnemonicKey, QStringLiteral("v2:secret")));
    await(writeBehindTheStore(store.service(), VaultService::kAesKey, QStringLiteral("a2V5")));
    EXPECT_EQ(await(store.keys()), QStringList{QStringLiteral("wallet.api_key.etherscan")});

    await(store.clear());
    EXPECT_FALSE(await(readBehindTheStore(store.service(), VaultService::kMnemonicKey)).has_value());
    EXPECT_FALSE(await(readBehindTheStore(store.service(), VaultService::kAesKey)).has_value());
    EXPECT_FALSE(await(readBehindTheStore(store.service(), QStringLiteral("wallet.api_key.etherscan"))).has_value());
    EXPECT_TRUE(await(store.keys()).isEmpty());
}

TEST(KeychainSecureStore, ADamagedIndexFailsLoudlyAndIsNeverRewritten)
{
    REQUIRE_KEYRING();
    KeychainSecureStore store(testService());
    await(store.write(QStringLiteral("wallet.api_key.alchemy"), QStringLiteral("k1")));
    await(store.write(VaultService::kMnemonicKey, QStringLiteral("v2:secret")));
    const QString index = QString::fromLatin1(KeychainSecureStore::kIndexKey);
    for (const QString& damaged : {QStringLiteral("[\"wallet.api_key.alchemy\", "), QStringLiteral("{\"a\":1}"),
                                   QStringLiteral("[1]"), QString()}) {
        SCOPED_TRACE(damaged.toStdString());
        await(writeBehindTheStore(store.service(), index, damaged));
        EXPECT_THROW((void)await(store.keys()), StorageError);
        EXPECT_THROW((void)await(store.readAll()), StorageError);
        EXPECT_THROW(await(store.write(QStringLiteral("wallet.api_key.moralis"), QStringLiteral("k2"))), StorageError);
        EXPECT_FALSE(await(store.read(QStringLiteral("wallet.api_key.moralis"))).has_value());
        // Clearing still takes the vault's fixed names, but the index stays as it was.
        EXPECT_THROW(await(store.clear()), StorageError);
        EXPECT_FALSE(await(store.read(VaultService::kMnemonicKey)).has_value());
        EXPECT_EQ(await(readBehindTheStore(store.service(), index)), damaged);
        // The alchemy key listed in the damaged index is not lost with it.
        EXPECT_EQ(await(store.read(QStringLiteral("wallet.api_key.alchemy"))), QStringLiteral("k1"));
    }
    // Only a sound index lets the store go on; the names it lists come back.
    await(writeBehindTheStore(store.service(), index, QStringLiteral("[\"wallet.api_key.alchemy\"]")));
    await(store.clear());
    EXPECT_FALSE(await(store.read(QStringLiteral("wallet.api_key.alchemy"))).has_value());
}

} // namespace
