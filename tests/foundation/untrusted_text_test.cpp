#include "utils/untrusted_text.h"

#include <gtest/gtest.h>

using namespace corvane::untrusted_text;

TEST(UntrustedTextTest, MessageBytesShowAsTextOnlyWhenReadable)
{
    struct Case {
        QByteArray bytes;
        bool hex;
        QString shown;
    };
    const Case cases[] = {
        {QByteArray("Sign in to example.org\nNonce: 7"), false, QStringLiteral("Sign in to example.org\nNonce: 7")},
        {QByteArray("caf\xc3\xa9"), false, QStringLiteral("café")},
        // Two different invalid byte strings must never look alike.
        {QByteArray::fromHex("ff00"), true, QStringLiteral("0xff00")},
        {QByteArray::fromHex("fe00"), true, QStringLiteral("0xfe00")},
        // Valid UTF-8 that would reorder what is read.
        {QByteArray("\xe2\x80\xae" "HTE 0001 yap."), true, QStringLiteral("0xe280ae48544520303030312079617")
                                                              + QStringLiteral("02e")},
        {QByteArray("a\0b", 3), true, QStringLiteral("0x610062")},
        {QByteArray::fromHex("c0af"), true, QStringLiteral("0xc0af")},        // overlong "/"
        {QByteArray::fromHex("eda080"), true, QStringLiteral("0xeda080")},    // a lone surrogate
        {QByteArray::fromHex("efbbbf41"), true, QStringLiteral("0xefbbbf41")}, // byte-order mark
    };
    for (const Case& c : cases) {
        const MessageDisplay shown = displayMessageBytes(c.bytes);
        EXPECT_EQ(shown.shownAsHex, c.hex) << c.bytes.toHex().constData();
        EXPECT_EQ(shown.text, c.shown) << c.bytes.toHex().constData();
        EXPECT_EQ(shown.reason.isEmpty(), !c.hex);
    }
    EXPECT_EQ(displayMessageBytes(QByteArray::fromHex("e280ae41")).reason, QString::fromUtf8(kHexHiddenCharactersReason));
    EXPECT_EQ(displayMessageBytes(QByteArray::fromHex("ff")).reason, QString::fromUtf8(kHexNotTextReason));
}

TEST(UntrustedTextTest, TitlesShowHiddenCharactersEscapedAndKeepPairsWhole)
{
    EXPECT_EQ(escapeForDisplay(QString::fromUtf8("\xe2\x80\xae" "HTE 0001 yap.")), QStringLiteral("\\u{202E}HTE 0001 yap."));
    EXPECT_EQ(escapeForDisplay(QStringLiteral("a\nb\x7f")), QStringLiteral("a\\u{000A}b\\u{007F}"));
    EXPECT_EQ(escapeForDisplay(QStringLiteral("Uniswap")), QStringLiteral("Uniswap"));
    const QString emoji = QString::fromUtf8("\xf0\x9f\xa6\x8a");  // one code point, two UTF-16 units
    EXPECT_EQ(escapeForDisplay(emoji + emoji + emoji, 2), emoji + emoji + QChar(0x2026));
    EXPECT_EQ(escapeForDisplay(QString(QChar(0xD800)) + u'x'), QStringLiteral("\\u{D800}x"));
}
