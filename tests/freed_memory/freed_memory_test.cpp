// No freed heap block may still hold key bytes once a secret has passed through a decoder,
// a key import or a backup import (the scanner: free_scanner.h).
#include "free_scanner.h"

#include "core/bip39.h"
#include "core/bitcoin/btc_wallet_service.h"
#include "core/hd_wallet.h"
#include "core/security/secure_clipboard_service.h"
#include "platform/clipboard.h"
#include "core/crypto/aes.h"
#include "core/crypto/kdf.h"
#include "core/crypto/random.h"
#include "core/crypto/secret_bytes.h"
#include "core/encoding/base64_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/multichain/base58_codec.h"
#include "core/chain_registry.h"
#include "core/vault_service.h"
#include "state/wallet_provider.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "support/wallet_provider_lifecycle_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "support/memory_secure_store.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// A fixed 32-byte key below the secp256k1 order, with no zero bytes and no repeats that a
// stray buffer could match by chance.
const QByteArray& keyBytes()
{
    static const QByteArray key = HexCodec::decode(u"1b2c3d4e5f60718293a4b5c6d7e8f90a1a2b3c4d5e6f708192a3b4c5d6e7f809");
    return key;
}

// Every 16-byte window of `bytes`, forwards and backwards (big-number limbs hold a key
// reversed), so half a copy is found as well as a whole one.
QList<QByteArray> windowsOf(const QByteArray& bytes)
{
    QList<QByteArray> needles;
    QByteArray reversed = bytes;
    std::reverse(reversed.begin(), reversed.end());
    for (const QByteArray& b : {bytes, reversed}) {
        if (b.size() <= 16) {
            needles.append(b);
            continue;
        }
        for (qsizetype i = 0; i + 16 <= b.size(); i += 4) needles.append(b.mid(i, 16));
    }
    return needles;
}

class FreedMemoryTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        if (!freed_memory::available()) GTEST_SKIP() << "the allocator belongs to a sanitizer here";
    }

    // Runs `step` while watching for `needles`; every copy it leaves is expected wiped.
    int hitsDuring(const QList<QByteArray>& needles, const std::function<void()>& step)
    {
        freed_memory::watch(needles);
        step();
        return freed_memory::stop();
    }
};

TEST_F(FreedMemoryTest, ScannerFindsAnUnwipedCopy)
{
    // The scanner itself: a plain copy freed unwiped is a hit, a wiped one is not.
    const QList<QByteArray> needles = windowsOf(keyBytes());
    EXPECT_GT(hitsDuring(needles, [] {
                  QByteArray copy(keyBytes().constData(), keyBytes().size());
                  copy.detach();
              }),
              0);
    EXPECT_EQ(hitsDuring(needles, [] { SecretBytes copy{QByteArrayView(keyBytes())}; }), 0);
}

