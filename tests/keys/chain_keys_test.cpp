#include "core/bip32.h"
#include "core/bitcoin/btc_wallet_service.h"
#include "core/crypto/ed25519.h"
#include "core/crypto/hashes.h"
#include "core/encoding/base64_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/hd_wallet.h"
#include "core/multichain/base58_codec.h"
#include "core/solana/solana_wallet_service.h"
#include "core/sui/sui_wallet_service.h"
#include "core/tron/tron_wallet_service.h"
#include "utils/errors.h"

#include "support/coro.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>
#include <functional>

using namespace corvane;
using corvane::test::await;

namespace {

constexpr qsizetype kBase58Max = Base58Codec::kMaxKeyOrAddressLength;

const QString kAbandon = QStringLiteral(
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
const QString kTyped = QStringLiteral("  ") + kAbandon.toUpper() + QStringLiteral("\t");
const QString kNotAPhrase = QStringLiteral("abandon abandon abandon");
// The key that signs for the first EVM account of "test … junk".
const QString kEvmKey = QStringLiteral("ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80");
const QString kCurveOrder = QStringLiteral("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");

/// The message of the AppError `action` throws, or a note that it threw nothing.
QString failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const AppError& error) {
        return error.message();
    }
    return QStringLiteral("<no failure>");
}

// ---- Bitcoin ----------------------------------------------------------------------------

