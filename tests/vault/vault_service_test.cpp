/*
 * Checks how VaultService keeps its six secrets in a secure store: each is sealed under one shared
 * vault key and written as a v2: value with its nonce in a separate item. The tests drive the
 * service through its store, load and clear calls, and reach behind it through the raw item map to
 * damage entries, plant legacy ones or read back what was written. Default-constructed services
 * work on the installed store, so a second object sees what the first one wrote. Failure switches
 * on the store play the part of a keyring that does not answer.
 */
#include "core/config/api_key_repository.h"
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

const QString kCorrupted = QStringLiteral("GCM authentication tag mismatch \u2014 vault data is corrupted or tampered");

class VaultServiceTest : public PlatformTest {
protected:
    // A live reference to the store's own map: a change made here bypasses VaultService and is
    // what its next read finds.
    QHash<QString, QString>& items() { return secureStore->items(); }

    // A value in the form older versions wrote: AES-256-CTR over PKCS#7-padded text.
    void writeLegacy(const QString& key, const char* plain, const QByteArray& iv)
    {
        if (!items().contains(VaultService::kAesKey)) {
            items().insert(VaultService::kAesKey, Base64Codec::encode(secureRandomBytes(32)));
        }
        const QByteArray vaultKey = Base64Codec::decode(items().value(VaultService::kAesKey));
        // CTR needs no whole blocks, but the legacy form pads anyway, and the padding is what
        // tells a good decryption from a bad one. "legacy words here" is 17 bytes and grows to 32.
        const QByteArray sealed = aes256CtrEncrypt(vaultKey, iv, pkcs7Pad(QByteArrayView(plain)));
        items().insert(key, Base64Codec::encode(sealed));
        items().insert(VaultService::kIvPrefix + key, Base64Codec::encode(iv));
    }
};

TEST_F(VaultServiceTest, EachSecretRoundTripsUnderAFreshNonce)
{
    VaultService vault;
    for (const SecretAccess& s : allSecrets()) {
        SCOPED_TRACE(s.name);
        const QString text = QStringLiteral("secret of %1 \u00e9\u4e2d").arg(QLatin1String(s.name));
        await((vault.*s.store)(SecretBytes(text.toUtf8())));
        const QString firstValue = items().value(s.key);
        const QString firstNonce = items().value(VaultService::kIvPrefix + s.key);
        EXPECT_TRUE(firstValue.startsWith(QStringLiteral("v2:")));
        EXPECT_EQ(Base64Codec::decode(firstNonce).size(), 12);
        EXPECT_FALSE(firstValue.contains(QLatin1String(s.name)));

        await((vault.*s.store)(SecretBytes(text.toUtf8())));
        // Storing the same text again must change the nonce: reusing one under the same key breaks
        // both GCM's secrecy and its tag.
        EXPECT_NE(items().value(VaultService::kIvPrefix + s.key), firstNonce);
        EXPECT_NE(items().value(s.key), firstValue);
        EXPECT_EQ(asText(await((vault.*s.load)())), text);
    }
    // One vault key for all of them, and a fresh object reads them from the store.
    EXPECT_EQ(Base64Codec::decode(items().value(VaultService::kAesKey)).size(), 32);
    VaultService other;
    EXPECT_EQ(asText(await(other.loadSuiPrivateKey())), QStringLiteral("secret of sui \u00e9\u4e2d"));
    EXPECT_FALSE(prefs->contains(QStringLiteral("vault.encrypted_mnemonic")));
}

