#include "core/crypto/ed25519.h"
#include "core/solana/solana_message_builder.h"
#include "core/solana/solana_pda.h"
#include "utils/errors.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

QString keyOf(char fill)
{
    return SolanaPda::encodeBase58(QByteArray(32, fill));
}

QByteArray keyBytes(const char* base58)
{
    return SolanaPda::decodeBase58(QString::fromLatin1(base58));
}

const char* kSystem = "11111111111111111111111111111111";
const char* kComputeBudget = "ComputeBudget111111111111111111111111111111";
const char* kToken = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
const char* kAta = "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL";
const char* kRent = "SysvarRent111111111111111111111111111111111";

// The key list of a message built by these builders (header, count below 128, keys).
QList<QByteArray> keysOf(const QByteArray& message)
{
    QList<QByteArray> keys;
    const int count = static_cast<unsigned char>(message[3]);
    for (int i = 0; i < count; ++i) keys.append(message.mid(4 + 32 * i, 32));
    return keys;
}

TEST(SolanaMessageBuilderTest, CompactU16)
{
    const QList<std::pair<qint64, QByteArray>> encodings{
        {0, QByteArray::fromHex("00")},
        {127, QByteArray::fromHex("7f")},
        {128, QByteArray::fromHex("8001")},
        {16383, QByteArray::fromHex("ff7f")},
        {65535, QByteArray::fromHex("ffff03")},
    };
    for (const auto& [value, bytes] : encodings) {
        EXPECT_EQ(SolanaMessageBuilder::encodeShortVecLength(value), bytes) << value;
        const SolanaShortVecResult decoded = SolanaMessageBuilder::decodeShortVec(bytes + QByteArray("tail"));
        EXPECT_EQ(decoded.value, value);
        EXPECT_EQ(decoded.length, bytes.size());
    }
    EXPECT_THROW(SolanaMessageBuilder::encodeShortVecLength(-1), RangeError);

    const QList<std::pair<QByteArray, QString>> failures{
        {QByteArray::fromHex("80"), QStringLiteral("Invalid compact-u16 encoding")},
        {QByteArray(), QStringLiteral("Invalid compact-u16 encoding")},
        {QByteArray::fromHex("80808001"), QStringLiteral("compact-u16 value too large")},
        // One value, one encoding: padding with a zero last byte is refused.
        {QByteArray::fromHex("8000"), QStringLiteral("Invalid compact-u16 encoding")},
        {QByteArray::fromHex("ff8000"), QStringLiteral("Invalid compact-u16 encoding")},
        {QByteArray::fromHex("808000"), QStringLiteral("Invalid compact-u16 encoding")},
        // Above 65535: the third byte may only carry two bits.
        {QByteArray::fromHex("808004"), QStringLiteral("compact-u16 value too large")},
        {QByteArray::fromHex("ffff7f"), QStringLiteral("compact-u16 value too large")},
    };
    for (const auto& [bytes, text] : failures) {
        try {
            SolanaMessageBuilder::decodeShortVec(bytes);
            ADD_FAILURE() << "expected a failure";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), text);
        }
    }
}

TEST(SolanaMessageBuilderTest, InstructionData)
{
    EXPECT_EQ(SolanaMessageBuilder::encodeComputeUnitLimitData(), QByteArray::fromHex("02400d0300"));
    EXPECT_EQ(SolanaMessageBuilder::encodeComputeUnitPriceData(-5), QByteArray::fromHex("030000000000000000"));
    EXPECT_EQ(SolanaMessageBuilder::encodeComputeUnitPriceData(10000), QByteArray::fromHex("031027000000000000"));
    EXPECT_EQ(SolanaMessageBuilder::encodeSystemTransferData(1000000000), QByteArray::fromHex("0200000000ca9a3b00000000"));
    EXPECT_EQ(SolanaMessageBuilder::encodeSplTransferData(BigInt("18446744073709551615")),
              QByteArray::fromHex("03ffffffffffffffff"));
    // The wire holds 64 bits: a larger or negative amount is refused, never truncated.
    EXPECT_THROW(SolanaMessageBuilder::encodeSplTransferData(BigInt("18446744073709551616")), RangeError);
    EXPECT_THROW(SolanaMessageBuilder::encodeSplTransferData(BigInt(-1)), RangeError);
}

