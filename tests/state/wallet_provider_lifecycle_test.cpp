// Wallet state's device authentication, wallet creation and import, bootstrap, unlock, lock
// and lifecycle, on the memory stores and the scripted authentication facility.
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "state/wallet_removal_steps.h"
#include "core/chains.h"
#include "core/hd_wallet.h"
#include "core/network_service.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "support/wallet_provider_lifecycle_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoro/QCoroTimer>
#include <QSignalSpy>

namespace corvane {
namespace {

using test::await;
using Answer = test::ScriptedLocalAuthentication::Answer;
using Mode = test::MemorySecureStore::FailureMode;

// The local test node's deterministic phrase and its first two accounts.
const QString kNodePhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");
// The mixed-case spelling matters, because the tests compare addresses as exact strings. Several
// of them pass an address in lower case and expect this form back.
const QString kNodeAccount0 = QStringLiteral("0x90F8bf6A479f320ead074411a4B0e7944Ea8c9C1");
const QString kNodeAccount1 = QStringLiteral("0xFFcf8FDEE72ac11b5c542428B35EEF5769C409f0");
// Kept without the 0x prefix so that the key import can show it adds one; the same key belongs to
// the first account above.
const QString kNodeKey0 = QStringLiteral("4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d");
const QString kOtherPhrase =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");

// The UTF-8 array is a temporary that lives only until the end of this expression, so its view is
// valid just while the SecretBytes is being constructed.
SecretBytes secret(const QString& text) { return SecretBytes(QByteArrayView(text.toUtf8())); }
// A missing secret and an empty one both come out as an empty string, which is why the tests
// compare with QString() to say that nothing is stored.
QString text(const std::optional<SecretBytes>& value) { return value ? QString::fromUtf8(value->view()) : QString(); }

// Sets the flag only after the awaited bootstrap has ended, so a test can watch from outside
// whether a call is still waiting. If bootstrap throws, the flag stays false.
QCoro::Task<void> bootstrapAndMark(WalletProvider* wallet, bool* done)
{
    QCoro::Task<void> running = wallet->bootstrap();
    co_await std::move(running);
    *done = true;
}

/// A pass load whose balances wait until `open` is set, as behind a node that does not answer.
QCoro::Task<void> heldBalances(QString label, std::shared_ptr<bool> open, std::shared_ptr<int> balanceLoads)
{
    // Loads with other labels finish at once, and the real load is not run for them either, so a
    // pass can be held up by its balances alone.
    if (label != QStringLiteral("balances")) co_return;
    // Counted before the wait, so a load that is stuck behind the closed gate is already visible
    // in the counter.
    ++*balanceLoads;
    // Polls every 5 ms through the event loop instead of blocking, so the rest of the wallet keeps
    // running while the gate is closed. The flag is shared, so the test can open it later.
    while (!*open) {
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await std::move(pause);
    }
}

class WalletProviderLifecycleTest : public test::BackendTest {
protected:
    void SetUp() override
    {
        // Has to come first, because the lines below already use the fixture's preferences and
        // clock.
        BackendTest::SetUp();
        openGate();
        ChainRegistry::resetInstanceForTests();
        // Endpoint validation counts as just done, so unlocking probes no public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
    }
    void TearDown() override
    {
        // The wallet goes first, then the event loop gets a few milliseconds for work the wallet
        // left queued. Only after that are the chain registry, the seed cache and the base fixture
        // torn down, so such work doesn't meet them half gone.
        wallet.reset();
        test::spinFor(std::chrono::milliseconds(5));
        ChainRegistry::resetInstanceForTests();
        HDWallet::clearSeedCache();
        BackendTest::TearDown();
    }

    /// Builds the wallet state and waits for its bootstrap.
    void start()
    {
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        // The constructor starts the bootstrap by itself, so waiting is all that is needed here. A
        // failed ASSERT returns only from this helper: the calling test goes on with a wallet that
        // is still bootstrapping.
        ASSERT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
        settle();
    }
    // Runs the event loop for 20 ms so that queued notifications and follow-up work are delivered
    // before a test counts signals or calls.
    void settle() { test::spinFor(std::chrono::milliseconds(20)); }
    WalletProviderLifecycleTestAccess access() { return {*wallet}; }

    // The four vault helpers use a VaultService of their own, so they show what the store really
    // holds, whatever the wallet believes in memory. They also work before a wallet is built or
    // after it is gone.
    void storePhrase(const QString& phrase) { await(VaultService().storeMnemonic(secret(phrase))); }
    void storeKey(const QString& key) { await(VaultService().storePrivateKey(secret(key))); }
    QString storedPhrase() { return text(await(VaultService().loadMnemonic())); }
    QString storedKey() { return text(await(VaultService().loadPrivateKey())); }

    /// "method/reason" of every authUnlockFailed that reached analytics.
    QStringList authFailures()
    {
        // Gives the event loop time to deliver events still on their way; reading the list
        // straight after a refusal could miss the latest one.
        test::spinFor(std::chrono::milliseconds(10));
        QStringList result;
        for (const auto& event : analytics->events) {
            if (event.name != QStringLiteral("authUnlockFailed") || !event.params) continue;
            QString method;
            QString reason;
            for (const AnalyticsParam& param : *event.params) {
                // std::get throws if the parameter holds another type, so each parameter of an
                // authUnlockFailed event has to be a string, including those that are not the
                // method or the reason.
                const QString value = std::get<QString>(param.value);
                if (param.key == QStringLiteral("method")) method = value;
                if (param.key == QStringLiteral("reason")) reason = value;
            }
            // A parameter that is absent leaves its half empty, so an event without a reason would
            // read "device_auth/" and fail the comparison.
            result.append(method + u'/' + reason);
        }
        return result;
    }

    // Reads the stored end of the back-off in epoch milliseconds, or nothing when the key is
    // absent. Tests compare it with the wallet's own value to see that memory and preferences
    // agree.
    std::optional<qint64> storedBackoffEnd() { return prefs->getInt(QStringLiteral("wallet.auth.backoff_until_ms")); }