TEST_F(VaultServiceTest, DamagedItemsRaiseCorruptionOrGiveNothing)
{
    VaultService vault;
    await(vault.storeMnemonic(secret("abandon ability")));
    const QString good = items().value(VaultService::kMnemonicKey);
    const QString goodNonce = items().value(VaultService::kIvPrefix + VaultService::kMnemonicKey);

    // One flipped ciphertext bit, re-encoded as valid Base64: the tag no longer matches.
    QByteArray sealed = Base64Codec::decode(QStringView(good).mid(3));
    // GCM encrypts as a stream, so the flipped bit would change just one bit of the text: the
    // leading "a" (0x61) would come back as 0x60. Only the tag check keeps such a text from being
    // returned.
    sealed[0] = static_cast<char>(sealed[0] ^ 0x01);
    items()[VaultService::kMnemonicKey] = QStringLiteral("v2:") + Base64Codec::encode(sealed);
    try {
        (void)await(vault.loadMnemonic());
        FAIL() << "a tampered value loaded";
    } catch (const VaultCorruptedException& e) {
        EXPECT_EQ(e.message(), kCorrupted);
        EXPECT_EQ(errorTextForm(e), QStringLiteral("VaultCorruptedException: ") + kCorrupted);
    }

    // A nonce of another value's size is a cipher argument failure: corrupted as well.
    items()[VaultService::kMnemonicKey] = good;
    // Decodable on purpose: the cases below show that a value which cannot be decoded gives
    // nothing instead of raising.
    items()[VaultService::kIvPrefix + VaultService::kMnemonicKey] = Base64Codec::encode(QByteArray(16, 'x'));
    EXPECT_THROW((void)await(vault.loadMnemonic()), VaultCorruptedException);

    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    // The undecodable vault key has to stay last, because the check after the loop expects to find
    // that text still in the store: a new key must not be written over one that cannot be read.
    const std::vector<Case> nothing = {
        {"value not Base64", [&] { items()[VaultService::kMnemonicKey] = QStringLiteral("v2:@@not base64@@"); }},
        {"nonce removed", [&] { items().remove(VaultService::kIvPrefix + VaultService::kMnemonicKey); }},
        {"value removed", [&] { items().remove(VaultService::kMnemonicKey); }},
        {"vault key removed", [&] { items().remove(VaultService::kAesKey); }},
        {"vault key not Base64", [&] { items()[VaultService::kAesKey] = QStringLiteral("%%%"); }},
    };
    const QString goodKey = items().value(VaultService::kAesKey);
    for (const Case& c : nothing) {
        SCOPED_TRACE(c.what);
        // All three items are put back first, so each case has exactly one thing wrong and owes
        // nothing to the case before it.
        items()[VaultService::kMnemonicKey] = good;
        items()[VaultService::kIvPrefix + VaultService::kMnemonicKey] = goodNonce;
        items()[VaultService::kAesKey] = goodKey;
        c.damage();
        EXPECT_FALSE(await(vault.loadMnemonic()).has_value());
    }
    // Nothing was rewritten on the way.
    EXPECT_EQ(items().value(VaultService::kAesKey), QStringLiteral("%%%"));
}

TEST_F(VaultServiceTest, StoredNonUtf8PlainTextLoadsAsNothing)
{
    VaultService vault;
    // The length is explicit and the bytes are not valid UTF-8. Storing accepts them; the load
    // decrypts them, finds no text and answers nothing, where a bad tag would have raised.
    await(vault.storeTronPrivateKey(SecretBytes(QByteArrayView("\xff\xfe", 2))));
    EXPECT_FALSE(await(vault.loadTronPrivateKey()).has_value());
}