TEST(SolanaMessageBuilderTest, SolTransferIsByteExactAndSignable)
{
    const QByteArray seed(32, '\x11');
    const QString sender = SolanaPda::encodeBase58(Ed25519::publicKey(seed));
    const QString recipient = keyOf('\x22');
    const QString blockhash = keyOf('\x33');
    const QByteArray message =
        SolanaMessageBuilder::buildSystemTransferMessage(sender, 1000000000, 10000, blockhash, recipient);

    QByteArray expected = QByteArray::fromHex("010002") + QByteArray::fromHex("04");
    expected += SolanaPda::decodeBase58(sender) + QByteArray(32, '\x22') + keyBytes(kSystem) + keyBytes(kComputeBudget);
    expected += QByteArray(32, '\x33');
    expected += QByteArray::fromHex("03") + QByteArray::fromHex("030005") + QByteArray::fromHex("02400d0300");
    expected += QByteArray::fromHex("030009") + QByteArray::fromHex("031027000000000000");
    expected += QByteArray::fromHex("02020001") + QByteArray::fromHex("0c") + QByteArray::fromHex("0200000000ca9a3b00000000");
    EXPECT_EQ(message.toHex(), expected.toHex());
    EXPECT_EQ(message.size(), 202);
    EXPECT_EQ(SolanaMessageBuilder::buildSystemTransferMessage(sender, 1, 0, blockhash, recipient).size(), 202);

    const QByteArray transaction = QByteArray(1, '\x01') + Ed25519::sign(message, seed) + message;
    EXPECT_EQ(transaction.size(), 267);
    EXPECT_TRUE(Ed25519::verify(transaction.mid(1, 64), transaction.mid(65), Ed25519::publicKey(seed)));

    try {
        SolanaMessageBuilder::buildSystemTransferMessage(sender, 1, 0, SolanaPda::encodeBase58(QByteArray(31, 'x')), recipient);
        FAIL() << "expected a failure";
    } catch (const InvalidArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid Solana account or blockhash encoding"));
    }
}

TEST(SolanaMessageBuilderTest, CloseAccountLayout)
{
    const QByteArray message = SolanaMessageBuilder::buildCloseTokenAccountMessage(7, keyOf('\x01'), keyOf('\x03'), keyOf('\x02'));
    EXPECT_EQ(message.left(3), QByteArray::fromHex("010002"));
    EXPECT_EQ(keysOf(message), (QList<QByteArray>{QByteArray(32, '\x01'), QByteArray(32, '\x02'), keyBytes(kToken),
                                                  keyBytes(kComputeBudget)}));
    EXPECT_EQ(message.right(7), QByteArray::fromHex("0203010000" "0109"));
    try {
        SolanaMessageBuilder::buildCloseTokenAccountMessage(7, keyOf('\x01'), keyOf('\x03'), QStringLiteral("abc"));
        FAIL() << "expected a failure";
    } catch (const InvalidArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid Solana pubkey for tokenAccount"));
    }
}

class SplTransferTest : public ::testing::Test {
protected:
    SolanaSplTransferRequest request(bool create, const QString& owner) const
    {
        SolanaSplTransferRequest r;
        r.amount = 2500000;
        r.authority = sender;
        r.payer = sender;
        r.createDestination = create;
        r.owner = owner;
        r.destination = keyOf('\x0d');
        r.priorityFee = 1000;
        r.mint = keyOf('\x0e');
        r.recentBlockhash = keyOf('\x0b');
        r.source = keyOf('\x05');
        return r;
    }
    const QString sender = keyOf('\x01');
};