    std::unique_ptr<WalletProvider> wallet;
};

// ---- device authentication and back-off --------------------------------------------------

TEST_F(WalletProviderLifecycleTest, RejectionsWalkTheBackoffTableAndOnlySuccessResetsTheCount)
{
    start();
    const QString reason = QStringLiteral("Authenticate to export an encrypted backup");
    // The first four rejections are counted without any back-off; the fifth, queued in the next
    // loop, is the first to set one.
    for (int i = 0; i < 4; ++i) {
        localAuth->queue(Answer::rejection);
        EXPECT_FALSE(await(wallet->authenticateForSensitiveOperation(reason)));
        EXPECT_FALSE(wallet->authBackoffUntil()) << "failure " << i + 1;
    }
    // Each step: one more rejection sets the next duration; an attempt inside it is refused
    // without a prompt; once it has run out the prompt shows again and the count goes on.
    const QList<qint64> steps{30, 120, 600, 1800, 1800};
    // Rejection 5 gives 30 s, 6 gives 120 s, 7 gives 600 s and 8 gives 1800 s. Rejection 9 gives
    // 1800 s again, which shows that the last step repeats instead of running off the table.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        localAuth->queue(Answer::rejection);
        EXPECT_FALSE(await(wallet->authenticateForSensitiveOperation(reason)));
        EXPECT_EQ(wallet->authFailureCount(), 5 + i);
        ASSERT_TRUE(wallet->authBackoffUntil());
        // The clock moves only when the test advances it, so the end can be compared to the
        // millisecond: for the first step it is now plus 30,000 ms.
        const qint64 end = clock->nowMs() + steps.at(i) * 1000;
        EXPECT_EQ(wallet->authBackoffUntil()->toMSecsSinceEpoch(), end) << "failure " << 5 + i;
        EXPECT_EQ(storedBackoffEnd(), end);
        EXPECT_EQ(prefs->getInt(QStringLiteral("wallet.auth.failure_count")), 5 + i);

        const qsizetype prompts = localAuth->reasons.size();
        // Stops one millisecond before the end, where an attempt must still be refused. No answer
        // is queued for it, and the count expected in the next round shows that a refused attempt
        // is not counted as a failure.
        clock->advance(steps.at(i) * 1000 - 1);
        EXPECT_FALSE(await(wallet->authenticateForSensitiveOperation(reason)));
        EXPECT_EQ(localAuth->reasons.size(), prompts);  // refused before any prompt
        EXPECT_EQ(authFailures().last(), QStringLiteral("device_auth/backoff_active"));
        // Lands exactly on the end. The next round expects a prompt at that moment, so the end
        // itself no longer belongs to the back-off.
        clock->advance(1);
    }

    // One success puts the count back to 0 in memory and in the preferences, while the stored end
    // is removed altogether rather than set to 0.
    localAuth->queue(Answer::success);
    EXPECT_TRUE(await(wallet->authenticateForSensitiveOperation(reason)));
    EXPECT_EQ(wallet->authFailureCount(), 0);
    EXPECT_FALSE(wallet->authBackoffUntil());
    EXPECT_FALSE(storedBackoffEnd());
    EXPECT_EQ(prefs->getInt(QStringLiteral("wallet.auth.failure_count")), 0);
    EXPECT_EQ(localAuth->reasons.last(), reason);
}

TEST_F(WalletProviderLifecycleTest, PromptErrorsAndMissingFacilitiesRefuseWithoutCounting)
{
    start();
    // A case without an answer is one where no prompt may appear. The answer therefore decides
    // both what is queued and how many prompts are expected.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<Answer> answer;
        const char* telemetry;
    };
    const QList<Case> cases = {
        {"prompt failed", [] {}, Answer::error, "device_auth/sensitive_error"},
        {"facility lost", [] {}, Answer::notSupported, "device_auth/sensitive_error"},
        {"no facility", [&] { localAuth->deviceSupported = false; }, std::nullopt, "device_auth/no_facility"},
        {"questions fail", [&] { localAuth->questionsFail = true; }, std::nullopt, "device_auth/no_facility"},
    };
    for (const Case& c : cases) {
        // Puts the facility back to normal first, because the cases that switch something off
        // leave it that way for the next one.
        localAuth->deviceSupported = true;
        localAuth->questionsFail = false;
        c.arrange();
        const qsizetype prompts = localAuth->reasons.size();
        if (c.answer) localAuth->queue(*c.answer);
        EXPECT_FALSE(await(wallet->authenticateForSensitiveOperation(QStringLiteral("Check")))) << c.name;
        EXPECT_EQ(localAuth->reasons.size(), prompts + (c.answer ? 1 : 0)) << c.name;
        // Only a rejection counts towards the back-off. A prompt that fails or can't be shown
        // still refuses the operation, but it must not bring the user closer to being shut out.
        EXPECT_EQ(wallet->authFailureCount(), 0) << c.name;
        EXPECT_EQ(authFailures().last(), QString::fromLatin1(c.telemetry)) << c.name;
    }
}