// The completion flag counts distinct secrets, not loads: the mnemonic is loaded twice, so after
// the Tron load six loads have run but only five secrets are checked, and the flag is still unset.
// Secrets with nothing stored count as checked once loaded.
TEST_F(VaultServiceTest, LegacyValuesMigrateAndTheFlagWaitsForAllSix)
{
    const QByteArray iv = secureRandomBytes(16);
    writeLegacy(VaultService::kMnemonicKey, "legacy words here", iv);
    // PKCS#7 adds at least one byte, so these 16 bytes become 32, with a last block of sixteen
    // 0x10 bytes that the load must strip in full.
    writeLegacy(VaultService::kTronPrivateKeyKey, "0123456789abcdef", secureRandomBytes(16));  // a whole block of text

    VaultService vault;
    EXPECT_EQ(asText(await(vault.loadMnemonic())), QStringLiteral("legacy words here"));
    EXPECT_TRUE(items().value(VaultService::kMnemonicKey).startsWith(QStringLiteral("v2:")));
    // The nonce item is reused, so the 16-byte legacy IV must give way to a 12-byte nonce together
    // with the value.
    EXPECT_EQ(Base64Codec::decode(items().value(VaultService::kIvPrefix + VaultService::kMnemonicKey)).size(), 12);
    EXPECT_EQ(asText(await(vault.loadMnemonic())), QStringLiteral("legacy words here"));

    // Four of six checked: not yet complete, and the unloaded legacy value is untouched.
    (void)await(vault.loadPrivateKey());
    (void)await(vault.loadSolanaPrivateKey());
    (void)await(vault.loadBitcoinPrivateKey());
    EXPECT_FALSE(prefs->getBool(VaultService::kMigrationCompletePreference).has_value());
    EXPECT_FALSE(items().value(VaultService::kTronPrivateKeyKey).startsWith(QStringLiteral("v2:")));

    EXPECT_EQ(asText(await(vault.loadTronPrivateKey())), QStringLiteral("0123456789abcdef"));
    EXPECT_FALSE(prefs->getBool(VaultService::kMigrationCompletePreference).has_value());
    (void)await(vault.loadSuiPrivateKey());
    EXPECT_EQ(prefs->getBool(VaultService::kMigrationCompletePreference), true);

    // Once complete, a legacy value is still read, but no longer rewritten.
    writeLegacy(VaultService::kSuiPrivateKeyKey, "late legacy", secureRandomBytes(16));
    // A new object, so the completion state comes from the preferences and not from the checks
    // made by the first one.
    VaultService later;
    EXPECT_EQ(asText(await(later.loadSuiPrivateKey())), QStringLiteral("late legacy"));
    EXPECT_FALSE(items().value(VaultService::kSuiPrivateKeyKey).startsWith(QStringLiteral("v2:")));
}

TEST_F(VaultServiceTest, UnreadableLegacyValueIsNotCountedAsChecked)
{
    writeLegacy(VaultService::kMnemonicKey, "words", secureRandomBytes(16));
    const QString key = items().value(VaultService::kAesKey);
    // Another vault key makes the padding come out wrong: unreadable, nothing returned.
    items()[VaultService::kAesKey] = Base64Codec::encode(secureRandomBytes(32));
    VaultService vault;
    for (const SecretAccess& s : allSecrets()) (void)await((vault.*s.load)());
    // Five secrets are absent and count as checked; the mnemonic is present but did not open, and
    // that alone holds the flag back. Setting it now would stop the rewrite once the right key
    // returns.
    EXPECT_FALSE(prefs->getBool(VaultService::kMigrationCompletePreference).has_value());

    items()[VaultService::kAesKey] = key;
    EXPECT_EQ(asText(await(vault.loadMnemonic())), QStringLiteral("words"));
    // The five earlier checks still count, so one good load of the mnemonic completes the six.
    EXPECT_EQ(prefs->getBool(VaultService::kMigrationCompletePreference), true);
}

