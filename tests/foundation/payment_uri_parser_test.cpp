#include "core/multichain/base58_codec.h"
#include "core/multichain/payment_uri_parser.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

const QString kEvm = QStringLiteral("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
const QString kRecipient = QStringLiteral("0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359");
const QString kBtc = QStringLiteral("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4");
const QString kBtcTestnet = QStringLiteral("tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7");

QString solanaAddress()
{
    return Base58Codec::encode(QByteArray(32, '\x07'));
}

std::optional<PaymentUriParseResult> parse(const QString& text)
{
    return PaymentUriParser::tryParse(text);
}

struct Expected {
    QString text;
    std::optional<QString> to;
    std::optional<qint64> chainId;
    std::optional<BigInt> amount;
    std::optional<QString> tokenAddress;
};

TEST(PaymentUriParser, WalletConnectPairingIgnoresCaseAndBlanks)
{
    const auto result = parse(QStringLiteral("  WC:abc@2?relay-protocol=irn&symKey=00  "));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isWalletConnect);
    EXPECT_EQ(result->to, std::nullopt);
    EXPECT_EQ(result->amount, std::nullopt);
}

TEST(PaymentUriParser, ReadsPaymentRequests)
{
    const QString sol = solanaAddress();
    const QList<Expected> cases = {
        {QStringLiteral("ethereum:") + kEvm, kEvm, 1, std::nullopt, std::nullopt},
        {QStringLiteral("ethereum:pay-") + kEvm + QStringLiteral("@137?value=1000"), kEvm, 137, BigInt(1000), std::nullopt},
        {QStringLiteral("ETHEREUM:PAY-") + kEvm + QStringLiteral("@137?value=0x3e8&gas=21000"), kEvm, 137, BigInt(1000),
         std::nullopt},
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("@"), kEvm, 1, std::nullopt, std::nullopt},
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("@2147483647"), kEvm, 2147483647, std::nullopt, std::nullopt},
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value="), kEvm, 1, std::nullopt, std::nullopt},
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("@1/transfer?address=") + kRecipient +
             QStringLiteral("&uint256=5"),
         kRecipient, 1, BigInt(5), kEvm},
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("/Transfer?value=7&address=") + kRecipient, kRecipient, 1,
         BigInt(7), kEvm},
        {QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=0.001&label=Caf%C3%A9+Bar"), kBtc, std::nullopt,
         BigInt(100000), std::nullopt},
        {QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=%20"), kBtc, std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=21000000"), kBtc, std::nullopt,
         BigInt(2100000000000000), std::nullopt},
        // EIP-681's own exponent form, read exactly where it is a whole number.
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=2.014e18"), kEvm, 1, BigInt(2014000000000000000),
         std::nullopt},
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=1e18"), kEvm, 1, BigInt(1000000000000000000),
         std::nullopt},
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("/transfer?address=") + kRecipient +
             QStringLiteral("&uint256=5e3"),
         kRecipient, 1, BigInt(5000), kEvm},
        // EIP-681 names are literal words: an encoded "value" is some other, ignored parameter.
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("?%76alue=5"), kEvm, 1, std::nullopt, std::nullopt},
        {QStringLiteral("solana:") + sol + QStringLiteral("?amount=18446744073.709551615"), sol, std::nullopt,
         BigInt("18446744073709551615"), std::nullopt},
        // Shown texts only: the payment is the same without them.
        {QStringLiteral("solana:") + sol + QStringLiteral("?amount=1.5&label=x&message=y&memo="), sol, std::nullopt,
         BigInt(1500000000), std::nullopt},
        {QStringLiteral("solana:") + sol + QStringLiteral("?amount="), sol, std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("solana:") + sol + QStringLiteral("?amount=2&spl-token=%20"), sol, std::nullopt,
         BigInt(2000000000), std::nullopt},
        {kEvm, kEvm, std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("  ") + sol, sol, std::nullopt, std::nullopt, std::nullopt},
        {kBtc, kBtc, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto result = parse(c.text);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->isWalletConnect);
        EXPECT_EQ(result->to, c.to);
        EXPECT_EQ(result->chainId, c.chainId);
        EXPECT_EQ(result->amount, c.amount);
        EXPECT_EQ(result->tokenAddress, c.tokenAddress);
        EXPECT_EQ(result->decimalAmount, std::nullopt);
    }
}

