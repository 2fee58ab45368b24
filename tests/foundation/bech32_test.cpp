#include "core/encoding/bech32.h"
#include "core/encoding/segwit_address_codec.h"
#include "utils/errors.h"

#include "crypto_test_helpers.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::hexBytes;
using corvane::test::hexOf;

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

// BIP-173 and BIP-350 "valid checksum" lists.
const char* const kValidBech32[] = {
    "A12UEL5L",
    "a12uel5l",
    "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
    "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
    "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
    "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w",
    "?1ezyfcl",
};
const char* const kValidBech32m[] = {
    "A1LQFN3A",
    "a1lqfn3a",
    "an83characterlonghumanreadablepartthatcontainsthetheexcludedcharactersbioandnumber11sg7hg6",
    "abcdef1l7aum6echk45nj3s0wdvt2fg8x9yrzpqzd3ryx",
    "11llllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllludsr8",
    "split1checkupstagehandshakeupstreamerranterredcaperredlc445v",
    "?1v759aa",
};

TEST(Bech32, ValidChecksumListsDecodeWithTheirVariantAndReEncode)
{
    for (const auto& [list, encoding] : {std::pair{&kValidBech32, Bech32Encoding::bech32},
                                         std::pair{&kValidBech32m, Bech32Encoding::bech32m}}) {
        for (const char* valid : *list) {
            const std::optional<Bech32Data> data = Bech32::decode(text(valid));
            ASSERT_TRUE(data.has_value()) << valid;
            EXPECT_EQ(data->encoding, encoding) << valid;
            EXPECT_EQ(Bech32::encode(data->hrp, data->values, encoding), text(valid).toLower()) << valid;
        }
    }
}

// BIP-173 and BIP-350 "invalid" lists, with the reason each is listed for.
const std::pair<QString, const char*> kInvalidBech32[] = {
    {QChar(0x20) + text("1nwldj5"), "HRP character out of range"},
    {QChar(0x7f) + text("1axkwrx"), "HRP character out of range"},
    {QChar(0x80) + text("1eym55h"), "HRP character out of range"},
    {text("an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pvx"),
     "overall max length exceeded"},
    {text("pzry9x0s0muk"), "no separator character"},
    {text("1pzry9x0s0muk"), "empty HRP"},
    {text("x1b4n0q5v"), "invalid data character"},
    {text("li1dgmt3"), "too short checksum"},
    {text("de1lg7wt") + QChar(0xff), "invalid character in checksum"},
    {text("A1G7SGD8"), "checksum calculated with upper case HRP"},
    {text("10a06t8"), "empty HRP"},
    {text("1qzzfhee"), "empty HRP"},
    {QChar(0x20) + text("1xj0phk"), "HRP character out of range"},
    {QChar(0x7f) + text("1g6xzxy"), "HRP character out of range"},
    {QChar(0x80) + text("1vctc34"), "HRP character out of range"},
    {text("an84characterslonghumanreadablepartthatcontainsthetheexcludedcharactersbioandnumber11d6pts4"),
     "overall max length exceeded"},
    {text("qyrz8wqd2c9m"), "no separator character"},
    {text("1qyrz8wqd2c9m"), "empty HRP"},
    {text("y1b0jsk6g"), "invalid data character"},
    {text("lt1igcx5c0"), "invalid data character"},
    {text("in1muywd"), "too short checksum"},
    {text("mm1crxm3i"), "invalid character in checksum"},
    {text("au1s5cgom"), "invalid character in checksum"},
    {text("M1VUXWEZ"), "checksum calculated with upper case HRP"},
    {text("16plkw9"), "empty HRP"},
    {text("1p2gdwpf"), "empty HRP"},
};

TEST(Bech32, InvalidListsAreRefused)
{
    for (const auto& [invalid, reason] : kInvalidBech32) {
        EXPECT_FALSE(Bech32::decode(invalid).has_value()) << invalid.toStdString() << ": " << reason;
    }
    EXPECT_FALSE(Bech32::decode(u"A12uEL5L").has_value()) << "mixed case";
}

TEST(Bech32, EncodeRefusesWhatDecodeWouldRefuse)
{
    EXPECT_THROW(Bech32::encode(u"", {}, Bech32Encoding::bech32), InvalidArgumentError);
    EXPECT_THROW(Bech32::encode(u"a b", {}, Bech32Encoding::bech32), InvalidArgumentError);
    EXPECT_THROW(Bech32::encode(u"bc", QByteArray(1, 32), Bech32Encoding::bech32), InvalidArgumentError);
    EXPECT_THROW(Bech32::encode(u"bc", QByteArray(82, 0), Bech32Encoding::bech32), InvalidArgumentError);
    EXPECT_EQ(Bech32::encode(u"bc", QByteArray(81, 0), Bech32Encoding::bech32).size(), 90);
}

TEST(Bech32, ConvertBitsFollowsTheNoPaddingRule)
{
    EXPECT_EQ(Bech32::convertBits(hexBytes("ff"), 8, 5, true), hexBytes("1f1c"));
    // Two 5-bit groups carry 10 bits: one byte and two zero bits left over.
    EXPECT_EQ(Bech32::convertBits(hexBytes("1f1c"), 5, 8, false), hexBytes("ff"));
    EXPECT_FALSE(Bech32::convertBits(hexBytes("1f1d"), 5, 8, false).has_value()) << "non-zero padding";
    EXPECT_FALSE(Bech32::convertBits(hexBytes("1f1c00"), 5, 8, false).has_value()) << "5 bits of padding";
    EXPECT_FALSE(Bech32::convertBits(hexBytes("20"), 5, 8, true).has_value()) << "value beyond 5 bits";
}

