#include "core/crypto/aes.h"
#include "utils/errors.h"

#include "crypto_test_helpers.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::hexBytes;
using corvane::test::hexOf;
using corvane::test::repeated;

namespace {

struct GcmCase {
    const char* name;
    const char* key;
    const char* nonce;
    const char* plaintext;
    const char* aad;
    const char* ciphertext;
    const char* tag;
};

// McGrew and Viega, "The Galois/Counter Mode of Operation", test cases 13-16 (AES-256 with
// a 96-bit IV), as adopted for NIST's GCM validation.
const char* const kGcmKey = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
const GcmCase kGcm[] = {
    {"13", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
     "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"15", kGcmKey, "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
     "b16aedf5aa0de657ba637b391aafd255",
     "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
     "c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"16", kGcmKey, "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
     "b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
     "c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(AesGcm, PublishedVectorsSealAndOpen)
{
    for (const GcmCase& c : kGcm) {
        const QByteArray sealed = aes256GcmEncrypt(hexBytes(c.key), hexBytes(c.nonce), hexBytes(c.plaintext),
                                                   hexBytes(c.aad));
        EXPECT_EQ(hexOf(sealed), std::string(c.ciphertext) + c.tag) << "case " << c.name;
        const SecretBytes opened = aes256GcmDecrypt(hexBytes(c.key), hexBytes(c.nonce), sealed, hexBytes(c.aad));
        EXPECT_EQ(hexOf(opened), c.plaintext) << "case " << c.name;
    }
}

// Any change to what was sealed must be a reported failure, never different plaintext.
TEST(AesGcm, EveryFlippedBitTruncationAndWrongInputIsRefused)
{
    const GcmCase& c = kGcm[3];
    const QByteArray key = hexBytes(c.key);
    const QByteArray nonce = hexBytes(c.nonce);
    const QByteArray aad = hexBytes(c.aad);
    const QByteArray sealed = aes256GcmEncrypt(key, nonce, hexBytes(c.plaintext), aad);

    for (qsizetype bit = 0; bit < sealed.size() * 8; ++bit) {
        QByteArray damaged = sealed;
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
        EXPECT_THROW(aes256GcmDecrypt(key, nonce, damaged, aad), DecryptionError) << "bit " << bit;
    }
    for (const qsizetype kept : {qsizetype(0), qsizetype(15), qsizetype(16), sealed.size() - 1}) {
        EXPECT_THROW(aes256GcmDecrypt(key, nonce, sealed.first(kept), aad), DecryptionError) << "kept " << kept;
    }
    QByteArray otherKey = key;
    otherKey[0] = static_cast<char>(otherKey[0] ^ 1);
    EXPECT_THROW(aes256GcmDecrypt(otherKey, nonce, sealed, aad), DecryptionError);
    EXPECT_THROW(aes256GcmDecrypt(key, hexBytes("cafebabefacedbaddecaf889"), sealed, aad), DecryptionError);
    EXPECT_THROW(aes256GcmDecrypt(key, nonce, sealed, {}), DecryptionError);
    EXPECT_THROW(aes256GcmDecrypt(key, nonce, sealed + QByteArray(1, '\0'), aad), DecryptionError);
}

TEST(AesGcm, RefusesKeysAndNoncesOfTheWrongSize)
{
    EXPECT_THROW(aes256GcmEncrypt(repeated('k', 16), repeated('n', 12), "x"), InvalidArgumentError);
    EXPECT_THROW(aes256GcmEncrypt(repeated('k', 32), repeated('n', 16), "x"), InvalidArgumentError);
    EXPECT_THROW(aes256GcmDecrypt(repeated('k', 31), repeated('n', 12), repeated('c', 32)), InvalidArgumentError);
}

// NIST SP 800-38A, F.2.5 (CBC-AES256) and F.5.5 (CTR-AES256), over the same four blocks.
const char* const kSp800Key = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char* const kSp800Plaintext =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

TEST(AesCbc, Sp800_38aVectorFollowedByAWholePaddingBlock)
{
    const QByteArray key = hexBytes(kSp800Key);
    const QByteArray iv = hexBytes("000102030405060708090a0b0c0d0e0f");
    const QByteArray encrypted = aes256CbcEncrypt(key, iv, hexBytes(kSp800Plaintext));
    // The published four blocks, then PKCS#7's block of sixteen 0x10 bytes encrypted.
    EXPECT_EQ(hexOf(encrypted),
              "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
              "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"
              "3f461796d6b0d6b2e0c2a72b4d80e644");
    EXPECT_EQ(hexOf(aes256CbcDecrypt(key, iv, encrypted)), kSp800Plaintext);
}

TEST(AesCbc, MalformedCiphertextIsRefused)
{
    const QByteArray key = hexBytes(kSp800Key);
    const QByteArray iv = repeated('\0', 16);
    const QByteArray encrypted = aes256CbcEncrypt(key, iv, "seed phrase words");
    EXPECT_THROW(aes256CbcDecrypt(key, iv, encrypted.first(encrypted.size() - 1)), DecryptionError);
    EXPECT_THROW(aes256CbcDecrypt(key, iv, QByteArray()), DecryptionError);
    // The published blocks alone (encrypted without padding) end in plaintext byte 0x10,
    // which claims a whole block of padding that the other fifteen bytes do not confirm.
    EXPECT_THROW(aes256CbcDecrypt(key, hexBytes("000102030405060708090a0b0c0d0e0f"),
                                  hexBytes("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                           "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b")),
                 DecryptionError);
}

TEST(AesCtr, Sp800_38aVectorAndPartialBlocks)
{
    const QByteArray key = hexBytes(kSp800Key);
    const QByteArray counter = hexBytes("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const char* expected =
        "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
        "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6";
    EXPECT_EQ(hexOf(aes256CtrEncrypt(key, counter, hexBytes(kSp800Plaintext))), expected);
    EXPECT_EQ(hexOf(aes256CtrDecrypt(key, counter, hexBytes(expected))), kSp800Plaintext);
    // A stream cipher: a prefix encrypts to the same prefix, with no padding.
    EXPECT_EQ(hexOf(aes256CtrEncrypt(key, counter, hexBytes(kSp800Plaintext).first(21))),
              std::string(expected).substr(0, 42));
    EXPECT_TRUE(aes256CtrEncrypt(key, counter, QByteArray()).isEmpty());
}

TEST(Pkcs7, PadsToWholeBlocksAndRefusesMalformedPadding)
{
    EXPECT_EQ(hexOf(pkcs7Pad(QByteArray())), "10101010101010101010101010101010");
    EXPECT_EQ(hexOf(pkcs7Pad("abc", 4)), "61626301");
    EXPECT_EQ(hexOf(pkcs7Pad("abcd", 4)), "6162636404040404");

    SecretBytes padded = pkcs7Pad("seed");
    pkcs7Unpad(padded);
    EXPECT_EQ(padded.view(), QByteArrayView("seed"));

    for (const char* bad : {"61626300", "61626305", "61020302", ""}) {
        SecretBytes data(hexBytes(bad));
        EXPECT_THROW(pkcs7Unpad(data, 4), DecryptionError) << bad;
    }
    SecretBytes notWhole(hexBytes("616201"));
    EXPECT_THROW(pkcs7Unpad(notWhole, 4), DecryptionError);
}

} // namespace