TEST_F(FreedMemoryTest, DecodersLeaveNoCopyOfA32ByteKey)
{
    const QList<QByteArray> needles = windowsOf(keyBytes());
    // Texts made before watching; their own buffers hold text, not key bytes.
    const QString base58 = Base58Codec::encode(keyBytes());
    const QString hex = HexCodec::encode(keyBytes());
    const QString base64 = Base64Codec::encode(keyBytes());
    const QString base64Url = Base64Codec::encode(keyBytes(), Base64Alphabet::urlSafe, false);
    SecretBytes key{QByteArrayView(keyBytes())};

    struct Case {
        const char* name;
        std::function<void()> step;
    };
    const std::vector<Case> cases = {
        {"Base58 decode", [&] { SecretBytes::adopt(std::move(*Base58Codec::decode(base58, Base58Codec::kMaxKeyOrAddressLength))); }},
        {"Base58 decodeOrThrow", [&] { SecretBytes::adopt(Base58Codec::decodeOrThrow(base58, Base58Codec::kMaxKeyOrAddressLength)); }},
        {"Base58 late bad character", [&] { (void)Base58Codec::decode(base58 + QStringLiteral("0"), Base58Codec::kMaxKeyOrAddressLength); }},
        {"Base58 encode", [&] { (void)Base58Codec::encode(key); }},
        {"Base58Check round trip",
         [&] { SecretBytes::adopt(std::move(*Base58Codec::decodeCheck(Base58Codec::encodeCheck(key), Base58Codec::kMaxKeyOrAddressLength))); }},
        {"hex decode", [&] { SecretBytes::adopt(HexCodec::decode(hex)); }},
        {"hex decode with prefix", [&] { SecretBytes::adopt(HexCodec::decode(QStringLiteral("0x") + hex)); }},
        {"hex late bad character", [&] { (void)HexCodec::tryDecode(hex.left(62) + QStringLiteral("zz")); }},
        {"Base64 decode", [&] { SecretBytes::adopt(Base64Codec::decode(base64)); }},
        {"Base64 URL-safe decode", [&] { SecretBytes::adopt(Base64Codec::decodeAnyAlphabet(base64Url)); }},
        {"Base64 late bad character", [&] { (void)Base64Codec::tryDecode(base64.left(40) + QStringLiteral("*AA=")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hitsDuring(needles, c.step), 0);
    }
}

TEST_F(FreedMemoryTest, WifImportLeavesNoCopyOfTheKey)
{
    // Compressed mainnet WIF: 0x80 ‖ key ‖ 0x01, Base58Check.
    QByteArray payload("\x80", 1);
    payload += keyBytes();
    payload += '\x01';
    const QString wif = Base58Codec::encodeCheck(payload);
    const QString hex = HexCodec::encode(keyBytes());
    const QList<QByteArray> needles = windowsOf(keyBytes());
    // The import answers the key as hex text; only its raw bytes are looked for.
    const BtcWalletService service;
    EXPECT_EQ(hitsDuring(needles, [&] { EXPECT_EQ(service.importFromPrivateKey(wif).privateKeyHex, hex); }), 0);
    EXPECT_EQ(hitsDuring(needles, [&] { EXPECT_EQ(service.importFromPrivateKey(hex).privateKeyHex, hex); }), 0);
}

TEST_F(FreedMemoryTest, BackupImportLeavesNoCopyOfTheVaultKeyOrTheSecrets)
{
    // The backup's vault: its key and a mnemonic, sealed as the vault seals them.
    const QByteArray vaultKey = keyBytes();
    const char* mnemonic = "legal winner thank year wave sausage worth useful legal winner thank yellow";
    auto source = std::make_shared<MemorySecureStore>();
    source->items().insert(VaultService::kAesKey, Base64Codec::encode(vaultKey));
    await(VaultService(source).storeMnemonic(SecretBytes(QByteArrayView(mnemonic))));

    QJsonObject entries;
    for (auto it = source->items().cbegin(); it != source->items().cend(); ++it) entries[it.key()] = it.value();
    const QByteArray payload = QJsonDocument(QJsonObject{{"schemaVersion", 2}, {"exportedAt", "2024-01-01T00:00:00.000Z"},
                                                         {"entries", entries}})
                                   .toJson(QJsonDocument::Compact);
    const char* passphrase = "correct horse battery";
    const QByteArray salt = secureRandomBytes(16);
    const QByteArray nonce = secureRandomBytes(12);
    const SecretBytes backupKey = pbkdf2HmacSha256(QByteArrayView(passphrase), salt, 10000, 32);
    const QJsonObject envelope{{"cipher", "aes-256-gcm"}, {"iterations", 10000},
                               {"salt", Base64Codec::encode(salt, Base64Alphabet::urlSafe)},
                               {"iv", Base64Codec::encode(nonce, Base64Alphabet::urlSafe)},
                               {"ciphertext", Base64Codec::encode(aes256GcmEncrypt(backupKey, nonce, payload))}};
    const QString blob = Base64Codec::encode(QJsonDocument(envelope).toJson(QJsonDocument::Compact), Base64Alphabet::urlSafe);

    // The current wallet, replaced by the import.
    VaultService vault(secureStore);
    await(vault.storeMnemonic(SecretBytes(QByteArrayView("the wallet in use today"))));

    QList<QByteArray> needles = windowsOf(vaultKey);
    const QByteArray keyText = Base64Codec::encode(vaultKey).toLatin1();
    needles.append(keyText.left(24));  // the key's text form, as the decrypted JSON holds it
    needles.append(QByteArray(mnemonic).left(32));
    const int hits = hitsDuring(needles, [&] {
        await(VaultService(secureStore).importEncryptedBackupBlob(blob, SecretBytes(QByteArrayView(passphrase))));
    });
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(await(VaultService(secureStore).loadMnemonic()), SecretBytes(QByteArrayView(mnemonic)));
}

// The phrase as the program holds it: its UTF-8 bytes and its UTF-16 text (QString), in two
// windows each, so a copy of either half is found.
QList<QByteArray> phraseNeedles(const QString& phrase)
{
    const QByteArray utf8 = phrase.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char*>(phrase.utf16()), phrase.size() * 2);
    return {utf8.left(32), utf8.mid(utf8.size() - 32), utf16.left(64), utf16.mid(utf16.size() - 64)};
}

// A key's hex text in both encodings.
QList<QByteArray> hexNeedles(const QString& hex)
{
    const QByteArray latin = hex.toLatin1();
    const QByteArray utf16(reinterpret_cast<const char*>(hex.utf16()), hex.size() * 2);
    return {latin.left(32), latin.mid(32), utf16.left(64), utf16.mid(64)};
}

const QString kPhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");
const QString kAccount0Key = QStringLiteral("4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d");

TEST_F(FreedMemoryTest, DerivingFromThePhraseLeavesNoCopyOfItsTextOrTheKeyHex)
{
    // Typed as a user may paste it: blanks around, capitals; normalising makes the phrase.
    const QString typed = QStringLiteral("  ") + kPhrase.toUpper() + QStringLiteral(" \n");
    QList<QByteArray> needles = phraseNeedles(kPhrase) + phraseNeedles(kPhrase.toUpper()) + hexNeedles(kAccount0Key);
    needles += windowsOf(HexCodec::decode(kAccount0Key));
    // Made before watching: the test's own copy of the key is not the program's.
    const SecretBytes expectedKey = SecretBytes::adopt(HexCodec::decode(kAccount0Key));
    const struct {
        const char* name;
        std::function<void()> step;
    } cases[] = {
        {"normalise", [&] { EXPECT_EQ(HDWallet::normalizeMnemonic(typed).text.size(), kPhrase.size()); }},
        {"validate", [&] { EXPECT_TRUE(HDWallet::isValidMnemonic(typed)); }},
        {"seed", [&] { EXPECT_EQ(Bip39::mnemonicToSeed(kPhrase).size(), 64); }},
        {"account key",
         [&] {
             const SecretBytes seed = HDWallet::seedFor(typed);
             const QList<SecretBytes> keys = HDWallet::deriveEvmKeys(seed, 0, 1);
             ASSERT_EQ(keys.size(), 1);
             EXPECT_TRUE(keys.first() == expectedKey);
             HDWallet::clearSeedCache();
         }},
    };
    HDWallet::clearSeedCache();
    for (const auto& c : cases) EXPECT_EQ(hitsDuring(needles, c.step), 0) << c.name;
}

// A clipboard that keeps no copy of its own, so only the program's copies can be freed.
class ForgetfulClipboard : public Clipboard {
public:
    void setText(const QString& text) override { holds = !text.isEmpty(); }
    void setSensitiveText(const QString& text) override { setText(text); }
    QString text() const override { return {}; }
    bool holds = false;
};

TEST_F(FreedMemoryTest, ACopiedPhraseLeavesNoCopyOnceTheLockEmptiesTheClipboard)
{
    auto clipboardFake = std::make_shared<ForgetfulClipboard>();
    Clipboard::install(clipboardFake);
    SecureClipboardService::resetForTests();
    const QList<QByteArray> needles = phraseNeedles(kPhrase);
    const QByteArray latin = kPhrase.toLatin1();
    for (const bool padded : {false, true}) {
        const int hits = hitsDuring(needles, [&] {
            // Made inside the step in one buffer, so the service's copies are the only ones.
            QString text;
            text.reserve(latin.size() + 2);
            if (padded) text.append(u' ');
            text.append(QLatin1String(latin));
            if (padded) text.append(u' ');
            await(SecureClipboardService::copySensitiveText(std::move(text)));
            EXPECT_TRUE(clipboardFake->holds);
            SecureClipboardService::clearSensitiveNow();
            EXPECT_FALSE(clipboardFake->holds);
        });
        EXPECT_EQ(hits, 0) << (padded ? "padded" : "as is");
    }
    SecureClipboardService::resetForTests();
}

// Fails every write, so the vault keeps what it wrote in memory; remembers the vault key's
// text in a wiping buffer for the test to watch for.
class RefusingStore : public MemorySecureStore {
public:
    QCoro::Task<void> write(QString key, QString value) override
    {
        if (key == VaultService::kAesKey) keyText = SecretBytes::adopt(value.toUtf8());
        throw StorageError(QStringLiteral("refused"));
        co_return;
    }
    SecretBytes keyText;
};

TEST_F(FreedMemoryTest, TheVaultsMemoryFallbackLeavesNoCopyOfTheKeyText)
{
    auto store = std::make_shared<RefusingStore>();
    auto vault = std::make_unique<VaultService>(store);
    EXPECT_THROW(await(vault->storeMnemonic(SecretBytes(QByteArrayView(kPhrase.toUtf8())))), std::exception);
    ASSERT_TRUE(vault->isUsingMemoryFallback());
    ASSERT_FALSE(store->keyText.isEmpty());
    const QString text = QString::fromUtf8(store->keyText.view());
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const QList<QByteArray> needles = {store->keyText.view().toByteArray().left(24), utf16.left(48)};
    EXPECT_EQ(hitsDuring(needles, [&] { vault.reset(); }), 0);
}

// Wallet state unlocked from a stored phrase: the account key and the cached seed are resident.
class LockFreedMemoryTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (!freed_memory::available()) GTEST_SKIP() << "the allocator belongs to a sanitizer here";
        openGate();
        ChainRegistry::resetInstanceForTests();
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
    }
    void TearDown() override
    {
        wallet.reset();
        test::spinFor(std::chrono::milliseconds(5));
        ChainRegistry::resetInstanceForTests();
        HDWallet::clearSeedCache();
        BackendTest::TearDown();
    }
    int hitsDuring(const QList<QByteArray>& needles, const std::function<void()>& step)
    {
        freed_memory::watch(needles);
        step();
        return freed_memory::stop();
    }
    std::unique_ptr<WalletProvider> wallet;
};

TEST_F(LockFreedMemoryTest, TheApplicationLocksHoldLeavesNoCopyOfTheKeyOrTheSeed)
{
    HDWallet::clearSeedCache();
    await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kPhrase.toUtf8()))));
    wallet = std::make_unique<WalletProvider>(withoutPassLoads());
    ASSERT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
    ASSERT_FALSE(wallet->isLocked());
    ASSERT_TRUE(WalletProviderLifecycleTestAccess{*wallet}.holdsKey());
    test::spinFor(std::chrono::milliseconds(20));

    // Made before watching: the test's own copies are not the program's.
    const SecretBytes seed = Bip39::mnemonicToSeed(kPhrase);
    QList<QByteArray> needles = windowsOf(HexCodec::decode(kAccount0Key)) + hexNeedles(kAccount0Key);
    for (qsizetype i = 0; i + 16 <= seed.size(); i += 8) needles.append(seed.view().toByteArray().mid(i, 16));
    const int hits = hitsDuring(needles, [&] {
        wallet->setLockHeld(true);
        EXPECT_FALSE(WalletProviderLifecycleTestAccess{*wallet}.holdsKey());
    });
    EXPECT_EQ(hits, 0);
    EXPECT_TRUE(wallet->isLocked());
}

} // namespace