// BIP-350's valid segwit addresses with their scriptPubKey (version opcode, push length,
// program).
const std::pair<const char*, const char*> kValidSegwit[] = {
    {"BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4", "0014751e76e8199196d454941c45d1b3a323f1433bd6"},
    {"tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7",
     "00201863143c14c5166804bd19203356da136c985678cd4d27a1b8c6329604903262"},
    {"bc1pw508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3zarvary0c5xw7kt5nd6y",
     "5128751e76e8199196d454941c45d1b3a323f1433bd6751e76e8199196d454941c45d1b3a323f1433bd6"},
    {"BC1SW50QGDZ25J", "6002751e"},
    {"bc1zw508d6qejxtdg4y5r3zarvaryvaxxpcs", "5210751e76e8199196d454941c45d1b3a323"},
    {"tb1qqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesrxh6hy",
     "0020000000c4a5cad46221b2a187905e5266362b99d5e91c6ce24d165dab93e86433"},
    {"tb1pqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesf3hn0c",
     "5120000000c4a5cad46221b2a187905e5266362b99d5e91c6ce24d165dab93e86433"},
    {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0",
     "512079be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"},
};

TEST(SegwitAddressCodec, Bip350ValidAddressesDecodeToTheirScriptAndReEncode)
{
    for (const auto& [address, script] : kValidSegwit) {
        const QString hrp = text(address).left(2).toLower();
        const std::optional<SegwitAddress> decoded = SegwitAddressCodec::decode(hrp, text(address));
        ASSERT_TRUE(decoded.has_value()) << address;
        const int opcode = decoded->version == 0 ? 0 : 0x50 + decoded->version;
        const QByteArray rebuilt = QByteArray(1, static_cast<char>(opcode))
                                   + QByteArray(1, static_cast<char>(decoded->program.size())) + decoded->program;
        EXPECT_EQ(hexOf(rebuilt), script) << address;
        EXPECT_EQ(SegwitAddressCodec::encode(hrp, decoded->version, decoded->program), text(address).toLower());
    }
}

// BIP-350's invalid segwit addresses (BIP-173's list is covered by the same rules).
const std::pair<const char*, const char*> kInvalidSegwit[] = {
    {"tc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq5zuyut", "invalid human-readable part"},
    {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqh2y7hd", "Bech32 instead of Bech32m"},
    {"tb1z0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqglt7rf", "Bech32 instead of Bech32m"},
    {"BC1S0XLXVLHEMJA6C4DQV22UAPCTQUPFHLXM9H8Z3K2E72Q4K9HCZ7VQ54WELL", "Bech32 instead of Bech32m"},
    {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kemeawh", "Bech32m instead of Bech32"},
    {"tb1q0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq24jc47", "Bech32m instead of Bech32"},
    {"bc1p38j9r5y49hruaue7wxjce0updqjuyyx0kh56v8s25huc6995vvpql3jow4", "invalid character in checksum"},
    {"BC130XLXVLHEMJA6C4DQV22UAPCTQUPFHLXM9H8Z3K2E72Q4K9HCZ7VQ7ZWS8R", "invalid witness version"},
    {"bc1pw5dgrnzv", "invalid program length (1 byte)"},
    {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7v8n0nx0muaewav253zgeav",
     "invalid program length (41 bytes)"},
    {"BC1QR508D6QEJXTDG4Y5R3ZARVARYV98GJ9P", "invalid program length for witness version 0"},
    {"tb1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq47Zagq", "mixed case"},
    {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7v07qwwzcrf", "zero padding of more than 4 bits"},
    {"tb1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vpggkg4j", "non-zero padding in 8-to-5 conversion"},
    {"bc1gmk9yu", "empty data section"},
};

TEST(SegwitAddressCodec, Bip350InvalidAddressesAreRefusedOnBothNetworks)
{
    for (const auto& [address, reason] : kInvalidSegwit) {
        EXPECT_FALSE(SegwitAddressCodec::decode(u"bc", text(address)).has_value()) << address << ": " << reason;
        EXPECT_FALSE(SegwitAddressCodec::decode(u"tb", text(address)).has_value()) << address << ": " << reason;
    }
}

TEST(SegwitAddressCodec, EncodeRefusesImpossibleOutputs)
{
    EXPECT_THROW(SegwitAddressCodec::encode(u"bc", 17, QByteArray(32, 1)), InvalidArgumentError);
    EXPECT_THROW(SegwitAddressCodec::encode(u"bc", 0, QByteArray(21, 1)), InvalidArgumentError);
    EXPECT_THROW(SegwitAddressCodec::encode(u"bc", 1, QByteArray(41, 1)), InvalidArgumentError);
    EXPECT_EQ(SegwitAddressCodec::encode(u"bc", 0, hexBytes("751e76e8199196d454941c45d1b3a323f1433bd6")),
              QStringLiteral("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"));
}

} // namespace