TEST_F(SplTransferTest, KeyOrderAndHeaders)
{
    const QByteArray s(32, '\x01'), src(32, '\x05'), dst(32, '\x0d'), own(32, '\x0a'), mint(32, '\x0e');
    struct Case {
        const char* name;
        bool create;
        QString owner;
        QByteArray header;
        QList<QByteArray> keys;
    };
    const QList<Case> cases{
        {"existing account", false, keyOf('\x0a'), QByteArray::fromHex("010002"),
         {s, src, dst, keyBytes(kComputeBudget), keyBytes(kToken)}},
        {"with creation", true, keyOf('\x0a'), QByteArray::fromHex("010007"),
         {s, dst, src, keyBytes(kComputeBudget), own, mint, keyBytes(kSystem), keyBytes(kToken), keyBytes(kRent),
          keyBytes(kAta)}},
        {"creation for oneself", true, sender, QByteArray::fromHex("010006"),
         {s, dst, src, keyBytes(kComputeBudget), mint, keyBytes(kSystem), keyBytes(kToken), keyBytes(kRent),
          keyBytes(kAta)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray message = SolanaMessageBuilder::buildSplTransferMessage(request(c.create, c.owner));
        EXPECT_EQ(message.left(3).toHex(), c.header.toHex());
        EXPECT_EQ(keysOf(message), c.keys);
        // The last instruction is the token transfer: source, destination, authority.
        const int tokenIndex = static_cast<int>(c.keys.indexOf(keyBytes(kToken)));
        QByteArray transfer(1, static_cast<char>(tokenIndex));
        transfer += QByteArray::fromHex("03");
        transfer += QByteArray(1, static_cast<char>(c.keys.indexOf(src)));
        transfer += QByteArray(1, static_cast<char>(c.keys.indexOf(dst)));
        transfer += QByteArray(1, '\0');
        transfer += QByteArray::fromHex("09") + QByteArray::fromHex("03a025260000000000");
        EXPECT_EQ(message.right(transfer.size()).toHex(), transfer.toHex());
        const SolanaMessageInfo info = SolanaMessageBuilder::decodeMessage(message);
        EXPECT_EQ(info.instructionCount, c.create ? 4 : 3);
    }
}

TEST_F(SplTransferTest, FirstBadInputNamesItself)
{
    SolanaSplTransferRequest r = request(false, keyOf('\x0a'));
    r.source = QStringLiteral("abc");
    r.mint = QStringLiteral("abc");
    try {
        SolanaMessageBuilder::buildSplTransferMessage(r);
        FAIL() << "expected a failure";
    } catch (const InvalidArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid Solana pubkey for source"));
    }
    r = request(false, keyOf('\x0a'));
    r.amount = BigInt("18446744073709551616");
    EXPECT_THROW(SolanaMessageBuilder::buildSplTransferMessage(r), RangeError);
}

TEST(SolanaMessageDecodeTest, RefusesMalformedMessages)
{
    const QByteArray good = SolanaMessageBuilder::buildSystemTransferMessage(keyOf('\x01'), 5, 0, keyOf('\x03'), keyOf('\x02'));
    EXPECT_EQ(SolanaMessageBuilder::decodeMessage(good).requiredSignatures, 1);

    QByteArray badProgram = good;
    badProgram[good.size() - 17] = '\x09';  // the transfer's program index, past the key list
    QByteArray noSigners = good;
    noSigners[0] = '\0';
    const QList<std::pair<const char*, QByteArray>> cases{
        {"truncated", good.left(good.size() - 1)},
        {"trailing byte", good + QByteArray(1, '\0')},
        {"program index out of range", badProgram},
        {"no signers", noSigners},
        {"unknown version", QByteArray(1, '\x81') + good},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_THROW(SolanaMessageBuilder::decodeMessage(bytes), FormatError) << name;

    // Version 0 carries a lookup-table section after the instructions.
    const SolanaMessageInfo v0 = SolanaMessageBuilder::decodeMessage(QByteArray(1, '\x80') + good + QByteArray(1, '\0'));
    EXPECT_EQ(v0.version, 0);
}

} // namespace
