// Every vault operation that writes, against a store that fails the way a real Secret Service
// does: one call refused, or one call that took effect and then reported a failure (a
// time-out after the store acted). Whatever call fails, the previous secret stays loadable,
// and a failed first store leaves no secret item behind.
#include "core/crypto/aes.h"
#include "core/crypto/random.h"
#include "core/encoding/base64_codec.h"
#include "core/vault_service.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"
#include "vault_test_support.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using Mode = MemorySecureStore::FailureMode;
const char* const kPassphrase = "correct horse battery";
const QString kApiKey = QStringLiteral("wallet.api_key.etherscan");

// One way of writing to the vault. setUp fills a new store while no failure is armed; run is the
// part whose calls are counted and made to fail; before and after are what fresh() is compared
// with, depending on whether run threw StorageError.
struct Scenario {
    const char* name;
    std::function<void(const std::shared_ptr<MemorySecureStore>&)> setUp;
    std::function<QCoro::Task<void>(std::shared_ptr<MemorySecureStore>)> run;
    // What a fresh vault object must load afterwards (the store healthy again).
    QString before;  // after a failed run; empty: no secret at all
    QString after;   // after a run that succeeded
};

// Loads through a new VaultService, so the answer comes from the store and not from anything the
// object under test remembers. No secret becomes the empty string, which is how a Scenario spells
// "nothing stored".
QString fresh(const std::shared_ptr<MemorySecureStore>& store)
{
    const std::optional<QString> text = asText(await(VaultService(store).loadMnemonic()));
    return text.value_or(QString());
}

// Plants a key, value and IV straight in items(), with no v2: prefix, so the load takes the legacy
// path. The 12 bytes of "legacy words" are padded with four bytes of 0x04 to one 16-byte block
// before encryption.
void writeLegacyMnemonic(MemorySecureStore& store, const char* plain)
{
    const QByteArray vaultKey = secureRandomBytes(32);
    const QByteArray iv = secureRandomBytes(16);
    store.items().insert(VaultService::kAesKey, Base64Codec::encode(vaultKey));
    store.items().insert(VaultService::kMnemonicKey, Base64Codec::encode(aes256CtrEncrypt(vaultKey, iv, pkcs7Pad(QByteArrayView(plain)))));
    store.items().insert(VaultService::kIvPrefix + VaultService::kMnemonicKey, Base64Codec::encode(iv));
}

QCoro::Task<void> storeNewWords(std::shared_ptr<MemorySecureStore> store)
{
    VaultService vault(store);
    co_await vault.storeMnemonic(secret("new words"));
}

class StoreFailureTest : public PlatformTest {
protected:
    // The backup import has to stay last: two tests below pick it with all.back(). Its lambda
    // keeps the blob as a capture, which lives in the closure and not in the coroutine frame, so
    // the returned Scenario must outlive each task started from it.
    std::vector<Scenario> scenarios()
    {
        // A backup of another wallet that also holds a key the current vault lacks.
        auto other = std::make_shared<MemorySecureStore>();
        {
            VaultService vault(other);
            await(vault.storeMnemonic(secret("restored words")));
            await(vault.storeSolanaPrivateKey(secret("sol key")));
        }
        const QString blob = backupBlobOf(other->items(), kPassphrase);
        // Holds a private key and an API key that the backup lacks, and no Solana key, which the
        // backup has. An import over it therefore meets entries on both sides, on the current side
        // only and on the backup side only.
        const auto currentWallet = [](const std::shared_ptr<MemorySecureStore>& store) {
            await(VaultService(store).storeMnemonic(secret("old words")));
            await(VaultService(store).storePrivateKey(secret("0xold")));
            store->items().insert(kApiKey, QStringLiteral("es"));
        };
        return {
            {"first store", [](const auto&) {}, storeNewWords, QString(), QStringLiteral("new words")},
            {"replacing store", currentWallet, storeNewWords, QStringLiteral("old words"), QStringLiteral("new words")},
            {"legacy migration",
             [](const auto& store) { writeLegacyMnemonic(*store, "legacy words"); },
             [](std::shared_ptr<MemorySecureStore> store) -> QCoro::Task<void> {
                 VaultService vault(store);
                 // The load answers the legacy text whether or not the rewrite landed.
                 const std::optional<SecretBytes> text = co_await vault.loadMnemonic();
                 // Checked inside the run, because expectIntact loads through a new object and
                 // would not see what this load answered. An empty optional differs from the text,
                 // so it ends here too.
                 if (asText(text) != QStringLiteral("legacy words")) throw StateError(QStringLiteral("migration lost the text"));
             },
             QStringLiteral("legacy words"), QStringLiteral("legacy words")},
            {"backup import", currentWallet,
             [blob](std::shared_ptr<MemorySecureStore> store) -> QCoro::Task<void> {
                 VaultService vault(store);
                 co_await vault.importEncryptedBackupBlob(blob, secret(kPassphrase));
             },
             QStringLiteral("old words"), QStringLiteral("restored words")},
        };
    }