TEST_F(WalletProviderLifecycleTest, StoredBackoffIsReadOnceWithExpiredEndsClearedAndFutureEndsClamped)
{
    // Both ends are offsets from the clock's current time; an absent offset means that no end is
    // stored or none is expected.
    struct Case {
        const char* name;
        qint64 count;
        std::optional<qint64> endOffsetMs;
        int expectedCount;
        std::optional<qint64> expectedEndOffsetMs;
    };
    const QList<Case> cases = {
        {"expired end: only the end goes", 6, -1, 6, std::nullopt},
        {"running end kept", 5, 10'000, 5, 10'000},
        {"end beyond the longest step (clock moved back)", 8, 86'400'000, 8, 1'800'000},
        {"negative count", -3, std::nullopt, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // The values must be in the preferences before start(), since the wallet reads them while
        // it bootstraps. Each round therefore builds a new wallet.
        prefs->setInt(QStringLiteral("wallet.auth.failure_count"), c.count);
        if (c.endOffsetMs) prefs->setInt(QStringLiteral("wallet.auth.backoff_until_ms"), clock->nowMs() + *c.endOffsetMs);
        else prefs->remove(QStringLiteral("wallet.auth.backoff_until_ms"));
        start();
        EXPECT_TRUE(wallet->authBackoffLoaded()) << c.name;
        EXPECT_EQ(wallet->authFailureCount(), c.expectedCount) << c.name;
        // Both ends become optional milliseconds, so "no end" and "a given end" go through one
        // comparison. In the third case a stored end one day ahead comes back as 1,800,000 ms
        // ahead, which is the longest step of 1800 s.
        const std::optional<qint64> end =
            wallet->authBackoffUntil() ? std::optional<qint64>(wallet->authBackoffUntil()->toMSecsSinceEpoch()) : std::nullopt;
        const std::optional<qint64> expected =
            c.expectedEndOffsetMs ? std::optional<qint64>(clock->nowMs() + *c.expectedEndOffsetMs) : std::nullopt;
        EXPECT_EQ(end, expected) << c.name;
        // The correction must also reach the preferences: an expired end is removed there and a
        // clamped one is written back, so a later start doesn't meet the old value again.
        EXPECT_EQ(storedBackoffEnd(), expected) << c.name;
        wallet.reset();
    }
}

TEST_F(WalletProviderLifecycleTest, SecuritySettingsOnlyTurnOffAndAutoLockIsClamped)
{
    // Both settings are stored as on before the start, to show that the bootstrap turns them off
    // and also writes false back to the preferences.
    prefs->setBool(QStringLiteral("wallet.biometric_protection"), true);
    prefs->setBool(QStringLiteral("wallet.lock_on_background"), true);
    start();
    EXPECT_FALSE(wallet->biometricProtectionEnabled());
    EXPECT_FALSE(wallet->lockOnBackground());
    EXPECT_EQ(prefs->getBool(QStringLiteral("wallet.biometric_protection")), false);
    EXPECT_EQ(prefs->getBool(QStringLiteral("wallet.lock_on_background")), false);

    QSignalSpy spy(wallet.get(), &WalletProvider::changed);
    await(wallet->setBiometricProtectionEnabled(true));
    await(wallet->setLockOnBackground(true));
    EXPECT_FALSE(wallet->biometricProtectionEnabled());
    EXPECT_FALSE(wallet->lockOnBackground());
    // The two requests to turn a setting on have no effect, so they must not notify listeners
    // either.
    EXPECT_EQ(spy.count(), 0);

    // Values are held within 1 to 120 minutes: 0 and -7 become 1, 500 becomes 120, and 30 passes
    // unchanged. Each kept value differs from the one before it, so the signal count below says
    // nothing about setting the same value twice.
    for (const auto& [given, kept] : QList<QPair<int, int>>{{0, 1}, {500, 120}, {-7, 1}, {30, 30}}) {
        await(wallet->setAutoLockMinutes(given));
        EXPECT_EQ(wallet->autoLockMinutes(), kept) << given;
        EXPECT_EQ(prefs->getInt(QStringLiteral("wallet.auto_lock_minutes")), kept) << given;
    }
    EXPECT_EQ(spy.count(), 4);  // each change notifies at once
    // With biometric protection off the unlock authentication asks nothing.
    EXPECT_TRUE(await(wallet->authenticate()));
    EXPECT_TRUE(localAuth->reasons.isEmpty());
}

// Without a stored wallet the unlock doesn't throw. It answers false, leaves the wallet locked and
// reports exactly one failure.
TEST_F(WalletProviderLifecycleTest, PasswordlessUnlockWithoutMaterialAnswersFalse)
{
    start();
    EXPECT_FALSE(await(wallet->unlockWithAuthenticationPolicy()));
    EXPECT_TRUE(wallet->isLocked());
    EXPECT_EQ(authFailures(), QStringList{QStringLiteral("passwordless_policy/no_wallet_material")});
}

// ---- creation and import -----------------------------------------------------------------

TEST_F(WalletProviderLifecycleTest, PhraseWithSpacesAndCapitalsIsStoredNormalisedAndEndsWatchOnly)
{
    start();
    // Starts from a watch-only wallet so that the import has a mode to end, in memory as well as
    // in the stored flag.
    await(wallet->importWatchOnlyAddress(kNodeAccount1.toLower()));
    ASSERT_TRUE(wallet->isWatchOnly());

    await(wallet->importFromMnemonic(QStringLiteral("  ") + kNodePhrase.toUpper() + QStringLiteral(" \n")));
    EXPECT_EQ(storedPhrase(), kNodePhrase);
    EXPECT_FALSE(wallet->isWatchOnly());
    EXPECT_EQ(prefs->getBool(QStringLiteral("wallet.is_watch_only")), false);
    EXPECT_TRUE(wallet->isHdWallet());
    EXPECT_FALSE(wallet->isLocked());
    EXPECT_EQ(wallet->address(), kNodeAccount0);
    EXPECT_EQ(wallet->accounts(), QStringList{kNodeAccount0});
    // The balance list runs parallel to the account list, so a new account gets its "0" entry
    // before any balance has been loaded.
    EXPECT_EQ(wallet->accountBalances(), QStringList{QStringLiteral("0")});
    EXPECT_EQ(access().signingKey()->address(), kNodeAccount0);
    EXPECT_FALSE(wallet->backupConfirmed());
    EXPECT_TRUE(wallet->shouldShowBackupReminder());
    EXPECT_TRUE(wallet->hasUnconfirmedBackupWallet());

    // Three words are refused before the vault is written, so the phrase stored by the earlier
    // import is still there afterwards.
    EXPECT_THROW(await(wallet->importFromMnemonic(QStringLiteral("myth like bonus"))), InvalidArgumentError);
    EXPECT_EQ(storedPhrase(), kNodePhrase);
}

TEST_F(WalletProviderLifecycleTest, KeyWithoutPrefixIsStoredWithItAndReplacesThePhrase)
{
    storePhrase(kOtherPhrase);
    start();
    ASSERT_FALSE(wallet->isLocked());

    // The vault holds one kind of secret at a time: storing the key also removes the phrase that
    // was there. The backup reminder, which concerns phrases, is then off.
    await(wallet->importFromPrivateKey(kNodeKey0));
    EXPECT_EQ(storedKey(), QStringLiteral("0x") + kNodeKey0);
    EXPECT_EQ(storedPhrase(), QString());
    EXPECT_FALSE(wallet->isHdWallet());
    EXPECT_EQ(wallet->accounts(), QStringList{kNodeAccount0});
    EXPECT_EQ(wallet->address(), kNodeAccount0);
    EXPECT_EQ(access().signingKey()->address(), kNodeAccount0);
    EXPECT_FALSE(wallet->shouldShowBackupReminder());
    EXPECT_FALSE(wallet->hasUnconfirmedBackupWallet());

    // A private-key wallet has no further accounts.
    await(wallet->addAccount());
    // Asking for another account is ignored silently here; it neither throws nor changes the list.
    EXPECT_EQ(wallet->accounts().size(), 1);

    for (const QString& bad : {QStringLiteral("0x1234"), QString(64, u'0'), QString(63, u'a') + u'g'})
        EXPECT_ANY_THROW(await(wallet->importFromPrivateKey(bad))) << bad.toStdString();
    // The last string has the full 64 characters but ends in a letter that isn't hexadecimal, so a
    // length check alone would let it through. After all the refusals the stored key is unchanged.
    EXPECT_EQ(storedKey(), QStringLiteral("0x") + kNodeKey0);
}

TEST_F(WalletProviderLifecycleTest, WatchOnlyAddressIsCheckedBeforeAnythingIsStored)
{
    storePhrase(kOtherPhrase);
    start();
    // Drops the last character, which leaves 41 of the 42 that "0x" and 40 digits need.
    const QString shortAddress = kNodeAccount1.left(41);
    try {
        await(wallet->importWatchOnlyAddress(shortAddress));
        ADD_FAILURE() << "a 41-character address was accepted";
    } catch (const InvalidArgumentError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid EVM address. Must be 0x… with 42 characters."));
    }
    // The length is right this time, 2 + 40 = 42, so only a check of the characters themselves can
    // refuse it.
    EXPECT_ANY_THROW(await(wallet->importWatchOnlyAddress(QStringLiteral("0x") + QString(40, u'z'))));
    // Checks that the keys are absent rather than false or empty: a refused address must leave no
    // half-written watch-only record for the next bootstrap to find.
    EXPECT_FALSE(prefs->contains(QStringLiteral("wallet.is_watch_only")));
    EXPECT_FALSE(prefs->contains(QStringLiteral("wallet.watch_only_address")));

    await(wallet->importWatchOnlyAddress(kNodeAccount1.toLower()));
    // The address was given in lower case but is stored in its mixed-case form, so the stored
    // value and the account list agree.
    EXPECT_EQ(prefs->getString(QStringLiteral("wallet.watch_only_address")), kNodeAccount1);
    EXPECT_EQ(prefs->getBool(QStringLiteral("wallet.is_watch_only")), true);
    EXPECT_FALSE(wallet->isLocked());
    EXPECT_TRUE(wallet->isWatchOnly());
    EXPECT_FALSE(wallet->isHdWallet());
    EXPECT_EQ(wallet->accounts(), QStringList{kNodeAccount1});
    EXPECT_FALSE(access().holdsKey());
    EXPECT_FALSE(access().signingKey());
    EXPECT_EQ(storedPhrase(), kOtherPhrase);  // the vault is not touched
}

// An import replaces the wallet only once the new secret is stored in full. If a write fails, the
// previous key must still be in the vault and still be the one used for signing.
TEST_F(WalletProviderLifecycleTest, AFailedStoreOfTheNewSecretKeepsTheOldWallet)
{
    struct Case {
        const char* name;
        int failingWrite;  // counted from the import's first write
        Mode mode;
    };
    const QList<Case> cases = {
        {"value refused", 0, Mode::refuse},
        {"value landed, answer lost", 0, Mode::landThenThrow},
        {"nonce landed, answer lost", 1, Mode::landThenThrow},
    };
    for (const Case& c : cases) {
        // Each case starts from an emptied store holding only the private key, so nothing from the
        // case before can satisfy the checks.
        secureStore->items().clear();
        storeKey(kNodeKey0);
        start();
        ASSERT_EQ(wallet->address(), kNodeAccount0) << c.name;

        // Comes after storeKey() and start(), so that write 0 is the import's own first write and
        // not one made during the preparation.
        secureStore->resetCounts();
        secureStore->writeFailures = {c.failingWrite, 1, c.mode};
        EXPECT_ANY_THROW(await(wallet->importFromMnemonic(kOtherPhrase))) << c.name;
        // The failure is switched off before the next case stores its key through the same store.
        secureStore->writeFailures = {};
        EXPECT_EQ(storedKey(), kNodeKey0) << c.name;
        // When the value landed before the error, the new phrase was in the store for a moment. An
        // empty result here shows that the import took it back out instead of leaving two secrets
        // behind.
        EXPECT_EQ(storedPhrase(), QString()) << c.name;
        EXPECT_EQ(wallet->address(), kNodeAccount0) << c.name;
        EXPECT_FALSE(wallet->isHdWallet()) << c.name;
        EXPECT_EQ(access().signingKey()->address(), kNodeAccount0) << c.name;
        wallet.reset();
    }
}

TEST_F(WalletProviderLifecycleTest, EncryptedBlobRoundTripsOnlyBehindAuthentication)
{
    storePhrase(kNodePhrase);
    start();
    const QString passphrase = QStringLiteral("correct horse battery staple");

    localAuth->queue(Answer::rejection);
    try {
        await(wallet->exportEncryptedBackupBlob(secret(passphrase)));
        ADD_FAILURE() << "exported without authentication";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Authentication failed"));
    }
    localAuth->queue(Answer::success);
    const QString blob = await(wallet->exportEncryptedBackupBlob(secret(passphrase)));
    // Looks for the first word of the phrase only; finding it would mean that the blob carries the
    // phrase as plain text.
    EXPECT_FALSE(blob.contains(kNodePhrase.section(u' ', 0, 0)));

    await(wallet->removeWalletFromDevice());
    ASSERT_EQ(storedPhrase(), QString());
    // The removal has cleared all preferences, including the validation mark written in SetUp.
    // Without setting it again, the unlock after the import would probe public nodes.
    prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());

    localAuth->queue(Answer::rejection);
    try {
        await(wallet->importEncryptedBackupBlob(blob, secret(passphrase)));
        ADD_FAILURE() << "imported without authentication";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Authentication required to import a backup"));
    }
    // The refused import must stop before the wallet is restored, although both the blob and the
    // passphrase are right.
    EXPECT_TRUE(wallet->isLocked());

    localAuth->queue(Answer::success);
    await(wallet->importEncryptedBackupBlob(blob, secret(passphrase)));
    EXPECT_EQ(storedPhrase(), kNodePhrase);
    EXPECT_FALSE(wallet->isLocked());
    EXPECT_TRUE(wallet->isHdWallet());
    EXPECT_EQ(wallet->address(), kNodeAccount0);
    // Bringing a wallet in from an encrypted backup doesn't count as the user having confirmed the
    // phrase.
    EXPECT_FALSE(wallet->backupConfirmed());
    // The list holds the two export prompts followed by the two import prompts, with the rejected
    // ones included. Order and wording are both compared.
    EXPECT_EQ(localAuth->reasons,
              (QStringList{QStringLiteral("Authenticate to export an encrypted backup"),
                           QStringLiteral("Authenticate to export an encrypted backup"),
                           QStringLiteral("Authenticate to import an encrypted backup"),
                           QStringLiteral("Authenticate to import an encrypted backup")}));

    localAuth->queue(Answer::success);
    EXPECT_EQ(text(await(wallet->getMnemonicForBackup())), kNodePhrase);
}

