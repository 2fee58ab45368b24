#include "core/encoding/base64_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/multichain/base58_codec.h"
#include "utils/errors.h"

#include "crypto_test_helpers.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::hexBytes;
using corvane::test::hexOf;

namespace {

constexpr qsizetype kBase58Max = Base58Codec::kMaxKeyOrAddressLength;

TEST(HexCodec, EncodesLowerCaseAndDecodesEitherCaseWithOptionalPrefix)
{
    EXPECT_EQ(HexCodec::encode(hexBytes("00ff10ab")), QStringLiteral("00ff10ab"));
    EXPECT_EQ(HexCodec::encodePrefixed(hexBytes("00ff")), QStringLiteral("0x00ff"));
    EXPECT_EQ(HexCodec::encodePrefixed({}), QStringLiteral("0x"));
    EXPECT_EQ(hexOf(HexCodec::decode(u"DEADbeef")), "deadbeef");
    EXPECT_EQ(hexOf(HexCodec::decode(u"0xdeadbeef")), "deadbeef");
    EXPECT_EQ(hexOf(HexCodec::decode(u"0Xdeadbeef")), "deadbeef");
    EXPECT_TRUE(HexCodec::decode(u"0x").isEmpty());
    EXPECT_TRUE(HexCodec::decode(u"").isEmpty());
}

TEST(HexCodec, RefusesRatherThanSkipping)
{
    // QByteArray::fromHex would read each of these as something; none is hex data.
    for (const char16_t* text : {u"abc", u"0x1", u"zz", u"de ad", u" dead", u"0xx0", u"-1", u"dead\n", u"１２"}) {
        EXPECT_FALSE(HexCodec::tryDecode(text).has_value()) << QString::fromUtf16(text).toStdString();
    }
    try {
        HexCodec::decode(u"5f1e-private-key-digits");
        FAIL() << "no error";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid hexadecimal data"));  // never the input
    }
}

TEST(Base64Codec, Rfc4648VectorsInBothAlphabets)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64Codec::encode(QByteArray(plain)), QString::fromLatin1(encoded));
        EXPECT_EQ(Base64Codec::decode(QString::fromLatin1(encoded)), QByteArray(plain));
        EXPECT_EQ(Base64Codec::decode(QString::fromLatin1(encoded).remove(QLatin1Char('='))), QByteArray(plain));
    }
    const QByteArray highBits = hexBytes("fbff");
    EXPECT_EQ(Base64Codec::encode(highBits), QStringLiteral("+/8="));
    EXPECT_EQ(Base64Codec::encode(highBits, Base64Alphabet::urlSafe), QStringLiteral("-_8="));
    EXPECT_EQ(Base64Codec::encode(highBits, Base64Alphabet::urlSafe, false), QStringLiteral("-_8"));
    EXPECT_EQ(Base64Codec::decode(u"-_8=", Base64Alphabet::urlSafe), highBits);
    EXPECT_EQ(Base64Codec::decodeAnyAlphabet(u"+_8="), highBits);
}

TEST(Base64Codec, RefusesForeignCharactersAndBrokenPadding)
{
    for (const char16_t* text : {u"Zg=", u"Zg===", u"Z", u"Zm9v=", u"=Zm9", u"Zm=9", u"Zm 9v", u"Zm9v\n", u"Zm9*"}) {
        EXPECT_FALSE(Base64Codec::tryDecode(text).has_value()) << QString::fromUtf16(text).toStdString();
    }
    EXPECT_FALSE(Base64Codec::tryDecode(u"-_8=").has_value());
    EXPECT_FALSE(Base64Codec::tryDecode(u"+/8=", Base64Alphabet::urlSafe).has_value());
    EXPECT_THROW(Base64Codec::decode(u"Zg="), FormatError);
    EXPECT_THROW(Base64Codec::decodeAnyAlphabet(u"Zm9v.Yg=="), FormatError);
}