    // Runs `scenario` on a fresh store with `inject` applied after set-up; true when it succeeded.
    bool runOnce(const Scenario& scenario, const std::function<void(MemorySecureStore&)>& inject,
                 std::shared_ptr<MemorySecureStore>& store)
    {
        store = std::make_shared<MemorySecureStore>();
        // Preferences outlive the store made here. With the completion flag left set, a legacy
        // value is read but no longer rewritten, and the migration scenario would have no writes
        // to fail.
        prefs->remove(VaultService::kMigrationCompletePreference);
        scenario.setUp(store);
        // After set-up and before inject: failure positions count from here, so write 0 is the
        // first write of run and not one made by setUp.
        store->resetCounts();
        inject(*store);
        bool succeeded = true;
        try {
            await(scenario.run(store));
        } catch (const StorageError&) {
            succeeded = false;
        }
        // Disarmed before any check, because the checks use the same store and loading a legacy
        // value may write to it.
        store->writeFailures = {};
        store->deleteFailures = {};
        return succeeded;
    }

    void expectIntact(const Scenario& scenario, const std::shared_ptr<MemorySecureStore>& store, bool succeeded)
    {
        // Copied before fresh() runs, since that load may itself rewrite a legacy item; the raw
        // checks below have to see what the run left.
        const QHash<QString, QString> snapshot = store->items();
        if (succeeded) {
            EXPECT_EQ(fresh(store), scenario.after);
            return;
        }
        EXPECT_EQ(fresh(store), scenario.before);
        // Only the first store starts from nothing. findAnyWallet must answer a definite false, as
        // an empty optional would mean the store could not be read, and a stray nonce is looked
        // for separately in the raw items.
        if (scenario.before.isEmpty()) {
            EXPECT_EQ(await(VaultService(store).findAnyWallet()), false) << "a half pair was left";
            EXPECT_FALSE(snapshot.contains(VaultService::kIvPrefix + VaultService::kMnemonicKey));
        }
        if (QLatin1String(scenario.name) == QLatin1String("backup import") ||
            QLatin1String(scenario.name) == QLatin1String("replacing store")) {
            // The old private key opens only under the vault key that sealed it, so this also
            // notices a vault key swapped by a half-finished import.
            EXPECT_EQ(asText(await(VaultService(store).loadPrivateKey())), QStringLiteral("0xold"));
            EXPECT_EQ(snapshot.value(kApiKey), QStringLiteral("es"));
        }
    }
};

// Uses a clean run to learn how many writes and deletes a scenario makes, then repeats it from
// scratch for each call and mode. With three writes, for example, positions 0, 1 and 2 are each
// tried as refused and as landed-then-thrown, six runs in all.
TEST_F(StoreFailureTest, EveryFailingWriteOrDeleteLeavesThePreviousSecretLoadable)
{
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        std::shared_ptr<MemorySecureStore> store;
        ASSERT_TRUE(runOnce(scenario, [](MemorySecureStore&) {}, store));
        expectIntact(scenario, store, true);
        // The calls of a clean run, then the same run with each one of them failing.
        runOnce(scenario, [](MemorySecureStore&) {}, store);
        // Read straight after a run with no check in between: the loads in expectIntact go through
        // the same store, and a load can write.
        const int writes = store->writeCount();
        const int deletes = store->deleteCount();
        for (const Mode mode : {Mode::refuse, Mode::landThenThrow}) {
            const char* modeName = mode == Mode::refuse ? "refused" : "landed, then threw";
            for (int i = 0; i < writes; ++i) {
                SCOPED_TRACE(testing::Message() << "write " << i << " " << modeName);
                // The outcome is passed on and not asserted, because a failed call need not fail
                // the operation: a legacy load still answers its text when the rewrite is refused.
                const bool ok = runOnce(scenario, [&](MemorySecureStore& s) { s.writeFailures = {i, 1, mode}; }, store);
                expectIntact(scenario, store, ok);
            }
            for (int i = 0; i < deletes; ++i) {
                SCOPED_TRACE(testing::Message() << "delete " << i << " " << modeName);
                const bool ok = runOnce(scenario, [&](MemorySecureStore& s) { s.deleteFailures = {i, 1, mode}; }, store);
                expectIntact(scenario, store, ok);
            }
        }
    }
}