// ---- accounts, labels and currency -------------------------------------------------------

TEST_F(WalletProviderLifecycleTest, AccountsLabelsAndCurrency)
{
    storePhrase(kNodePhrase);
    start();
    // Adding an account also selects it, which is why the address, the index and the signing key
    // below are all those of the second account.
    await(wallet->addAccount());
    EXPECT_EQ(wallet->accounts(), (QStringList{kNodeAccount0, kNodeAccount1}));
    EXPECT_EQ(wallet->accountBalances().size(), 2);
    EXPECT_EQ(wallet->currentAccountIndex(), 1);
    EXPECT_EQ(wallet->address(), kNodeAccount1);
    EXPECT_EQ(access().signingKey()->address(), kNodeAccount1);

    // The default label is the index plus one and needs no existing account: index 2 gives
    // "Account 3" although the wallet has two.
    EXPECT_EQ(wallet->labelForAccount(2), QStringLiteral("Account 3"));
    settle();  // the account switch's own notification
    QSignalSpy spy(wallet.get(), &WalletProvider::changed);
    await(wallet->renameAccount(0, QStringLiteral("  Savings ")));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(wallet->labelForAccount(0), QStringLiteral("Savings"));
    // Labels are stored as one JSON object with the account index as a string key, and the value
    // is already trimmed.
    EXPECT_EQ(QJsonDocument::fromJson(prefs->getString(QStringLiteral("wallet.account_labels"))->toUtf8()).object(),
              (QJsonObject{{QStringLiteral("0"), QStringLiteral("Savings")}}));
    // A name of spaces only removes the entry, so the default label shows again instead of an
    // empty one.
    await(wallet->renameAccount(0, QStringLiteral("   ")));
    EXPECT_EQ(wallet->labelForAccount(0), QStringLiteral("Account 1"));
    EXPECT_TRUE(wallet->accountLabels().isEmpty());

    // A refused save changes nothing.
    prefs->failingKeys.insert(QStringLiteral("wallet.account_labels"));
    // The label must be saved before it is changed in memory or be put back on failure; otherwise
    // the screen would show a name that is gone after a restart.
    EXPECT_THROW(await(wallet->renameAccount(1, QStringLiteral("Spending"))), StorageError);
    EXPECT_EQ(wallet->labelForAccount(1), QStringLiteral("Account 2"));

    await(wallet->setFiatCurrency(QStringLiteral(" eur ")));
    EXPECT_EQ(wallet->fiatCurrency(), QStringLiteral("EUR"));
    EXPECT_EQ(prefs->getString(QStringLiteral("wallet.fiat_currency")), QStringLiteral("EUR"));
    // Counting writes shows that the last two calls are ignored: one repeats the current currency
    // and the other is blank after trimming.
    const int writes = prefs->writeCount;
    await(wallet->setFiatCurrency(QStringLiteral("EUR")));
    await(wallet->setFiatCurrency(QStringLiteral("  ")));
    EXPECT_EQ(prefs->writeCount, writes);
}