TEST_F(VaultServiceTest, FailedMigrationRewriteKeepsTheLegacyPairReadable)
{
    auto store = std::make_shared<SelectiveWriteFailureStore>();
    SecureStore::install(store);
    const QByteArray iv = secureRandomBytes(16);
    store->items().insert(VaultService::kAesKey, Base64Codec::encode(secureRandomBytes(32)));
    const QByteArray vaultKey = Base64Codec::decode(store->items().value(VaultService::kAesKey));
    const QString legacy = Base64Codec::encode(aes256CtrEncrypt(vaultKey, iv, pkcs7Pad(QByteArrayView("old words"))));
    store->items().insert(VaultService::kMnemonicKey, legacy);
    store->items().insert(VaultService::kIvPrefix + VaultService::kMnemonicKey, Base64Codec::encode(iv));
    // Value and nonce are two separate writes, with the value first. Refusing the second leaves a
    // v2 value beside a legacy IV, a pair that does not open, unless the service puts the old
    // value back.
    store->refuseWritesOf = {VaultService::kIvPrefix + VaultService::kMnemonicKey};

    VaultService vault;
    EXPECT_EQ(asText(await(vault.loadMnemonic())), QStringLiteral("old words"));
    // The new value was written, its nonce refused, so the old value went back.
    EXPECT_EQ(store->items().value(VaultService::kMnemonicKey), legacy);
    store->refuseWritesOf.clear();
    VaultService fresh;
    EXPECT_EQ(asText(await(fresh.loadMnemonic())), QStringLiteral("old words"));
}

TEST_F(VaultServiceTest, RefusedWritesFailAndTheObjectFollowsTheStoreOnceItRecovers)
{
    VaultService vault;
    secureStore->failWrites = true;
    EXPECT_THROW(await(vault.storeMnemonic(secret("seed words"))), StorageError);
    EXPECT_TRUE(vault.isUsingMemoryFallback());
    // Not even a vault key is left behind: a refused first store must leave the items as empty as
    // they were.
    EXPECT_TRUE(items().isEmpty());
    // Still an error the second time, when the object already reports the memory fallback; holding
    // a secret in memory must not pass for having stored it.
    EXPECT_THROW(await(vault.storeMnemonic(secret("seed words"))), StorageError);
    EXPECT_TRUE(items().isEmpty());

    // The store is back: the same object's write lands, and says so only because it did.
    secureStore->failWrites = false;
    await(vault.storeMnemonic(secret("seed words")));
    EXPECT_FALSE(vault.isUsingMemoryFallback());
    EXPECT_EQ(asText(await(VaultService().loadMnemonic())), QStringLiteral("seed words"));
}

// An unanswered read must not be taken for a missing vault key. If the service made a new key
// here, it would replace the one that seals the mnemonic, and the wallet would be lost although
// its ciphertext is intact.
TEST_F(VaultServiceTest, AReadFailureNeverLeadsToANewVaultKey)
{
    VaultService first;
    await(first.storeMnemonic(secret("the real wallet")));
    const QString key = items().value(VaultService::kAesKey);

    VaultService vault;
    secureStore->failReads = true;
    EXPECT_FALSE(await(vault.loadMnemonic()).has_value());
    EXPECT_THROW(await(vault.storePrivateKey(secret("0xabc"))), StorageError);
    EXPECT_EQ(items().value(VaultService::kAesKey), key);
    EXPECT_FALSE(items().contains(VaultService::kPrivateKeyKey));
    // Once the store answers again, the same object uses the key it finds there.
    secureStore->failReads = false;
    await(vault.storePrivateKey(secret("0xabc")));
    EXPECT_EQ(items().value(VaultService::kAesKey), key);
    EXPECT_EQ(asText(await(VaultService().loadMnemonic())), QStringLiteral("the real wallet"));
    EXPECT_EQ(asText(await(VaultService().loadPrivateKey())), QStringLiteral("0xabc"));
}

TEST_F(VaultServiceTest, RefusedNonceWriteRestoresThePreviousValue)
{
    auto store = std::make_shared<SelectiveWriteFailureStore>();
    VaultService vault(store);
    await(vault.storeBitcoinPrivateKey(secret("old key")));
    const QString before = store->items().value(VaultService::kBitcoinPrivateKeyKey);

    store->refuseWritesOf = {VaultService::kIvPrefix + VaultService::kBitcoinPrivateKeyKey};
    VaultService second(store);
    EXPECT_THROW(await(second.storeBitcoinPrivateKey(secret("new key"))), StorageError);
    // The stored text itself is compared: the old value has to go back exactly as it was, since
    // the nonce still in the store fits that ciphertext and no other.
    EXPECT_EQ(store->items().value(VaultService::kBitcoinPrivateKeyKey), before);
    EXPECT_EQ(asText(await(VaultService(store).loadBitcoinPrivateKey())), QStringLiteral("old key"));

    // With no previous value the orphan value is removed instead.
    store->refuseWritesOf = {VaultService::kIvPrefix + VaultService::kSuiPrivateKeyKey};
    EXPECT_THROW(await(VaultService(store).storeSuiPrivateKey(secret("sui"))), StorageError);
    EXPECT_FALSE(store->items().contains(VaultService::kSuiPrivateKeyKey));
}

