// The transfer orchestrator's pure helpers against tables of the values the sends and
// previews depend on.
#include "core/evm/evm_transfer_helpers.h"
#include "support/coro.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace evm_transfer;

TEST(EvmTransferHelpersTest, ContractGasLimitBuffer)
{
    struct Case {
        const char* name;
        qint64 estimate;
        std::optional<QString> kind;
        bool hasSuggested;
        qint64 limit;
    };
    // The margin depends on the kind: 20% for a plain estimate, 30% for a swap, 10% for an approve
    // with a suggested limit. Figures that are too small are not simply scaled: 5,000 for the
    // suggested approve ends at 99,000, not 5,500, and 100 for a dapp at 420,000, not 120. The
    // result stops at 3,000,000, which 2,600,000 × 1.2 and 2,400,000 × 1.3 would both exceed with
    // 3,120,000.
    const std::vector<Case> cases{
        {"swap estimate", 200000, "swap", false, 260000},
        {"kind is trimmed and lower-cased", 200000, " Swap ", false, 260000},
        {"suggested approve", 50000, "approve", true, 55000},
        {"suggested approve below 21,000", 5000, "approve", true, 99000},
        {"failed estimate", 500000, std::nullopt, false, 600000},
        {"failed estimate of a swap", 500000, "swap", false, 650000},
        {"tiny estimate of another kind", 100, "dapp", false, 420000},
        {"plain estimate", 100000, std::nullopt, false, 120000},
        {"raised to 21,000", 21000, std::nullopt, false, 25200},
        {"capped", 2600000, std::nullopt, false, 3000000},
        {"capped swap", 2400000, "swap", false, 3000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bufferContractGasLimit(c.estimate, c.kind, c.hasSuggested), c.limit) << c.name;
    }
}

TEST(EvmTransferHelpersTest, HexToBytes)
{
    // An odd number of digits gets a leading zero, so abc becomes the two bytes 0a bc.
    EXPECT_EQ(hexToBytes("0xabc"), QByteArray::fromHex("0abc"));
    // An empty payload is valid and gives zero bytes, which differs from the refusals below, where
    // the optional holds no value.
    EXPECT_EQ(hexToBytes("0x"), QByteArray());
    EXPECT_EQ(hexToBytes(""), QByteArray());
    EXPECT_EQ(hexToBytes("  0XA9059CBB "), QByteArray::fromHex("a9059cbb"));
    EXPECT_EQ(hexToBytes("a9059cbb"), QByteArray::fromHex("a9059cbb"));
    // QByteArray::fromHex skips characters that are not hex digits, so relying on it alone would
    // read "12 34" as two bytes. These inputs must give no value instead; 0x0x12 shows that one
    // prefix is taken off, not two.
    for (const char* bad : {"0xzz", "0x0x12", "12 34", "0x1g", "-0x12"}) {
        EXPECT_FALSE(hexToBytes(bad).has_value()) << bad;
    }
}

TEST(EvmTransferHelpersTest, DecimalCoinTextToWei)
{
    // The scale is 18 decimals, so 1e59 coins are 10^77 wei, which still fits in 256 bits (2^256
    // is about 1.16 × 10^77), while the 1e60 refused below does not. Empty and negative text reads
    // as zero instead of failing, so a caller that needs a positive amount has to test the result.
    const std::vector<std::pair<QString, BigInt>> read{
        {"1.5", BigInt("1500000000000000000")},
        {"1e-3", BigInt("1000000000000000")},
        {" 2.5E+2 ", BigInt("250000000000000000000")},
        {".5", BigInt("500000000000000000")},
        {"5.", BigInt("5000000000000000000")},
        {"0.0000000000000000019", BigInt(1)},  // the 19th fraction digit is cut, not rounded
        {"1e-19", BigInt(0)},
        {"0", BigInt(0)},
        {"", BigInt(0)},
        {"-5", BigInt(0)},
        {"-1e3", BigInt(0)},
        {"1e59", pow10(77)},
        {"1e-999999", BigInt(0)},
    };
    for (const auto& [text, wei] : read) {
        EXPECT_EQ(decimalStringToAtomic(text), wei) << text.toStdString();
    }
    // Text of another form is refused, not read with characters dropped ("0,5" is not 5).
    for (const char* bad : {"0,5", "1,000", "1.2.3", "abc", "1e", "1e3.5", "e5", "1 000", "5 ETH", "0x10", "+1", ".",
                            "1e60", "1e999999"}) {
        // Catching by hand lets the message be compared as well as the type. ADD_FAILURE is
        // reached when nothing was thrown.
        try {
            decimalStringToAtomic(bad);
            ADD_FAILURE() << bad << " was read";
        } catch (const InvalidArgumentError& error) {
            EXPECT_EQ(error.message(), "Invalid amount") << bad;
        }
    }
    // Two hundred digits are well formed but far out of range, and must end in the same error type
    // as malformed text.
    EXPECT_THROW(decimalStringToAtomic(QString(200, u'1')), InvalidArgumentError);
}