// Gives every kind of record something to lose first: a custom network, a selected chain, a label,
// tracked tokens and an error state. The checks after the removal would mean little on a wallet
// that was still at its defaults.
TEST_F(WalletProviderLifecycleTest, RemovalWipesTheStoresAndEveryTraceInMemory)
{
    storePhrase(kNodePhrase);
    start();
    ChainModel devnet;
    devnet.chainId = 31337;
    devnet.name = QStringLiteral("Devnet");
    devnet.symbol = QStringLiteral("ETH");
    devnet.rpcUrl = QStringLiteral("http://127.0.0.1:9/");
    await(wallet->addOrUpdateCustomNetwork(devnet));
    await(wallet->switchChainModel(wallet->chainModelForChainId(31337)));
    await(wallet->renameAccount(0, QStringLiteral("Main")));
    access().setTrackedTokens({QStringLiteral("0xtoken")});
    access().setDataState(WalletDataState::partialError);
    // Taken after start() has unlocked the wallet, so the seed for this phrase is already computed
    // and a later rise can only come from a new computation.
    const std::uint64_t seedsBefore = HDWallet::seedComputationCount();
    // A part that would write the wallet's records back (a WalletConnect client) ends first:
    // whatever it writes on its way out is cleared with the rest.
    QObject owner;
    bool storesHeldDataWhenStepRan = false;
    // The step notes whether the secure store still held data when it ran, and writes a preference
    // on its way out. Were the stores cleared before the steps ran, that record would survive and
    // the check for empty preferences would fail.
    WalletRemovalSteps::instance().add(&owner, [&]() -> QCoro::Task<void> {
        storesHeldDataWhenStepRan = !secureStore->items().isEmpty();
        prefs->setString(QStringLiteral("walletconnect.client.records.v1"), QStringLiteral("{}"));
        co_return;
    });
    {
        // This owner is destroyed at the end of the block, before the removal starts, so its step
        // must have been dropped along with it.
        QObject gone;
        WalletRemovalSteps::instance().add(&gone, []() -> QCoro::Task<void> {
            ADD_FAILURE() << "a step whose owner is gone ran";
            co_return;
        });
    }

    QSignalSpy spy(wallet.get(), &WalletProvider::changed);
    await(wallet->removeWalletFromDevice());
    EXPECT_TRUE(storesHeldDataWhenStepRan);
    EXPECT_GE(spy.count(), 1);
    EXPECT_TRUE(secureStore->items().isEmpty());
    EXPECT_TRUE(prefs->keys().isEmpty());
    EXPECT_TRUE(wallet->isLocked());
    EXPECT_FALSE(wallet->hasWalletMaterial());
    EXPECT_FALSE(access().holdsKey());
    // With no wallet left, the kind goes back to HD, which is the default and not a sign that a
    // phrase exists.
    EXPECT_TRUE(wallet->isHdWallet());
    EXPECT_TRUE(wallet->accountLabels().isEmpty());
    EXPECT_TRUE(wallet->trackedTokenIds().isEmpty());
    EXPECT_TRUE(wallet->customNetworks().isEmpty());
    // The selected network was 31337, so both the current chain and the RPC client have to return
    // to chain 1. Checking only one of them would miss a client still pointing at the removed
    // network.
    EXPECT_EQ(wallet->currentChain().chainId, 1);
    EXPECT_EQ(wallet->rpc()->configuredChainId(), 1);
    EXPECT_EQ(wallet->dataState(), WalletDataState::idle);
    EXPECT_EQ(wallet->fiatCurrency(), QStringLiteral("USD"));
    // The cached seed went with the wallet: the same phrase is computed afresh.
    (void)HDWallet::seedFor(kNodePhrase);
    // Exactly one more computation means a cache miss. Had the seed stayed cached, the count would
    // not have moved.
    EXPECT_EQ(HDWallet::seedComputationCount(), seedsBefore + 1);
}

