#include "core/encoding/eip55.h"
#include "core/multichain/base58_codec.h"
#include "core/validation/address_validation.h"
#include "utils/errors.h"

#include "crypto_test_helpers.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::hexBytes;

namespace {

QString s(const char* text) { return QString::fromLatin1(text); }

// EIP-55's examples: all upper case, all lower case, and six mixed-case checksums.
const char* const kEip55Examples[] = {
    "0x52908400098527886E0F7030069857D2E4169EE7",
    "0x8617E340B3D01FA5F11F306F4090FD50E238070D",
    "0xde709f2102306220921060314715629080e2fb77",
    "0x27b1fdb04752bbc536007a920d24acb045561c26",
    "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
    "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
    "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB",
    "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
};

TEST(Eip55, ChecksumsReproduceThePublishedExamples)
{
    for (const char* example : kEip55Examples) {
        const QString text = s(example);
        EXPECT_TRUE(Eip55::isValid(text)) << example;
        // Mixed-case examples are their own checksum form; single-case ones checksum into it.
        const QString checksummed = Eip55::checksumAddress(text.toLower());
        EXPECT_EQ(checksummed.toLower(), text.toLower());
        EXPECT_TRUE(Eip55::isValid(checksummed));
        EXPECT_EQ(Eip55::checksumAddress(QByteArrayView(hexBytes(example))), checksummed);
    }
    EXPECT_EQ(Eip55::checksumAddress(u"0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED"),
              s("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"));
    EXPECT_THROW(Eip55::checksumAddress(u"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beae"), InvalidArgumentError);
    EXPECT_THROW(Eip55::checksumAddress(QByteArrayView(QByteArray(19, '\1'))), InvalidArgumentError);
}

TEST(AddressValidation, EvmAddresses)
{
    const std::pair<const char*, bool> cases[] = {
        {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", true},
        {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD", false},  // one letter's case flipped
        {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", true},
        {"0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED", true},
        {"0X5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", false},  // upper-case prefix
        {"  0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed\n", true},
        {"5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", false},
        {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1bea", false},
        {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed00", false},
        {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaeg", false},
        {"0x0000000000000000000000000000000000000000", true},
        {"", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(AddressValidation::isValidEvmAddress(s(text)), valid) << text;
}

TEST(AddressValidation, BitcoinAddressesPerNetwork)
{
    struct Case {
        const char* address;
        bool mainnet;
        bool testnet;
        const char* why;
    };
    const Case cases[] = {
        {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", true, false, "P2PKH"},
        {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", true, false, "P2SH"},
        {"mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", false, true, "testnet P2PKH"},
        {"2MzQwSSnBHWHqSAqtTVQ6v47XtaisrJa1Vc", false, true, "testnet P2SH"},
        {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN3", false, false, "damaged checksum"},
        {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", true, false, "version 0, 20 bytes"},
        {"bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3", true, false, "version 0, 32 bytes"},
        {"BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4", true, false, "upper case"},
        {"bc1qW508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", false, false, "mixed case"},
        {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0", true, false, "Taproot, bech32m"},
        {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqh2y7hd", false, false, "Taproot, bech32"},
        {"bc1pw508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3zarvary0c5xw7kt5nd6y", false, false,
         "version 1 with 40 bytes"},
        {"bc1zw508d6qejxtdg4y5r3zarvaryvaxxpcs", true, false, "version 2, 16 bytes"},
        {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kemeawh", false, false, "version 0 with bech32m"},
        {"tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7", false, true, "testnet segwit"},
        {"  bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4  ", true, false, "surrounding blanks"},
        {"", false, false, "empty"},
        {"not an address", false, false, "prose"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressValidation::isValidBitcoinAddress(s(c.address)), c.mainnet) << c.why;
        EXPECT_EQ(AddressValidation::isValidBitcoinAddress(s(c.address), BitcoinNetwork::testnet), c.testnet) << c.why;
    }
    // A well-formed 25-byte Base58Check text of another coin is decided by its version byte.
    const QString otherCoin = Base58Codec::encodeCheck(QByteArray(1, '\x1e') + QByteArray(20, '\x42'));
    EXPECT_FALSE(AddressValidation::isValidBitcoinAddress(otherCoin));
    EXPECT_FALSE(AddressValidation::isValidBitcoinAddress(otherCoin, BitcoinNetwork::testnet));
    EXPECT_EQ(bitcoinNetworkName(BitcoinNetwork::mainnet), s("BitcoinNetwork.mainnet"));
    EXPECT_EQ(bitcoinNetworkName(BitcoinNetwork::testnet), s("BitcoinNetwork.testnet"));
}

TEST(AddressValidation, TronAddresses)
{
    const std::pair<const char*, bool> cases[] = {
        {"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t", true},
        {"41a614f803b6fd780986a42c78ec9c7f77e6ded13c", true},
        {"0x41a614f803b6fd780986a42c78ec9c7f77e6ded13c", true},
        {"41A614F803B6FD780986A42C78EC9C7F77E6DED13C", true},
        {"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6u", false},  // damaged checksum
        {"42a614f803b6fd780986a42c78ec9c7f77e6ded13c", false},
        {"41a614f803b6fd780986a42c78ec9c7f77e6ded1", false},
        {"0X41a614f803b6fd780986a42c78ec9c7f77e6ded13c", false},
        {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(AddressValidation::isValidTronAddress(s(text)), valid) << text;
    // The Base58 form and the hex form name the same account.
    EXPECT_EQ(Base58Codec::decodeCheck(u"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t", Base58Codec::kMaxKeyOrAddressLength),
              hexBytes("41a614f803b6fd780986a42c78ec9c7f77e6ded13c"));
}

TEST(AddressValidation, SolanaAddresses)
{
    const QString thirtyOne = Base58Codec::encode(QByteArray(31, '\x7f'));
    const QString thirtyThree = Base58Codec::encode(QByteArray(33, '\x7f'));
    const std::pair<QString, bool> cases[] = {
        {s("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"), true},
        {s("11111111111111111111111111111111"), true},  // 32 zero bytes: the system program
        {s("  TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA "), true},
        {Base58Codec::encode(QByteArray(32, '\xff')), true},
        {thirtyOne, false},
        {thirtyThree, false},
        {s("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ50A"), false},
        {s("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5OA"), false},
        {s("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5IA"), false},
        {s("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5lA"), false},
        {QString(), false},
        {QString(5000, QLatin1Char('z')), false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(AddressValidation::isValidSolanaAddress(text), valid) << text.left(60).toStdString();
}

TEST(AddressValidation, SuiAddresses)
{
    const QString digits = QStringLiteral("02a212de6a9dfa3a69e22387acfbafbb1a9e591bd9d636e7895dcfc8de05f331");
    EXPECT_TRUE(AddressValidation::isValidSuiAddress(digits));
    EXPECT_TRUE(AddressValidation::isValidSuiAddress(QStringLiteral("0x") + digits));
    EXPECT_TRUE(AddressValidation::isValidSuiAddress(QStringLiteral(" 0x") + digits.toUpper() + QStringLiteral(" ")));
    EXPECT_FALSE(AddressValidation::isValidSuiAddress(digits.left(63)));
    EXPECT_FALSE(AddressValidation::isValidSuiAddress(QStringLiteral("0x") + digits.left(63)));
    EXPECT_FALSE(AddressValidation::isValidSuiAddress(QStringLiteral("0X") + digits));
    EXPECT_FALSE(AddressValidation::isValidSuiAddress(digits + QStringLiteral("0")));
    EXPECT_FALSE(AddressValidation::isValidSuiAddress(digits.left(63) + QStringLiteral("g")));
}

} // namespace