TEST(EvmTransferHelpersTest, TokenIdsShortAddressesAndAmounts)
{
    EXPECT_EQ(parseBigIntFlexible(" 12 "), BigInt(12));
    EXPECT_EQ(parseBigIntFlexible("0x10"), BigInt(16));
    EXPECT_EQ(parseBigIntFlexible(""), BigInt(0));
    EXPECT_THROW(parseBigIntFlexible("12a"), FormatError);
    // 2^256 has 78 digits, so 79 nines cannot fit. Failures here are FormatError, not the
    // InvalidArgumentError of the coin amounts above.
    EXPECT_THROW(parseBigIntFlexible(QString(79, u'9')), FormatError);

    const QString address = "0x52908400098527886E0F7030069857D2E4169EE7";
    // Eight leading characters, three dots and the last four make 15. A text of 12 characters
    // would grow by that, so it comes back whole, merely trimmed.
    EXPECT_EQ(shortAddress(address), "0x529084...9EE7");
    EXPECT_EQ(shortAddress(address).size(), 15);
    EXPECT_EQ(shortAddress("0x1234567890"), "0x1234567890");
    EXPECT_EQ(shortAddress(" 123456789012 "), "123456789012");

    // The two larger amounts show at most four fraction digits, with 1,234.567891 rounded to
    // 1,234.5679, while the amount below one keeps six.
    EXPECT_EQ(formatTokenAmount(BigInt(1'234'500'000), 6), "1,234.5");
    EXPECT_EQ(formatTokenAmount(BigInt(1'234'567'891), 6), "1,234.5679");
    EXPECT_EQ(formatTokenAmount(BigInt(123'457), 6), "0.123457");
}

TEST(EvmTransferHelpersTest, RecipientParsing)
{
    const QString checksummed = "0x52908400098527886E0F7030069857D2E4169EE7";
    EXPECT_EQ(parseRecipient(checksummed.toLower(), true), checksummed);
    EXPECT_EQ(parseRecipient(checksummed.mid(2).toLower(), true), checksummed);
    EXPECT_EQ(parseRecipient("0x" + checksummed.mid(2).toUpper(), true), checksummed);
    QString badChecksum = checksummed;
    // One lower-case letter among capitals makes the address mixed-case, so its checksum is tested
    // and fails. The all-lower-case form above carries no checksum and passes.
    badChecksum.replace("E0F", "e0F");
    for (const QString& bad : {badChecksum, QString("0x1234"), QString("not an address")}) {
        try {
            parseRecipient(bad, true);
            ADD_FAILURE() << bad.toStdString();
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), "Invalid recipient address");
        }
        // For these inputs the flag changes the wording of the error, not the verdict.
        try {
            parseRecipient(bad, false);
            ADD_FAILURE() << bad.toStdString();
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), "Invalid EVM address");
        }
    }
}

TEST(EvmTransferHelpersTest, PreviewSummaries)
{
    const QString to = "0x2222222222222222222222222222222222222222";
    // The native amount is shown as typed apart from outer spaces, so 1e-3 stays 1e-3. The token
    // amount below arrives in atomic units and is formatted with its decimals.
    EXPECT_EQ(nativeTransferSummary(" 1.5 ", "ETH", to), QString::fromUtf8("Send 1.5 ETH \u2192 0x222222...2222"));
    EXPECT_EQ(nativeTransferSummary("1e-3", "ETH", to), QString::fromUtf8("Send 1e-3 ETH \u2192 0x222222...2222"));
    EXPECT_EQ(erc20TransferSummary(BigInt(1'234'500'000), 6, "USDC", to),
              QString::fromUtf8("Send 1,234.5 USDC \u2192 0x222222...2222"));
    NftModel sword;
    sword.name = "Sword";
    sword.tokenId = "12";
    sword.contractType = "ERC1155";
    // The count is shown for ERC1155, where one id can have many copies, and left out for ERC721,
    // where a token is unique.
    EXPECT_EQ(nftTransferSummary(sword, 3, to), QString::fromUtf8("Send 3x Sword (#12) \u2192 0x222222...2222"));
    sword.contractType = "ERC721";
    EXPECT_EQ(nftTransferSummary(sword, 1, to), QString::fromUtf8("Send Sword (#12) \u2192 0x222222...2222"));
    EXPECT_TRUE(isErc1155Nft(NftModel{.contractType = "erc1155"}));
    EXPECT_FALSE(isErc1155Nft(NftModel{.contractType = "ERC721"}));
}

} // namespace
} // namespace corvane::test