// A store that keeps its data makes the removal throw, yet the wallet in memory is locked and
// emptied all the same. The error tells the caller that something stayed on the device.
TEST_F(WalletProviderLifecycleTest, RemovalReportsAStoreThatKeptData)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const QList<Case> cases = {
        {"secure store refuses deletes", [&] { secureStore->failDeletes = true; }},
        {"preferences refuse the clear", [&] { prefs->failWrites = true; }},
    };
    for (const Case& c : cases) {
        secureStore->items().clear();
        storeKey(kNodeKey0);
        start();
        // The failure is switched on only after start(), so it hits the removal and not the
        // preparation.
        c.arrange();
        EXPECT_THROW(await(wallet->removeWalletFromDevice()), StorageError) << c.name;
        // Both switches go back before the next case, which has to write its key and bootstrap
        // normally.
        secureStore->failDeletes = false;
        prefs->failWrites = false;
        EXPECT_TRUE(wallet->isLocked()) << c.name;
        EXPECT_FALSE(wallet->hasWalletMaterial()) << c.name;
        wallet.reset();
    }
}

// ---- bootstrap ---------------------------------------------------------------------------

TEST_F(WalletProviderLifecycleTest, BootstrapRestoresPreferencesAndUnlocksToAccountZero)
{
    storePhrase(kNodePhrase);
    ChainModel devnet;
    devnet.chainId = 31337;
    devnet.name = QStringLiteral("Devnet");
    devnet.symbol = QStringLiteral("ETH");
    devnet.rpcUrl = QStringLiteral("http://127.0.0.1:9/");
    // Saved through a separate NetworkService, as if by an earlier run, so the wallet can learn
    // the network only by reading it from storage.
    await(NetworkService().saveCustomNetworks({devnet}));
    await(NetworkService().saveSelectedChainId(31337));
    prefs->setString(QStringLiteral("wallet.account_labels"), QStringLiteral(R"({"0":"Main"})"));
    prefs->setString(QStringLiteral("wallet.fiat_currency"), QStringLiteral("eur"));
    // Symbols are trimmed and put in upper case, and blank ones are dropped: of these two entries
    // only "ETH" remains.
    prefs->setStringList(QStringLiteral("wallet.home.spotlight_symbols"), {QStringLiteral(" eth "), QStringLiteral("")});
    prefs->setBool(QStringLiteral("wallet.backup_confirmed"), true);
    // Hidden tokens are kept per chain id. The entry shows up below only because the restored
    // chain is 31337, so the chain has to be known before the list is chosen.
    prefs->setString(QStringLiteral("wallet.hidden_tokens_by_chain"), QStringLiteral(R"({"31337":["0xhidden"]})"));

    // Built directly instead of through start(), because the next two lines look at the state
    // before the bootstrap has finished.
    wallet = std::make_unique<WalletProvider>(withoutPassLoads());
    EXPECT_TRUE(wallet->isBootstrapping());
    EXPECT_TRUE(wallet->isLocked());
    ASSERT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));

    EXPECT_FALSE(wallet->isLocked());
    EXPECT_EQ(wallet->address(), kNodeAccount0);
    EXPECT_EQ(wallet->accounts(), QStringList{kNodeAccount0});
    EXPECT_EQ(access().signingKey()->address(), kNodeAccount0);
    EXPECT_EQ(wallet->currentChain().chainId, 31337);
    EXPECT_EQ(wallet->rpc()->configuredChainId(), 31337);
    EXPECT_EQ(wallet->hiddenTokenIds(), QStringList{QStringLiteral("0xhidden")});
    EXPECT_EQ(wallet->customNetworks().size(), 1);
    EXPECT_EQ(wallet->labelForAccount(0), QStringLiteral("Main"));
    EXPECT_EQ(wallet->fiatCurrency(), QStringLiteral("EUR"));
    EXPECT_EQ(wallet->homeSpotlightSymbols(), QStringList{QStringLiteral("ETH")});
    EXPECT_TRUE(wallet->backupConfirmed());
    // Probed and available are two separate answers: the question was asked and answered, and the
    // answer was no.
    EXPECT_TRUE(wallet->biometricsProbed());
    EXPECT_FALSE(wallet->biometricsAvailable());
}