TEST(PaymentUriParser, RefusesMalformedOrUnsafeRequests)
{
    const QString sol = solanaAddress();
    const QStringList refused = {
        QString(),
        QStringLiteral("   "),
        QStringLiteral("ethereum:"),
        QStringLiteral("ethereum:pay-"),
        QStringLiteral("ethereum:0x1234"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("@-1"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("@2147483648"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("@mainnet"),
        // The transfer needs a valid recipient.
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("/transfer?uint256=5"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("/transfer?address=0xnope&uint256=5"),
        // Any other contract call must not turn into a payment to the contract.
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("/approve?address=") + kRecipient + QStringLiteral("&uint256=5"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("/setApprovalForAll?value=0"),
        // Amounts that are not plain numbers are refused, never read in part.
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=-5"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=1.5"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=1.5e0"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=1e-3"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=1e"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=0x"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=0x1") + QString(64, QLatin1Char('0')),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=1.2e77"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=") + QString(78, QLatin1Char('9')),
        // One malformed escape refuses the whole request: reading the rest would drop
        // what that piece asked for.
        QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=1&label=%zz"),
        QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?req-x=1&label=%ZZ"),
        QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=1&label=%C3"),
        QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=5&x=%G0"),
        QStringLiteral("solana:") + sol + QStringLiteral("?amount=1&memo=%"),
        // More than the coin can hold.
        QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=21000000.00000001"),
        QStringLiteral("solana:") + sol + QStringLiteral("?amount=18446744073.709551616"),
        // A Solana Pay token must be named by a mint address.
        QStringLiteral("solana:") + sol + QStringLiteral("?amount=1&spl-token=USDC"),
        QStringLiteral("solana:") + sol + QStringLiteral("?spl-token=") + Base58Codec::encode(QByteArray(31, '\x09')),
        QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=0,5"),
        QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=1e-3"),
        QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=-1"),
        // More precision than the coin has would be cut and pay less than asked.
        QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=0.000000001"),
        QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?req-somethingnew=1"),
        QStringLiteral("bitcoin:") + kBtcTestnet + QStringLiteral("?amount=0.001"),
        QStringLiteral("solana:") + sol + QStringLiteral("?amount=1.0000000001"),
        QStringLiteral("solana:") + sol + QStringLiteral("?amount=abc"),
        QStringLiteral("solana:") + Base58Codec::encode(QByteArray(31, '\x07')),
        // Tron and Sui addresses are not plain payment addresses here.
        Base58Codec::encodeCheck(QByteArray(1, '\x41') + QByteArray(20, '\x11')),
        QStringLiteral("0x") + QString(64, QLatin1Char('a')),
    };
    for (const QString& text : refused) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(parse(text), std::nullopt);
    }
}

TEST(PaymentUriParser, SplTokenAmountStaysInTheTokensDecimalUnits)
{
    const QString sol = solanaAddress();
    const QString mint = Base58Codec::encode(QByteArray(32, '\x09'));
    const auto result = parse(QStringLiteral("solana:") + sol + QStringLiteral("?amount=12.345678901234&spl-token=") + mint);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->to, sol);
    EXPECT_EQ(result->tokenAddress, mint);
    EXPECT_EQ(result->amount, std::nullopt);
    EXPECT_EQ(result->decimalAmount, QStringLiteral("12.345678901234"));

    EXPECT_EQ(parse(QStringLiteral("solana:") + sol + QStringLiteral("?amount=1e3&spl-token=") + mint), std::nullopt);
    // Whatever the mint's decimals, the whole units alone must fit 64 bits of base units.
    EXPECT_NE(parse(QStringLiteral("solana:") + sol + QStringLiteral("?amount=18446744073709551615&spl-token=") + mint),
              std::nullopt);
    EXPECT_EQ(parse(QStringLiteral("solana:") + sol + QStringLiteral("?amount=18446744073709551616&spl-token=") + mint),
              std::nullopt);
}

} // namespace

TEST(PaymentUriParser, TheSchemeDecidesTheFamily)
{
    // Base58 recipients that start like Bitcoin's legacy and script addresses.
    const QString solOne = QStringLiteral("12TqYZkFf7RFr19ZdYVuG2XJNsY79bZZG2st8hhSJhEE");
    const QString solThree = QStringLiteral("3zFqfiRPEoshgaZY7qCcSk6mihDhgnGodBDgqP92stci");
    const QString legacy = QStringLiteral("1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2");
    const struct {
        QString text;
        PaymentUriFamily family;
    } cases[] = {
        {QStringLiteral("solana:") + solOne + QStringLiteral("?amount=1"), PaymentUriFamily::solana},
        {QStringLiteral("solana:") + solThree, PaymentUriFamily::solana},
        {solOne, PaymentUriFamily::solana},
        {QStringLiteral("bitcoin:") + legacy + QStringLiteral("?amount=0.001"), PaymentUriFamily::bitcoin},
        {legacy, PaymentUriFamily::bitcoin},
        {kBtc, PaymentUriFamily::bitcoin},
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("@137"), PaymentUriFamily::evm},
        {kEvm, PaymentUriFamily::evm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto result = parse(c.text);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->family, c.family);
    }
    EXPECT_EQ(parse(QStringLiteral("wc:abc@2"))->family, std::nullopt);
}

TEST(PaymentUriParser, WhatTheWalletCannotCarryIsRefusedWithItsReason)
{
    const QString sol = solanaAddress();
    const struct {
        QString text;
        std::optional<QString> reason;
    } cases[] = {
        {QStringLiteral("solana:") + sol + QStringLiteral("?amount=1&memo=invoice-42"), PaymentUriParser::kMemoRefusal},
        {QStringLiteral("solana:") + sol + QStringLiteral("?amount=1&reference=") + sol, PaymentUriParser::kMemoRefusal},
        {QStringLiteral("solana:") + sol + QStringLiteral("?%6Demo=x"), PaymentUriParser::kMemoRefusal},
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=1&data=0xa9059cbb"), PaymentUriParser::kCallDataRefusal},
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("/transfer?address=") + kRecipient +
             QStringLiteral("&uint256=5&data=0x01"),
         PaymentUriParser::kCallDataRefusal},
        // Refused for other reasons, or not at all: no reason of this kind.
        {QStringLiteral("solana:") + sol + QStringLiteral("?amount=abc"), std::nullopt},
        {QStringLiteral("solana:") + sol + QStringLiteral("?amount=1&label=shop"), std::nullopt},
        {QStringLiteral("bitcoin:") + kBtc + QStringLiteral("?amount=1&memo=x"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(PaymentUriParser::refusalReason(c.text), c.reason);
        if (c.reason) EXPECT_EQ(parse(c.text), std::nullopt);
    }
}
