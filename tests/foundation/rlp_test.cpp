#include "core/encoding/rlp.h"
#include "utils/errors.h"

#include "crypto_test_helpers.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::hexBytes;
using corvane::test::hexOf;

namespace {

RlpItem str(const char* text) { return RlpItem::fromBytes(QByteArray(text)); }

struct RlpCase {
    const char* name;
    RlpItem item;
    const char* encoded;
};

// The examples of the Ethereum wiki's RLP page (and the Yellow Paper's appendix B).
const RlpCase kWikiExamples[] = {
    {"the string dog", str("dog"), "83646f67"},
    {"the list [cat, dog]", RlpItem::fromList({str("cat"), str("dog")}), "c88363617483646f67"},
    {"the empty string", str(""), "80"},
    {"the empty list", RlpItem::fromList({}), "c0"},
    {"the integer 0", RlpItem::fromUint(0), "80"},
    {"the encoded integer 0 (byte 0x00)", RlpItem::fromBytes(QByteArray(1, '\0')), "00"},
    {"the encoded integer 15 (byte 0x0f)", RlpItem::fromBytes(QByteArray(1, '\x0f')), "0f"},
    {"the encoded integer 1024", RlpItem::fromUint(1024), "820400"},
    {"the set-theoretical representation of three",
     RlpItem::fromList({RlpItem::fromList({}), RlpItem::fromList({RlpItem::fromList({})}),
                        RlpItem::fromList({RlpItem::fromList({}), RlpItem::fromList({RlpItem::fromList({})})})}),
     "c7c0c1c0c3c0c1c0"},
    {"a 56-byte string", str("Lorem ipsum dolor sit amet, consectetur adipisicing elit"),
     "b8384c6f72656d20697073756d20646f6c6f722073697420616d65742c20636f6e7365637465747572206164697069736963696e6720656c6974"},
};

TEST(Rlp, WikiExamplesEncodeAndDecodeBack)
{
    for (const RlpCase& c : kWikiExamples) {
        EXPECT_EQ(hexOf(Rlp::encode(c.item)), c.encoded) << c.name;
        EXPECT_EQ(Rlp::decode(hexBytes(c.encoded)), c.item) << c.name;
    }
}

TEST(Rlp, LengthFormsSwitchAt56Bytes)
{
    const QByteArray fiftyFive(55, 'a');
    EXPECT_EQ(hexOf(Rlp::encode(RlpItem::fromBytes(fiftyFive)).first(1)), "b7");
    const QByteArray long1024(1024, 'a');
    EXPECT_EQ(hexOf(Rlp::encode(RlpItem::fromBytes(long1024)).first(3)), "b90400");
    const RlpItem bigList = RlpItem::fromList(std::vector<RlpItem>(60, str("a")));
    EXPECT_EQ(hexOf(Rlp::encode(bigList).first(2)), "f83c");
    EXPECT_EQ(Rlp::decode(Rlp::encode(bigList)), bigList);
}

TEST(Rlp, IntegersAreMinimalBigEndian)
{
    EXPECT_EQ(hexOf(Rlp::encode(RlpItem::fromUint(127))), "7f");
    EXPECT_EQ(hexOf(Rlp::encode(RlpItem::fromUint(128))), "8180");
    const BigInt max256 = (BigInt(1) << 256) - 1;
    EXPECT_EQ(Rlp::decode(Rlp::encode(RlpItem::fromUint(max256))).toUint(), max256);
    EXPECT_THROW(RlpItem::fromUint(-1), InvalidArgumentError);
    EXPECT_THROW(RlpItem::fromBytes(hexBytes("0001")).toUint(), FormatError);
    EXPECT_THROW(RlpItem::fromList({}).toUint(), FormatError);
}

TEST(Rlp, DecodingRefusesEveryNonCanonicalOrTruncatedForm)
{
    const std::pair<const char*, const char*> invalid[] = {
        {"", "no data"},
        {"8100", "single byte below 0x80 with a prefix"},
        {"817f", "single byte below 0x80 with a prefix"},
        {"b80161", "long form for a short string"},
        {"b9000161", "length with a leading zero"},
        {"f80100", "long form for a short list"},
        {"83646f", "string shorter than its length"},
        {"c883636174", "list shorter than its length"},
        {"c3836461", "item running past its list"},
        {"83646f6700", "trailing byte"},
        {"bf", "length of length past the data"},
        {"bfffffffffffffffff", "length beyond the data"},
    };
    for (const auto& [hex, reason] : invalid) {
        EXPECT_THROW(Rlp::decode(hexBytes(hex)), FormatError) << hex << ": " << reason;
    }
    // 65 nested lists exceed the depth limit; 64 do not.
    RlpItem nested = RlpItem::fromList({});
    for (int i = 0; i < 63; ++i) nested = RlpItem::fromList({nested});
    EXPECT_EQ(Rlp::decode(Rlp::encode(nested)), nested);
    nested = RlpItem::fromList({nested});
    EXPECT_THROW(Rlp::decode(Rlp::encode(nested)), FormatError);
}

} // namespace