TEST_F(WalletProviderLifecycleTest, BootstrapIsSingleFlight)
{
    localAuth->questionsFail = true;  // the probe then stays unprobed, so every run would ask
    storePhrase(kNodePhrase);
    wallet = std::make_unique<WalletProvider>(withoutPassLoads());
    bool secondDone = false;
    // A QCoro task starts running as soon as it is called, so this second call meets the run begun
    // by the constructor and waits for it rather than starting another.
    auto second = bootstrapAndMark(wallet.get(), &secondDone);
    EXPECT_FALSE(secondDone);
    ASSERT_TRUE(test::spinUntil([&] { return secondDone; }));
    EXPECT_FALSE(wallet->isBootstrapping());  // the second call ended with the one run
    EXPECT_FALSE(wallet->isLocked());
    settle();
    // The number of questions stands for the number of runs; a second run would have brought it to
    // 2.
    EXPECT_EQ(localAuth->questionsAsked, 1);

    // A later call is a run of its own.
    await(wallet->bootstrap());
    EXPECT_EQ(localAuth->questionsAsked, 2);
}

TEST_F(WalletProviderLifecycleTest, RestoringTheKeyStartsTheRefreshWithoutWaitingForIt)
{
    storePhrase(kNodePhrase);
    // The gate starts open so that the first bootstrap and its refresh can finish normally; it is
    // closed later, when there is a settled wallet to compare with.
    auto open = std::make_shared<bool>(true);
    auto balanceLoads = std::make_shared<int>(0);
    WalletProviderOptions options;
    // The shared pointers are captured by value and handed on by value into the coroutine, so the
    // flag and the counter stay alive for a load that outlasts the call. The real load is passed
    // in but not run.
    options.guardedLoadHook = [open, balanceLoads](QString label, std::function<QCoro::Task<void>()>) {
        return heldBalances(std::move(label), open, balanceLoads);
    };
    wallet = std::make_unique<WalletProvider>(options);
    ASSERT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
    ASSERT_FALSE(wallet->isLocked());
    // The bootstrap's own pass must be over before the gate closes; otherwise it could be taken
    // for the pass started by the restore.
    ASSERT_TRUE(test::spinUntil([&] { return !wallet->isRefreshInFlight(); }));

    // The node stops answering; restoring the key (what the start-up screen waits for)
    // still ends at once, with the pass it started still waiting.
    *open = false;
    const int before = *balanceLoads;
    bool restored = false;
    // Takes what it needs as parameters instead of captures. A coroutine keeps its parameters in
    // its own frame, while this closure is gone at the end of the statement and captures would
    // dangle.
    auto restore = [](WalletProvider* w, bool* done) -> QCoro::Task<void> {
        QCoro::Task<void> restoring = w->restorePrivateKeyFromVault();
        co_await std::move(restoring);
        *done = true;
    }(wallet.get(), &restored);
    ASSERT_TRUE(test::spinUntil([&] { return restored; }));
    EXPECT_EQ(wallet->address(), kNodeAccount0);
    // One more balance load has begun and, with the gate closed, can't have ended. The restore
    // therefore started a refresh but returned without waiting for it.
    EXPECT_EQ(*balanceLoads, before + 1);
    EXPECT_TRUE(wallet->isRefreshInFlight());

    // An account switch keeps waiting for its pass.
    bool switched = false;
    auto switching = [](WalletProvider* w, bool* done) -> QCoro::Task<void> {
        QCoro::Task<void> selecting = w->switchAccount(0);
        co_await std::move(selecting);
        *done = true;
    }(wallet.get(), &switched);
    // Long enough for several 5 ms polls of the closed gate, so the switch has had a fair chance
    // to finish wrongly.
    test::spinFor(std::chrono::milliseconds(30));
    EXPECT_FALSE(switched);
    *open = true;
    // Waits for both before leaving, because the coroutine writes through a pointer to a local of
    // this test.
    ASSERT_TRUE(test::spinUntil([&] { return switched && !wallet->isRefreshInFlight(); }));
}

// The watch-only flag decides before the vault is looked at. Even when its address can't be
// parsed, the wallet stays watch-only, locked and without accounts, and doesn't fall back to the
// stored phrase.
TEST_F(WalletProviderLifecycleTest, StoredWatchOnlyWinsOverStoredKeyMaterial)
{
    struct Case {
        const char* name;
        QString address;
        QStringList accounts;
        bool locked;
    };
    const QList<Case> cases = {
        {"parsable address", kNodeAccount1.toLower(), {kNodeAccount1}, false},
        {"unparsable address", QStringLiteral("0xnot-an-address"), {}, true},
    };
    for (const Case& c : cases) {
        secureStore->items().clear();
        storePhrase(kNodePhrase);
        prefs->setBool(QStringLiteral("wallet.is_watch_only"), true);
        prefs->setString(QStringLiteral("wallet.watch_only_address"), c.address);
        start();
        EXPECT_TRUE(wallet->isWatchOnly()) << c.name;
        EXPECT_FALSE(wallet->isHdWallet()) << c.name;
        EXPECT_EQ(wallet->accounts(), c.accounts) << c.name;
        EXPECT_EQ(wallet->isLocked(), c.locked) << c.name;
        EXPECT_FALSE(access().holdsKey()) << c.name;
        EXPECT_FALSE(access().signingKey()) << c.name;
        wallet.reset();
    }
}

TEST_F(WalletProviderLifecycleTest, CorruptedVaultSetsVaultCorruptedAndStaysLocked)
{
    storePhrase(kNodePhrase);
    // One cipher-text character changed: it still decodes, but its tag no longer matches.
    QString& value = secureStore->items()[VaultService::kMnemonicKey];
    // Guards the index used on the next line, and stops the test if the store holds no value worth
    // altering.
    ASSERT_GT(value.size(), 10);
    // Writes through a reference into the store, so the stored text itself changes. Choosing B
    // when the character is already A makes sure that it really differs.
    value[4] = value[4] == u'A' ? u'B' : u'A';

    start();
    EXPECT_EQ(wallet->dataState(), WalletDataState::vaultCorrupted);
    EXPECT_EQ(wallet->vaultCorruptionMessage(),
              QStringLiteral("GCM authentication tag mismatch — vault data is corrupted or tampered"));
    EXPECT_TRUE(wallet->isLocked());
    // Timers must not run for a wallet that can't be opened.
    EXPECT_FALSE(access().pollTimerActive());
    EXPECT_FALSE(access().pendingMonitorActive());
}