// Bitcoin Core's base58_encode_decode.json.
const std::pair<const char*, const char*> kBase58Vectors[] = {
    {"", ""},
    {"61", "2g"},
    {"626262", "a3gV"},
    {"636363", "aPEr"},
    {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
    {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
    {"516b6fcd0f", "ABnLTmg"},
    {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
    {"572e4794", "3EFU7m"},
    {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
    {"10c8511e", "Rt5zm"},
    {"00000000000000000000", "1111111111"},
    {"000111d38e5fc9071ffcd20b4a763cc9ae4f252bb4e48fd66a835e252ada93ff480d6dd43dc62a641155a5",
     "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"},
};

TEST(Base58Codec, BitcoinCoreVectorsBothWays)
{
    for (const auto& [hex, text] : kBase58Vectors) {
        EXPECT_EQ(Base58Codec::encode(hexBytes(hex)), QString::fromLatin1(text)) << hex;
        const std::optional<QByteArray> decoded = Base58Codec::decode(QString::fromLatin1(text), kBase58Max);
        ASSERT_TRUE(decoded.has_value()) << text;
        EXPECT_EQ(hexOf(*decoded), hex) << text;
    }
}

TEST(Base58Codec, DecodesLeadingZerosAndRefusesBadTextAtTheEdges)
{
    EXPECT_EQ(Base58Codec::decode(u"1111", kBase58Max), QByteArray(4, '\0'));
    EXPECT_EQ(Base58Codec::decode(u"", kBase58Max), QByteArray());
    EXPECT_EQ(Base58Codec::decode(u"   ", kBase58Max), QByteArray());
    EXPECT_EQ(Base58Codec::decode(u"  2g\n", kBase58Max), QByteArray("a"));
    for (const char16_t* text : {u"10", u"O", u"I", u"l", u"2g 2g", u"2g+", u"é"}) {
        EXPECT_FALSE(Base58Codec::decode(text, kBase58Max).has_value()) << QString::fromUtf16(text).toStdString();
    }
    try {
        Base58Codec::decodeOrThrow(u"4vJ9JU1bJJE96FWSJKvHsmmFADCg4gpZQff4P3bkLKi0", kBase58Max);
        FAIL() << "no error";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid input formatting for Base58 decoding."));
    }
}

TEST(Base58Codec, RoundTripsEveryLengthWithLeadingZeros)
{
    QByteArray bytes;
    for (int length = 0; length < 80; ++length) {
        const QByteArray withZeros = QByteArray(length % 4, '\0') + bytes;
        EXPECT_EQ(Base58Codec::decode(Base58Codec::encode(withZeros), kBase58Max), withZeros) << length;
        bytes.append(static_cast<char>(length * 37 + 11));
    }
}

TEST(Base58Check, BitcoinWikiAddressAndWifExamples)
{
    // The wiki's walk from public key 0250863a…52 to its P2PKH address.
    const QByteArray hash = hexBytes("f54a5851e9372b87810a8e60cdd2e7cfd80b6e31");
    EXPECT_EQ(Base58Codec::encodeCheck(QByteArray(1, '\0') + hash), QStringLiteral("1PMycacnJaSqwwJqjawXBErnLsZ7RkXUAs"));
    EXPECT_EQ(Base58Codec::decodeCheck(u"1PMycacnJaSqwwJqjawXBErnLsZ7RkXUAs", kBase58Max), QByteArray(1, '\0') + hash);

    // Wallet import format of the wiki's key, uncompressed and compressed.
    const QByteArray key = hexBytes("0c28fca386c7a227600b2fe50b7cae11ec86d3bf1fbe471be89827e19d72aa1d");
    EXPECT_EQ(Base58Codec::encodeCheck(QByteArray(1, '\x80') + key),
              QStringLiteral("5HueCGU8rMjxEXxiPuD5BDku4MkFqeZyd4dZ1jvhTVqvbTLvyTJ"));
    EXPECT_EQ(Base58Codec::decodeCheck(u"KwdMAjGmerYanjeui5SHS7JkmpZvVipYvB2LJGU1ZxJwYvP98617", kBase58Max),
              QByteArray(1, '\x80') + key + QByteArray(1, '\x01'));
}

TEST(Base58Check, RefusesDamagedChecksumsAndShortData)
{
    EXPECT_FALSE(Base58Codec::decodeCheck(u"1PMycacnJaSqwwJqjawXBErnLsZ7RkXUAt", kBase58Max).has_value());
    EXPECT_FALSE(Base58Codec::decodeCheck(u"1PMycacnJaSqwwJqjawXBErnLsZ7RkXUA", kBase58Max).has_value());
    EXPECT_FALSE(Base58Codec::decodeCheck(u"", kBase58Max).has_value());
    // Four bytes are all checksum and no payload, below the five-byte minimum, even when
    // the checksum is right.
    EXPECT_FALSE(Base58Codec::decodeCheck(Base58Codec::encode(hexBytes("00000000")), kBase58Max).has_value());
    EXPECT_FALSE(Base58Codec::decodeCheck(Base58Codec::encodeCheck({}), kBase58Max).has_value());
    EXPECT_EQ(Base58Codec::decodeCheck(Base58Codec::encodeCheck(hexBytes("00")), kBase58Max), hexBytes("00"));
}

} // namespace
