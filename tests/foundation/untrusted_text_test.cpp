/*
 * Checks how text from outside is made fit to show. Message bytes come back as plain text when
 * they can be read as they stand, otherwise as 0x-prefixed hex with a reason, so no byte is
 * dropped or replaced. Titles stay text, with hidden characters written as visible escapes. Both
 * length limits count code points rather than UTF-16 units, so an emoji is kept whole or left out
 * whole.
 */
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
    // Line breaks and accented letters stay text, while a NUL, a byte-order mark or a direction
    // override turns the whole message to hex. The case with a NUL passes its length, 3, because
    // the constructor would otherwise stop after "a".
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
        // A reason is given exactly when the bytes are shown as hex.
        EXPECT_EQ(shown.reason.isEmpty(), !c.hex);
    }
    // The bytes e2 80 ae are valid UTF-8 for U+202E, so the reason is the hidden character; a lone
    // ff is not UTF-8 at all and gets the other reason.
    EXPECT_EQ(displayMessageBytes(QByteArray::fromHex("e280ae41")).reason, QString::fromUtf8(kHexHiddenCharactersReason));
    EXPECT_EQ(displayMessageBytes(QByteArray::fromHex("ff")).reason, QString::fromUtf8(kHexNotTextReason));
}

TEST(UntrustedTextTest, TitlesShowHiddenCharactersEscapedAndKeepPairsWhole)
{
    EXPECT_EQ(escapeForDisplay(QString::fromUtf8("\xe2\x80\xae" "HTE 0001 yap.")), QStringLiteral("\\u{202E}HTE 0001 yap."));
    EXPECT_EQ(escapeForDisplay(QStringLiteral("a\nb\x7f")), QStringLiteral("a\\u{000A}b\\u{007F}"));
    EXPECT_EQ(escapeForDisplay(QStringLiteral("Uniswap")), QStringLiteral("Uniswap"));
    const QString emoji = QString::fromUtf8("\xf0\x9f\xa6\x8a");  // one code point, two UTF-16 units
    // Here the ellipsis comes on top of the limit: 2 keeps two emoji and adds the mark. In capped
    // the mark counts towards the limit.
    EXPECT_EQ(escapeForDisplay(emoji + emoji + emoji, 2), emoji + emoji + QChar(0x2026));
    // A surrogate without its partner is no character, so it is escaped by its own value and the
    // text after it is kept.
    EXPECT_EQ(escapeForDisplay(QString(QChar(0xD800)) + u'x'), QStringLiteral("\\u{D800}x"));
}

TEST(UntrustedTextTest, CappedKeepsShortTextsAndCutsLongOnesToTheLimitInCodePoints)
{
    const QString emoji = QString::fromUtf8("\xf0\x9f\xa6\x8a");  // one code point, two UTF-16 units
    const QChar more(0x2026);
    struct Case {
        QString text;
        int limit;
        QString kept;
    };
    const Case cases[] = {
        {QString(), 3, QString()},
        {QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {QStringLiteral("abcd"), 3, QStringLiteral("ab") + more},
        // Four UTF-16 units but only three code points: nothing to cut.
        {QStringLiteral("a") + emoji + QStringLiteral("b"), 3, QStringLiteral("a") + emoji + QStringLiteral("b")},
        {emoji + emoji + emoji + emoji, 3, emoji + emoji + more},
        // The cut never leaves half a pair.
        {QStringLiteral("a") + emoji + emoji, 2, QStringLiteral("a") + more},
        {QStringLiteral("xy"), 1, QString(more)},
    };
    for (const Case& c : cases) EXPECT_EQ(capped(c.text, c.limit), c.kept) << c.text.toStdString() << " / " << c.limit;

    const QString mebibyte(1 << 20, u'd');
    const QString description = capped(mebibyte, kMaxOutsideDescriptionLength);
    // Both "d" and the ellipsis take one UTF-16 unit, so size() equals the number of code points
    // here.
    EXPECT_EQ(description.size(), kMaxOutsideDescriptionLength);
    EXPECT_EQ(description.back(), more);
    // Without its final ellipsis the result must be an unchanged prefix of the input.
    EXPECT_TRUE(mebibyte.startsWith(description.chopped(1)));
}