TEST_F(VaultServiceTest, ConcurrentFirstStoresShareOneVaultKey)
{
    VaultService a;
    VaultService b;
    VaultService c;
    // QCoro tasks start at once and run to their first suspension, so all three are started before
    // the first await. Were each object to make its own vault key, the last key written would
    // leave secrets sealed under the others unreadable.
    auto first = a.storeMnemonic(secret("words one"));
    auto second = b.storePrivateKey(secret("0x01"));
    auto third = c.storeMnemonic(secret("words two"));
    // Awaiting only collects the results; the order of the calls above, not of these awaits,
    // decides which mnemonic is the later one.
    await(std::move(first));
    await(std::move(second));
    await(std::move(third));

    VaultService reader;
    EXPECT_EQ(asText(await(reader.loadPrivateKey())), QStringLiteral("0x01"));
    // The later store of the same secret wins, with its own nonce beside it.
    EXPECT_EQ(asText(await(reader.loadMnemonic())), QStringLiteral("words two"));
}

TEST_F(VaultServiceTest, HasAnyWalletLooksAtStoredTextOnly)
{
    VaultService vault;
    EXPECT_FALSE(await(vault.hasAnyWallet()));
    EXPECT_EQ(await(vault.findAnyWallet()), false);
    // Only the presence of text counts, so this is a wallet even with no vault key or nonce beside
    // it, while the empty item below is not.
    items().insert(VaultService::kSuiPrivateKeyKey, QStringLiteral("not even decryptable"));
    EXPECT_TRUE(await(vault.hasAnyWallet()));
    items()[VaultService::kSuiPrivateKeyKey] = QString();
    EXPECT_FALSE(await(vault.hasAnyWallet()));

    items()[VaultService::kSuiPrivateKeyKey] = QStringLiteral("x");
    secureStore->failReads = true;
    VaultService failing;
    EXPECT_FALSE(await(failing.hasAnyWallet()));
    EXPECT_EQ(await(failing.findAnyWallet()), std::nullopt);
}

TEST_F(VaultServiceTest, ClearsRemoveItemsAndSwallowFailures)
{
    VaultService vault;
    await(vault.storeMnemonic(secret("words")));
    await(vault.storePrivateKey(secret("0xkey")));
    // The API-key store shares the vault's secure-store service, so clearing the vault takes its keys too.
    await(ApiKeyRepository::saveEtherscanKey(QStringLiteral("es")));
    ASSERT_TRUE(items().contains(QStringLiteral("wallet.api_key.etherscan")));

    await(vault.clearPrivateKey());
    EXPECT_FALSE(items().contains(VaultService::kPrivateKeyKey));
    EXPECT_FALSE(items().contains(VaultService::kIvPrefix + VaultService::kPrivateKeyKey));
    EXPECT_TRUE(items().contains(VaultService::kMnemonicKey));

    secureStore->failDeletes = true;
    EXPECT_NO_THROW(await(vault.clearMnemonic()));
    EXPECT_NO_THROW(await(vault.clearVault()));
    // A clear reports no failure, so that the mnemonic is still here can only be seen by looking
    // at the store.
    EXPECT_TRUE(items().contains(VaultService::kMnemonicKey));

    // Even after a failure, the next clear still reaches the store.
    secureStore->failDeletes = false;
    await(vault.clearVault());
    EXPECT_TRUE(items().isEmpty());
}

} // namespace