TEST_F(StoreFailureTest, ImportAgainstAStoreRefusingEveryWriteAfterTheFirstKeepsTheCurrentVault)
{
    std::vector<Scenario> all = scenarios();
    const Scenario& import = all.back();
    for (const Mode mode : {Mode::refuse, Mode::landThenThrow}) {
        SCOPED_TRACE(mode == Mode::refuse ? "refused" : "landed, then threw");
        std::shared_ptr<MemorySecureStore> store;
        // Write 0 lands; every later one fails (the collection locked after the first call).
        EXPECT_FALSE(runOnce(import, [&](MemorySecureStore& s) { s.writeFailures = {1, -1, mode}; }, store));
        EXPECT_EQ(fresh(store), QStringLiteral("old words"));
        EXPECT_EQ(asText(await(VaultService(store).loadPrivateKey())), QStringLiteral("0xold"));
        EXPECT_EQ(store->items().value(kApiKey), QStringLiteral("es"));
        EXPECT_FALSE(store->items().contains(VaultService::kSolanaPrivateKeyKey));
    }
}

TEST_F(StoreFailureTest, AFailedImportSaysWhetherThePreviousVaultWasKept)
{
    std::vector<Scenario> all = scenarios();
    const Scenario& import = all.back();
    auto store = std::make_shared<MemorySecureStore>();
    import.setUp(store);
    const QHash<QString, QString> before = store->items();
    store->resetCounts();
    // One write lands and throws; the count of 1 leaves later writes working, so the import is
    // able to undo it. The run bypasses runOnce, which would swallow the exception whose message
    // is checked.
    store->writeFailures = {0, 1, Mode::landThenThrow};
    try {
        await(import.run(store));
        FAIL() << "imported";
    } catch (const StorageError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("the previous vault was kept"))) << e.message().toStdString();
    }
    EXPECT_EQ(store->items(), before);

    // Nothing can be put back while every write fails after the first overwrite: said so.
    store->resetCounts();
    // With both Solana items present, the first write replaces an old value instead of adding a
    // key. Undoing it then takes another write, and writes from position 1 on are refused; a
    // delete would still have worked.
    store->items()[VaultService::kSolanaPrivateKeyKey] = QStringLiteral("v2:present");  // no key is new now
    store->items()[VaultService::kIvPrefix + VaultService::kSolanaPrivateKeyKey] = QStringLiteral("AAAA");
    store->writeFailures = {1, -1, Mode::refuse};
    try {
        await(import.run(store));
        FAIL() << "imported";
    } catch (const StorageError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("could not be fully put back"))) << e.message().toStdString();
    }
}

TEST_F(StoreFailureTest, LoadsTellAbsentFromUnavailableAndFollowARecoveredStore)
{
    using Status = VaultSecretRead::Status;
    VaultService vault;
    EXPECT_EQ(await(vault.readSecret(VaultService::kMnemonicKey)).status, Status::absent);
    EXPECT_EQ(await(vault.findAnyWallet()), false);

    await(VaultService().storeMnemonic(secret("words in the keyring")));
    secureStore->failReads = true;
    const VaultSecretRead failed = await(vault.readSecret(VaultService::kMnemonicKey));
    EXPECT_EQ(failed.status, Status::unavailable);
    EXPECT_FALSE(failed.secret.has_value());
    EXPECT_EQ(await(vault.findAnyWallet()), std::nullopt);  // not "no wallet"
    // hasAnyWallet folds an unreadable store into false. Callers that must not mistake an outage
    // for an empty vault need findAnyWallet, whose empty optional keeps the two apart.
    EXPECT_FALSE(await(vault.hasAnyWallet()));
    EXPECT_TRUE(vault.isUsingMemoryFallback());

    // The same object believes the store again as soon as it answers.
    secureStore->failReads = false;
    const VaultSecretRead back = await(vault.readSecret(VaultService::kMnemonicKey));
    EXPECT_EQ(back.status, Status::found);
    EXPECT_EQ(asText(back.secret), QStringLiteral("words in the keyring"));
    EXPECT_EQ(await(vault.findAnyWallet()), true);
    EXPECT_FALSE(vault.isUsingMemoryFallback());

    // Stored but not decodable is not "absent" either.
    secureStore->items().remove(VaultService::kIvPrefix + VaultService::kMnemonicKey);
    EXPECT_EQ(await(vault.readSecret(VaultService::kMnemonicKey)).status, Status::unreadable);
    // A nonce is back in place, so this case turns on the value alone: what follows v2: is not
    // Base64.
    secureStore->items()[VaultService::kIvPrefix + VaultService::kMnemonicKey] = QStringLiteral("AAAAAAAAAAAAAAAA");
    secureStore->items()[VaultService::kMnemonicKey] = QStringLiteral("v2:@@");
    EXPECT_EQ(await(vault.readSecret(VaultService::kMnemonicKey)).status, Status::unreadable);
    EXPECT_THROW((void)await(vault.readSecret(QStringLiteral("wallet.api_key.etherscan"))), InvalidArgumentError);
}

} // namespace
