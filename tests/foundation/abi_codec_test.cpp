#include "core/encoding/abi_codec.h"
#include "utils/errors.h"

#include "crypto_test_helpers.h"
#include "support/qt_printers.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::hexBytes;
using corvane::test::hexOf;

namespace {

AbiValue integer(long long v) { return AbiValue::fromInteger(v); }
AbiValue bytes(const char* text) { return AbiValue::fromBytes(QByteArray(text)); }
AbiValue str(const char* text) { return AbiValue::fromString(QString::fromUtf8(text)); }

std::string word(const char* hexTail)
{
    const std::string tail(hexTail);
    return std::string(64 - tail.size(), '0') + tail;
}

TEST(AbiCodec, SelectorsOfTheSignaturesInUse)
{
    const std::pair<const char*, const char*> selectors[] = {
        {"transfer(address,uint256)", "a9059cbb"},
        {"approve(address,uint256)", "095ea7b3"},
        {"transferFrom(address,address,uint256)", "23b872dd"},
        {"safeTransferFrom(address,address,uint256)", "42842e0e"},
        {"safeTransferFrom(address,address,uint256,uint256,bytes)", "f242432a"},
        {"balanceOf(address)", "70a08231"},
        {"allowance(address,address)", "dd62ed3e"},
        {"decimals()", "313ce567"},
        {"name()", "06fdde03"},
        {"symbol()", "95d89b41"},
        {"transfer(address,uint)", "a9059cbb"},  // the alias hashes as uint256
    };
    for (const auto& [signature, selector] : selectors) {
        EXPECT_EQ(hexOf(AbiCodec::selector(QString::fromLatin1(signature))), selector) << signature;
    }
    for (const char16_t* bad : {u"transfer", u"(address)", u"1x(uint256)", u"f(uint7)", u"f(address, uint256)", u"f(uint256"}) {
        EXPECT_THROW(AbiCodec::selector(bad), InvalidArgumentError) << QString::fromUtf16(bad).toStdString();
    }
}

// The worked examples of the Solidity documentation's ABI chapter.
TEST(AbiCodec, SolidityDocumentationExamples)
{
    EXPECT_EQ(hexOf(AbiCodec::encodeCall(u"baz(uint32,bool)", {integer(69), AbiValue::fromBool(true)})),
              "cdcd77c0" + word("45") + word("1"));

    EXPECT_EQ(hexOf(AbiCodec::encodeCall(u"bar(bytes3[2])", {AbiValue::fromList({bytes("abc"), bytes("def")})})),
              "fce353f6" "6162630000000000000000000000000000000000000000000000000000000000"
              "6465660000000000000000000000000000000000000000000000000000000000");

    EXPECT_EQ(hexOf(AbiCodec::encodeCall(u"sam(bytes,bool,uint256[])",
                                         {bytes("dave"), AbiValue::fromBool(true),
                                          AbiValue::fromList({integer(1), integer(2), integer(3)})})),
              "a5643bf2" + word("60") + word("1") + word("a0") + word("4")
                  + "6461766500000000000000000000000000000000000000000000000000000000" + word("3") + word("1")
                  + word("2") + word("3"));

    EXPECT_EQ(hexOf(AbiCodec::encodeCall(u"f(uint256,uint32[],bytes10,bytes)",
                                         {integer(0x123), AbiValue::fromList({integer(0x456), integer(0x789)}),
                                          bytes("1234567890"), bytes("Hello, world!")})),
              "8be65246" + word("123") + word("80")
                  + "3132333435363738393000000000000000000000000000000000000000000000" + word("e0") + word("2")
                  + word("456") + word("789") + word("d")
                  + "48656c6c6f2c20776f726c642100000000000000000000000000000000000000");

    EXPECT_EQ(hexOf(AbiCodec::encodeCall(
                  u"g(uint256[][],string[])",
                  {AbiValue::fromList({AbiValue::fromList({integer(1), integer(2)}), AbiValue::fromList({integer(3)})}),
                   AbiValue::fromList({str("one"), str("two"), str("three")})})),
              "2289b18c" + word("40") + word("140") + word("2") + word("40") + word("a0") + word("2") + word("1")
                  + word("2") + word("1") + word("3") + word("3") + word("60") + word("a0") + word("e0") + word("3")
                  + "6f6e650000000000000000000000000000000000000000000000000000000000" + word("3")
                  + "74776f0000000000000000000000000000000000000000000000000000000000" + word("5")
                  + "7468726565000000000000000000000000000000000000000000000000000000");
}

TEST(AbiCodec, Erc1155TransferCallDataEndsWithEmptyBytes)
{
    const AbiValue from = AbiValue::fromAddress(u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
    const AbiValue to = AbiValue::fromAddress(u"0xfb6916095ca1df60bb79ce92ce3ea74c37c5d359");
    const QByteArray data = AbiCodec::encodeCall(u"safeTransferFrom(address,address,uint256,uint256,bytes)",
                                                 {from, to, integer(5), integer(1), AbiValue::fromBytes({})});
    EXPECT_EQ(hexOf(data), "f242432a" + word("5aaeb6053f3e94c9b9a09f33669435e7ef1beaed")
                               + word("fb6916095ca1df60bb79ce92ce3ea74c37c5d359") + word("5") + word("1") + word("a0")
                               + word("0"));
}

TEST(AbiCodec, ValuesThatDoNotFitTheirTypesAreRefused)
{
    const std::pair<const char*, AbiValue> cases[] = {
        {"uint8", integer(256)},
        {"uint8", integer(-1)},
        {"int8", integer(128)},
        {"int8", integer(-129)},
        {"uint256", AbiValue::fromInteger(BigInt(1) << 256)},
        {"bool", integer(1)},
        {"bytes4", bytes("abc")},
        {"bytes4", bytes("abcde")},
        {"bytes", str("text")},
        {"string", bytes("raw")},
        {"address", bytes("01234567890123456789")},
        {"uint8[2]", AbiValue::fromList({integer(1)})},
        {"(uint8,bool)", AbiValue::fromList({integer(1)})},
    };
    for (const auto& [type, value] : cases) {
        EXPECT_THROW(AbiCodec::encode({AbiType::parse(QString::fromLatin1(type))}, {value}), InvalidArgumentError)
            << type;
    }
    EXPECT_THROW(AbiCodec::encode({AbiType::unsignedInt(), AbiType::unsignedInt()}, {integer(1)}), InvalidArgumentError);
    // A mixed-case address with a broken checksum is a likely typo, not an address.
    EXPECT_THROW(AbiValue::fromAddress(u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD"), InvalidArgumentError);
    EXPECT_THROW(AbiValue::fromAddress(u"0x1234"), InvalidArgumentError);
}

TEST(AbiCodec, DecodesWhatItEncodesForEveryKind)
{
    const std::vector<AbiType> types = AbiCodec::parseSignature(
        u"f(uint8,int16,int256,address,bool,bytes4,bytes,string,(uint256,string)[],int8[2])").inputs;
    const std::vector<AbiValue> values = {
        integer(255),
        integer(-32768),
        integer(-1),
        AbiValue::fromAddress(u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"),
        AbiValue::fromBool(false),
        AbiValue::fromBytes(hexBytes("deadbeef")),
        AbiValue::fromBytes({}),
        str("héllo"),
        AbiValue::fromList({AbiValue::fromList({integer(1), str("a")}), AbiValue::fromList({integer(2), str("")})}),
        AbiValue::fromList({integer(-128), integer(127)}),
    };
    const std::vector<AbiValue> decoded = AbiCodec::decode(types, AbiCodec::encode(types, values));
    EXPECT_EQ(decoded, values);
    EXPECT_EQ(decoded[3].addressText(), QStringLiteral("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"));
}

TEST(AbiCodec, DecodingRefusesDataThatLiesAboutItself)
{
    const std::vector<AbiType> dynamic = {AbiType::bytes(), AbiType::array(AbiType::unsignedInt())};
    const std::pair<std::string, const char*> cases[] = {
        {word("ffffffff") + word("0"), "offset far past the data"},
        {word("40") + word("60") + word("ffffffff"), "length past the data"},
        {word("40") + word("60") + word("0") + word("ffffffff"), "array count the data cannot hold"},
        {"00", "too short for its heads"},
        {std::string(24, 'f') + word("40").substr(24) + word("60") + word("0") + word("0"), "offset above 2^32"},
    };
    for (const auto& [hex, reason] : cases) {
        EXPECT_THROW(AbiCodec::decode(dynamic, hexBytes(hex.c_str())), FormatError) << reason;
    }
    const std::pair<const char*, std::string> dirty[] = {
        {"uint8", word("100")},
        {"bool", word("2")},
        {"int8", word("80")},  // 128 without sign extension
        {"address", "01" + word("1").substr(2)},
        {"bytes2", "616263" + std::string(58, '0')},
    };
    for (const auto& [type, hex] : dirty) {
        EXPECT_THROW(AbiCodec::decode({AbiType::parse(QString::fromLatin1(type))}, hexBytes(hex.c_str())), FormatError)
            << type;
    }
    EXPECT_EQ(AbiCodec::decode({AbiType::signedInt(8)}, hexBytes((std::string(62, 'f') + "80").c_str()))[0].integer(),
              -128);
    // Trailing data after the tuple is tolerated.
    EXPECT_EQ(AbiCodec::decode({AbiType::unsignedInt()}, hexBytes((word("7") + "ff").c_str()))[0].integer(), 7);
}

TEST(AbiCodec, PackedEncodingMatchesSolidity)
{
    // The Solidity documentation's example: abi.encodePacked(int16(-1), bytes1(0x42),
    // uint16(0x03), string("Hello, world!")).
    EXPECT_EQ(hexOf(AbiCodec::encodePacked(
                  {AbiType::signedInt(16), AbiType::fixedBytes(1), AbiType::unsignedInt(16), AbiType::string()},
                  {integer(-1), AbiValue::fromBytes("\x42"), integer(3), str("Hello, world!")})),
              "ffff42000348656c6c6f2c20776f726c6421");
    // Array elements keep their full words.
    EXPECT_EQ(hexOf(AbiCodec::encodePacked({AbiType::array(AbiType::unsignedInt(8)), AbiType::address()},
                                           {AbiValue::fromList({integer(1), integer(2)}),
                                            AbiValue::fromAddress(QByteArray(20, '\x11'))})),
              word("1") + word("2") + std::string(40, '1'));
    EXPECT_THROW(AbiCodec::encodePacked({AbiType::tuple({AbiType::boolean()})}, {AbiValue::fromList({AbiValue::fromBool(true)})}),
                 InvalidArgumentError);
    EXPECT_THROW(AbiCodec::encodePacked({AbiType::array(AbiType::string())}, {AbiValue::fromList({str("a")})}),
                 InvalidArgumentError);
}

TEST(AbiType, ParsesCanonicalAndJsonForms)
{
    EXPECT_EQ(AbiType::parse(u"uint").canonicalName(), QStringLiteral("uint256"));
    EXPECT_EQ(AbiType::parse(u"(int,(bytes32,address)[2])[]").canonicalName(),
              QStringLiteral("(int256,(bytes32,address)[2])[]"));
    EXPECT_EQ(AbiType::parse(u"(uint256,bool)[3]").headSize(), 3 * 64);
    EXPECT_TRUE(AbiType::parse(u"(uint256,string)[3]").isDynamic());

    const QJsonObject parameter = QJsonDocument::fromJson(R"({"name":"orders","type":"tuple[]","components":[
        {"name":"maker","type":"address"},{"name":"amounts","type":"uint256[2]"},
        {"name":"inner","type":"tuple","components":[{"name":"memo","type":"string"}]}]})").object();
    EXPECT_EQ(AbiType::fromJson(parameter).canonicalName(), QStringLiteral("(address,uint256[2],(string))[]"));

    for (const char16_t* bad : {u"uint7", u"uint264", u"uint08", u"bytes0", u"bytes33", u"int[0]", u"string[", u"foo",
                                u"(uint256", u"uint256[]x", u"uint256[16777216][16777216]", u""}) {
        EXPECT_THROW(AbiType::parse(bad), InvalidArgumentError) << QString::fromUtf16(bad).toStdString();
    }
    EXPECT_THROW(AbiType::parse(QString(40, QLatin1Char('(')) + QStringLiteral("uint256") + QString(40, QLatin1Char(')'))),
                 InvalidArgumentError);
}

} // namespace
