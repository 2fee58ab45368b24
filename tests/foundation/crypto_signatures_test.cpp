#include "core/crypto/ed25519.h"
#include "core/crypto/hashes.h"
#include "core/crypto/secp256k1.h"
#include "core/encoding/eip55.h"
#include "core/encoding/rlp.h"
#include "utils/errors.h"

#include "crypto_test_helpers.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::hexBytes;
using corvane::test::hexOf;

namespace {

const char* const kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
const char* const kOrderMinusOne = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
const char* const kOne = "0000000000000000000000000000000000000000000000000000000000000001";

QByteArray scalar(const char* hex) { return hexBytes(hex); }

TEST(Secp256k1, PrivateKeysOutsideOneToOrderMinusOneAreRefused)
{
    struct Case {
        const char* key;
        bool valid;
    };
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", false},
        {kOne, true},
        {kOrderMinusOne, true},
        {kOrder, false},
        {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142", false},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Secp256k1::isValidPrivateKey(scalar(c.key)), c.valid) << c.key;
        if (!c.valid) {
            EXPECT_THROW(Secp256k1::publicKey(scalar(c.key)), RangeError) << c.key;
            EXPECT_THROW(Secp256k1::sign(QByteArray(32, '\1'), scalar(c.key)), RangeError) << c.key;
        }
    }
    EXPECT_FALSE(Secp256k1::isValidPrivateKey(scalar(kOne).sliced(1)));
    EXPECT_FALSE(Secp256k1::isValidPrivateKey(QByteArray(1, '\0') + scalar(kOne)));
    EXPECT_THROW(Secp256k1::publicKey(scalar(kOne).sliced(1)), InvalidArgumentError);
}

TEST(Secp256k1, PublicKeyOfOneIsTheGeneratorInBothForms)
{
    const char* compressed = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
    const char* uncompressed =
        "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
        "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
    EXPECT_EQ(hexOf(Secp256k1::publicKey(scalar(kOne))), compressed);
    EXPECT_EQ(hexOf(Secp256k1::publicKey(scalar(kOne), false)), uncompressed);
    EXPECT_EQ(hexOf(Secp256k1::serializePublicKey(hexBytes(uncompressed), true)), compressed);
    EXPECT_EQ(hexOf(Secp256k1::serializePublicKey(hexBytes(compressed), false)), uncompressed);

    // X of the generator with the wrong Y, and an X that is on no point.
    QByteArray offCurve = hexBytes(uncompressed);
    offCurve[64] = static_cast<char>(offCurve[64] ^ 1);
    EXPECT_FALSE(Secp256k1::isValidPublicKey(offCurve));
    EXPECT_FALSE(Secp256k1::isValidPublicKey(hexBytes("05" "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798")));
    EXPECT_FALSE(Secp256k1::isValidPublicKey(hexBytes(compressed).first(32)));
    EXPECT_THROW(Secp256k1::serializePublicKey(offCurve, true), FormatError);
}

struct Rfc6979Case {
    const char* key;
    const char* message;
    const char* der;
};

// Deterministic signatures over SHA-256 of the message, as published for secp256k1
// (bitcointalk topic 285142, reproduced by Trezor and others), in their low-s form.
const Rfc6979Case kRfc6979[] = {
    {kOne, "Satoshi Nakamoto",
     "3045022100934b1ea10a4b3c1757e2b0c017d0b6143ce3c9a7e6a4a49860d7a6ab210ee3d8"
     "02202442ce9d2b916064108014783e923ec36b49743e2ffa1c4496f01a512aafd9e5"},
    {kOne, "Everything should be made as simple as possible, but not simpler.",
     "3044022033a69cd2065432a30f3d1ce4eb0d59b8ab58c74f27c41a7fdb5696ad4e6108c9"
     "02206f807982866f785d3f6418d24163ddae117b7db4d5fdf0071de069fa54342262"},
    {kOne, "All those moments will be lost in time, like tears in rain. Time to die...",
     "30450221008600dbd41e348fe5c9465ab92d23e3db8b98b873beecd930736488696438cb6b"
     "0220547fe64427496db33bf66019dacbf0039c04199abb0122918601db38a72cfc21"},
    {kOrderMinusOne, "Satoshi Nakamoto",
     "3045022100fd567d121db66e382991534ada77a6bd3106f0a1098c231e47993447cd6af2d0"
     "02206b39cd0eb1bc8603e159ef5c20a5c8ad685a45b06ce9bebed3f153d10d93bed5"},
    {"f8b8af8ce3c7cca5e300d33939540c10d45ce001b8f252bfbc57ba0342904181", "Alan Turing",
     "304402207063ae83e7f62bbb171798131b4a0564b956930092b33b07b395615d9ec7e15c"
     "022058dfcc1e00a35e1572f366ffe34ba0fc47db1e7189759b9fb233c5b05ab388ea"},
};

TEST(Secp256k1, Rfc6979SignaturesMatchPublishedDerAndRecoverTheSigner)
{
    for (const Rfc6979Case& c : kRfc6979) {
        const QByteArray digest = sha256(c.message);
        const QByteArray key = scalar(c.key);
        const RecoverableSignature signature = Secp256k1::sign(digest, key);
        EXPECT_EQ(hexOf(Secp256k1::toDer(signature.compact())), c.der) << c.message;
        EXPECT_EQ(hexOf(Secp256k1::fromDer(hexBytes(c.der))), hexOf(signature.compact())) << c.message;
        EXPECT_EQ(Secp256k1::recoverPublicKey(digest, signature.compact(), signature.recoveryId),
                  Secp256k1::publicKey(key, false));
        EXPECT_TRUE(Secp256k1::verify(digest, signature.compact(), Secp256k1::publicKey(key)));
    }
}

// EIP-155's worked example: RLP of the unsigned fields, Keccak-256, a deterministic
// signature with v = 37 on chain 1, and the raw transaction; it exercises the whole path
// that EVM signing is built from.
TEST(Secp256k1, Eip155ExampleTransactionSignsToThePublishedBytes)
{
    const QByteArray key = hexBytes("4646464646464646464646464646464646464646464646464646464646464646");
    const RlpItem nonce = RlpItem::fromUint(9);
    const RlpItem gasPrice = RlpItem::fromUint(BigInt("20000000000"));
    const RlpItem gasLimit = RlpItem::fromUint(21000);
    const RlpItem to = RlpItem::fromBytes(QByteArray(20, '\x35'));
    const RlpItem value = RlpItem::fromUint(BigInt("1000000000000000000"));
    const RlpItem data = RlpItem::fromBytes({});

    const QByteArray unsignedTx = Rlp::encode(RlpItem::fromList(
        {nonce, gasPrice, gasLimit, to, value, data, RlpItem::fromUint(1), RlpItem::fromUint(0), RlpItem::fromUint(0)}));
    EXPECT_EQ(hexOf(unsignedTx),
              "ec098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a764000080018080");
    const QByteArray digest = keccak256(unsignedTx);
    EXPECT_EQ(hexOf(digest), "daf5a779ae972f972197303d7b574746c7ef83eadac0f2791ad23db92e4c8e53");

    const RecoverableSignature signature = Secp256k1::sign(digest, key);
    const int v = signature.recoveryId + 2 * 1 + 35;
    EXPECT_EQ(v, 37);
    const QByteArray signedTx = Rlp::encode(RlpItem::fromList({nonce, gasPrice, gasLimit, to, value, data,
                                                               RlpItem::fromUint(v), RlpItem::fromBytes(signature.r),
                                                               RlpItem::fromBytes(signature.s)}));
    EXPECT_EQ(hexOf(signedTx),
              "f86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a76400008025a028ef61340bd9"
              "39bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b"
              "297fb1966a3b6d83");

    // The sender's address, as the example names it, from the recovered key.
    const QByteArray recovered = Secp256k1::recoverPublicKey(digest, signature.compact(), signature.recoveryId);
    EXPECT_EQ(Eip55::checksumAddress(keccak256(recovered.sliced(1)).last(20)),
              QStringLiteral("0x9d8A62f656a8d1615C1294fd71e9CFb3E4855A4F"));
}

TEST(Secp256k1, VerificationRefusesAlteredAndMalleatedSignatures)
{
    const QByteArray key = scalar(kOrderMinusOne);
    const QByteArray publicKey = Secp256k1::publicKey(key);
    const QByteArray digest = sha256("payload");
    const RecoverableSignature signature = Secp256k1::sign(digest, key);

    EXPECT_FALSE(Secp256k1::verify(sha256("other payload"), signature.compact(), publicKey));
    EXPECT_FALSE(Secp256k1::verify(digest, signature.compact(), Secp256k1::publicKey(scalar(kOne))));
    EXPECT_FALSE(Secp256k1::verify(digest.first(31), signature.compact(), publicKey));
    EXPECT_FALSE(Secp256k1::verify(digest, signature.compact().first(63), publicKey));

    // s' = n − s is the same signature's malleated twin; only the low form verifies.
    const BigInt n("0x" + std::string(kOrder));
    BigInt s = 0;
    for (const char b : signature.s) s = (s << 8) | static_cast<std::uint8_t>(b);
    BigInt high = n - s;
    QByteArray highS(32, '\0');
    for (int i = 31; i >= 0; --i, high >>= 8) highS[i] = static_cast<char>(static_cast<unsigned>(high & 0xff));
    EXPECT_FALSE(Secp256k1::verify(digest, signature.r + highS, publicKey));
}

TEST(Secp256k1, RecoveryRefusesOutOfRangeInput)
{
    const QByteArray digest = sha256("payload");
    const RecoverableSignature signature = Secp256k1::sign(digest, scalar(kOne));
    EXPECT_THROW(Secp256k1::recoverPublicKey(digest, signature.compact(), 4), FormatError);
    EXPECT_THROW(Secp256k1::recoverPublicKey(digest, signature.compact(), -1), FormatError);
    EXPECT_THROW(Secp256k1::recoverPublicKey(digest, QByteArray(32, '\0') + signature.s, 0), FormatError);
    EXPECT_THROW(Secp256k1::recoverPublicKey(digest, hexBytes(kOrder) + signature.s, 0), FormatError);
    EXPECT_THROW(Secp256k1::recoverPublicKey(digest.first(20), signature.compact(), 0), InvalidArgumentError);
}

TEST(Secp256k1, DerDecodingIsStrict)
{
    const char* valid =
        "3044022033a69cd2065432a30f3d1ce4eb0d59b8ab58c74f27c41a7fdb5696ad4e6108c9"
        "02206f807982866f785d3f6418d24163ddae117b7db4d5fdf0071de069fa54342262";
    EXPECT_NO_THROW(Secp256k1::fromDer(hexBytes(valid)));
    const char* const invalid[] = {
        // r padded with a zero it does not need
        "304502210033a69cd2065432a30f3d1ce4eb0d59b8ab58c74f27c41a7fdb5696ad4e6108c9"
        "02206f807982866f785d3f6418d24163ddae117b7db4d5fdf0071de069fa54342262",
        // r with its high bit set and no zero: a negative integer
        "30440220934b1ea10a4b3c1757e2b0c017d0b6143ce3c9a7e6a4a49860d7a6ab210ee3d8"
        "02202442ce9d2b916064108014783e923ec36b49743e2ffa1c4496f01a512aafd9e5",
        // a byte after the sequence
        "3044022033a69cd2065432a30f3d1ce4eb0d59b8ab58c74f27c41a7fdb5696ad4e6108c9"
        "02206f807982866f785d3f6418d24163ddae117b7db4d5fdf0071de069fa5434226200",
        // sequence length one short
        "3043022033a69cd2065432a30f3d1ce4eb0d59b8ab58c74f27c41a7fdb5696ad4e6108c9"
        "02206f807982866f785d3f6418d24163ddae117b7db4d5fdf0071de069fa54342262",
        // not an INTEGER tag
        "3044032033a69cd2065432a30f3d1ce4eb0d59b8ab58c74f27c41a7fdb5696ad4e6108c9"
        "02206f807982866f785d3f6418d24163ddae117b7db4d5fdf0071de069fa54342262",
        // r = n, out of range
        "3045022100fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"
        "02206f807982866f785d3f6418d24163ddae117b7db4d5fdf0071de069fa54342262",
        // s = 0
        "302502206f807982866f785d3f6418d24163ddae117b7db4d5fdf0071de069fa54342262020100",
        "",
    };
    for (const char* der : invalid) EXPECT_THROW(Secp256k1::fromDer(hexBytes(der)), FormatError) << der;
    EXPECT_THROW(Secp256k1::toDer(hexBytes(kOrder) + hexBytes(kOne)), FormatError);
    // Zero r or s: no verifier accepts it, so it is never written as DER.
    const QByteArray zero(32, '\0');
    EXPECT_THROW(Secp256k1::toDer(zero + hexBytes(kOne)), FormatError);
    EXPECT_THROW(Secp256k1::toDer(hexBytes(kOne) + zero), FormatError);
    EXPECT_THROW(Secp256k1::toDer(zero + zero), FormatError);
    EXPECT_NO_THROW(Secp256k1::toDer(hexBytes(kOne) + hexBytes(kOne)));
}

TEST(Secp256k1, TweaksAddModuloTheOrderAndReportTheInvalidResults)
{
    const QByteArray one = scalar(kOne);
    const QByteArray two = scalar("0000000000000000000000000000000000000000000000000000000000000002");

    const std::optional<SecretBytes> sum = Secp256k1::privateKeyTweakAdd(one, one);
    ASSERT_TRUE(sum.has_value());
    EXPECT_EQ(sum->view(), QByteArrayView(two));
    EXPECT_EQ(Secp256k1::publicKeyTweakAdd(Secp256k1::publicKey(one), one), Secp256k1::publicKey(two));

    // Public and private derivation agree for an arbitrary key and tweak.
    const QByteArray key = scalar("e8f32e723decf4051aefac8e2c93c9c5b214313817cdb01a1494b917c8436b35");
    const QByteArray tweak = sha256("tweak");
    EXPECT_EQ(Secp256k1::publicKey(Secp256k1::privateKeyTweakAdd(key, tweak)->view(), false),
              Secp256k1::publicKeyTweakAdd(Secp256k1::publicKey(key), tweak, false));

    // BIP-32's "invalid child" cases: a tweak ≥ n, and a sum of zero.
    EXPECT_FALSE(Secp256k1::privateKeyTweakAdd(one, scalar(kOrder)).has_value());
    EXPECT_FALSE(Secp256k1::privateKeyTweakAdd(scalar(kOrderMinusOne), one).has_value());
    EXPECT_FALSE(Secp256k1::publicKeyTweakAdd(Secp256k1::publicKey(one), scalar(kOrderMinusOne)).has_value());
    EXPECT_THROW(Secp256k1::privateKeyTweakAdd(one, one.first(31)), InvalidArgumentError);
    EXPECT_THROW(Secp256k1::privateKeyTweakAdd(scalar(kOrder), one), RangeError);
}

struct Ed25519Case {
    const char* name;
    const char* seed;
    const char* publicKey;
    QByteArray message;
    const char* signature;
};

// RFC 8032 section 7.1: TEST 1, 2, 3 and TEST SHA(abc) (the message is SHA-512 of "abc").
const Ed25519Case kRfc8032[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", QByteArray(),
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", hexBytes("72"),
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", hexBytes("af82"),
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf", sha512("abc"),
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

TEST(Ed25519, Rfc8032Vectors)
{
    for (const Ed25519Case& c : kRfc8032) {
        const QByteArray seed = hexBytes(c.seed);
        EXPECT_EQ(hexOf(Ed25519::publicKey(seed)), c.publicKey) << c.name;
        EXPECT_EQ(hexOf(Ed25519::sign(c.message, seed)), c.signature) << c.name;
        EXPECT_TRUE(Ed25519::verify(hexBytes(c.signature), c.message, hexBytes(c.publicKey))) << c.name;
    }
}

TEST(Ed25519, VerificationRefusesAnyChangeAndSeedsOfTheWrongSize)
{
    const Ed25519Case& c = kRfc8032[1];
    const QByteArray signature = hexBytes(c.signature);
    const QByteArray publicKey = hexBytes(c.publicKey);
    EXPECT_FALSE(Ed25519::verify(signature, hexBytes("73"), publicKey));
    QByteArray damaged = signature;
    damaged[10] = static_cast<char>(damaged[10] ^ 0x04);
    EXPECT_FALSE(Ed25519::verify(damaged, c.message, publicKey));
    EXPECT_FALSE(Ed25519::verify(signature, c.message, hexBytes(kRfc8032[0].publicKey)));
    EXPECT_FALSE(Ed25519::verify(signature.first(63), c.message, publicKey));
    EXPECT_FALSE(Ed25519::verify(signature, c.message, publicKey.first(31)));

    EXPECT_THROW(Ed25519::publicKey(QByteArray(31, '\1')), InvalidArgumentError);
    EXPECT_THROW(Ed25519::sign("m", QByteArray(64, '\1')), InvalidArgumentError);
}

} // namespace