TEST_F(WalletProviderLifecycleTest, UnlockFindingACorruptedVaultStaysLocked)
{
    storePhrase(kNodePhrase);
    start();
    // Locking first drops the key from memory, so the unlock below has to read the vault again and
    // meets the change made in between.
    wallet->lock();
    ASSERT_EQ(wallet->accounts(), QStringList{kNodeAccount0});  // an HD lock keeps the accounts
    QString& value = secureStore->items()[VaultService::kMnemonicKey];
    value[4] = value[4] == u'A' ? u'B' : u'A';

    // The corruption is reported through the data state and not as an exception, which would fail
    // the test here. The accounts kept by the lock must not make the wallet count as unlocked.
    await(wallet->unlock());
    EXPECT_TRUE(wallet->isLocked());
    EXPECT_FALSE(access().holdsKey());
    EXPECT_EQ(wallet->dataState(), WalletDataState::vaultCorrupted);
    EXPECT_FALSE(access().pollTimerActive());
}

// ---- lock, unlock and lifecycle ----------------------------------------------------------

TEST_F(WalletProviderLifecycleTest, LockDropsKeysAndTheNextUnlockRestoresThem)
{
    struct Case {
        const char* name;
        bool hd;
        QStringList accountsWhileLocked;
    };
    const QList<Case> cases = {
        {"HD wallet keeps its accounts", true, {kNodeAccount0}},
        {"private-key wallet empties them", false, {}},
    };
    for (const Case& c : cases) {
        secureStore->items().clear();
        if (c.hd) storePhrase(kNodePhrase);
        else storeKey(kNodeKey0);
        start();
        ASSERT_FALSE(wallet->isLocked()) << c.name;
        // Starts the timers on purpose, so that finding them stopped after the lock is the work of
        // lock() and not just how they were.
        access().armTimers();

        QSignalSpy spy(wallet.get(), &WalletProvider::changed);
        wallet->lock();
        // Read without running the event loop in between, so the one signal must have been sent
        // inside lock() itself.
        EXPECT_EQ(spy.count(), 1) << c.name;  // at once
        EXPECT_TRUE(wallet->isLocked()) << c.name;
        EXPECT_FALSE(access().holdsKey()) << c.name;
        EXPECT_EQ(wallet->accounts(), c.accountsWhileLocked) << c.name;
        EXPECT_FALSE(access().pollTimerActive()) << c.name;
        EXPECT_FALSE(access().pendingMonitorActive()) << c.name;
        EXPECT_FALSE(access().autoLockActive()) << c.name;
        EXPECT_FALSE(access().hasPendingMonitorInterval()) << c.name;

        // Biometric protection is off after the bootstrap, so no answer is queued. The key and the
        // account list come back from the vault for both kinds of wallet.
        EXPECT_TRUE(await(wallet->unlockWithAuthenticationPolicy())) << c.name;
        EXPECT_FALSE(wallet->isLocked()) << c.name;
        EXPECT_EQ(wallet->accounts(), QStringList{kNodeAccount0}) << c.name;
        EXPECT_EQ(access().signingKey()->address(), kNodeAccount0) << c.name;
        wallet.reset();
    }
}

TEST_F(WalletProviderLifecycleTest, AKeyForAnotherAddressIsNeverHandedToSigning)
{
    storePhrase(kNodePhrase);
    start();
    ASSERT_TRUE(access().signingKey());
    // Changes only the address and leaves the first account's key in place. The key is still held,
    // but signing gets nothing, because a signature from it would belong to another account than
    // the one shown.
    access().setAddress(kNodeAccount1);
    EXPECT_TRUE(access().holdsKey());
    EXPECT_FALSE(access().signingKey());
}

TEST_F(WalletProviderLifecycleTest, LifecycleStopsTimersInTheBackgroundAndResumeWhileLockedOnlyTouches)
{
    storePhrase(kNodePhrase);
    start();
    for (AppLifecycleState state : {AppLifecycleState::inactive, AppLifecycleState::hidden, AppLifecycleState::paused,
                                    AppLifecycleState::detached}) {
        // Armed again for each state, because the state before has already stopped the timers.
        access().armTimers();
        wallet->onAppLifecycleChanged(state);
        EXPECT_FALSE(access().pollTimerActive()) << static_cast<int>(state);
        EXPECT_FALSE(access().pendingMonitorActive()) << static_cast<int>(state);
        EXPECT_FALSE(access().hasPendingMonitorInterval()) << static_cast<int>(state);
        // Lock-on-background is off after the bootstrap: going away leaves it unlocked.
        EXPECT_FALSE(wallet->isLocked()) << static_cast<int>(state);
    }

    // A session touch cancels an armed auto-lock; the wallet arms none of its own.
    access().armTimers();
    wallet->onAppLifecycleChanged(AppLifecycleState::resumed);
    EXPECT_FALSE(access().autoLockActive());
    // Advances 121 minutes, one more than the longest auto-lock setting of 120, so the wallet
    // would be locked by now if any auto-lock were still counting.
    clock->advance(121 * 60 * 1000);
    settle();
    EXPECT_FALSE(wallet->isLocked());

    wallet->lock();
    // Created after lock(), so the lock's own notification isn't counted and the expected number
    // is 0.
    QSignalSpy spy(wallet.get(), &WalletProvider::changed);
    // Coming back to a locked wallet must neither restore the key nor start the timers; only an
    // unlock may do that.
    wallet->onAppLifecycleChanged(AppLifecycleState::resumed);
    settle();
    EXPECT_TRUE(wallet->isLocked());
    EXPECT_FALSE(access().holdsKey());
    EXPECT_FALSE(access().pollTimerActive());
    EXPECT_FALSE(access().pendingMonitorActive());
    EXPECT_EQ(spy.count(), 0);
}

} // namespace
} // namespace corvane
