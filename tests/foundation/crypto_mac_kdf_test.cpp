#include "core/crypto/hmac.h"
#include "core/crypto/kdf.h"
#include "utils/errors.h"

#include "crypto_test_helpers.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::hexBytes;
using corvane::test::hexOf;
using corvane::test::repeated;

namespace {

struct HmacCase {
    const char* name;
    QByteArray key;
    QByteArray data;
    const char* sha256;
    const char* sha512;
};

// RFC 4231 test cases 1-4, 6 and 7 (case 5 is about truncated output, which this API
// does not offer). Cases 6 and 7 use a key longer than the hash's block.
const HmacCase kRfc4231[] = {
    {"1", repeated('\x0b', 20), "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
     "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
    {"2", "Jefe", "what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
     "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
    {"3", repeated('\xaa', 20), repeated('\xdd', 50),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
     "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
     "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
    {"4", hexBytes("0102030405060708090a0b0c0d0e0f10111213141516171819"), repeated('\xcd', 50),
     "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
     "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
     "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
    {"6", repeated('\xaa', 131), "Test Using Larger Than Block-Size Key - Hash Key First",
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
     "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
    {"7", repeated('\xaa', 131),
     "This is a test using a larger than block-size key and a larger than block-size data. "
     "The key needs to be hashed before being used by the HMAC algorithm.",
     "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
     "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
     "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
};

TEST(Hmac, Rfc4231Vectors)
{
    for (const HmacCase& c : kRfc4231) {
        EXPECT_EQ(hexOf(hmacSha256(c.key, c.data)), c.sha256) << "case " << c.name;
        EXPECT_EQ(hexOf(hmacSha512(c.key, c.data)), c.sha512) << "case " << c.name;
    }
}

TEST(Hmac, EmptyKeyAndMessageAreDefined)
{
    // HMAC with an empty key equals HMAC with a block of zeros (RFC 2104 pads the key).
    EXPECT_EQ(hmacSha256({}, {}), hmacSha256(repeated('\0', 64), {}));
    EXPECT_EQ(hmacSha256({}, {}).size(), 32);
}

struct Pbkdf2Case {
    const char* source;
    bool sha512;
    QByteArray password;
    QByteArray salt;
    int iterations;
    const char* derived;
};

// PBKDF2-HMAC-SHA256: RFC 7914 section 11, and RFC 6070's inputs with SHA-256 (the values
// published alongside RFC 7914 implementations). PBKDF2-HMAC-SHA512: BIP-39's seed of the
// "abandon ... about" phrase, with the "TREZOR" passphrase of the reference vectors and
// without one.
const Pbkdf2Case kPbkdf2[] = {
    {"RFC 7914 #1", false, "passwd", "salt", 1,
     "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
     "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
    {"RFC 7914 #2", false, "Password", "NaCl", 80000,
     "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
     "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    {"RFC 6070 inputs c=1", false, "password", "salt", 1,
     "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
    {"RFC 6070 inputs c=2", false, "password", "salt", 2,
     "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
    {"RFC 6070 inputs c=4096", false, "password", "salt", 4096,
     "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    {"BIP-39 TREZOR", true,
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
     "mnemonicTREZOR", 2048,
     "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e5349553"
     "1f09a6987599d18264c1e1c92f2cf141630c7a3c4ab7c81b2f001698e7463b04"},
    {"BIP-39 no passphrase", true,
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
     "mnemonic", 2048,
     "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc1"
     "9a5ac40b389cd370d086206dec8aa6c43daea6690f20ad3d8d48b2d2ce9e38e4"},
};

TEST(Pbkdf2, PublishedVectors)
{
    for (const Pbkdf2Case& c : kPbkdf2) {
        const int length = static_cast<int>(qstrlen(c.derived) / 2);
        const SecretBytes derived = c.sha512 ? pbkdf2HmacSha512(c.password, c.salt, c.iterations, length)
                                             : pbkdf2HmacSha256(c.password, c.salt, c.iterations, length);
        EXPECT_EQ(hexOf(derived), c.derived) << c.source;
    }
}

TEST(Pbkdf2, RefusesCountsAndLengthsOutOfRange)
{
    EXPECT_THROW(pbkdf2HmacSha256("p", "s", 0, 32), RangeError);
    EXPECT_THROW(pbkdf2HmacSha256("p", "s", -600000, 32), RangeError);
    EXPECT_THROW(pbkdf2HmacSha512("p", "s", 1, 0), RangeError);
    EXPECT_THROW(pbkdf2HmacSha512("p", "s", 1, (1 << 20) + 1), RangeError);
}

struct HkdfCase {
    const char* name;
    QByteArray ikm;
    QByteArray salt;
    QByteArray info;
    const char* okm;
};

// RFC 5869 appendix A, test cases 1-3 (SHA-256); case 3 has no salt and no info.
const HkdfCase kRfc5869[] = {
    {"1", repeated('\x0b', 22), hexBytes("000102030405060708090a0b0c"), hexBytes("f0f1f2f3f4f5f6f7f8f9"),
     "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
    {"2",
     hexBytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
              "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
              "404142434445464748494a4b4c4d4e4f"),
     hexBytes("606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
              "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
              "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"),
     hexBytes("b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecf"
              "d0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeef"
              "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"),
     "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
     "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
     "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
    {"3", repeated('\x0b', 22), QByteArray(), QByteArray(),
     "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
};

TEST(Hkdf, Rfc5869Vectors)
{
    for (const HkdfCase& c : kRfc5869) {
        const int length = static_cast<int>(qstrlen(c.okm) / 2);
        EXPECT_EQ(hexOf(hkdfSha256(c.ikm, c.salt, c.info, length)), c.okm) << "case " << c.name;
    }
}

TEST(Hkdf, RefusesLengthsBeyondTheExpandLimit)
{
    EXPECT_EQ(hkdfSha256("key", {}, {}, 255 * 32).size(), 255 * 32);
    EXPECT_THROW(hkdfSha256("key", {}, {}, 255 * 32 + 1), RangeError);
    EXPECT_THROW(hkdfSha256("key", {}, {}, 0), RangeError);
}

} // namespace