// BIP-84's published account: m/84'/0'/0'/0/0 of "abandon … about".
const QString kBip84Address = QStringLiteral("bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
const QString kBip84Wif = QStringLiteral("KyZpNDKnfs94vbrwhJneDi77V6jF64PWPF8x5cdJb8ifgg2DUc9d");

QString wifOf(const QString& wif, char prefix, bool compressed)
{
    QByteArray payload = *Base58Codec::decodeCheck(wif, kBase58Max);
    payload[0] = prefix;
    if (!compressed) payload.chop(1);
    return Base58Codec::encodeCheck(payload);
}

TEST(BtcWalletServiceTest, DerivesTheBip84Account)
{
    HDWallet::clearSeedCache();
    const BtcWalletService service;
    const BtcAccountModel account = service.deriveFromMnemonic(kAbandon, 0);
    EXPECT_EQ(account.address, kBip84Address);
    EXPECT_EQ(account.address.size(), 42);
    EXPECT_EQ(service.importFromPrivateKey(kBip84Wif), account);
    EXPECT_EQ(service.deriveFromMnemonic(kTyped, 0), account);
    EXPECT_EQ(await(service.deriveFromMnemonicAsync(kAbandon, 0)), account);

    // The account index is the hardened third level: m/84'/0'/5'/0/0.
    const auto node = Bip32Node::fromSeed(HDWallet::seedFor(kAbandon))->derivePath(u"m/84'/0'/5'/0/0");
    EXPECT_EQ(service.deriveFromMnemonic(kAbandon, 5).privateKeyHex, HexCodec::encode(node->privateKey()));

    EXPECT_EQ(failureOf([&] { service.deriveFromMnemonic(kNotAPhrase, 0); }), "Invalid seed phrase");
    EXPECT_EQ(failureOf([&] { service.deriveFromMnemonic(kAbandon, -1); }), "Index must be >= 0");
}

TEST(BtcWalletServiceTest, ImportsHexKeys)
{
    const BtcWalletService service;
    const QString hex = service.importFromPrivateKey(kBip84Wif).privateKeyHex;
    const BtcAccountModel account = service.importFromPrivateKey(QStringLiteral("  0x") + hex.toUpper());
    EXPECT_EQ(account.privateKeyHex, hex);
    EXPECT_EQ(account.address, kBip84Address);
}

TEST(BtcWalletServiceTest, RefusesKeysItCannotRepresent)
{
    const BtcWalletService service;
    QString badChecksum = kBip84Wif;
    badChecksum.back() = badChecksum.back() == u'd' ? u'e' : u'd';
    const QByteArray payload = *Base58Codec::decodeCheck(kBip84Wif, kBase58Max);
    QByteArray badFlag = payload;
    badFlag[33] = 0x02;
    QByteArray otherNetwork = payload;
    otherNetwork[0] = char(0x00);
    QByteArray shortPayload = payload.left(20);
    QByteArray zeroKey = payload;
    zeroKey.replace(1, 32, QByteArray(32, '\0'));

    const std::pair<QString, const char*> cases[] = {
        {QStringLiteral(" \n "), "Private key is empty"},
        {badChecksum, "Invalid WIF checksum"},
        {Base58Codec::encodeCheck(badFlag), "Invalid compressed WIF payload"},
        {Base58Codec::encodeCheck(otherNetwork), "Unsupported WIF network prefix"},
        {Base58Codec::encodeCheck(shortPayload), "Invalid WIF length"},
        {wifOf(kBip84Wif, char(0xEF), true), "Testnet WIF keys are not supported: this wallet uses Bitcoin mainnet"},
        {wifOf(kBip84Wif, char(0x80), false),
         "Uncompressed WIF keys are not supported: this wallet uses compressed-key SegWit addresses"},
        {wifOf(kBip84Wif, char(0xEF), false), "Testnet WIF keys are not supported: this wallet uses Bitcoin mainnet"},
        {Base58Codec::encodeCheck(zeroKey), "Private key is out of range"},
        {kCurveOrder, "Private key is out of range"},
        {QString(64, u'0'), "Private key is out of range"},
        // Not hex (upper-case prefix), so it is read as WIF, whose alphabet has no "0".
        {QStringLiteral("0X") + kEvmKey, "Invalid input formatting for Base58 decoding."},
    };
    // Plain names, not structured bindings: clang 14 cannot capture those in a lambda.
    for (const auto& c : cases) {
        const QString& text = c.first;
        EXPECT_EQ(failureOf([&] { service.importFromPrivateKey(text); }), c.second) << text.toStdString();
    }
    // The uncompressed mainnet form starts with "5", the testnet forms with "c" and "9".
    EXPECT_TRUE(wifOf(kBip84Wif, char(0x80), false).startsWith(u'5'));
    EXPECT_TRUE(wifOf(kBip84Wif, char(0xEF), true).startsWith(u'c'));
    EXPECT_TRUE(wifOf(kBip84Wif, char(0xEF), false).startsWith(u'9'));
}

// ---- Tron --------------------------------------------------------------------------------

TEST(TronWalletServiceTest, DerivesTheWellKnownAccount)
{
    const TronWalletService service;
    const TronAccountModel account = service.deriveFromMnemonic(kAbandon, 0);
    EXPECT_EQ(account.address, "TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH");
    EXPECT_EQ(service.deriveFromMnemonic(kTyped, 0), account);
    EXPECT_EQ(service.importFromPrivateKeyHex(account.privateKeyHex), account);
    EXPECT_EQ(await(service.deriveFromMnemonicAsync(kAbandon, 0)), account);
    EXPECT_NE(service.deriveFromMnemonic(kAbandon, 1).address, account.address);
    EXPECT_EQ(failureOf([&] { service.deriveFromMnemonic(kNotAPhrase, 0); }), "Invalid seed phrase");
}

TEST(TronWalletServiceTest, AddressCarriesTheEvmAccountId)
{
    const TronWalletService service;
    // Key 1 is the generator point, whose EVM address is well known.
    const TronAccountModel one = service.importFromPrivateKeyHex(QString(63, u'0') + u'1');
    EXPECT_EQ(one.address, Base58Codec::encodeCheck(QByteArray::fromHex("417e5f4552091a69125d5dfcb7b8c2659029395bdf")));

    const TronAccountModel imported = service.importFromPrivateKeyHex(QStringLiteral("0x") + kEvmKey.toUpper());
    EXPECT_EQ(imported.privateKeyHex, kEvmKey);
    EXPECT_EQ(imported.address.size(), 34);
    EXPECT_EQ(Base58Codec::decodeCheck(imported.address, kBase58Max)->mid(1),
              HDWallet::importFromPrivateKey(kEvmKey).addressBytes());
}

TEST(TronWalletServiceTest, RefusesMalformedKeys)
{
    const TronWalletService service;
    const std::pair<QString, const char*> cases[] = {
        {kEvmKey + u' ', "Invalid Tron private key format"},
        {kEvmKey + u'\n', "Invalid Tron private key format"},
        {u' ' + kEvmKey, "Invalid Tron private key format"},
        {QStringLiteral("0X") + kEvmKey, "Invalid Tron private key format"},
        {kEvmKey.left(63), "Invalid Tron private key format"},
        {QString(), "Invalid Tron private key format"},
        {kCurveOrder, "Private key is out of range"},
        {QString(64, u'0'), "Private key is out of range"},
    };
    for (const auto& c : cases) {
        const QString& text = c.first;
        EXPECT_EQ(failureOf([&] { service.importFromPrivateKeyHex(text); }), c.second) << text.toStdString();
    }
}

// ---- Solana ------------------------------------------------------------------------------

TEST(SolanaWalletServiceTest, DerivesTheWellKnownAccount)
{
    const SolanaWalletService service;
    const SolanaAccountModel account = service.deriveFromMnemonic(kAbandon, 0);
    EXPECT_EQ(account.publicKey, "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk");
    EXPECT_EQ(account.derivationPath, "m/44'/501'/0'/0'");
    EXPECT_EQ(Base58Codec::decode(account.privateKeyBase58, kBase58Max)->size(), 32);
    EXPECT_EQ(service.deriveFromMnemonic(kTyped, 0), account);
    EXPECT_EQ(await(service.deriveFromMnemonicAsync(kAbandon, 0)), account);
    EXPECT_EQ(service.deriveFromMnemonic(kAbandon, 12).derivationPath, "m/44'/501'/12'/0'");
    EXPECT_EQ(account.toJson(), (QJsonObject{{"address", account.publicKey},
                                             {"derivationPath", account.derivationPath},
                                             {"privateKeyBase58", account.privateKeyBase58}}));

    EXPECT_EQ(failureOf([&] { service.deriveFromMnemonic(kNotAPhrase, 0); }), "Invalid seed phrase");
    EXPECT_EQ(failureOf([&] { service.deriveFromMnemonic(kAbandon, -1); }), "Index must be >= 0");
}

TEST(SolanaWalletServiceTest, ImportsBothKeyFormsToTheSameAccount)
{
    const SolanaWalletService service;
    const SolanaAccountModel derived = service.deriveFromMnemonic(kAbandon, 0);
    const QByteArray seed = *Base58Codec::decode(derived.privateKeyBase58, kBase58Max);
    const QByteArray publicKey = *Base58Codec::decode(derived.publicKey, kBase58Max);

    const SolanaAccountModel fromSeed = service.importFromPrivateKeyBase58(u' ' + derived.privateKeyBase58 + u'\n');
    const SolanaAccountModel fromPair = service.importFromPrivateKeyBase58(Base58Codec::encode(seed + publicKey));
    EXPECT_EQ(fromSeed, fromPair);
    EXPECT_EQ(fromSeed.publicKey, derived.publicKey);
    EXPECT_EQ(fromSeed.privateKeyBase58, derived.privateKeyBase58);
    EXPECT_EQ(fromSeed.derivationPath, "m/imported");

    EXPECT_EQ(failureOf([&] { service.importFromPrivateKeyBase58(Base58Codec::encode(QByteArray(48, '\7'))); }),
              "Invalid Solana private key");
    EXPECT_EQ(failureOf([&] { service.importFromPrivateKeyBase58(QString()); }), "Invalid Solana private key");
    // Text that is not Base58 at all is a wrong key too, in the import's own words.
    EXPECT_EQ(failureOf([&] { service.importFromPrivateKeyBase58(u"0OIl"); }), "Invalid Solana private key");
}

TEST(SolanaWalletServiceTest, SignsMessagesAsGiven)
{
    const SolanaWalletService service;
    const SolanaAccountModel account = service.deriveFromMnemonic(kAbandon, 0);
    const QByteArray message("sign in to example.org");
    const QByteArray signature = service.signMessage(message, account.privateKeyBase58);
    EXPECT_EQ(signature.size(), 64);
    EXPECT_TRUE(Ed25519::verify(signature, message, *Base58Codec::decode(account.publicKey, kBase58Max)));

    const QByteArray pair = *Base58Codec::decode(account.privateKeyBase58, kBase58Max) + *Base58Codec::decode(account.publicKey, kBase58Max);
    EXPECT_EQ(failureOf([&] { service.signMessage(message, Base58Codec::encode(pair)); }), "Invalid private key");
    EXPECT_EQ(failureOf([&] { service.signMessage(message, u"l1"); }),
              "Invalid input formatting for Base58 decoding.");
}

// ---- Sui ---------------------------------------------------------------------------------

struct SuiVector {
    const char* mnemonic;
    const char* flaggedKey;  // Base64 of the scheme flag 0x00 and the 32-byte seed
    const char* address;
};

// The Ed25519 vectors that Sui's own SDK tests, at m/44'/784'/0'/0'/0'.
const SuiVector kSuiVectors[] = {
    {"film crazy soon outside stand loop subway crumble thrive popular green nuclear struggle pistol arm wife "
     "phrase warfare march wheat nephew ask sunny firm",
     "AN0JMHpDum3BhrVwnkylH0/HGRHBQ/fO/8+MYOawO8j6",
     "0xa2d14fad60c56049ecf75246a481934691214ce413e6a8ae2fe6834c173a6133"},
    {"require decline left thought grid priority false tiny gasp angle royal system attack beef setup reward "
     "aunt skill wasp tray vital bounce inflict level",
     "AJrA997C1eVz6wYIp7bO8dpITSRBXpvg1m70/P3gusu2",
     "0x1ada6e6f3f3e4055096f606c746690f1108fcc2ca479055cc434a3e1d3f758aa"},
    {"organ crash swim stick traffic remember army arctic mesh slice swear summer police vast chaos cradle "
     "squirrel hood useless evidence pet hub soap lake",
     "AAEMSIQeqyz09StSwuOW4MElQcZ+4jHW4/QcWlJEf5Yk",
     "0xe69e896ca10f5a77732769803cc2b5707f0ab9d4407afb5e4b4464b89769af14"},
};

TEST(SuiWalletServiceTest, MatchesTheSdkVectors)
{
    const SuiWalletService service;
    for (const auto& vector : kSuiVectors) {
        SCOPED_TRACE(vector.address);
        const SuiAccountModel account = service.deriveFromMnemonic(QString::fromLatin1(vector.mnemonic), 0);
        EXPECT_EQ(account.address, QString::fromLatin1(vector.address));
        EXPECT_EQ(account.privateKeyBase64.size(), 44);
        const QByteArray flagged = Base64Codec::decode(QString::fromLatin1(vector.flaggedKey));
        EXPECT_EQ(Base64Codec::decode(account.privateKeyBase64), flagged.mid(1));
        // The flagged 33-byte form is not a key this service takes.
        EXPECT_EQ(failureOf([&] { service.importFromPrivateKeyBase64(QString::fromLatin1(vector.flaggedKey)); }),
                  "Invalid Sui private key length");
    }
}

TEST(SuiWalletServiceTest, DerivationAndImportAgree)
{
    const SuiWalletService service;
    const SuiAccountModel account = service.deriveFromMnemonic(kAbandon, 0);
    EXPECT_EQ(service.deriveFromMnemonic(kTyped, 0), account);
    EXPECT_EQ(await(service.deriveFromMnemonicAsync(kAbandon, 0)), account);
    EXPECT_NE(service.deriveFromMnemonic(kAbandon, 1).address, account.address);
    EXPECT_EQ(account.address.size(), 66);

    const QByteArray seed = Base64Codec::decode(account.privateKeyBase64);
    EXPECT_EQ(service.importFromPrivateKeyBase64(account.privateKeyBase64), account);
    EXPECT_EQ(service.importFromPrivateKeyBase64(Base64Codec::encode(seed + Ed25519::publicKey(seed))), account);

    EXPECT_EQ(failureOf([&] { service.deriveFromMnemonic(kNotAPhrase, 0); }), "Invalid seed phrase");
    EXPECT_EQ(failureOf([&] { service.deriveFromMnemonic(kAbandon, -1); }), "Index must be >= 0");
    EXPECT_THROW(service.importFromPrivateKeyBase64(u"not base64!"), FormatError);
}

TEST(SuiWalletServiceTest, SignsTheTransactionIntent)
{
    const SuiWalletService service;
    const SuiAccountModel account = service.deriveFromMnemonic(kAbandon, 0);
    const QByteArray seed = Base64Codec::decode(account.privateKeyBase64);
    const QByteArray transaction = QByteArray::fromHex("000002000800e1f5050000000000");

    const QByteArray serialized =
        Base64Codec::decode(service.signIntentMessageToSerializedSignature(account.privateKeyBase64, transaction));
    ASSERT_EQ(serialized.size(), 97);
    EXPECT_EQ(serialized.at(0), '\0');
    const QByteArray publicKey = serialized.right(32);
    EXPECT_EQ(publicKey, Ed25519::publicKey(seed));
    EXPECT_EQ(SuiWalletService::suiAddressFromPublicKey(publicKey), account.address);
    const QByteArray digest = blake2b256(QByteArray(3, '\0') + transaction);
    EXPECT_TRUE(Ed25519::verify(serialized.mid(1, 64), digest, publicKey));

    const QString pair = Base64Codec::encode(seed + publicKey);
    EXPECT_EQ(failureOf([&] { service.signIntentMessageToSerializedSignature(pair, transaction); }),
              "Invalid private key for Sui signing");
}

} // namespace
