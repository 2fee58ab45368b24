/*
 * Pins down what the message codec accepts, how it normalises values and what it refuses. Values
 * go through encode and decode and are compared by type as well as by content, while bad values
 * and bad messages must end in CodecError. Nesting is limited by maxDepth in both directions, so
 * each side gets an input that goes beyond it.
 */
#include "engine/standard_message_codec.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPoint>
#include <QUrl>
#include <QVariantHash>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a typo in a literal changes the
// message instead of raising an error.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

TEST(StandardMessageCodec, PlainValuesRoundTrip)
{
    // The explicit length 2 keeps the leading zero byte; read as a C string, the literal would end
    // before its first byte.
    QVariantMap nested{{QStringLiteral("list"), QVariantList{qint64(1), QStringLiteral("two"), QVariant()}},
                       {QStringLiteral("bytes"), QByteArray("\x00\xff", 2)}};
    const QVariant cases[] = {
        QVariant(),
        true,
        false,
        qint64(0),
        qint64(-1),
        std::numeric_limits<qint64>::max(),
        std::numeric_limits<qint64>::min(),
        0.5,
        -0.0,
        std::numeric_limits<double>::infinity(),
        QString(),
        QStringLiteral("Grüße, 世界 🚀"),
        QByteArray(),
        QByteArray("\x00\x01\x02", 3),
        QVariantList{},
        QVariantList{QVariantList{QVariantList{}}},
        QVariantMap{},
        QVariantMap{{QString(), qint64(7)}, {QStringLiteral("nested"), nested}},
    };
    for (const QVariant& value : cases) {
        const QVariant decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(value));
        // QVariant's == converts between numeric types, so an integer that came back as a double
        // could still compare equal. The type check catches that.
        EXPECT_EQ(decoded.typeId(), value.typeId()) << value.typeName();
        EXPECT_EQ(decoded, value) << value.typeName();
    }
    // NaN is carried bit for bit, though it never equals itself.
    const double nan = StandardMessageCodec::decode(StandardMessageCodec::encode(std::numeric_limits<double>::quiet_NaN())).toDouble();
    EXPECT_TRUE(std::isnan(nan));
}

// Inputs whose type has a plain equivalent come back as that equivalent. The uint 4000000000 is
// above the int maximum of 2147483647, so passing it through a 32-bit signed integer would turn it
// into -294967296; the expected result keeps the value in a qint64.
TEST(StandardMessageCodec, OtherIntegerAndContainerKindsArriveNormalised)
{
    struct Case {
        QVariant in;
        QVariant out;
    };
    const Case cases[] = {
        {QVariant(int(-5)), QVariant(qint64(-5))},
        {QVariant(uint(4000000000u)), QVariant(qint64(4000000000LL))},
        {QVariant(quint64(std::numeric_limits<qint64>::max())), QVariant(std::numeric_limits<qint64>::max())},
        {QStringList{QStringLiteral("a"), QStringLiteral("b")}, QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {QVariantHash{{QStringLiteral("k"), true}}, QVariantMap{{QStringLiteral("k"), true}}},
        {QVariant::fromValue(nullptr), QVariant()},
    };
    for (const Case& c : cases) {
        const QVariant decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(c.in));
        EXPECT_EQ(decoded.typeId(), c.out.typeId()) << c.in.typeName();
        EXPECT_EQ(decoded, c.out) << c.in.typeName();
    }
}

TEST(StandardMessageCodec, RefusesValuesThatAreNotPlain)
{
    QVariantList deep;
    // Every pass wraps the list once more, which takes the nesting past the limit. The innermost
    // list is empty, so depth is the sole reason for the refusal.
    for (int i = 0; i < StandardMessageCodec::maxDepth + 1; ++i) deep = QVariantList{deep};
    // The unsigned entry is one above the largest qint64, 9223372036854775808, directly after the
    // largest value the previous test accepts. The list and map entries show that contents are
    // checked too, not just the outer type.
    const QVariant cases[] = {
        QDateTime::currentDateTimeUtc(),
        QUrl(QStringLiteral("https://example.org")),
        QPoint(1, 2),
        QJsonObject(),
        QVariant(quint64(std::numeric_limits<qint64>::max()) + 1),
        QVariantList{qint64(1), QPoint(0, 0)},  // deep inside a list
        QVariantMap{{QStringLiteral("when"), QDateTime::currentDateTimeUtc()}},
        deep,
    };
    for (const QVariant& value : cases) {
        EXPECT_THROW(StandardMessageCodec::encode(value), CodecError) << value.typeName();
        // isPlainValue has to agree with encode, so that asking first predicts whether encoding
        // will throw.
        EXPECT_FALSE(StandardMessageCodec::isPlainValue(value)) << value.typeName();
    }
}

TEST(StandardMessageCodec, RefusesMalformedMessages)
{
    QByteArray tooDeep;
    // The loop includes its upper bound and so adds maxDepth + 2 nested list headers; the byte
    // after it completes the innermost list, leaving depth as the fault.
    for (int i = 0; i <= StandardMessageCodec::maxDepth + 1; ++i) tooDeep.append(hex("0701000000"));
    tooDeep.append('\x00');
    const QByteArray cases[] = {
        {},                                   // nothing at all
        hex("09"),                            // unknown tag
        hex("03010203"),                      // integer cut short
        hex("05ffffffff41"),                  // text longer than the message
        hex("0502000000c328"),                // text that is not UTF-8
        hex("06050000000102"),                // bytes cut short
        hex("07ffffff7f"),                    // list count beyond the bytes left
        hex("0801000000030000000000000000"),  // map key that is not text
        hex("08020000000501000000610005010000006100"),  // repeated key
        hex("0000"),                          // trailing bytes
        tooDeep,
    };
    for (const QByteArray& message : cases) {
        // The message is printed as hex because its raw bytes may not be readable text.
        EXPECT_THROW(StandardMessageCodec::decode(message), CodecError) << message.toHex().toStdString();
    }
}

TEST(StandardMessageCodec, LongListsDecodeWithinTheirBytes)
{
    QVariantList many;
    for (int i = 0; i < 100000; ++i) many.append(i % 2 == 0);
    const QByteArray message = StandardMessageCodec::encode(many);
    // Five bytes of list header plus one byte for each bool, 100005 in all. The element count thus
    // equals the bytes left after the header, a boundary that a check against oversized counts has
    // to let through.
    EXPECT_EQ(message.size(), 5 + 100000);
    EXPECT_EQ(StandardMessageCodec::decode(message).toList().size(), 100000);
}

} // namespace
